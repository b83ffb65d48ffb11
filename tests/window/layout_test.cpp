// The window on the screens of the laptops and desktops it meets, 1280x720 to 1920x1080, at
// 100 %, 150 % and 200 % scale (the tests run each: the screen comes from the offscreen
// platform's configfile, the scale from QT_SCALE_FACTOR): whole on the screen when it opens and
// after a run, which never makes it grow; nothing stands on anything else and no text is cut;
// no blank band is kept for what has nothing to say; 详细信息 shows its words in view.
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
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
#include "window_run.h"

using vantorel::front::form_window;
using vantorel::test::described;
using vantorel::test::fault;
using vantorel::test::healthy_answer;
using vantorel::test::json_reply;
using vantorel::test::received;
using vantorel::test::reply;
using vantorel::test::show_active;
using vantorel::test::SORT_PATH;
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

// Whether `part` is whole within what `area` shows.
bool in_view(const QWidget& window, const QScrollArea* area, const QWidget* part) {
  return in_window(window, area->viewport()).contains(in_window(window, part));
}

// A run that stops at link 2 of 4 on a lost connection, its folder not found: the longest end
// there is, with the folder warning, 详细信息 and how to go on. The form is filled in once the
// window is on its screen.
struct stopped_run : vantorel::test::window_run {
  stopped_run()
      : window_run(
            "https://pan.quark.cn/s/aaa\nhttps://pan.quark.cn/s/bbb\n"
            "https://pan.quark.cn/s/ccc\nhttps://pan.quark.cn/s/ddd\n",
            QString(), false) {
    drive.on(TOKEN_PATH) = [](const received& r) {
      return r.body.find("bbb") == std::string::npos
                 ? healthy_answer(r)
                 : reply{.fault_kind = fault::close_before_reply};
    };
    vantorel::test::list_another_folder(drive);
  }
  void fill() {
    vantorel::test::fill(window, QStringLiteral("没有的目录"), links.path(), QStringLiteral("a=1"));
  }
};

}  // namespace

class layout_test : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { front::use_chinese(*QCoreApplication::instance()); }

  // On any of these screens the window opens whole, frame and bottom row included; at its first
  // size where the screen has room for it. Before any run, nothing stands between the bar and
  // the console: no room is kept for what has nothing to say yet.
  void opens_whole_on_the_screen() {
    form_window window;
    QVERIFY(show_active(window));
    QTest::qWait(100);
    const QRect screen = window.screen()->availableGeometry();
    QVERIFY2(
        screen.contains(window.frameGeometry()),
        qPrintable(described(window.frameGeometry()) + QStringLiteral(" on ") + described(screen)));
    const QSize frame = window.frameGeometry().size() - window.size();
    if (screen.height() >= 700 + frame.height() && screen.width() >= 500 + frame.width()) {
      QCOMPARE(window.size(), QSize(500, 700));
    }
    const auto* close = window.findChild<QPushButton*>(QStringLiteral("close"));
    QVERIFY(window.rect().contains(in_window(window, close)));

    const auto* bar = window.findChild<QProgressBar*>(QStringLiteral("progress"));
    const auto* console = window.findChild<QPlainTextEdit*>(QStringLiteral("console"));
    const int gap = in_window(window, console).top() - in_window(window, bar).bottom();
    QVERIFY2(gap <= 2 * window.layout()->spacing(), qPrintable(QString::number(gap)));

    // Alt+D does nothing while 详细信息 is hidden.
    auto* details = window.findChild<QPushButton*>(QStringLiteral("details"));
    QVERIFY(!details->isVisible());
    QTest::keyClick(&window, Qt::Key_D, Qt::AltModifier);
    QVERIFY(!details->isChecked());
    QVERIFY(!window.findChild<QLabel*>(QStringLiteral("details_text"))->isVisible());
  }

  void a_stopped_run_can_be_read_at_any_size_data() {
    QTest::addColumn<QString>("size");
    QTest::newRow("the first size") << "first";
    QTest::newRow("the minimum size") << "minimum";
    QTest::newRow("420 x 500") << "small";
    QTest::newRow("maximised") << "maximised";
  }
  void a_stopped_run_can_be_read_at_any_size() {
    QFETCH(QString, size);
    stopped_run run;
    auto& window = run.window;
    QVERIFY(show_active(window));
    QTest::qWait(100);
    run.fill();
    // Neither the start of a run nor its end makes the window grow, at its least size too.
    if (size == "minimum") {
      window.resize(window.minimumSize());
      QTest::qWait(100);
    }
    const QSize before = window.size();
    window.start();
    QCoreApplication::processEvents();
    QCOMPARE(window.size(), before);
    QVERIFY(!run.ended.isEmpty() || run.ended.wait(20'000));
    QCOMPARE(window.outcome().status, 1);
    QTest::qWait(100);
    QCOMPARE(window.size(), before);
    // A path longer than its field shows whole in the tooltip.
    QCOMPARE(window.field(front::FILE_PATH)->toolTip(), QString::fromStdString(run.links.path()));

    const QRect screen = window.screen()->availableGeometry();
    if (size == "maximised") {
      window.showMaximized();
    } else if (size == "minimum") {
      window.resize(window.minimumSize());
    } else if (size == "small") {
      const QSize frame = window.frameGeometry().size() - window.size();
      window.resize(
          QSize(420, 500).boundedTo(screen.size() - frame).expandedTo(window.minimumSize()));
    }
    QTest::qWait(100);
    if (size != "maximised") window.move(screen.topLeft());
    QTest::qWait(100);
    QVERIFY2(
        screen.contains(window.frameGeometry()),
        qPrintable(described(window.frameGeometry()) + QStringLiteral(" on ") + described(screen)));

    const auto* summary = window.findChild<QLabel*>(QStringLiteral("summary"));
    const auto* status_area = window.findChild<QScrollArea*>(QStringLiteral("status_area"));
    const auto* console = window.findChild<QPlainTextEdit*>(QStringLiteral("console"));
    QVERIFY(summary->isVisible());
    QVERIFY(window.findChild<QLabel*>(QStringLiteral("folder_warning"))->isVisible());
    QVERIFY2(summary->text().contains(QStringLiteral("还有 3 个链接没有处理")),
             qPrintable(summary->text()));

    // The summary in view from its first line, and whole unless the form has given up all it
    // can for it (it scrolls then); every button in view.
    const QRect summary_view = in_window(window, status_area->viewport());
    QVERIFY2(summary_view.contains(in_window(window, summary).topLeft() + QPoint(0, 1)),
             qPrintable(described(summary, in_window(window, summary))));
    const auto* form_area = window.findChild<QScrollArea*>(QStringLiteral("form_area"));
    const bool form_at_least = form_area->height() <= form_area->minimumSizeHint().height();
    QVERIFY2(in_view(window, status_area, summary) || form_at_least,
             qPrintable(described(summary, in_window(window, summary)) + QStringLiteral(" in ") +
                        described(status_area, summary_view)));
    QVERIFY(summary->height() >= summary->heightForWidth(summary->width()));
    for (const QPushButton* each : window.findChildren<QPushButton*>()) {
      if (!each->isVisible()) continue;
      QVERIFY2(window.rect().contains(in_window(window, each)),
               qPrintable(described(each, in_window(window, each))));
      QVERIFY2(each->height() >= each->minimumSizeHint().height(), qPrintable(each->text()));
    }
    // 详细信息 shows its words where they are seen.
    auto* details = window.findChild<QPushButton*>(QStringLiteral("details"));
    QVERIFY(details->isVisible());
    const auto* details_text = window.findChild<QLabel*>(QStringLiteral("details_text"));
    QTest::mouseClick(details, Qt::LeftButton);
    QTRY_VERIFY(details_text->isVisible() &&
                in_window(window, status_area->viewport())
                    .contains(in_window(window, details_text).topLeft() + QPoint(0, 1)));
    if (!form_at_least) QTRY_VERIFY(in_view(window, status_area, details_text));
    QTest::mouseClick(details, Qt::LeftButton);
    QVERIFY(!details_text->isVisible());

    // The console keeps some lines, and is in the window.
    QVERIFY(window.rect().contains(in_window(window, console)));
    QVERIFY(console->height() >= 5 * console->fontMetrics().lineSpacing());

    // Nothing stands on anything else: the rows of the window, and the parts of each section.
    QList<const QWidget*> rows{window.findChild<QWidget*>(QStringLiteral("form_area")),
                               window.findChild<QWidget*>(QStringLiteral("progress")), status_area,
                               console, window.findChild<QWidget*>(QStringLiteral("note"))};
    for (const char* name :
         {"start", "stop", "pause", "again", "resume", "details", "copy_unfinished", "close"})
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
