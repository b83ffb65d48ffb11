// The window at any size, at the scale QT_SCALE_FACTOR gives (the tests run at 100 %, 150 % and
// 200 % on a screen of 1280x1024): after a stopped run its summary and its buttons are in view,
// nothing stands on anything else and no text is cut.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>

#include "fake_drive.h"
#include "front/inputs.h"
#include "front/window/form_window.h"
#include "front/window/open_window.h"
#include "temp_file.h"
#include "window_test_support.h"

using vantorel::front::form_window;
using vantorel::test::fault;
using vantorel::test::healthy_answer;
using vantorel::test::received;
using vantorel::test::reply;
using vantorel::test::TOKEN_PATH;
namespace front = vantorel::front;

namespace {

// Where a widget is, in the window's coordinates.
QRect in_window(const QWidget& window, const QWidget* part) {
  return {part->mapTo(&window, QPoint(0, 0)), part->size()};
}

QString described(const QWidget* part, const QRect& where) {
  return part->objectName() + QStringLiteral(" (%1, %2, %3 x %4)")
                                  .arg(where.x())
                                  .arg(where.y())
                                  .arg(where.width())
                                  .arg(where.height());
}

// No two of these visible widgets overlap.
bool apart(const QWidget& window, const QList<const QWidget*>& parts, QString& why) {
  QList<std::pair<const QWidget*, QRect>> shown;
  for (const QWidget* part : parts) {
    if (part != nullptr && part->isVisible()) shown.append({part, in_window(window, part)});
  }
  for (qsizetype i = 0; i < shown.size(); ++i) {
    for (qsizetype j = i + 1; j < shown.size(); ++j) {
      if (shown[i].second.intersects(shown[j].second)) {
        why = described(shown[i].first, shown[i].second) + QStringLiteral(" overlaps ") +
              described(shown[j].first, shown[j].second);
        return false;
      }
    }
  }
  return true;
}

}  // namespace

class layout_test : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { front::use_chinese(*QCoreApplication::instance()); }

  void a_stopped_run_can_be_read_at_any_size_data() {
    QTest::addColumn<QString>("size");
    QTest::newRow("the first size") << "first";
    QTest::newRow("the minimum size") << "minimum";
    QTest::newRow("420 x 500") << "small";
    QTest::newRow("maximised") << "maximised";
  }
  void a_stopped_run_can_be_read_at_any_size() {
    QFETCH(QString, size);
    // Link 2 of 4 loses its connection: the longest summary, with 详细信息 and how to go on.
    vantorel::test::fake_drive drive;
    drive.on(TOKEN_PATH) = [](const received& r) {
      return r.body.find("bbb") == std::string::npos
                 ? healthy_answer(r)
                 : reply{.fault_kind = fault::close_before_reply};
    };
    const vantorel::test::temp_file links(
        "https://pan.quark.cn/s/aaa\nhttps://pan.quark.cn/s/bbb\nhttps://pan.quark.cn/s/ccc\n"
        "https://pan.quark.cn/s/ddd\n");
    form_window window(drive.endpoint());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.field(front::FILE_NAME)->setText(QStringLiteral("目录"));
    window.field(front::FILE_PATH)->setText(QString::fromStdString(links.path()));
    window.field(front::COOKIE)->setText(QStringLiteral("a=1"));
    QSignalSpy ended(&window, &form_window::run_ended);
    window.start();
    QVERIFY(ended.wait(20'000));
    QCOMPARE(window.outcome().status, 1);
    // A path longer than its field shows whole in the tooltip.
    QCOMPARE(window.field(front::FILE_PATH)->toolTip(), QString::fromStdString(links.path()));

    const QRect screen = window.screen()->availableGeometry();
    if (size == "maximised") {
      window.showMaximized();
    } else if (size == "minimum") {
      window.resize(window.minimumSize());
    } else if (size == "small") {
      window.resize(QSize(420, 500).expandedTo(window.minimumSize()));
    }
    QTest::qWait(100);
    if (size != "maximised") window.move(screen.topLeft());
    QTest::qWait(100);
    QVERIFY2(screen.contains(window.frameGeometry()),
             qPrintable(QStringLiteral("window %1 x %2 on a screen of %3 x %4")
                            .arg(window.frameGeometry().width())
                            .arg(window.frameGeometry().height())
                            .arg(screen.width())
                            .arg(screen.height())));

    const auto* summary = window.findChild<QLabel*>(QStringLiteral("summary"));
    const auto* summary_area = window.findChild<QScrollArea*>(QStringLiteral("summary_area"));
    const auto* console = window.findChild<QPlainTextEdit*>(QStringLiteral("console"));
    QVERIFY(summary->isVisible());
    QVERIFY2(summary->text().contains(QStringLiteral("还有 3 个链接没有处理")),
             qPrintable(summary->text()));

    // The summary whole, to its last line, in view; and every button.
    const QRect summary_view = in_window(window, summary_area->viewport());
    QVERIFY2(summary_view.contains(in_window(window, summary)),
             qPrintable(described(summary, in_window(window, summary))));
    QVERIFY(summary->height() >= summary->heightForWidth(summary->width()));
    for (const QPushButton* each : window.findChildren<QPushButton*>()) {
      if (!each->isVisible()) continue;
      QVERIFY2(window.rect().contains(in_window(window, each)),
               qPrintable(described(each, in_window(window, each))));
      QVERIFY2(each->height() >= each->minimumSizeHint().height(), qPrintable(each->text()));
    }
    QVERIFY(window.findChild<QPushButton*>(QStringLiteral("details"))->isVisible());
    // The console keeps some lines, and is in the window.
    QVERIFY(window.rect().contains(in_window(window, console)));
    QVERIFY(console->height() >= 5 * console->fontMetrics().lineSpacing());

    // Nothing stands on anything else: the rows of the window, and the parts of each section.
    QList<const QWidget*> rows{window.findChild<QWidget*>(QStringLiteral("form_area")),
                               window.findChild<QWidget*>(QStringLiteral("progress")),
                               window.findChild<QWidget*>(QStringLiteral("time_left")),
                               window.findChild<QWidget*>(QStringLiteral("warning_area")),
                               summary_area,
                               console,
                               window.findChild<QWidget*>(QStringLiteral("note"))};
    for (const char* name : {"start", "stop", "again", "copy_unfinished", "close"})
      rows << window.findChild<QPushButton*>(QString::fromLatin1(name));
    QString why;
    QVERIFY2(apart(window, rows, why), qPrintable(why));
    for (const front::input_group& group : front::INPUTS) {
      const auto* box = window.findChild<QWidget*>(vantorel::test::text_of(group.id));
      QList<const QWidget*> parts;
      for (const QWidget* part : box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        parts << part;
      QVERIFY2(apart(window, parts, why), qPrintable(why));
      for (const QLabel* label : box->findChildren<QLabel*>()) {
        if (label->wordWrap()) {
          QVERIFY2(label->height() >= label->heightForWidth(label->width()),
                   qPrintable(label->text()));
        }
      }
      const auto* field = box->findChild<QLineEdit*>(QStringLiteral("field"));
      QVERIFY(field->height() >= field->sizeHint().height());
    }
  }
};

QTEST_MAIN(layout_test)
#include "layout_test.moc"
