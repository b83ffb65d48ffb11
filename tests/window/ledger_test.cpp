// The window keeps every link by its line in the user's link file through the runs that go on
// with the unfinished ones: its summaries and advice name those lines, and the totals are the
// whole file's.
#include <cstdio>
#include <string>
#include <vector>

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "front/window/accessibility.h"
#include "front/window/job_ledger.h"
#include "front/window/open_window.h"
#include "front/window/run_summary.h"
#include "front/window/unfinished_copy.h"
#include "window_run.h"

using vantorel::front::form_window;
using vantorel::front::job_ledger;
using vantorel::test::button;
using vantorel::test::console_lines;
using vantorel::test::fault;
using vantorel::test::healthy_answer;
using vantorel::test::json_reply;
using vantorel::test::label;
using vantorel::test::received;
using vantorel::test::reply;
using vantorel::test::SAVE_PATH;
using vantorel::test::TOKEN_PATH;
using vantorel::test::window_run;
namespace batch = vantorel::batch;

namespace {

// A link's result as the batch gives it.
batch::link_result result(std::size_t number, std::size_t total, bool saved, std::string line) {
  batch::link_result made;
  made.number = number;
  made.total = total;
  made.what =
      saved ? batch::link_result::outcome::saved : batch::link_result::outcome::link_unusable;
  made.line = std::move(line);
  return made;
}

}  // namespace

class ledger_test : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { vantorel::front::use_chinese(*QCoreApplication::instance()); }

  // Through a run that stops and one that goes on with the unfinished lines, every link is known
  // by its line in the file: saved ones stay saved, blank lines are counted but never taken again.
  void every_line_is_known_through_the_runs_of_a_job() {
    job_ledger ledger;
    ledger.begin();
    QVERIFY(!ledger.resumed());
    ledger.take(result(1, 6, true, "a\n"));
    ledger.take(result(2, 6, false, "b 1\n"));
    ledger.take(result(3, 6, false, " \u3000\n"));
    // Stopped at link 4, in its save: 4 to 6 are not done.
    vantorel::stop_point where;
    where.total = 6;
    where.link = 4;
    where.step = vantorel::step::save;
    where.unprocessed_lines = vantorel::link_lines("c\nd\ne");
    ledger.end(&where);
    QCOMPARE(ledger.lines(), std::size_t{6});
    QCOMPARE(ledger.saved(), std::size_t{1});
    QCOMPARE(ledger.unsaved_lines(), (std::vector<std::size_t>{2, 3, 4, 5, 6}));
    QCOMPARE(ledger.unfinished_lines(), (std::vector<std::size_t>{2, 4, 5, 6}));
    QCOMPARE(ledger.blank_unsaved(), std::size_t{1});
    QCOMPARE(ledger.unfinished_text(), std::string("b 1\nc\nd\ne\n"));

    // The next run holds those four; its link 3 is line 5 of the file.
    const vantorel::link_lines held = ledger.resume();
    QCOMPARE(held.to_vector(), (std::vector<std::string>{"b 1\n", "c\n", "d\n", "e\n"}));
    QVERIFY(ledger.resumed());
    QCOMPARE(ledger.line_of(3), std::size_t{5});
    ledger.take(result(1, 4, true, "b 1\n"));
    ledger.take(result(2, 4, false, "c\n"));
    // Its result line could not be written, but the save of its link 3 was confirmed.
    vantorel::stop_point again;
    again.total = 4;
    again.link = 3;
    again.saved = true;
    again.unprocessed_lines = vantorel::link_lines("e\n");
    ledger.end(&again);
    QCOMPARE(ledger.saved(), std::size_t{3});
    QCOMPARE(ledger.unsaved_lines(), (std::vector<std::size_t>{3, 4, 6}));
    QCOMPARE(ledger.unfinished_text(), std::string("c\ne\n"));

    // A new job starts from nothing.
    ledger.begin();
    QCOMPARE(ledger.lines(), std::size_t{0});
    QVERIFY(!ledger.has_unfinished());
  }

  // A file of millions of lines is taken as the run ends, on the GUI thread: the lines the run
  // did not get to are kept as the run's own text, never copied, and counted as they are taken;
  // a copy of the ledger (what 复制未完成的链接 works from) stays as it was.
  void the_lines_not_got_to_are_the_runs_own() {
    const vantorel::link_lines file("a\nb\n\u3000\nc\nd");
    job_ledger ledger;
    ledger.begin();
    ledger.take(result(1, 5, false, "a\n"));
    vantorel::stop_point where;
    where.total = 5;
    where.link = 2;
    where.step = vantorel::step::token;
    where.unprocessed_lines = file.from(2);
    ledger.end(&where);
    QCOMPARE(ledger.lines(), std::size_t{5});
    QCOMPARE(ledger.unfinished_count(), std::size_t{4});
    QCOMPARE(ledger.blank_unsaved(), std::size_t{1});
    QCOMPARE(ledger.unsaved_count(), std::size_t{5});
    QCOMPARE(ledger.unfinished_lines(2), (std::vector<std::size_t>{1, 2}));
    QCOMPARE(ledger.unsaved_lines(), (std::vector<std::size_t>{1, 2, 3, 4, 5}));

    // Each line of the file as the run holds it, by its place.
    std::vector<const char*> in_file;
    for (const std::string_view line : file)
      in_file.push_back(line.data());
    std::vector<std::size_t> lines;
    std::vector<std::string> texts;
    std::vector<bool> shared;
    ledger.for_each_unfinished([&](std::size_t line, std::string_view text) {
      lines.push_back(line);
      texts.emplace_back(text);
      shared.push_back(text.data() == in_file[line - 1]);
    });
    QCOMPARE(lines, (std::vector<std::size_t>{1, 2, 4, 5}));
    QCOMPARE(texts, (std::vector<std::string>{"a", "b", "c", "d"}));
    // The failed line's text came with its result; those of the lines not got to are the run's.
    QCOMPARE(shared, (std::vector<bool>{false, true, true, true}));

    const job_ledger copy = ledger;
    const vantorel::link_lines held = ledger.resume();
    QCOMPARE(held.to_vector(), (std::vector<std::string>{"a\n", "b\n", "c\n", "d\n"}));
    ledger.take(result(1, 4, false, "a\n"));
    ledger.take(result(2, 4, true, "b\n"));
    ledger.take(result(3, 4, true, "c\n"));
    ledger.take(result(4, 4, true, "d\n"));
    ledger.end(nullptr);
    QCOMPARE(ledger.unfinished_text(), std::string("a\n"));
    QCOMPARE(copy.unfinished_text(), std::string("a\nb\nc\nd\n"));
  }

  // A run that goes on with the unfinished lines but ends before it gets to them (no memory for
  // its values, say) leaves them as they were: to copy, and to go on with again.
  void a_run_that_never_got_to_its_lines_leaves_them_unfinished() {
    job_ledger ledger;
    ledger.begin();
    ledger.take(result(1, 3, true, "a\n"));
    ledger.take(result(2, 3, false, "b\n"));
    vantorel::stop_point where;
    where.total = 3;
    where.link = 3;
    where.step = vantorel::step::token;
    where.unprocessed_lines = vantorel::link_lines("c\n");
    ledger.end(&where);
    QCOMPARE(ledger.resume().to_vector(), (std::vector<std::string>{"b\n", "c\n"}));
    const vantorel::stop_point before_any;
    ledger.end(&before_any);
    QCOMPARE(ledger.unfinished_lines(), (std::vector<std::size_t>{2, 3}));
    QCOMPARE(ledger.unfinished_text(), std::string("b\nc\n"));
    QCOMPARE(ledger.resume().to_vector(), (std::vector<std::string>{"b\n", "c\n"}));
    QCOMPARE(ledger.line_of(2), std::size_t{3});
  }

  void lines_are_named_and_counted() {
    using vantorel::front::count_text;
    using vantorel::front::lines_text;
    QCOMPARE(lines_text({7}), QStringLiteral("第 7 行"));
    QCOMPARE(lines_text({2, 3, 5}), QStringLiteral("第 2、3、5 行"));
    std::vector<std::size_t> many;
    for (std::size_t i = 1; i <= 23; ++i)
      many.push_back(i * 10);
    QCOMPARE(lines_text(many),
             QStringLiteral(
                 "第 10、20、30、40、50、60、70、80、90、100、110、120、130、140、150、160、170、"
                 "180、190、200 行等 23 行"));
    // Of a million lines, only the first are at hand.
    QCOMPARE(lines_text({4, 9}, 1'000'000), QStringLiteral("第 4、9 行等 1,000,000 行"));
    QCOMPARE(count_text(9'999), QStringLiteral("9999"));
    QCOMPARE(count_text(1'864'136), QStringLiteral("1,864,136"));
  }

  // So many unfinished links that their text is made off the GUI thread: the window says it is
  // copying them, and the clipboard gets them as they were when 复制未完成的链接 was pressed,
  // also when a run that goes on with them has begun meanwhile.
  void many_unfinished_links_are_copied_as_they_were() {
    const std::size_t count = vantorel::front::unfinished_copy::AT_ONCE + 1;
    std::string file;
    for (std::size_t i = 1; i <= count; ++i) {
      char line[40];
      std::snprintf(line, sizeof line, "https://pan.quark.cn/s/%07zu\n", i);
      file += line;
    }
    window_run run(file, QStringLiteral("目录"));
    auto& [drive, links, window, ended] = run;
    drive.on(SAVE_PATH) = [](const received&) { return reply{.fault_kind = fault::stall}; };
    QVERIFY(vantorel::test::show_active(window));
    window.start();
    QVERIFY(QTest::qWaitFor([&] { return !drive.requests_to(SAVE_PATH).empty(); }, 20'000));
    window.stop();
    QVERIFY(ended.wait(20'000));

    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    QTest::mouseClick(button(window, "copy_unfinished"), Qt::LeftButton);
    const QString copying = QStringLiteral("正在复制 50,001 个未完成的链接…");
    QCOMPARE(label(window, "note")->text(), copying);
    QCOMPARE(window.announcements().said(), copying);
    QTest::mouseClick(button(window, "resume"), Qt::LeftButton);
    QCOMPARE(window.current_phase(), form_window::phase::running);
    QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(), QString::fromStdString(file),
                              20'000);
    QCOMPARE(label(window, "note")->text(), QStringLiteral("已复制 50,001 个未完成的链接。"));
    window.stop();
    QVERIFY(ended.wait(20'000));
  }

  // A run that stops, and the run that goes on with its unfinished links: its output lines are a
  // batch over the lines it holds, while its stop and its summary name the file's lines and the
  // whole file's totals, and no advice points at a line already saved.
  void a_run_that_goes_on_names_the_lines_of_the_link_file() {
    window_run run(
        "https://pan.quark.cn/s/aaa\n"   // 1: saved
        "https://pan.quark.cn/s/bad\n"   // 2: no token
        "https://pan.quark.cn/s/bbb\n"   // 3: saved
        "https://pan.quark.cn/s/ccc\n"   // 4: stopped in its save, then saved
        "https://pan.quark.cn/s/ddd\n"   // 5: not reached, then stopped in its save
        "https://pan.quark.cn/s/eee\n",  // 6: not reached
        QStringLiteral("目录"));
    auto& [drive, links, window, ended] = run;
    int stall = 1;  // the save that stalls: of ccc, then of ddd, then none
    drive.on(TOKEN_PATH) = [](const received& r) {
      if (r.body.find("bad") != std::string::npos) return json_reply(R"({"data":{}})");
      return healthy_answer(r);
    };
    drive.on(SAVE_PATH) = [&stall](const received& r) {
      const char* stalled = stall == 1 ? "ccc" : stall == 2 ? "ddd" : nullptr;
      return stalled != nullptr && r.body.find(stalled) != std::string::npos
                 ? reply{.fault_kind = fault::stall}
                 : healthy_answer(r);
    };
    QVERIFY(vantorel::test::show_active(window));
    const auto stop_at_stalled_save = [&](const char* share) {
      QVERIFY(QTest::qWaitFor(
          [&] {
            const auto saves = drive.requests_to(SAVE_PATH);
            return !saves.empty() && saves.back().body.find(share) != std::string::npos;
          },
          20'000));
      window.stop();
      QVERIFY(ended.wait(20'000));
    };
    window.start();
    stop_at_stalled_save("ccc");
    QCOMPARE(window.unfinished_links(),
             (QStringList{QStringLiteral("https://pan.quark.cn/s/bad"),
                          QStringLiteral("https://pan.quark.cn/s/ccc"),
                          QStringLiteral("https://pan.quark.cn/s/ddd"),
                          QStringLiteral("https://pan.quark.cn/s/eee")}));

    stall = 2;
    QTest::mouseClick(button(window, "resume"), Qt::LeftButton);
    QCOMPARE(window.current_phase(), form_window::phase::running);
    QVERIFY(
        window.announcements().said().startsWith(QStringLiteral("开始转存未完成的 4 个链接。")));
    stop_at_stalled_save("ddd");
    // A batch over the four lines it holds, as ever.
    window.show_output_now();
    QVERIFY2(console_lines(window).startsWith(QStringLiteral("一共有 4 个链接，开始转存\n")),
             qPrintable(console_lines(window)));
    QVERIFY(console_lines(window).endsWith(QStringLiteral("当前进度: 3 / 4")));
    const QString summary = label(window, "summary")->text();
    QVERIFY2(
        summary.startsWith(QStringLiteral(
            "已停止转存：第 3 个链接（链接文件第 5 行）在转存时停下。这个链接的转存请求已经发出，可能已经转存成功，请在云盘中确认。没有转存成功的链接：第 2 行。")),
        qPrintable(summary));
    QVERIFY2(summary.contains(QStringLiteral(
                 "整个链接文件：6 个链接中已转存 3 个，3 个没有转存成功：第 2、5、6 行。")),
             qPrintable(summary));
    QVERIFY2(summary.contains(QStringLiteral("按“继续未完成的链接”接着转存这 3 个链接。")),
             qPrintable(summary));
    // Nothing tells to go on from a line of the file: those after 5 hold line 4, saved now.
    QVERIFY2(!summary.contains(QStringLiteral("行起")), qPrintable(summary));

    // The last run: all that is left is saved, but for line 2, still without a token.
    stall = 0;
    QTest::mouseClick(button(window, "resume"), Qt::LeftButton);
    QVERIFY(ended.wait(20'000));
    const QString last = label(window, "summary")->text();
    QVERIFY2(last.startsWith(QStringLiteral("转存结束，但有 1 个链接没有转存成功：第 2 行。")),
             qPrintable(last));
    QVERIFY2(last.contains(QStringLiteral(
                 "整个链接文件：6 个链接中已转存 5 个，1 个没有转存成功：第 2 行。")),
             qPrintable(last));
    QCOMPARE(window.unfinished_links(), QStringList{QStringLiteral("https://pan.quark.cn/s/bad")});
  }
};

QTEST_MAIN(ledger_test)
#include "ledger_test.moc"
