// Whole runs through the window against the local stand-in of the service.
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QUrl>

#include "captured_streams.h"
#include "fake_drive.h"
#include "front/inputs.h"
#include "front/window/accessibility.h"
#include "front/window/console_feed.h"
#include "front/window/form_window.h"
#include "front/window/open_window.h"
#include "temp_file.h"
#include "window_run.h"

using vantorel::front::console_feed;
using vantorel::front::form_window;
using vantorel::test::button;
using vantorel::test::captured_stream;
using vantorel::test::console_lines;
using vantorel::test::console_text;
using vantorel::test::COOKIE_VALUE;
using vantorel::test::fault;
using vantorel::test::fill;
using vantorel::test::full_standard_output;
using vantorel::test::healthy_answer;
using vantorel::test::json_reply;
using vantorel::test::label;
using vantorel::test::received;
using vantorel::test::reply;
using vantorel::test::SAVE_PATH;
using vantorel::test::show_active;
using vantorel::test::SORT_PATH;
using vantorel::test::standard_stream;
using vantorel::test::TOKEN_PATH;
using vantorel::test::window_run;
using vantorel::test::without_mnemonic;
using service = vantorel::test::fake_drive;
namespace front = vantorel::front;

namespace {

// The healthy answer a second late: a save still in flight while the test acts.
reply slow_answer(const received& r) {
  reply slow = healthy_answer(r);
  slow.delay = std::chrono::milliseconds(1'000);
  return slow;
}

// The window's close question, answered with the button showing `answer`.
using close_question = vantorel::test::asked_question;
void answer_close_question(QWidget* window, const QString& answer, close_question& asked) {
  vantorel::test::answer_question(window, QStringLiteral("close_question"), answer, asked);
}

// A question's buttons, in an order of their own rather than the one the platform's style gives.
QStringList sorted(QStringList buttons) {
  buttons.sort();
  return buttons;
}

// Whether the console shows its last line.
bool last_line_in_view(const form_window& window) {
  auto* console = window.findChild<QPlainTextEdit*>(QStringLiteral("console"));
  const QRect last = console->cursorRect(QTextCursor(console->document()->lastBlock()));
  return console->viewport()->rect().contains(last);
}

}  // namespace

class run_test : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { front::use_chinese(*QCoreApplication::instance()); }

  void a_whole_run() {
    window_run run(
        "https://pan.quark.cn/s/aaa\n"
        "https://pan.quark.cn/s/bad 1234\r\n"
        "https://pan.quark.cn/s/ccc",
        QStringLiteral("目录"));
    auto& [drive, links, window, ended] = run;
    vantorel::test::fail_bad_and_ccc(drive);
    window.show();

    captured_stream out(standard_stream::out);
    captured_stream err(standard_stream::err);
    QTest::mouseClick(button(window, "start"), Qt::LeftButton);
    QVERIFY(ended.wait(20'000));
    const std::string written = out.release();
    const std::string complained = err.release();

    const QString expected_lines = QStringLiteral(
        "一共有 3 个链接，开始转存\n"
        "当前进度: 1 / 3\n"
        "===========第 1 个转存成功===========\n"
        "当前进度: 2 / 3\n"
        "保存失败，当前链接可能失效：https://pan.quark.cn/s/bad 1234\n"
        "\n"
        "当前进度: 3 / 3\n"
        "该链接转存失败，https://pan.quark.cn/s/ccc");
    // The notes say why, each just before the line of the link it is about.
    const QString expected_console = QStringLiteral(
        "一共有 3 个链接，开始转存\n"
        "当前进度: 1 / 3\n"
        "===========第 1 个转存成功===========\n"
        "当前进度: 2 / 3\n"
        "注意：第 2 个链接：没有取得分享的访问令牌\n"
        "保存失败，当前链接可能失效：https://pan.quark.cn/s/bad 1234\n"
        "\n"
        "当前进度: 3 / 3\n"
        "注意：第 3 个链接：服务没有确认转存，服务回应“no”\n"
        "该链接转存失败，https://pan.quark.cn/s/ccc");
    QCOMPARE(console_text(window), expected_console);
    // Standard output gets every line too, and nothing else (the test log shares it, so look
    // for them together, with the log's own lines left out).
    QStringList output_lines = QString::fromStdString(written).split(u'\n');
    output_lines.removeIf(
        [](const QString& line) { return line.startsWith(QStringLiteral("QWARN")); });
    QVERIFY2(output_lines.join(u'\n').contains(expected_lines + u'\n'), written.c_str());
    QVERIFY(written.find("注意") == std::string::npos);
    QCOMPARE(window.progress_percent(), 100.0);
    QCOMPARE(window.current_phase(), form_window::phase::ended);
    QVERIFY(!window.outcome().cancelled);
    QCOMPARE(window.outcome().status, 0);

    // The summary says at once that not all went well, and which links failed.
    const QString summary = label(window, "summary")->text();
    QVERIFY2(
        summary.startsWith(QStringLiteral("转存结束，但有 2 个链接没有转存成功：第 2、3 行。")),
        qPrintable(summary));
    QVERIFY2(summary.contains(QStringLiteral("成功 1 个，失败 2 个，用时 ")), qPrintable(summary));
    QVERIFY2(summary.contains(QStringLiteral("按“继续未完成的链接”可以再试一次失败的链接。")),
             qPrintable(summary));
    QVERIFY(!label(window, "time_left")->isVisible());
    QVERIFY(!button(window, "details")->isVisible());

    // The save went to the folder found by name, with the cookie as given.
    const auto saves = drive.requests_to(SAVE_PATH);
    QCOMPARE(saves.size(), std::size_t{2});
    QVERIFY(saves[0].body.find(R"("to_pdir_fid":"D")") != std::string::npos);
    QCOMPARE(QString::fromStdString(saves[0].header("Cookie").value_or("")), COOKIE_VALUE);

    QVERIFY(button(window, "copy_unfinished")->isEnabled());
    QTest::mouseClick(button(window, "copy_unfinished"), Qt::LeftButton);
    const QString copied = QGuiApplication::clipboard()->text();
    QCOMPARE(copied,
             QStringLiteral("https://pan.quark.cn/s/bad 1234\nhttps://pan.quark.cn/s/ccc\n"));
    QCOMPARE(label(window, "note")->text(), QStringLiteral("已复制 2 个未完成的链接。"));

    // The cookie goes to the service and nowhere else.
    QVERIFY(written.find("secret") == std::string::npos);
    QVERIFY(complained.find("secret") == std::string::npos);
    for (const QString& shown : {console_text(window), summary, window.windowTitle(), copied}) {
      QVERIFY(!shown.contains(QStringLiteral("secret")));
    }

    // After the run the form can be edited again, with the values kept.
    for (const auto name : {front::FILE_NAME, front::FILE_PATH, front::COOKIE}) {
      QVERIFY(window.field(name)->isEnabled());
    }
    QVERIFY(button(window, "browse")->isEnabled());
    QVERIFY(button(window, "start")->isEnabled());
    QVERIFY(!button(window, "stop")->isEnabled());
    QCOMPARE(window.field(front::COOKIE)->text(), COOKIE_VALUE);
    QCOMPARE(window.field(front::FILE_PATH)->text(), QString::fromStdString(links.path()));

    // 再次运行 runs the same values again, from scratch; as link 1 was saved in this window,
    // it asks first, and 不转存 leaves it at that.
    vantorel::test::asked_question refused;
    vantorel::test::answer_question(&window, QStringLiteral("save_again_question"),
                                    QStringLiteral("不转存"), refused);
    QTest::mouseClick(button(window, "again"), Qt::LeftButton);
    QVERIFY(refused.asked);
    QCOMPARE(
        refused.text,
        QStringLiteral(
            "这些链接中有 1 个已经在这个窗口里转存成功过（第 1 行）：再转存一次，云盘里会再多一份。要再转存它们吗？"));
    QCOMPARE(refused.buttons,
             (QStringList{QStringLiteral("再转存一次"), QStringLiteral("不转存")}));
    QCOMPARE(window.current_phase(), form_window::phase::ended);
    QCOMPARE(drive.requests_to(SAVE_PATH).size(), std::size_t{2});
    vantorel::test::asked_question again;
    vantorel::test::answer_question(&window, QStringLiteral("save_again_question"),
                                    QStringLiteral("再转存一次"), again);
    QTest::mouseClick(button(window, "again"), Qt::LeftButton);
    QVERIFY(again.asked);
    QCOMPARE(window.current_phase(), form_window::phase::running);
    QVERIFY(!window.field(front::COOKIE)->isEnabled());
    QVERIFY(!label(window, "summary")->isVisible());
    QVERIFY(ended.wait(20'000));
    QCOMPARE(console_text(window), expected_console);
    QCOMPARE(window.tracker().saved(), 1);
    QCOMPARE(drive.requests_to(SAVE_PATH).size(), std::size_t{4});

    // 开始 starts a new run with the values as they are now.
    const vantorel::test::temp_file others(
        "https://pan.quark.cn/s/eee\nhttps://pan.quark.cn/s/fff\n");
    window.field(front::FILE_PATH)->setText(QString::fromStdString(others.path()));
    QVERIFY(vantorel::test::link_file_checked(window));
    QTest::mouseClick(button(window, "start"), Qt::LeftButton);
    QCOMPARE(window.current_phase(), form_window::phase::running);
    QVERIFY(ended.wait(20'000));
    QVERIFY2(console_text(window).startsWith(QStringLiteral("一共有 2 个链接，开始转存\n")),
             qPrintable(console_text(window)));
    QCOMPARE(window.tracker().saved(), 2);
    QCOMPARE(window.tracker().failed(), 0);
    QVERIFY(!button(window, "copy_unfinished")->isEnabled());
  }

  void an_empty_folder_name_saves_without_a_folder() {
    window_run run("https://pan.quark.cn/s/aaa\n", QString());
    auto& [drive, links, window, ended] = run;
    window.start();
    QVERIFY(ended.wait(20'000));
    QCOMPARE(window.tracker().saved(), 1);
    QVERIFY(drive.requests_to(SORT_PATH).empty());
    const auto saves = drive.requests_to(SAVE_PATH);
    QCOMPARE(saves.size(), std::size_t{1});
    QVERIFY(saves[0].body.find(R"("to_pdir_fid":null)") != std::string::npos);
  }

  // A folder that is not on the drive is said at once, above the console, while the run goes on.
  void a_missing_folder_is_said_as_soon_as_it_is_known_data() {
    QTest::addColumn<QString>("folder");
    QTest::newRow("a short name") << QStringLiteral("不存在的目录");
    QTest::newRow("a name of 400 characters") << QString(400, u'长');
  }
  void a_missing_folder_is_said_as_soon_as_it_is_known() {
    QFETCH(QString, folder);
    window_run run("https://pan.quark.cn/s/aaa\n", folder);
    auto& [drive, links, window, ended] = run;
    drive.on(SAVE_PATH) = [](const received&) { return reply{.fault_kind = fault::stall}; };
    window.show();
    const QLabel* warning = label(window, "folder_warning");
    QVERIFY(!warning->isVisible());
    const auto* console = window.findChild<QPlainTextEdit*>(QStringLiteral("console"));
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Once the run is under way, the warning does not move the console when it comes: the form
    // above gives it room.
    window.start();
    QVERIFY(label(window, "time_left")->isVisible());
    QCoreApplication::processEvents();
    const QRect console_before(console->mapTo(&window, QPoint(0, 0)), console->size());
    QTRY_VERIFY_WITH_TIMEOUT(warning->isVisible(), 20'000);
    QCoreApplication::processEvents();
    QCOMPARE(QRect(console->mapTo(&window, QPoint(0, 0)), console->size()), console_before);
    QCOMPARE(window.current_phase(), form_window::phase::running);
    // A long name is shortened in its middle, so that the rest is still read; the tooltip and
    // the name screen readers read have it whole.
    const QString named =
        folder.size() < 40 ? folder : folder.left(26) + u'\u2026' + folder.right(13);
    QVERIFY2(warning->text().contains(QStringLiteral("没有名为“%1”的目录").arg(named)),
             qPrintable(warning->text()));
    QVERIFY(warning->toolTip().contains(QStringLiteral("没有名为“%1”的目录").arg(folder)));
    QVERIFY2(warning->text().contains(QStringLiteral("默认位置")), qPrintable(warning->text()));
    QVERIFY(warning->mapTo(&window, QPoint(0, warning->height())).y() <= console_before.top());
    QCOMPARE(window.announcements().said(), warning->toolTip());
    QCOMPARE(warning->accessibleName(), warning->toolTip());
    QVERIFY(!console_text(window).contains(folder));

    window.stop();
    QVERIFY(ended.wait(10'000));
    QVERIFY(warning->isVisible());  // it stays for the user to read after the run
  }

  // A window that goes away in the middle of a run, its worker in a request, ends the run and
  // its worker with it: nothing of the worker outlives what it writes to (ASan watches this).
  void a_window_destroyed_during_a_run() {
    service drive;
    drive.on(SAVE_PATH) = [](const received&) { return reply{.fault_kind = fault::stall}; };
    const vantorel::test::temp_file links("https://pan.quark.cn/s/aaa\nhttps://pan.quark.cn/s/b\n");
    auto* window = new form_window(drive.endpoint());
    window->show();
    fill(*window, QString(), links.path());
    window->start();
    QTRY_VERIFY_WITH_TIMEOUT(!drive.requests_to(SAVE_PATH).empty(), 20'000);
    QElapsedTimer took;
    took.start();
    delete window;
    QVERIFY(took.elapsed() < 5'000);
    // What the worker had queued for the window is dropped, not delivered to what is gone.
    QCoreApplication::processEvents();
    QCOMPARE(drive.requests_to(SAVE_PATH).size(), std::size_t{1});
  }

  // Stopped in the middle of a save: the summary says where, and the links a new run needs are
  // those that failed and those not processed, the stopped one included.
  void stop_in_the_middle_of_a_request() {
    // Saved, failed, an empty line that fails, stopped in its save, an empty line, not processed.
    window_run run(
        "https://pan.quark.cn/s/aaa\n"
        "https://pan.quark.cn/s/bad 1234\r\n"
        "\n"
        "https://pan.quark.cn/s/ccc\n"
        "\r\n"
        "https://pan.quark.cn/s/ddd\r\n",
        QStringLiteral("目录"));
    auto& [drive, links, window, ended] = run;
    drive.on(TOKEN_PATH) = [](const received& r) {
      const bool known = r.body.find("aaa") != std::string::npos ||
                         r.body.find("ccc") != std::string::npos ||
                         r.body.find("ddd") != std::string::npos;
      return json_reply(known ? R"({"data":{"stoken":"T"}})" : R"({"data":{}})");
    };
    drive.on(SAVE_PATH) = [](const received& r) {
      return r.body.find("ccc") != std::string::npos ? reply{.fault_kind = fault::stall}
                                                     : healthy_answer(r);
    };
    window.show();
    // The empty lines are warned of first; the warning's own button runs them as they are.
    QTest::mouseClick(button(window, "start"), Qt::LeftButton);
    QCOMPARE(window.current_phase(), form_window::phase::form);
    vantorel::test::go_on_despite_warning(window);

    // While the run is under way the form cannot be edited.
    QCOMPARE(window.current_phase(), form_window::phase::running);
    for (const auto name : {front::FILE_NAME, front::FILE_PATH, front::COOKIE}) {
      QVERIFY(!window.field(name)->isEnabled());
    }
    QVERIFY(!button(window, "browse")->isEnabled());
    QVERIFY(!window.findChild<QCheckBox*>(QStringLiteral("reveal"))->isEnabled());
    QVERIFY(!button(window, "start")->isEnabled());
    QVERIFY(!button(window, "again")->isEnabled());
    QVERIFY(!button(window, "copy_unfinished")->isEnabled());
    QVERIFY(button(window, "stop")->isEnabled());
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(links.path()))});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &enter);
    QVERIFY(!enter.isAccepted());

    QTRY_VERIFY_WITH_TIMEOUT(
        !drive.requests_to(SAVE_PATH).empty() &&
            drive.requests_to(SAVE_PATH).back().body.find("ccc") != std::string::npos,
        20'000);
    QElapsedTimer since_stop;
    since_stop.start();
    QTest::mouseClick(button(window, "stop"), Qt::LeftButton);
    QCOMPARE(window.current_phase(), form_window::phase::stopping);
    QCOMPARE(label(window, "time_left")->text(), QStringLiteral("正在停止…"));
    QVERIFY(ended.wait(10'000));
    QVERIFY2(since_stop.elapsed() < 2'000, qPrintable(QString::number(since_stop.elapsed())));

    QVERIFY(window.outcome().cancelled);
    const QString summary = label(window, "summary")->text();
    QVERIFY2(summary.startsWith(QStringLiteral("已停止转存：第 4 个链接在转存时停下。")),
             qPrintable(summary));
    QVERIFY2(summary.contains(QStringLiteral("可能已经转存成功")), qPrintable(summary));
    QVERIFY2(summary.contains(QStringLiteral("成功 1 个，失败 2 个")), qPrintable(summary));
    QVERIFY2(summary.contains(QStringLiteral("还有 3 个链接没有处理")), qPrintable(summary));
    QVERIFY2(console_lines(window).endsWith(QStringLiteral("当前进度: 4 / 6")),
             qPrintable(console_text(window)));
    QCOMPARE(drive.requests_to(SAVE_PATH).size(), std::size_t{2});
    QVERIFY(!label(window, "time_left")->isVisible());

    QVERIFY(button(window, "copy_unfinished")->isEnabled());
    QTest::mouseClick(button(window, "copy_unfinished"), Qt::LeftButton);
    const QString copied = QGuiApplication::clipboard()->text();
    QCOMPARE(copied, QStringLiteral("https://pan.quark.cn/s/bad 1234\n"
                                    "https://pan.quark.cn/s/ccc\n"
                                    "https://pan.quark.cn/s/ddd\n"));
    // The summary's count has the blank lines; the note says how many of them were left out.
    const QString note = label(window, "note")->text();
    QCOMPARE(note, QStringLiteral("已复制 3 个未完成的链接，略去了 2 个空行。"));
    const QRegularExpressionMatch stated = QRegularExpression(QStringLiteral("\\d+")).match(note);
    QCOMPARE(stated.captured().toLongLong(), copied.split(u'\n', Qt::SkipEmptyParts).size());
  }

  // 继续未完成的链接 runs, in one click, exactly the lines 复制未完成的链接 copies, from memory
  // (the link file is gone by then): a batch over them, with its own count and progress, that
  // repeats no confirmed save; after a stop, and after a run that left failed links.
  void the_unfinished_links_go_on_in_one_click_data() {
    QTest::addColumn<bool>("stopped");
    QTest::newRow("a stopped run") << true;
    QTest::newRow("a run with failed links") << false;
  }
  void the_unfinished_links_go_on_in_one_click() {
    QFETCH(bool, stopped);
    // Saved, failed, an empty line that fails, stopped in its save (or saved), an empty line,
    // not processed (or saved).
    window_run run(
        "https://pan.quark.cn/s/aaa\n"
        "https://pan.quark.cn/s/bad 1234\r\n"
        "\n"
        "https://pan.quark.cn/s/ccc\n"
        "\r\n"
        "https://pan.quark.cn/s/ddd\r\n",
        QStringLiteral("目录"));
    auto& [drive, links, window, ended] = run;
    std::atomic<bool> healed{false};
    drive.on(TOKEN_PATH) = [&healed](const received& r) {
      const bool known = healed || r.body.find("bad") == std::string::npos;
      return r.body.find("\"pwd_id\":\"\"") == std::string::npos && known
                 ? json_reply(R"({"data":{"stoken":"T"}})")
                 : json_reply(R"({"data":{}})");
    };
    drive.on(SAVE_PATH) = [&healed, stopped](const received& r) {
      return stopped && !healed && r.body.find("ccc") != std::string::npos
                 ? reply{.fault_kind = fault::stall}
                 : healthy_answer(r);
    };
    QVERIFY(show_active(window));
    window.start();  // the empty lines are warned of first
    vantorel::test::go_on_despite_warning(window);
    if (stopped) {
      QTRY_VERIFY_WITH_TIMEOUT(drive.requests_to(SAVE_PATH).size() == 2, 20'000);
      QTest::keyClick(&window, Qt::Key_Escape);
    }
    QVERIFY(ended.wait(20'000));
    QCOMPARE(window.outcome().cancelled, stopped);

    auto* resume = button(window, "resume");
    QVERIFY(resume->isEnabled());
    QCOMPARE(resume->text(), QStringLiteral("继续未完成的链接(&U)"));
    QTest::mouseClick(button(window, "copy_unfinished"), Qt::LeftButton);
    const QString copied = QGuiApplication::clipboard()->text();
    const QStringList expected =
        stopped ? QStringList{"https://pan.quark.cn/s/bad 1234", "https://pan.quark.cn/s/ccc",
                              "https://pan.quark.cn/s/ddd"}
                : QStringList{"https://pan.quark.cn/s/bad 1234"};
    QCOMPARE(copied, expected.join(u'\n') + u'\n');

    std::filesystem::remove(links.path());
    healed = true;
    const std::size_t tokens_before = drive.requests_to(TOKEN_PATH).size();
    QTest::mouseClick(resume, Qt::LeftButton);
    QCOMPARE(window.current_phase(), form_window::phase::running);
    QVERIFY(ended.wait(20'000));

    QCOMPARE(window.outcome().status, 0);
    QString lines = QStringLiteral("一共有 %1 个链接，开始转存").arg(expected.size());
    for (qsizetype i = 1; i <= expected.size(); ++i) {
      lines += QStringLiteral("\n当前进度: %1 / %2\n===========第 %1 个转存成功===========")
                   .arg(i)
                   .arg(expected.size());
    }
    QCOMPARE(console_lines(window), lines);
    QCOMPARE(window.tracker().saved(), expected.size());
    // Only the unfinished links were asked for again, in their order.
    const auto tokens = drive.requests_to(TOKEN_PATH);
    QCOMPARE(tokens.size() - tokens_before, static_cast<std::size_t>(expected.size()));
    for (qsizetype i = 0; i < expected.size(); ++i) {
      const std::string id = expected[i].section(u'/', -1).section(u' ', 0, 0).toStdString();
      QVERIFY2(
          tokens[tokens_before + static_cast<std::size_t>(i)].body.find(id) != std::string::npos,
          id.c_str());
    }
    QVERIFY(!resume->isEnabled());
    QVERIFY(label(window, "summary")->text().startsWith(QStringLiteral("转存完成。")));
  }

  // 转存分享里的全部条目 (Alt+W): each link's one save carries every entry its share lists, and
  // the summary counts as saved in part only the share that holds more than the drive listed; off,
  // the first entry alone, as ever. 继续未完成的链接 goes on as the job began, whatever the box
  // says by then.
  void every_entry_of_a_share_when_the_box_is_checked_data() {
    QTest::addColumn<bool>("checked");
    QTest::newRow("checked") << true;
    QTest::newRow("not checked") << false;
  }
  void every_entry_of_a_share_when_the_box_is_checked() {
    QFETCH(bool, checked);
    window_run run(
        "https://pan.quark.cn/s/aaa\nhttps://pan.quark.cn/s/bbb\nhttps://pan.quark.cn/s/ccc\n",
        QStringLiteral("目录"));
    auto& [drive, links, window, ended] = run;
    // aaa and ccc list their three entries; bbb two of the five it holds.
    drive.on(vantorel::test::DETAIL_PATH) = [](const received& r) {
      if (r.target.find("pwd_id=bbb") != std::string::npos) {
        return json_reply(R"({"data":{"list":[{"fid":"B1","share_fid_token":"BT1"},)"
                          R"({"fid":"B2","share_fid_token":"BT2"}]},"metadata":{"_total":5}})");
      }
      return json_reply(
          R"({"data":{"list":[{"fid":"F1","share_fid_token":"T1"},)"
          R"({"fid":"F2","share_fid_token":"T2"},{"fid":"F3","share_fid_token":"T3"}]}})");
    };
    std::atomic<bool> stall{true};  // the first save of ccc, until the run is stopped
    drive.on(SAVE_PATH) = [&stall](const received& r) {
      return stall && r.body.find("ccc") != std::string::npos ? reply{.fault_kind = fault::stall}
                                                              : healthy_answer(r);
    };
    QVERIFY(show_active(window));
    auto* box = window.findChild<QCheckBox*>(QStringLiteral("all_entries"));
    QVERIFY(!box->isChecked());
    // The key clicks the box as a click of the mouse would, a moment later.
    if (checked) QTest::keyClick(&window, Qt::Key_W, Qt::AltModifier);
    QTRY_COMPARE(box->isChecked(), checked);
    window.start();
    QCOMPARE(window.current_phase(), form_window::phase::running);
    QVERIFY(!box->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(drive.requests_to(SAVE_PATH).size() == 3, 20'000);
    window.stop();
    QVERIFY(ended.wait(20'000));
    QVERIFY(box->isEnabled());

    const std::string every = R"({"fid_list":["F1","F2","F3"],"fid_token_list":["T1","T2","T3"],)";
    const std::string first = R"({"fid_list":["F1"],"fid_token_list":["T1"],)";
    const auto saves = drive.requests_to(SAVE_PATH);
    QVERIFY2(saves[0].body.starts_with(checked ? every : first), saves[0].body.c_str());
    QVERIFY2(saves[1].body.starts_with(
                 checked ? R"({"fid_list":["B1","B2"],"fid_token_list":["BT1","BT2"],)"
                         : R"({"fid_list":["B1"],"fid_token_list":["BT1"],)"),
             saves[1].body.c_str());
    const QString summary = label(window, "summary")->text();
    QCOMPARE(window.tracker().several_entries(), checked ? 0 : 2);
    QCOMPARE(window.tracker().entries_left_out(), checked ? 1 : 0);
    QVERIFY2(
        summary.contains(
            checked ? QStringLiteral("已转存的链接中有 1 个的分享还有条目没有转存")
                    : QStringLiteral("已转存的链接中有 2 个的分享有多个条目，每个只转存了第一个")),
        qPrintable(summary));
    QVERIFY2(!summary.contains(checked ? QStringLiteral("只转存了第一个")
                                       : QStringLiteral("还有条目没有转存")),
             qPrintable(summary));

    // The box changed, the job goes on as it began.
    QTest::keyClick(&window, Qt::Key_W, Qt::AltModifier);
    QTRY_COMPARE(box->isChecked(), !checked);
    stall = false;
    QTest::mouseClick(button(window, "resume"), Qt::LeftButton);
    QVERIFY(ended.wait(20'000));
    QCOMPARE(window.outcome().status, 0);
    const auto again = drive.requests_to(SAVE_PATH);
    QCOMPARE(again.size(), std::size_t{4});
    QVERIFY2(again[3].body.find("ccc") != std::string::npos, again[3].body.c_str());
    QVERIFY2(again[3].body.starts_with(checked ? every : first), again[3].body.c_str());
    // And a new job takes the box as it is.
    vantorel::test::asked_question again_asked;
    vantorel::test::answer_question(&window, QStringLiteral("save_again_question"),
                                    QStringLiteral("再转存一次"), again_asked);
    QTest::mouseClick(button(window, "again"), Qt::LeftButton);
    QVERIFY(again_asked.asked);
    QVERIFY(ended.wait(20'000));
    const auto last = drive.requests_to(SAVE_PATH);
    QCOMPARE(last.size(), std::size_t{7});
    QVERIFY2(last[4].body.starts_with(checked ? first : every), last[4].body.c_str());
  }

  // 暂停 holds the run before its next link, and the time left says so, as does F2; 继续 lets it
  // go on, as screen readers hear, and Esc or closing the window still stops it there.
  void a_pause_holds_the_run_between_links_data() {
    QTest::addColumn<QString>("then");
    QTest::newRow("继续") << "go on";
    QTest::newRow("Esc while paused") << "escape";
    QTest::newRow("closing while paused") << "close";
  }
  void a_pause_holds_the_run_between_links() {
    QFETCH(QString, then);
    window_run run("https://pan.quark.cn/s/a\nhttps://pan.quark.cn/s/b\nhttps://pan.quark.cn/s/c\n",
                   QString());
    auto& [drive, links, window, ended] = run;
    drive.on(SAVE_PATH) = slow_answer;
    QVERIFY(show_active(window));
    // F2 says where the run is, before it, while it is paused and once it has ended.
    const auto status_key = [&window] {
      QTest::keyClick(&window, Qt::Key_F2);
      return window.announcements().said();
    };
    QCOMPARE(status_key(), QStringLiteral("还没有开始转存：填好上面三项后按“开始”。"));
    window.start();
    QTRY_VERIFY_WITH_TIMEOUT(!drive.requests_to(SAVE_PATH).empty(), 20'000);

    auto* pause = button(window, "pause");
    QCOMPARE(pause->text(), QStringLiteral("暂停(&A)"));
    QTest::mouseClick(pause, Qt::LeftButton);
    QCOMPARE(pause->text(), QStringLiteral("继续(&A)"));
    QCOMPARE(pause->accessibleName(), QStringLiteral("继续"));
    const QLabel* time_left = label(window, "time_left");
    QCOMPARE(time_left->text(), QStringLiteral("正在暂停：当前这个链接处理完后暂停…"));
    const QString paused = QStringLiteral("已暂停：第 2 个链接还没有开始，按“继续”接着转存。");
    QTRY_COMPARE_WITH_TIMEOUT(time_left->text(), paused, 10'000);
    QCOMPARE(window.announcements().said(), paused);
    QCOMPARE(window.tracker().saved(), 1);
    QCOMPARE(status_key(), QStringLiteral("已完成 1/3，失败 0 个。") + paused);
    QTest::qWait(1'500);  // a tick of the time left, and more than a link takes
    QCOMPARE(time_left->text(), paused);
    QCOMPARE(drive.requests_to(TOKEN_PATH).size(), std::size_t{1});
    QCOMPARE(window.current_phase(), form_window::phase::running);

    if (then == "go on") {
      QTest::mouseClick(pause, Qt::LeftButton);
      QCOMPARE(pause->text(), QStringLiteral("暂停(&A)"));
      QCOMPARE(window.announcements().said(), QStringLiteral("继续转存，从第 2 个链接起。"));
      QVERIFY2(time_left->text().startsWith(QStringLiteral("预计剩余时间：")),
               qPrintable(time_left->text()));
      QVERIFY(ended.wait(20'000));
      QCOMPARE(window.outcome().status, 0);
      QCOMPARE(window.tracker().saved(), 3);
      QCOMPARE(status_key(), label(window, "summary")->text());
      return;
    }
    QElapsedTimer since_stop;
    since_stop.start();
    if (then == "close") {
      close_question asked;
      answer_close_question(&window, QStringLiteral("停止并关闭"), asked);
      captured_stream err(standard_stream::err);
      window.close();
      const std::string complained = err.release();
      QVERIFY2(since_stop.elapsed() < 1'000, qPrintable(QString::number(since_stop.elapsed())));
      QVERIFY(asked.asked);
      QVERIFY(!window.isVisible());
      QCOMPARE(window.exit_status(), 1);
      QVERIFY2(complained.starts_with("vantorel: 已停止转存：第 2 个链接"), complained.c_str());
      QCOMPARE(drive.requests_to(TOKEN_PATH).size(), std::size_t{1});
      return;
    }
    QTest::keyClick(&window, Qt::Key_Escape);
    QVERIFY(ended.wait(2'000));
    QVERIFY2(since_stop.elapsed() < 1'000, qPrintable(QString::number(since_stop.elapsed())));
    QVERIFY(window.outcome().cancelled);
    QCOMPARE(window.outcome().where.link, std::size_t{2});
    const QString summary = label(window, "summary")->text();
    QVERIFY2(summary.startsWith(QStringLiteral("已停止转存：第 2 个链接")), qPrintable(summary));
    QCOMPARE(window.announcements().said(), summary);
    QCOMPARE(drive.requests_to(TOKEN_PATH).size(), std::size_t{1});
    QVERIFY(!pause->isEnabled());
    QCOMPARE(pause->text(), QStringLiteral("暂停(&A)"));
  }

  void time_left_is_shown_while_a_run_is_under_way() {
    window_run run(
        "https://pan.quark.cn/s/a\nhttps://pan.quark.cn/s/b\nhttps://pan.quark.cn/s/c\n"
        "https://pan.quark.cn/s/d\n",
        QString());
    auto& [drive, links, window, ended] = run;
    drive.on(TOKEN_PATH) = [](const received&) {
      return reply{.body = R"({"data":{"stoken":"T"}})", .delay = std::chrono::milliseconds(250)};
    };
    window.show();
    const QLabel* time_left = label(window, "time_left");
    QVERIFY(!time_left->isVisible());

    window.start();
    QVERIFY(time_left->isVisible());
    QCOMPARE(time_left->text(), QStringLiteral("预计剩余时间：正在估算…"));

    // Once a link is done there is something to go by.
    QTRY_VERIFY_WITH_TIMEOUT(
        window.tracker().progress().has_value() && window.tracker().progress()->current >= 2,
        20'000);
    QVERIFY(time_left->isVisible());
    QVERIFY2(time_left->text().startsWith(QStringLiteral("预计剩余时间：")),
             qPrintable(time_left->text()));
    QVERIFY2(!time_left->text().contains(QStringLiteral("正在估算")),
             qPrintable(time_left->text()));

    QVERIFY(ended.wait(20'000));
    QVERIFY(!time_left->isVisible());
  }

  // While a request waits to be sent again, the time left says why and when, and the console
  // shows the note: after a lost connection, and when the drive says it is busy (429).
  void time_left_says_when_a_request_is_tried_again_data() {
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QString>("said");
    QTest::addColumn<QString>("noted");
    QTest::newRow("a lost connection")
        << false << QStringLiteral("连接中断，1 秒后重试…")
        << QStringLiteral(
               "第 1 个链接在获取分享令牌时连接中断，1 秒后重试（第 2 次尝试，最多 5 次）");
    QTest::newRow("a busy drive")
        << true << QStringLiteral("云盘服务繁忙，1 秒后重试…")
        << QStringLiteral(
               "第 1 个链接在获取分享令牌时服务暂时繁忙（HTTP 429），1 秒后重试（第 2 次尝试，最多 4 次）");
  }
  void time_left_says_when_a_request_is_tried_again() {
    QFETCH(bool, busy);
    QFETCH(QString, said);
    QFETCH(QString, noted);
    service drive;
    int tokens = 0;
    drive.on(TOKEN_PATH) = [&](const received& r) {
      if (tokens++ > 0) return healthy_answer(r);
      if (busy) return reply{.status = 429, .body = "{}", .headers = {{"Retry-After", "1"}}};
      return reply{.fault_kind = fault::truncate_body};
    };
    vantorel::drive::endpoint real_pauses = drive.endpoint();
    real_pauses.pause_scale = 1.0;
    const vantorel::test::temp_file links("https://pan.quark.cn/s/a\n");
    form_window window(real_pauses);
    window.show();
    fill(window, QString(), links.path());
    QSignalSpy ended(&window, &form_window::run_ended);

    window.start();
    const QLabel* time_left = label(window, "time_left");
    QTRY_COMPARE_WITH_TIMEOUT(time_left->text(), said, 5'000);
    QVERIFY(ended.wait(20'000));
    QCOMPARE(tokens, 2);
    QVERIFY2(window.findChild<QPlainTextEdit*>()->toPlainText().contains(noted),
             qPrintable(window.findChild<QPlainTextEdit*>()->toPlainText()));
  }

  // The summary leads with what happened, at which link and what to do, then how to go on; the
  // HTTPS client's own words wait behind 详细信息, and that button is there only when it has some.
  void the_end_summary_says_how_the_run_ended_data() {
    QTest::addColumn<QString>("trouble");
    QTest::addColumn<QString>("headline");
    QTest::addColumn<QString>("counts");
    QTest::addColumn<bool>("has_detail");
    QTest::newRow("completed") << QString() << QStringLiteral("转存完成。")
                               << QStringLiteral("成功 2 个，失败 0 个，用时 ") << false;
    QTest::newRow("the listing is not JSON")
        << "listing"
        << QStringLiteral("转存已停止：第 2 个链接在查找目录时，目录列表的回应不是 JSON。")
        << QStringLiteral("成功 1 个，失败 0 个，用时 ") << false;
    QTest::newRow("the connection breaks")
        << "connection"
        << QStringLiteral("转存已停止：第 2 个链接在获取分享令牌时，连接中断（共尝试 5 次）。")
        << QStringLiteral("成功 1 个，失败 0 个，用时 ") << true;
  }
  void the_end_summary_says_how_the_run_ended() {
    QFETCH(QString, trouble);
    QFETCH(QString, headline);
    QFETCH(QString, counts);
    QFETCH(bool, has_detail);
    window_run run("https://pan.quark.cn/s/a\nhttps://pan.quark.cn/s/b\n", QStringLiteral("目录"));
    auto& [drive, links, window, ended] = run;
    if (trouble == "listing") {
      drive.on(SORT_PATH) = [calls = 0](const received&) mutable {
        return json_reply(++calls == 1
                              ? R"({"status":200,"data":{"list":[{"file_name":"目录","fid":"D"}]}})"
                              : "not json");
      };
    }
    if (trouble == "connection") {
      drive.on(TOKEN_PATH) = [](const received& r) {
        return r.body.find("/s/b") == std::string::npos && r.body.find("\"b\"") == std::string::npos
                   ? healthy_answer(r)
                   : reply{.fault_kind = fault::close_before_reply};
      };
    }
    window.show();
    window.start();
    QVERIFY(ended.wait(20'000));

    const auto& outcome = window.outcome();
    const QString summary = label(window, "summary")->text();
    QVERIFY2(summary.startsWith(headline), qPrintable(summary));
    QVERIFY2(summary.contains(counts), qPrintable(summary));
    QCOMPARE(outcome.status, trouble.isEmpty() ? 0 : 1);
    QVERIFY(!outcome.cancelled);
    QVERIFY(summary.contains(QString::fromStdString(outcome.report.headline)));
    QVERIFY(summary.contains(QString::fromStdString(outcome.report.resume)));
    if (trouble == "listing" || trouble == "connection") {
      QVERIFY2(summary.contains(QStringLiteral("还有 1 个链接没有处理")), qPrintable(summary));
    }

    auto* details = button(window, "details");
    const QLabel* details_text = label(window, "details_text");
    QCOMPARE(!outcome.report.detail.empty(), has_detail);
    QCOMPARE(details->isVisible(), has_detail);
    QVERIFY(!details_text->isVisible());
    if (!has_detail) return;
    const QString detail = QString::fromStdString(outcome.report.detail);
    QVERIFY2(!summary.contains(detail), qPrintable(summary));
    QVERIFY(details->isCheckable());
    QTest::mouseClick(details, Qt::LeftButton);
    QVERIFY(details_text->isVisible());
    QCOMPARE(details_text->text().replace(QChar(0x2011), u'-'), detail);
    QTest::mouseClick(details, Qt::LeftButton);
    QVERIFY(!details_text->isVisible());
  }

  // When the summary appears it takes room from the console, which still shows its last line.
  void the_console_still_shows_its_last_line_data() {
    QTest::addColumn<bool>("stops");
    QTest::newRow("a run to its end") << false;
    QTest::newRow("a run that stops, with a longer summary") << true;
  }
  void the_console_still_shows_its_last_line() {
    QFETCH(bool, stops);
    constexpr int LINKS = 60;
    std::string file;
    for (int i = 1; i < LINKS; ++i)
      file += "https://pan.quark.cn/s/link" + std::to_string(i) + "\n";
    file += "https://pan.quark.cn/s/last\n";
    window_run run(file, QString());
    auto& [drive, links, window, ended] = run;
    if (stops) {
      drive.on(TOKEN_PATH) = [](const received& r) {
        return r.body.find("last") == std::string::npos
                   ? healthy_answer(r)
                   : reply{.fault_kind = fault::close_before_reply};
      };
    }
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.start();
    QVERIFY(ended.wait(30'000));
    QCOMPARE(window.outcome().status, stops ? 1 : 0);

    auto* console = window.findChild<QPlainTextEdit*>(QStringLiteral("console"));
    QVERIFY(console->verticalScrollBar()->maximum() > 0);  // there was something to scroll
    QVERIFY(label(window, "summary")->isVisible());
    QVERIFY(last_line_in_view(window));
    QTest::qWait(100);  // and once all the window had to do for the summary is done
    QVERIFY(last_line_in_view(window));

    // The console is read with the keys too.
    QVERIFY(console->focusPolicy() & Qt::TabFocus);
    console->setFocus();
    QTest::keyClick(console, Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(console->verticalScrollBar()->value(), 0);
    QVERIFY(!last_line_in_view(window));
    QTest::keyClick(console, Qt::Key_End, Qt::ControlModifier);
    QVERIFY(last_line_in_view(window));
  }

  // The keyboard: a run started with Return goes to 停止, Esc stops it, and the focus comes back
  // to the field it was in.
  void the_keyboard_starts_and_stops_a_run() {
    window_run run("https://pan.quark.cn/s/aaa\n", QString());
    auto& [drive, links, window, ended] = run;
    drive.on(SAVE_PATH) = [](const received&) { return reply{.fault_kind = fault::stall}; };
    QVERIFY(show_active(window));
    QLineEdit* cookie = window.field(front::COOKIE);
    cookie->setFocus();

    QTest::keyClick(cookie, Qt::Key_Return);
    QCOMPARE(window.current_phase(), form_window::phase::running);
    QCOMPARE(QApplication::focusWidget(), button(window, "stop"));

    QTRY_VERIFY_WITH_TIMEOUT(!drive.requests_to(SAVE_PATH).empty(), 20'000);
    QTest::keyClick(&window, Qt::Key_Escape);
    QCOMPARE(window.current_phase(), form_window::phase::stopping);
    QVERIFY(ended.wait(10'000));
    QVERIFY(window.outcome().cancelled);
    QCOMPARE(QApplication::focusWidget(), cookie);
  }

  // Closing while a run is under way asks first, whichever way the window is closed.
  void closing_during_a_run_asks_first_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("by_keys");  // Ctrl+W rather than the window's close
    QTest::newRow("继续转存: the run goes on") << QStringLiteral("继续转存") << false;
    QTest::newRow("停止并关闭: the run stops") << QStringLiteral("停止并关闭") << false;
    QTest::newRow("Ctrl+W, 停止并关闭") << QStringLiteral("停止并关闭") << true;
    QTest::newRow("停止并复制未完成的链接: the window stays")
        << QStringLiteral("停止并复制未完成的链接") << false;
  }
  void closing_during_a_run_asks_first() {
    QFETCH(QString, answer);
    QFETCH(bool, by_keys);
    const bool go_on = answer == QStringLiteral("继续转存");
    const bool copy = answer == QStringLiteral("停止并复制未完成的链接");
    window_run run("https://pan.quark.cn/s/aaa\n", QString());
    auto& [drive, links, window, ended] = run;
    // A save that takes a while, or one that never ends.
    drive.on(SAVE_PATH) = [go_on](const received& r) {
      return go_on ? slow_answer(r) : reply{.fault_kind = fault::stall};
    };
    QVERIFY(show_active(window));
    window.start();
    QTRY_VERIFY_WITH_TIMEOUT(!drive.requests_to(SAVE_PATH).empty(), 20'000);

    close_question asked;
    answer_close_question(&window, answer, asked);
    captured_stream err(standard_stream::err);
    QElapsedTimer since_close;
    since_close.start();
    if (by_keys) {
      QTest::keyClick(&window, Qt::Key_W, Qt::ControlModifier);
    } else {
      window.close();
    }
    QVERIFY(asked.asked);
    QCOMPARE(asked.text, QStringLiteral("转存还在进行中。要停止转存并关闭窗口吗？"));
    QCOMPARE(sorted(asked.buttons),
             sorted({QStringLiteral("停止并复制未完成的链接"), QStringLiteral("停止并关闭"),
                     QStringLiteral("继续转存")}));

    const std::string complained = err.release();
    if (copy) {
      // The run stops, its unfinished links are copied once it has ended, and the window stays
      // for them to be pasted; it then closes without asking.
      QVERIFY(ended.wait(10'000));
      QVERIFY(window.isVisible());
      QCOMPARE(QGuiApplication::clipboard()->text(),
               QStringLiteral("https://pan.quark.cn/s/aaa\n"));
      QCOMPARE(label(window, "note")->text(), QStringLiteral("已复制 1 个未完成的链接。"));
      window.close();
      QVERIFY(!window.isVisible());
      QCOMPARE(window.exit_status(), 0);
    } else if (go_on) {
      QVERIFY(window.isVisible());
      QCOMPARE(window.current_phase(), form_window::phase::running);
      QVERIFY(ended.wait(20'000));
      QCOMPARE(window.outcome().status, 0);
      QCOMPARE(window.tracker().saved(), 1);
      QVERIFY(window.isVisible());
      QCOMPARE(window.exit_status(), 0);
      QVERIFY(asked.last_word.isEmpty());
    } else {
      QVERIFY(!window.isVisible());
      QVERIFY2(since_close.elapsed() < 2'000, qPrintable(QString::number(since_close.elapsed())));
      // The save had gone out: before the window went, it said that it may have been made.
      QVERIFY2(asked.last_word.contains(QStringLiteral("第 1 个链接的转存请求已经发出")),
               qPrintable(asked.last_word));
      QVERIFY2(asked.last_word.contains(QStringLiteral("可能已经转存成功")),
               qPrintable(asked.last_word));
      // And the program ends as a stopped batch does on the command line: status 1, two lines.
      QCOMPARE(window.exit_status(), 1);
      const QStringList lines = QString::fromStdString(complained).split(u'\n');
      QCOMPARE(lines.size(), 3);
      QVERIFY2(
          lines[0].startsWith(QStringLiteral("vantorel: 已停止转存：第 1 个链接在转存时停下。")),
          qPrintable(lines[0]));
      QVERIFY2(lines[0].contains(QStringLiteral("可能已经转存成功")), qPrintable(lines[0]));
      QVERIFY2(lines[1].startsWith(QStringLiteral("vantorel: 还有 1 个链接没有处理：")),
               qPrintable(lines[1]));
      QVERIFY(lines[2].isEmpty());
      // The run's worker has ended with the window; how it ended comes right after.
      QVERIFY(ended.count() == 1 || ended.wait(5'000));
      QVERIFY(window.outcome().cancelled);
    }
  }

  // The close question left open while the run ends stays until it is answered, and says that
  // the run has ended: a key meant for it never reaches the form behind it (Alt+S was 开始's,
  // and the question's 停止并关闭 had it too), and 停止并关闭 then just closes.
  void the_close_question_stays_when_the_run_ends_first() {
    window_run run("https://pan.quark.cn/s/aaa\nhttps://pan.quark.cn/s/bad\n", QString());
    auto& [drive, links, window, ended] = run;
    drive.on(TOKEN_PATH) = [](const received& r) {
      return r.body.find("bad") != std::string::npos ? json_reply(R"({"data":{}})")
                                                     : slow_answer(r);
    };
    QVERIFY(show_active(window));
    window.start();
    QTRY_VERIFY_WITH_TIMEOUT(!drive.requests_to(TOKEN_PATH).empty(), 20'000);

    QString asked_then;
    std::size_t requests_before = 0;
    bool restarted = false;
    auto* poll = new QTimer(&window);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, &window, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || box->objectName() != QStringLiteral("close_question")) return;
      if (ended.count() == 0) return;  // it waits for the run's end
      poll->stop();
      asked_then = box->text();
      requests_before = drive.requests().size();
      QTest::keyClick(box, Qt::Key_S, Qt::AltModifier);
      restarted = window.current_phase() != form_window::phase::ended;
      if (QApplication::activeModalWidget() == box)
        QTest::keyClick(box, Qt::Key_X, Qt::AltModifier);
    });
    poll->start();
    QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
    QCOMPARE(ended.count(), 1);
    QCOMPARE(
        asked_then,
        QStringLiteral("转存已经结束，还有 1 个链接没有转存成功。关闭窗口之前要先复制它们吗？"));
    QVERIFY(!restarted);
    QCOMPARE(drive.requests().size(), requests_before);
    // Alt+X, 停止并关闭's key, closed the window: the run had ended, nothing was stopped.
    QVERIFY(!window.isVisible());
    QCOMPARE(window.exit_status(), 0);
  }

  // After a run that left unfinished links, closing asks whether to copy them first.
  void closing_after_a_run_with_unfinished_links_asks_first() {
    window_run run("https://pan.quark.cn/s/aaa\nhttps://pan.quark.cn/s/bad\n", QString());
    auto& [drive, links, window, ended] = run;
    drive.on(TOKEN_PATH) = [](const received& r) {
      return r.body.find("bad") != std::string::npos ? json_reply(R"({"data":{}})")
                                                     : healthy_answer(r);
    };
    QVERIFY(show_active(window));
    window.start();
    QVERIFY(ended.wait(20'000));
    close_question kept;
    answer_close_question(&window, QStringLiteral("不关闭"), kept);
    window.close();
    QVERIFY(kept.asked);
    QCOMPARE(sorted(kept.buttons), sorted({QStringLiteral("复制未完成的链接"),
                                           QStringLiteral("直接关闭"), QStringLiteral("不关闭")}));
    QVERIFY(window.isVisible());
    close_question closed;
    answer_close_question(&window, QStringLiteral("直接关闭"), closed);
    window.close();
    QVERIFY(closed.asked);
    QVERIFY(!window.isVisible());
    QCOMPARE(window.exit_status(), 0);
  }

  // A pipe as the link file that no one opens for writing: 停止 ends the run at once, and so
  // does closing the window.
  void a_pipe_that_no_one_writes_to_data() {
    QTest::addColumn<bool>("closing");
    QTest::newRow("停止") << false;
    QTest::newRow("停止并关闭") << true;
  }
  void a_pipe_that_no_one_writes_to() {
#ifdef _WIN32
    QSKIP(
        "Windows has no pipe that lives in a folder: its named pipes are \\\\.\\pipe\\…, "
        "which the program refuses as a link file before it opens one");
#else
    QFETCH(bool, closing);
    service drive;
    const vantorel::test::temp_dir dir;
    const std::string fifo = dir.path() + "/links.txt";
    QCOMPARE(::mkfifo(fifo.c_str(), 0600), 0);
    form_window window(drive.endpoint());
    QVERIFY(show_active(window));
    fill(window, QString(), fifo);
    QSignalSpy ended(&window, &form_window::run_ended);
    window.start();
    QTest::qWait(300);  // the run waits for a writer
    QCOMPARE(window.current_phase(), form_window::phase::running);

    QElapsedTimer since;
    since.start();
    if (closing) {
      close_question asked;
      answer_close_question(&window, QStringLiteral("停止并关闭"), asked);
      captured_stream err(standard_stream::err);
      window.close();
      const std::string complained = err.release();
      QVERIFY2(since.elapsed() < 1'000, qPrintable(QString::number(since.elapsed())));
      QVERIFY(asked.asked);
      QVERIFY(!window.isVisible());
      QVERIFY(asked.last_word.isEmpty());  // nothing had been sent
      QCOMPARE(window.exit_status(), 1);
      QVERIFY2(complained.starts_with("vantorel: 已停止转存"), complained.c_str());
    } else {
      QTest::mouseClick(button(window, "stop"), Qt::LeftButton);
      QVERIFY(ended.wait(1'000));
      QVERIFY2(since.elapsed() < 1'000, qPrintable(QString::number(since.elapsed())));
      QVERIFY(window.outcome().cancelled);
      QVERIFY(button(window, "start")->isEnabled());
    }
    QVERIFY(drive.requests().empty());
#endif
  }

  // The window's copy of the lines on standard output never holds a run: with a reader that
  // has stopped reading (a full pipe), the run goes on and ends as ever. Last of all: once given
  // up, the copy stays given up for the life of the process.
  void a_full_standard_output_holds_no_run() {
    service drive;
    const vantorel::test::temp_file links("https://pan.quark.cn/s/aaa\nhttps://pan.quark.cn/s/b\n");
    bool run_ended = false;
    form_window window(drive.endpoint());
    {
      const full_standard_output full;
      QVERIFY(full.made());
      fill(window, QString(), links.path());
      QSignalSpy ended(&window, &form_window::run_ended);
      window.start();
      run_ended = ended.wait(20'000);
    }
    QVERIFY(run_ended);
    QCOMPARE(window.outcome().status, 0);
    QCOMPARE(drive.requests_to(SAVE_PATH).size(), std::size_t{2});
  }
};

QTEST_MAIN(run_test)
#include "run_test.moc"
