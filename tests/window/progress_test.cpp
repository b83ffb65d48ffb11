// The progress rule, the reading of result lines, the time-left estimate and the durations shown.
#include <QFontMetrics>
#include <QProgressBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include "front/window/form_window.h"
#include "front/window/open_window.h"
#include "front/window/run_tracker.h"
#include "front/window/text.h"

using vantorel::front::form_window;
using vantorel::front::progress_mark;
using vantorel::front::run_tracker;
using vantorel::front::time_left_estimator;
using estimate = time_left_estimator::estimate;

class progress_test : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { vantorel::front::use_chinese(*QCoreApplication::instance()); }

  // Lines go through the window's own line path; the bar shows what the last matching line said.
  void bar_follows_progress_lines_data() {
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<double>("percent");  // 0: the bar never moved

    const QString first = QStringLiteral("当前进度: 1 / 3");
    const QString second = QStringLiteral("当前进度: 2 / 3");
    const QString third = QStringLiteral("当前进度: 3 / 3");
    QTest::newRow("1 of 3: a true division, not an integer one (33 or 0)")
        << QStringList{first} << 33.333;
    QTest::newRow("2 of 3") << QStringList{first, second} << 66.667;
    QTest::newRow("3 of 3: the last link has begun") << QStringList{first, second, third} << 100.0;
    QTest::newRow("7 of 9") << QStringList{QStringLiteral("当前进度: 7 / 9")} << 77.778;
    QTest::newRow("announcement") << QStringList{QStringLiteral("一共有 3 个链接，开始转存")}
                                  << 0.0;
    QTest::newRow("saved line leaves it")
        << QStringList{first, QStringLiteral("===========第 1 个转存成功===========")} << 33.333;
    QTest::newRow("failure lines leave it")
        << QStringList{second, QStringLiteral("保存失败，当前链接可能失效：abc"), QString(),
                       QStringLiteral("该链接转存失败，def")}
        << 66.667;
    QTest::newRow("empty line leaves it") << QStringList{first, QString()} << 33.333;
    QTest::newRow("trailing blank")
        << QStringList{first, QStringLiteral("当前进度: 2 / 3 ")} << 33.333;
    QTest::newRow("leading text") << QStringList{first, QStringLiteral("x当前进度: 2 / 3")}
                                  << 33.333;
    QTest::newRow("no blank after the colon")
        << QStringList{first, QStringLiteral("当前进度:2 / 3")} << 33.333;
    QTest::newRow("not a number") << QStringList{first, QStringLiteral("当前进度: a / 3")}
                                  << 33.333;
    QTest::newRow("total of 0") << QStringList{first, QStringLiteral("当前进度: 0 / 0")} << 33.333;
    QTest::newRow("empty batch") << QStringList{QStringLiteral("一共有 0 个链接，开始转存")} << 0.0;
  }
  void bar_follows_progress_lines() {
    QFETCH(QStringList, lines);
    QFETCH(double, percent);
    form_window window;
    const vantorel::batch::line_sink sink = window.run_sink();
    for (const QString& line : lines) {
      sink(line.toStdString());
      window.show_output_now();  // one lot per line: each line is taken on its own
    }
    QVERIFY2(qAbs(window.progress_percent() - percent) < 0.001,
             qPrintable(QString::number(window.progress_percent())));
    const auto* bar = window.findChild<QProgressBar*>(QStringLiteral("progress"));
    QCOMPARE(bar->value(), qRound(percent * 10));
    QCOMPARE(bar->text(), QString::number(percent, 'f', 1) + QStringLiteral(" %"));
  }

  // What became of the links is counted from their results, given as data beside the result
  // lines: the lines themselves count nothing, they only move the bar.
  void results_are_counted() {
    using vantorel::batch::link_result;
    using vantorel::batch::note;
    const auto result = [](std::size_t number, link_result::outcome what,
                           std::vector<note::kind> notices = {}) {
      link_result made;
      made.number = number;
      made.total = 5;
      made.what = what;
      for (const note::kind kind : notices)
        made.notices.push_back(note{kind, number, "x", {}});
      return made;
    };
    run_tracker tracker;
    for (const char* line : {"===========第 1 个转存成功===========",
                             "保存失败，当前链接可能失效：a", "该链接转存失败，b"})
      QVERIFY(!tracker.take(QString::fromUtf8(line)));
    QCOMPARE(tracker.saved(), 0);
    QCOMPARE(tracker.failed(), 0);

    tracker.take(result(1, link_result::outcome::saved, {note::kind::folder_not_found}));
    tracker.take(result(2, link_result::outcome::link_unusable, {note::kind::link_unusable}));
    tracker.take(result(3, link_result::outcome::saved, {note::kind::several_entries}));
    tracker.take(result(4, link_result::outcome::save_not_confirmed));
    tracker.take(result(5, link_result::outcome::saved, {note::kind::several_entries}));
    QCOMPARE(tracker.saved(), 3);
    QCOMPARE(tracker.failed(), 2);
    QCOMPARE(tracker.failed_numbers(), (QList<qsizetype>{2, 4}));
    QCOMPARE(tracker.several_entries(), 2);
    QVERIFY(tracker.folder_missing());
  }

  // The estimate after links began at `marks` (link 1 at marks[0], link 2 at marks[1], ...).
  void time_left_data() {
    QTest::addColumn<QList<double>>("marks");
    QTest::addColumn<double>("total");
    QTest::addColumn<double>("now_s");  // when the estimate is asked for
    QTest::addColumn<int>("kind");
    QTest::addColumn<double>("left_s");  // for counting; NaN: any
    const int none = int(estimate::kind::none);
    const int counting = int(estimate::kind::counting);
    const int waiting = int(estimate::kind::waiting);

    QTest::newRow("no link begun") << QList<double>{} << 4.0 << 1.0 << none << 0.0;
    QTest::newRow("first link: nothing done yet") << QList<double>{3} << 4.0 << 4.0 << none << 0.0;
    QTest::newRow("second of 4 after 10 s")
        << QList<double>{0, 10} << 4.0 << 10.0 << counting << 30.0;
    QTest::newRow("counting down between lines")
        << QList<double>{0, 10} << 4.0 << 15.0 << counting << 25.0;
    QTest::newRow("last of 4") << QList<double>{0, 10, 20, 30} << 4.0 << 30.0 << counting << 10.0;
    QTest::newRow("the last link a little late: no time below 0")
        << QList<double>{0, 10, 20, 30} << 4.0 << 45.0 << counting << 0.0;

    // 10 links at 1 s each, then 20 at 5 s each: the mean since the start (3.7 s a link) would
    // say 256 s; the recent links say 5 s a link.
    QList<double> slower;
    for (int i = 0; i <= 10; ++i)
      slower << i;
    for (int i = 1; i <= 20; ++i)
      slower << 10 + 5 * i;
    QTest::newRow("the pace of the recent links, not the mean since the start")
        << slower << 100.0 << 110.0 << counting << 69 * 5.0 + 5;

    // Links at 1 s each, then one that the service holds.
    QList<double> steady;
    for (int i = 0; i <= 10; ++i)
      steady << i;
    QTest::newRow("the link in hand a little slower: still counting")
        << steady << 100.0 << 11.5 << counting << 89.0;
    QTest::newRow("the link in hand much slower: waiting for the service")
        << steady << 100.0 << 40.0 << waiting << 0.0;
    QTest::newRow("the link in hand much slower, however long it has been")
        << steady << 100.0 << 4000.0 << waiting << 0.0;
    QTest::newRow("links move again: counting again")
        << (QList<double>(steady) << 40) << 100.0 << 40.0 << counting << qQNaN();
    // One link held for 16 s among links of 1 s: the links after it still take 1 s each.
    QList<double> held = steady;
    for (int i = 1; i <= 5; ++i)
      held << 25 + i;
    QTest::newRow("one link held long among the recent: the pace of the others")
        << held << 100.0 << 30.0 << counting << 85.0;
    // Links failing faster than the window shows them come many in one frame, marked at one
    // moment: not "almost done" at 0 %, but the pace of the whole run so far.
    QTest::newRow("many links in one frame: the run's own pace")
        << QList<double>{5, 5, 5, 5} << 1000.0 << 5.0 << counting << 996 * 1.25 + 1.25;
    QTest::newRow("many links in one frame at the very start: nothing to go by")
        << QList<double>{0, 0, 0} << 1000.0 << 0.0 << none << 0.0;
    QTest::newRow("frames of many links: the pace of the recent frames")
        << QList<double>{1, 1, 1, 3, 3, 3} << 100.0 << 3.0 << counting << 94 * 0.4 + 0.4;
    // The last link, after links of 0.3 s, held by the service: not "almost done" meanwhile.
    QTest::newRow("the last link much slower: waiting at once")
        << QList<double>{0, 0.3, 0.6, 0.9} << 4.0 << 1.6 << waiting << 0.0;
  }
  void time_left() {
    QFETCH(QList<double>, marks);
    QFETCH(double, total);
    QFETCH(double, now_s);
    QFETCH(int, kind);
    QFETCH(double, left_s);
    time_left_estimator estimator;
    for (qsizetype i = 0; i < marks.size(); ++i)
      estimator.mark(progress_mark{static_cast<double>(i + 1), total}, marks[i]);
    const estimate left = estimator.at(now_s);
    QCOMPARE(int(left.what), kind);
    if (left.what == estimate::kind::counting && !qIsNaN(left_s)) {
      QVERIFY2(qAbs(left.seconds - left_s) < 1e-6, qPrintable(QString::number(left.seconds)));
    }
    if (left.what == estimate::kind::counting) QVERIFY(left.seconds >= 0);
  }

  // A host name in the HTTPS client's words stays whole when they are wrapped.
  void hyphens_do_not_break_host_names() {
    const QString shown = vantorel::front::unbroken_at_hyphens(
        QStringLiteral("host name 'drive-pc.quark.cn' - a -b c- x-"));
    QCOMPARE(shown, QStringLiteral("host name 'drive\u2011pc.quark.cn' - a -b c- x-"));
    QTextDocument document;
    document.setPlainText(shown);
    document.setTextWidth(QFontMetrics(document.defaultFont())
                              .horizontalAdvance(QStringLiteral("host name 'drive-")));
    document.size();  // laid out
    int lines_seen = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
      const QTextLayout* lines = block.layout();
      for (int i = 0; i < lines->lineCount(); ++i) {
        const QString line =
            block.text().mid(lines->lineAt(i).textStart(), lines->lineAt(i).textLength());
        QVERIFY2(!line.trimmed().endsWith(QChar(0x2011)), qPrintable(line));
        ++lines_seen;
      }
    }
    QVERIFY(lines_seen > 1);  // it was wrapped
  }

  void duration_text_data() {
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("0 s") << 0.0 << QStringLiteral("0 秒");
    QTest::newRow("59 s") << 59.0 << QStringLiteral("59 秒");
    QTest::newRow("59.6 s rounds to a minute") << 59.6 << QStringLiteral("1 分 0 秒");
    QTest::newRow("61 s") << 61.0 << QStringLiteral("1 分 1 秒");
    QTest::newRow("3599 s") << 3599.0 << QStringLiteral("59 分 59 秒");
    QTest::newRow("3600 s") << 3600.0 << QStringLiteral("1 小时 0 分");
    QTest::newRow("3661 s") << 3661.0 << QStringLiteral("1 小时 1 分");
    QTest::newRow("a day and more") << 90061.0 << QStringLiteral("25 小时 1 分");
  }
  void duration_text() {
    QFETCH(double, seconds);
    QFETCH(QString, text);
    QCOMPARE(vantorel::front::duration_text(seconds), text);
  }
};

QTEST_MAIN(progress_test)
#include "progress_test.moc"
