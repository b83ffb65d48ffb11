// Whole runs through the window against the local stand-in of the service.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <QCheckBox>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include "fake_drive.h"
#include "front/inputs.h"
#include "front/window/form_window.h"
#include "front/window/open_window.h"
#include "temp_file.h"

using vantorel::front::form_window;
using vantorel::test::fault;
using vantorel::test::json_reply;
using vantorel::test::received;
using vantorel::test::reply;
using vantorel::test::SAVE_PATH;
using vantorel::test::SORT_PATH;
using vantorel::test::TOKEN_PATH;
using service = vantorel::test::fake_drive;
namespace front = vantorel::front;

namespace {

const QString COOKIE_VALUE = QStringLiteral("kps=secret-4c7e91; sign=also-secret");

// Everything the process writes to one of its standard streams while this lives.
class captured_stream {
 public:
  explicit captured_stream(int fd) : fd_(fd), file_(dir_.path() + "/captured") {
    std::fflush(nullptr);
    saved_ = ::dup(fd_);
    const int sink = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(sink, fd_);
    ::close(sink);
  }
  ~captured_stream() { release(); }
  captured_stream(const captured_stream&) = delete;
  captured_stream& operator=(const captured_stream&) = delete;

  // Puts the stream back and returns what was written to it.
  std::string release() {
    if (saved_ >= 0) {
      std::fflush(nullptr);
      ::dup2(saved_, fd_);
      ::close(saved_);
      saved_ = -1;
    }
    std::ifstream in(file_, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  int fd_;
  vantorel::test::temp_dir dir_;
  std::string file_;
  int saved_ = -1;
};

QPushButton* button(const form_window& window, const char* name) {
  return window.findChild<QPushButton*>(QString::fromLatin1(name));
}

QLabel* label(const form_window& window, const char* name) {
  return window.findChild<QLabel*>(QString::fromLatin1(name));
}

QString console_text(const form_window& window) {
  return window.findChild<QPlainTextEdit*>(QStringLiteral("console"))->toPlainText();
}

void fill(form_window& window, const QString& folder, const std::string& path) {
  window.field(front::FILE_NAME)->setText(folder);
  window.field(front::FILE_PATH)->setText(QString::fromStdString(path));
  window.field(front::COOKIE)->setText(COOKIE_VALUE);
}

}  // namespace

class run_test : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { front::use_chinese(*QCoreApplication::instance()); }

  void a_whole_run() {
    service drive;
    drive.on(TOKEN_PATH) = [](const received& r) {
      return json_reply(r.body.find("bad") != std::string::npos ? R"({"data":{}})"
                                                                : R"({"data":{"stoken":"T"}})");
    };
    drive.on(SAVE_PATH) = [](const received& r) {
      return json_reply(r.body.find("ccc") != std::string::npos ? R"({"message":"no"})"
                                                                : R"({"message":"ok"})");
    };
    const vantorel::test::temp_file links(
        "https://pan.quark.cn/s/aaa\n"
        "https://pan.quark.cn/s/bad 1234\r\n"
        "https://pan.quark.cn/s/ccc");
    form_window window(drive.context());
    window.show();
    fill(window, QStringLiteral("目录"), links.path());
    QSignalSpy ended(&window, &form_window::run_ended);

    captured_stream out(STDOUT_FILENO);
    captured_stream err(STDERR_FILENO);
    QTest::mouseClick(button(window, "start"), Qt::LeftButton);
    QVERIFY(ended.wait(20'000));
    const std::string written = out.release();
    const std::string complained = err.release();

    const QString expected_console = QStringLiteral(
        "一共有 3 个链接，开始转存\n"
        "当前进度: 1 / 3\n"
        "===========第 1 个转存成功===========\n"
        "当前进度: 2 / 3\n"
        "保存失败，当前链接可能失效：https://pan.quark.cn/s/bad 1234\n"
        "\n"
        "当前进度: 3 / 3\n"
        "该链接转存失败，https://pan.quark.cn/s/ccc");
    QCOMPARE(console_text(window), expected_console);
    // Standard output gets every line too (the test log shares it, so look for them together).
    QVERIFY(QString::fromStdString(written).contains(expected_console + u'\n'));
    QCOMPARE(window.progress_percent(), 100.0);
    QCOMPARE(window.current_phase(), form_window::phase::ended);
    QVERIFY(!window.outcome().cancelled);
    QCOMPARE(window.outcome().status, 0);

    const QString summary = label(window, "summary")->text();
    QVERIFY2(summary.startsWith(QStringLiteral("转存完成。")), qPrintable(summary));
    QVERIFY2(summary.contains(QStringLiteral("成功 1 个，失败 2 个，用时 ")), qPrintable(summary));
    QVERIFY(!label(window, "time_left")->isVisible());

    // The save went to the folder found by name, with the cookie as given.
    const auto saves = drive.requests_to(SAVE_PATH);
    QCOMPARE(saves.size(), std::size_t{2});
    QVERIFY(saves[0].body.find(R"("to_pdir_fid":"D")") != std::string::npos);
    QCOMPARE(QString::fromStdString(saves[0].header("Cookie").value_or("")), COOKIE_VALUE);

    QVERIFY(button(window, "copy_failed")->isEnabled());
    QTest::mouseClick(button(window, "copy_failed"), Qt::LeftButton);
    const QString copied = QGuiApplication::clipboard()->text();
    QCOMPARE(copied, QStringLiteral("https://pan.quark.cn/s/bad 1234\nhttps://pan.quark.cn/s/ccc"));
    QCOMPARE(label(window, "note")->text(), QStringLiteral("已复制 2 个失败的链接。"));

    // The cookie goes to the service and nowhere else.
    QVERIFY(written.find("secret") == std::string::npos);
    QVERIFY(complained.find("secret") == std::string::npos);
    for (const QString& shown : {console_text(window), summary, window.windowTitle(), copied}) {
      QVERIFY(!shown.contains(QStringLiteral("secret")));
    }

    // Run again: back to the form with the values kept; a second run starts from scratch.
    QTest::mouseClick(button(window, "again"), Qt::LeftButton);
    QCOMPARE(window.current_phase(), form_window::phase::form);
    QVERIFY(window.field(front::COOKIE)->isEnabled());
    QCOMPARE(window.field(front::COOKIE)->text(), COOKIE_VALUE);
    QCOMPARE(window.field(front::FILE_PATH)->text(), QString::fromStdString(links.path()));
    QTest::mouseClick(button(window, "start"), Qt::LeftButton);
    QVERIFY(ended.wait(20'000));
    QCOMPARE(console_text(window), expected_console);
    QCOMPARE(window.tracker().saved(), 1);
  }

  void an_empty_folder_name_saves_without_a_folder() {
    service drive;
    const vantorel::test::temp_file links("https://pan.quark.cn/s/aaa\n");
    form_window window(drive.context());
    fill(window, QString(), links.path());
    QSignalSpy ended(&window, &form_window::run_ended);
    window.start();
    QVERIFY(ended.wait(20'000));
    QCOMPARE(window.tracker().saved(), 1);
    QVERIFY(drive.requests_to(SORT_PATH).empty());
    const auto saves = drive.requests_to(SAVE_PATH);
    QCOMPARE(saves.size(), std::size_t{1});
    QVERIFY(saves[0].body.find(R"("to_pdir_fid":null)") != std::string::npos);
  }

  void stop_in_the_middle_of_a_request() {
    service drive;
    drive.on(SAVE_PATH) = [](const received&) { return reply{.fault_kind = fault::stall}; };
    const vantorel::test::temp_file links(
        "https://pan.quark.cn/s/aaa\nhttps://pan.quark.cn/s/bbb\n");
    form_window window(drive.context());
    window.show();
    fill(window, QStringLiteral("目录"), links.path());
    QSignalSpy ended(&window, &form_window::run_ended);
    QTest::mouseClick(button(window, "start"), Qt::LeftButton);

    // While the run is under way the form cannot be edited.
    QCOMPARE(window.current_phase(), form_window::phase::running);
    for (const auto name : {front::FILE_NAME, front::FILE_PATH, front::COOKIE}) {
      QVERIFY(!window.field(name)->isEnabled());
    }
    QVERIFY(!button(window, "browse")->isEnabled());
    QVERIFY(!window.findChild<QCheckBox*>(QStringLiteral("reveal"))->isEnabled());
    QVERIFY(!button(window, "start")->isEnabled());
    QVERIFY(!button(window, "again")->isEnabled());
    QVERIFY(button(window, "stop")->isEnabled());
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(links.path()))});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &enter);
    QVERIFY(!enter.isAccepted());

    QTRY_VERIFY_WITH_TIMEOUT(!drive.requests_to(SAVE_PATH).empty(), 20'000);
    QElapsedTimer since_stop;
    since_stop.start();
    QTest::mouseClick(button(window, "stop"), Qt::LeftButton);
    QCOMPARE(window.current_phase(), form_window::phase::stopping);
    QCOMPARE(label(window, "time_left")->text(), QStringLiteral("正在停止…"));
    QVERIFY(ended.wait(10'000));
    QVERIFY2(since_stop.elapsed() < 2'000, qPrintable(QString::number(since_stop.elapsed())));

    QVERIFY(window.outcome().cancelled);
    const QString summary = label(window, "summary")->text();
    QVERIFY2(summary.startsWith(QStringLiteral("已由用户停止。")), qPrintable(summary));
    QVERIFY2(summary.contains(QStringLiteral("成功 0 个，失败 0 个")), qPrintable(summary));
    QCOMPARE(console_text(window), QStringLiteral("一共有 2 个链接，开始转存\n当前进度: 1 / 2"));
    QCOMPARE(drive.requests_to(SAVE_PATH).size(), std::size_t{1});
    QVERIFY(!label(window, "time_left")->isVisible());
    QVERIFY(!button(window, "copy_failed")->isEnabled());
  }

  void time_left_is_shown_while_a_run_is_under_way() {
    service drive;
    drive.on(TOKEN_PATH) = [](const received&) {
      return reply{.body = R"({"data":{"stoken":"T"}})", .delay = std::chrono::milliseconds(250)};
    };
    const vantorel::test::temp_file links(
        "https://pan.quark.cn/s/a\nhttps://pan.quark.cn/s/b\nhttps://pan.quark.cn/s/c\n"
        "https://pan.quark.cn/s/d\n");
    form_window window(drive.context());
    window.show();
    const QLabel* time_left = label(window, "time_left");
    QVERIFY(!time_left->isVisible());
    fill(window, QString(), links.path());
    QSignalSpy ended(&window, &form_window::run_ended);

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

  void the_end_summary_says_how_the_run_ended_data() {
    QTest::addColumn<bool>("listing_breaks");
    QTest::addColumn<bool>("file_missing");
    QTest::addColumn<QString>("headline");
    QTest::addColumn<QString>("counts");
    QTest::newRow("completed") << false << false << QStringLiteral("转存完成。")
                               << QStringLiteral("成功 2 个，失败 0 个，用时 ");
    QTest::newRow("a failure stops it") << true << false << QStringLiteral("转存因错误停止：")
                                        << QStringLiteral("成功 1 个，失败 0 个，用时 ");
    QTest::newRow("no link file") << false << true
                                  << QStringLiteral("转存因错误停止：无法读取链接文件")
                                  << QStringLiteral("成功 0 个，失败 0 个，用时 ");
  }
  void the_end_summary_says_how_the_run_ended() {
    QFETCH(bool, listing_breaks);
    QFETCH(bool, file_missing);
    QFETCH(QString, headline);
    QFETCH(QString, counts);
    service drive;
    if (listing_breaks) {
      drive.on(SORT_PATH) = [calls = 0](const received&) mutable {
        return json_reply(++calls == 1
                              ? R"({"status":200,"data":{"list":[{"file_name":"目录","fid":"D"}]}})"
                              : "not json");
      };
    }
    const vantorel::test::temp_file links("https://pan.quark.cn/s/a\nhttps://pan.quark.cn/s/b\n");
    form_window window(drive.context());
    fill(window, QStringLiteral("目录"), file_missing ? links.path() + ".missing" : links.path());
    QSignalSpy ended(&window, &form_window::run_ended);
    window.start();
    QVERIFY(ended.wait(20'000));

    const QString summary = label(window, "summary")->text();
    QVERIFY2(summary.startsWith(headline), qPrintable(summary));
    QVERIFY2(summary.contains(counts), qPrintable(summary));
    QCOMPARE(window.outcome().status, listing_breaks || file_missing ? 1 : 0);
    QVERIFY(!window.outcome().cancelled);
    if (listing_breaks || file_missing) {
      QVERIFY(summary.contains(QString::fromStdString(window.outcome().diagnostic)));
    }
  }

  void closing_during_a_run_stops_it() {
    service drive;
    drive.on(SAVE_PATH) = [](const received&) { return reply{.fault_kind = fault::stall}; };
    const vantorel::test::temp_file links("https://pan.quark.cn/s/aaa\n");
    form_window window(drive.context());
    window.show();
    fill(window, QString(), links.path());
    window.start();
    QTRY_VERIFY_WITH_TIMEOUT(!drive.requests_to(SAVE_PATH).empty(), 20'000);
    QElapsedTimer since_close;
    since_close.start();
    QVERIFY(window.close());
    QVERIFY2(since_close.elapsed() < 2'000, qPrintable(QString::number(since_close.elapsed())));
  }
};

QTEST_MAIN(run_test)
#include "run_test.moc"
