// The form: built from the input declaration, in Chinese, with a masked cookie, a link file that
// can be chosen or dropped, and required values refused before a run starts.
#include <QAbstractButton>
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include "front/inputs.h"
#include "front/window/form_window.h"
#include "front/window/open_window.h"
#include "temp_file.h"
#include "window_test_support.h"

using vantorel::front::field_kind;
using vantorel::front::form_window;
using vantorel::front::input_group;
using vantorel::front::INPUTS;
using vantorel::test::text_of;
namespace front = vantorel::front;

class form_test : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { front::use_chinese(*QCoreApplication::instance()); }

  void window_has_its_title_and_size() {
    form_window window;
    QCOMPARE(window.windowTitle(), QStringLiteral("Vantorel"));
    QCOMPARE(window.size(), QSize(500, 700));
  }

  void sections_follow_the_declaration() {
    form_window window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    int previous_bottom = -1;
    for (const input_group& group : INPUTS) {
      const QString id = text_of(group.id);
      auto* box = window.findChild<QWidget*>(id);
      QVERIFY2(box != nullptr, qPrintable(id));
      QVERIFY2(box->geometry().top() > previous_bottom, qPrintable(id));
      previous_bottom = box->geometry().bottom();

      auto* title = box->findChild<QLabel*>(QStringLiteral("title"));
      auto* description = box->findChild<QLabel*>(QStringLiteral("description"));
      auto* name = box->findChild<QLabel*>(QStringLiteral("name"));
      auto* field = box->findChild<QLineEdit*>(QStringLiteral("field"));
      QVERIFY(title != nullptr && name != nullptr && field != nullptr);
      QCOMPARE(title->text(), text_of(group.title));
      QCOMPARE(name->text(), text_of(group.item.name));
      QCOMPARE(name->buddy(), field);
      QCOMPARE(window.field(group.item.name), field);
      if (group.description.empty()) {
        QVERIFY(description == nullptr);
      } else {
        QVERIFY(description != nullptr);
        QCOMPARE(description->text(), text_of(group.description));
        QVERIFY(title->y() < description->y() && description->y() < field->y());
      }
      QVERIFY(title->y() < field->y());

      const bool secret = group.item.field == field_kind::secret_text;
      const bool chooser = group.item.field == field_kind::file_chooser;
      QCOMPARE(field->echoMode(), secret ? QLineEdit::Password : QLineEdit::Normal);
      QCOMPARE(box->findChild<QCheckBox*>(QStringLiteral("reveal")) != nullptr, secret);
      QCOMPARE(box->findChild<QPushButton*>(QStringLiteral("browse")) != nullptr, chooser);
    }
  }

  void the_three_inputs_in_their_order() {
    form_window window;
    const QStringList expected{QStringLiteral("保存的目录名"), QStringLiteral("文件名路径"),
                               QStringLiteral("Cookie")};
    QStringList names;
    for (const input_group& group : INPUTS) {
      names << window.findChild<QWidget*>(text_of(group.id))
                   ->findChild<QLabel*>(QStringLiteral("name"))
                   ->text();
    }
    QCOMPARE(names, expected);
    QCOMPARE(window.field(front::COOKIE)->echoMode(), QLineEdit::Password);
  }

  void empty_folder_name_is_explained_under_its_field() {
    form_window window;
    const auto* folder = window.findChild<QWidget*>(QStringLiteral("file_name_group"));
    const auto* hint = folder->findChild<QLabel*>(QStringLiteral("hint"));
    QVERIFY(hint != nullptr);
    QVERIFY(hint->text().contains(QStringLiteral("留空则不指定目录")));
    QCOMPARE(window.findChildren<QLabel*>(QStringLiteral("hint")).size(), 1);
  }

  void every_text_is_chinese() {
    form_window window;
    window.show();
    const QRegularExpression chinese(QStringLiteral("[\\x{4e00}-\\x{9fff}]"));
    QStringList input_names;
    for (const input_group& group : INPUTS)
      input_names << text_of(group.item.name);

    QStringList texts;
    for (const QLabel* label : window.findChildren<QLabel*>())
      texts << label->text();
    for (const QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
      texts << button->text();
    }
    for (const QString& text : texts) {
      if (text.isEmpty() || input_names.contains(text)) continue;
      QVERIFY2(text.contains(chinese), qPrintable(text));
    }
    QCOMPARE(window.findChild<QPushButton*>(QStringLiteral("start"))->text(),
             QStringLiteral("开始"));
    QCOMPARE(window.findChild<QPushButton*>(QStringLiteral("stop"))->text(),
             QStringLiteral("停止"));
    QCOMPARE(window.findChild<QPushButton*>(QStringLiteral("again"))->text(),
             QStringLiteral("再次运行"));
    QCOMPARE(window.findChild<QPushButton*>(QStringLiteral("close"))->text(),
             QStringLiteral("关闭"));
    QCOMPARE(window.findChild<QPushButton*>(QStringLiteral("copy_failed"))->text(),
             QStringLiteral("复制失败的链接"));
  }

  void cookie_can_be_shown_and_masked_again() {
    form_window window;
    QLineEdit* cookie = window.field(front::COOKIE);
    auto* reveal = window.findChild<QCheckBox*>(QStringLiteral("reveal"));
    QCOMPARE(reveal->text(), QStringLiteral("显示"));
    QVERIFY(!reveal->isChecked());
    reveal->click();
    QCOMPARE(cookie->echoMode(), QLineEdit::Normal);
    reveal->click();
    QCOMPARE(cookie->echoMode(), QLineEdit::Password);
  }

  void required_values_are_refused_data() {
    QTest::addColumn<bool>("with_path");
    QTest::addColumn<bool>("with_cookie");
    QTest::newRow("neither") << false << false;
    QTest::newRow("no path") << false << true;
    QTest::newRow("no cookie") << true << false;
  }
  void required_values_are_refused() {
    QFETCH(bool, with_path);
    QFETCH(bool, with_cookie);
    form_window window;
    window.show();
    window.field(front::FILE_NAME)->setText(QStringLiteral("目录"));
    if (with_path) window.field(front::FILE_PATH)->setText(QStringLiteral("/tmp/links.txt"));
    if (with_cookie) window.field(front::COOKIE)->setText(QStringLiteral("a=1"));
    QSignalSpy started(&window, &form_window::run_started);

    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("start")), Qt::LeftButton);

    QCOMPARE(started.count(), 0);
    QCOMPARE(window.current_phase(), form_window::phase::form);
    const QLabel* path_error = error_of(window, "file_group");
    const QLabel* cookie_error = error_of(window, "cookie_group");
    QCOMPARE(path_error->isVisible(), !with_path);
    QCOMPARE(cookie_error->isVisible(), !with_cookie);
    if (!with_path) QCOMPARE(path_error->text(), QStringLiteral("请先选择链接文件。"));
    if (!with_cookie) QCOMPARE(cookie_error->text(), QStringLiteral("请先填写 Cookie。"));
    QVERIFY(!error_of(window, "file_name_group")->isVisible());

    // Filling the field in takes its message away.
    if (!with_cookie) {
      QTest::keyClicks(window.field(front::COOKIE), QStringLiteral("a=1"));
      QVERIFY(!cookie_error->isVisible());
    }
  }

  void empty_folder_name_is_allowed() {
    const vantorel::test::temp_file links("");
    form_window window;
    window.show();
    window.field(front::FILE_PATH)->setText(QString::fromStdString(links.path()));
    window.field(front::COOKIE)->setText(QStringLiteral("a=1"));
    QSignalSpy ended(&window, &form_window::run_ended);

    window.start();

    QCOMPARE(window.current_phase(), form_window::phase::running);
    QVERIFY(ended.wait());
    QCOMPARE(window.outcome().status, 0);
    QVERIFY(!error_of(window, "file_name_group")->isVisible());
    QCOMPARE(window.progress_percent(), 0.0);  // an empty batch never moves the bar
  }

  void browse_opens_a_dialog_for_an_existing_file() {
    const vantorel::test::temp_file links("abc\n");
    form_window window;
    window.show();
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("browse")), Qt::LeftButton);

    auto* dialog = window.findChild<QFileDialog*>();
    QVERIFY(dialog != nullptr);
    QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
    QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptOpen);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("选择链接文件"));
    emit dialog->fileSelected(QString::fromStdString(links.path()));
    QCOMPARE(window.field(front::FILE_PATH)->text(), QString::fromStdString(links.path()));
    dialog->reject();
  }

  void a_dropped_file_fills_the_path_data() {
    QTest::addColumn<QString>("target");  // object name of the widget dropped on; empty: window
    QTest::addColumn<QString>("payload");
    QTest::addColumn<bool>("taken");
    QTest::newRow("file on the window") << QString() << "file" << true;
    QTest::newRow("file on the cookie field") << "cookie_group"
                                              << "file" << true;
    QTest::newRow("file on the path field") << "file_group"
                                            << "file" << true;
    QTest::newRow("folder") << QString() << "folder" << false;
    QTest::newRow("two files") << QString() << "two files" << false;
    QTest::newRow("web address") << QString() << "web address" << false;
  }
  void a_dropped_file_fills_the_path() {
    QFETCH(QString, target);
    QFETCH(QString, payload);
    QFETCH(bool, taken);
    const vantorel::test::temp_file links("abc\n");
    const QString file = QString::fromStdString(links.path());
    form_window window;
    window.show();
    window.field(front::COOKIE)->setText(QStringLiteral("a=1"));

    QMimeData mime;
    if (payload == "file") mime.setUrls({QUrl::fromLocalFile(file)});
    if (payload == "folder") mime.setUrls({QUrl::fromLocalFile(QFileInfo(file).absolutePath())});
    if (payload == "two files") {
      mime.setUrls({QUrl::fromLocalFile(file), QUrl::fromLocalFile(file)});
    }
    if (payload == "web address") mime.setUrls({QUrl(QStringLiteral("https://example.com/a"))});
    QWidget* on =
        target.isEmpty()
            ? static_cast<QWidget*>(&window)
            : window.findChild<QWidget*>(target)->findChild<QLineEdit*>(QStringLiteral("field"));

    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(on, &enter);
    QCOMPARE(enter.isAccepted(), taken);
    if (!taken) return;
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(on, &drop);
    QVERIFY(drop.isAccepted());
    QCOMPARE(window.field(front::FILE_PATH)->text(), file);
    QCOMPARE(window.field(front::COOKIE)->text(), QStringLiteral("a=1"));
  }

 private:
  static const QLabel* error_of(const form_window& window, const char* group_id) {
    return window.findChild<QWidget*>(QString::fromLatin1(group_id))
        ->findChild<QLabel*>(QStringLiteral("error"));
  }
};

QTEST_MAIN(form_test)
#include "form_test.moc"
