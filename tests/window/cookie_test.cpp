// A cookie the drive stops taking in the middle of a run: the window holds the run at that link
// and asks for another one, then goes on with it from there, or stops there.
#include <string>
#include <vector>

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "front/window/accessibility.h"
#include "front/window/open_window.h"
#include "window_run.h"

using vantorel::front::form_window;
using vantorel::test::button;
using vantorel::test::console_lines;
using vantorel::test::console_text;
using vantorel::test::COOKIE_VALUE;
using vantorel::test::label;
using vantorel::test::received;
using vantorel::test::reply;
using vantorel::test::SAVE_PATH;
using vantorel::test::SORT_PATH;
using vantorel::test::window_run;
namespace front = vantorel::front;

namespace {

const QString NEW_COOKIE = QStringLiteral("kps=fresh-7d2a90; sign=renewed-value");
constexpr const char* FIVE_LINKS = "a\nb\nc\nd\ne\n";

// A drive that takes the window's cookie for the saves of links a and b only: from link c on it
// answers "not signed in" to it. NEW_COOKIE it takes for everything.
void sign_out_from_the_third_link(window_run& run) {
  auto& drive = run.drive;
  const auto healthy_save = drive.on(SAVE_PATH);
  const auto healthy_listing = drive.on(SORT_PATH);
  const auto taken = [](const received& r) {
    const QString cookie = QString::fromStdString(r.header("Cookie").value_or(""));
    if (cookie == NEW_COOKIE) return true;
    return r.path() == SORT_PATH || r.body.find(R"("pwd_id":"a")") != std::string::npos ||
           r.body.find(R"("pwd_id":"b")") != std::string::npos;
  };
  const reply refused =
      vantorel::test::json_reply(R"({"status":401,"code":31001,"message":"require login"})");
  drive.on(SAVE_PATH) = [=](const received& r) { return taken(r) ? healthy_save(r) : refused; };
  drive.on(SORT_PATH) = [=](const received& r) { return taken(r) ? healthy_listing(r) : refused; };
}

// Whether a save request is that of link `pwd_id`.
bool saves(const received& r, const char* pwd_id) {
  return r.path() == SAVE_PATH &&
         r.body.find(std::string(R"("pwd_id":")") + pwd_id + "\"") != std::string::npos;
}

// Starts the run and waits until it holds for a cookie: the cookie field open again.
bool start_until_it_waits_for_a_cookie(window_run& run) {
  if (!vantorel::test::show_active(run.window)) return false;
  run.window.start();
  return QTest::qWaitFor(
      [&] {
        return run.window.current_phase() == form_window::phase::running &&
               run.window.field(front::COOKIE)->isEnabled();
      },
      20'000);
}

}  // namespace

class cookie_test : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { front::use_chinese(*QCoreApplication::instance()); }

  // The run holds at the refused save, before that link's result: the cookie field, alone of the
  // form, open and focused, the pause button reading 继续, and the status area saying why and
  // what to do, which screen readers hear.
  void a_run_waits_at_the_refused_link_for_another_cookie() {
    window_run run(FIVE_LINKS, QStringLiteral("目录"));
    sign_out_from_the_third_link(run);
    auto& window = run.window;
    QVERIFY(start_until_it_waits_for_a_cookie(run));

    QVERIFY(window.field(front::COOKIE)->hasFocus());
    QCOMPARE(window.field(front::COOKIE)->selectedText(), COOKIE_VALUE);
    QVERIFY(!window.field(front::FILE_NAME)->isEnabled());
    QVERIFY(!window.field(front::FILE_PATH)->isEnabled());
    QVERIFY(!button(window, "browse")->isEnabled());
    QVERIFY(window.findChild<QCheckBox*>(QStringLiteral("reveal"))->isEnabled());
    QCOMPARE(vantorel::test::without_mnemonic(button(window, "pause")->text()),
             QStringLiteral("继续"));
    QVERIFY(button(window, "stop")->isEnabled());
    const QLabel* request = label(window, "cookie_request");
    QVERIFY(request->isVisible());
    QVERIFY2(request->text().startsWith(QStringLiteral(
                 "转存到第 3 个链接时，云盘不再接受这个 Cookie，这个链接还没有转存。")),
             qPrintable(request->text()));
    QCOMPARE(window.announcements().said(), request->text());
    QCOMPARE(label(window, "time_left")->text(),
             QStringLiteral("已暂停在第 3 个链接：等待新的 Cookie。"));

    // No result for link 3 yet, and nothing of link 4 asked.
    window.show_output_now();
    QVERIFY2(console_lines(window).endsWith(QStringLiteral("当前进度: 3 / 5")),
             qPrintable(console_lines(window)));
    QVERIFY(console_text(window).contains(QStringLiteral(
        "注意：第 3 个链接：服务不再接受这个 Cookie（服务回应“require login”），这个链接还没有转存；转存暂停，等待新的 Cookie")));
    const auto requests = run.drive.requests();
    QVERIFY(saves(requests.back(), "c"));

    // The same cookie again is refused beside its field: it is the one the drive refused.
    QTest::mouseClick(button(window, "pause"), Qt::LeftButton);
    QVERIFY(window.field(front::COOKIE)->isEnabled());
    const QLabel* message =
        window.field(front::COOKIE)->parentWidget()->findChild<QLabel*>(QStringLiteral("message"));
    QVERIFY(message->isVisible());
    QCOMPARE(
        message->text(),
        QStringLiteral("云盘已经不接受这个 Cookie：请在网页上重新登录云盘，再复制新的 Cookie。"));
    // So is one that fails the form's own checks.
    window.field(front::COOKIE)->setText(QStringLiteral("Cookie: a=1"));
    QTest::mouseClick(button(window, "pause"), Qt::LeftButton);
    QVERIFY(window.field(front::COOKIE)->isEnabled());
    QVERIFY(message->text().contains(QStringLiteral("请求头的名字")));
    QCOMPARE(run.drive.requests().size(), requests.size());

    // A new one, and Enter in the field: the run goes on from link 3 with it.
    window.field(front::COOKIE)->setText(NEW_COOKIE);
    QTest::keyClick(window.field(front::COOKIE), Qt::Key_Return);
    QVERIFY(!window.field(front::COOKIE)->isEnabled());
    QCOMPARE(window.announcements().said(),
             QStringLiteral("已换用新的 Cookie，从第 3 个链接接着转存。"));
    QVERIFY(run.ended.wait(20'000));

    QCOMPARE(window.outcome().status, 0);
    QCOMPARE(window.tracker().saved(), 5);
    QCOMPARE(window.tracker().failed(), 0);
    // Link 3's folder looked up again and its save sent again, with the new cookie; the refused
    // cookie was never sent again.
    const auto all = run.drive.requests();
    std::size_t refused_at = 0;
    while (!saves(all[refused_at], "c"))
      ++refused_at;
    QCOMPARE(QString::fromStdString(all[refused_at].header("Cookie").value_or("")), COOKIE_VALUE);
    QCOMPARE(all[refused_at + 1].path(), std::string(SORT_PATH));
    QVERIFY(saves(all[refused_at + 2], "c"));
    for (std::size_t i = refused_at + 1; i < all.size(); ++i) {
      if (const auto cookie = all[i].header("Cookie"))
        QCOMPARE(QString::fromStdString(*cookie), NEW_COOKIE);
    }
    // Both say how far the new cookie went, so that it reads as one run.
    const QString tally = QStringLiteral(
        "Cookie 换过 1 次（第一次在第 3 个链接）；换用新的 Cookie 后又处理了 3 个链接。");
    QVERIFY2(label(window, "summary")->text().contains(tally),
             qPrintable(label(window, "summary")->text()));
    QVERIFY2(console_text(window).endsWith(QStringLiteral("注意：") + tally),
             qPrintable(console_text(window)));
    QVERIFY(!console_text(window).contains(QStringLiteral("secret")));
    QVERIFY(!console_text(window).contains(QStringLiteral("fresh-7d2a90")));
    QCOMPARE(window.field(front::COOKIE)->text(), NEW_COOKIE);
  }

  // 停止 while the run waits for a cookie ends it there as the command line's stop does: that
  // link not saved, and it and the rest are the unfinished links.
  void stop_while_waiting_ends_the_run_at_the_refused_link() {
    window_run run(FIVE_LINKS, QStringLiteral("目录"));
    sign_out_from_the_third_link(run);
    auto& window = run.window;
    QVERIFY(start_until_it_waits_for_a_cookie(run));
    const std::size_t sent = run.drive.requests().size();
    QTest::mouseClick(button(window, "stop"), Qt::LeftButton);
    QVERIFY(run.ended.wait(20'000));

    QCOMPARE(run.drive.requests().size(), sent);
    QCOMPARE(window.outcome().status, 1);
    QVERIFY(!window.outcome().cancelled);
    QCOMPARE(window.outcome().where.link, std::size_t{3});
    QVERIFY(!window.outcome().where.save_may_be_done);
    const QString summary = label(window, "summary")->text();
    QVERIFY2(
        summary.startsWith(QStringLiteral(
            "转存已停止：第 3 个链接在转存时，服务不再接受这个 Cookie（服务回应“require login”），这个链接没有转存。")),
        qPrintable(summary));
    QVERIFY(!label(window, "cookie_request")->isVisible());
    QCOMPARE(window.unfinished_links(),
             (QStringList{QStringLiteral("c"), QStringLiteral("d"), QStringLiteral("e")}));
    QVERIFY(button(window, "resume")->isEnabled());
    QVERIFY(window.field(front::FILE_PATH)->isEnabled());
  }

  // A refusal after the cookie was renewed holds the run again, at that link.
  void a_second_refusal_waits_again() {
    window_run run(FIVE_LINKS, QStringLiteral("目录"));
    sign_out_from_the_third_link(run);
    auto& drive = run.drive;
    const auto first = drive.on(SAVE_PATH);
    // The new cookie is signed out in its turn at link e.
    drive.on(SAVE_PATH) = [first](const received& r) {
      if (saves(r, "e") && QString::fromStdString(r.header("Cookie").value_or("")) == NEW_COOKIE) {
        return vantorel::test::json_reply(R"({"status":401,"message":"require login"})");
      }
      return first(r);
    };
    auto& window = run.window;
    QVERIFY(start_until_it_waits_for_a_cookie(run));
    window.field(front::COOKIE)->setText(NEW_COOKIE);
    QTest::mouseClick(button(window, "pause"), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return window.field(front::COOKIE)->isEnabled(); }, 20'000));
    QVERIFY(
        label(window, "cookie_request")->text().startsWith(QStringLiteral("转存到第 5 个链接时")));
    // Neither refused cookie will do.
    for (const QString& cookie : {COOKIE_VALUE, NEW_COOKIE}) {
      window.field(front::COOKIE)->setText(cookie);
      QTest::mouseClick(button(window, "pause"), Qt::LeftButton);
      QVERIFY(window.field(front::COOKIE)->isEnabled());
    }
    window.stop();
    QVERIFY(run.ended.wait(20'000));
    QCOMPARE(window.outcome().where.link, std::size_t{5});
    QVERIFY(
        label(window, "summary")
            ->text()
            .contains(QStringLiteral(
                "Cookie 换过 1 次（第一次在第 3 个链接）；换用新的 Cookie 后又处理了 2 个链接。")));
  }
};

QTEST_MAIN(cookie_test)
#include "cookie_test.moc"
