// Plays a short scripted run in the form window against the local stand-in of the service and,
// once link GRAB_AT_LINK has begun (or, with --end, once the run has ended), saves a picture of
// the window as PNG. The service can't be reached from where the picture is made, so the
// stand-in answers instead, a little slowly, with one link that has expired and one save that is
// refused.
//
// With --play it takes no picture: the window, filled in, waits for whoever drives it (a person,
// xdotool, a screen reader), and runs against the same stand-in, for checks of the window as
// users meet it, under a window manager or with Orca.
//
// Usage: vantorel_screenshot_demo [--end] OUTPUT.png   (scripts/screenshot runs it under Xvfb)
//        vantorel_screenshot_demo --play [LINK_FILE]
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QLocale>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTimer>

#include "fake_drive.h"
#include "front/inputs.h"
#include "front/window/console_feed.h"
#include "front/window/form_window.h"
#include "front/window/open_window.h"

namespace front = vantorel::front;
using vantorel::test::received;
using vantorel::test::reply;

namespace {

constexpr const char* LINKS =
    "https://pan.quark.cn/s/3f9a1c7d2e4b\n"
    "https://pan.quark.cn/s/8b2e6d0a9c1f 7kQe\n"
    "https://pan.quark.cn/s/c41d9e2f7a03\n"
    "https://pan.quark.cn/s/5e7f0b3a8d26 m2Xp\n"
    "https://pan.quark.cn/s/a09c4e1b6f58\n"
    "https://pan.quark.cn/s/71d3b8f2c6e9\n"
    "https://pan.quark.cn/s/e6a2f95d0b47 Hr4t\n"
    "https://pan.quark.cn/s/2c8d7a1e4f90\n"
    "https://pan.quark.cn/s/9f4b0e6c3a71\n"
    "https://pan.quark.cn/s/d5e1a8c2b7f3\n";
constexpr std::string_view EXPIRED = "c41d9e2f7a03";  // no token: "may have expired"
constexpr std::string_view REFUSED = "71d3b8f2c6e9";  // the save is not confirmed
constexpr int GRAB_AT_LINK = 8;
constexpr auto ANSWER_DELAY = std::chrono::milliseconds(110);

// The healthy service with the folder of the picture, one link without a token and one save
// refused; every answer comes a little slowly, as over a network.
void script(vantorel::test::fake_drive& drive) {
  using namespace vantorel::test;
  drive.on(TOKEN_PATH) = [](const received& r) {
    return r.body.find(EXPIRED) == std::string::npos ? healthy_answer(r)
                                                     : json_reply(R"({"status":404})");
  };
  drive.on(SORT_PATH) = [](const received&) {
    return json_reply(R"({"status":200,"data":{"list":[{"file_name":"我的转存","fid":"D"}]}})");
  };
  drive.on(SAVE_PATH) = [](const received& r) {
    return r.body.find(REFUSED) == std::string::npos ? healthy_answer(r)
                                                     : json_reply(R"({"message":"容量不足"})");
  };
  for (const char* path : {TOKEN_PATH, DETAIL_PATH, SORT_PATH, SAVE_PATH}) {
    drive.on(path) = [answer = drive.on(path)](const received& r) {
      reply slow = answer(r);
      slow.delay = ANSWER_DELAY;
      return slow;
    };
  }
}

// Saves the picture of `window` and ends the program, as a run or its end is shown.
void grab_and_quit(QWidget& window, const QString& output, int& status) {
  // Let the bar, the time left or the summary catch up with the lines, then take it.
  QTimer::singleShot(200, &window, [&window, output, &status] {
    status = window.grab().save(output, "PNG", 0) ? 0 : 1;
    if (status != 0) std::fputs("cannot save the picture\n", stderr);
    // Not quit(): that closes the window first, and a window closed in the middle of a run asks
    // whether to stop it.
    QApplication::exit(0);
  });
}

}  // namespace

int main(int argc, char** argv) {
  const bool at_end = argc == 3 && std::string_view(argv[1]) == "--end";
  const bool play = argc >= 2 && argc <= 3 && std::string_view(argv[1]) == "--play";
  if (argc != 2 && !at_end && !play) {
    std::fputs(
        "usage: vantorel_screenshot_demo [--end] OUTPUT.png\n"
        "       vantorel_screenshot_demo --play [LINK_FILE]\n",
        stderr);
    return 2;
  }
  const QString output = QString::fromLocal8Bit(argv[argc - 1]);
  QApplication app(argc, argv);
  front::use_chinese(app);

  QTemporaryDir dir;
  const QString link_file = dir.filePath(QStringLiteral("links.txt"));
  QFile file(link_file);
  if (!dir.isValid() || !file.open(QIODevice::WriteOnly) || file.write(LINKS) < 0) {
    std::fputs("vantorel_screenshot_demo: cannot write the link file\n", stderr);
    return 1;
  }
  file.close();

  vantorel::test::fake_drive drive;
  script(drive);

  front::form_window window(drive.endpoint());
  window.setLocale(QLocale());
  window.field(front::FILE_NAME)->setText(QStringLiteral("我的转存"));
  window.field(front::FILE_PATH)
      ->setText(argc == 3 && play ? QString::fromLocal8Bit(argv[2]) : link_file);
  window.field(front::COOKIE)->setText(QStringLiteral("demo-cookie"));
  window.show();
  if (play) return QApplication::exec();

  // The run reads the scratch file; once it has begun, the form shows a path like a user's own.
  int status = 1;
  bool grabbed = false;
  QObject::connect(&window, &front::form_window::run_started, [&] {
    window.field(front::FILE_PATH)->setText(QStringLiteral("/home/me/分享链接.txt"));
  });
  if (at_end) {
    QObject::connect(&window, &front::form_window::run_ended,
                     [&] { grab_and_quit(window, output, status); });
  } else {
    QObject::connect(&window.feed(), &front::console_feed::lines_arrived,
                     [&](const QStringList& lines) {
                       if (grabbed) return;
                       const QString begun = QStringLiteral("当前进度: %1 /").arg(GRAB_AT_LINK);
                       for (const QString& line : lines) {
                         if (!line.startsWith(begun)) continue;
                         grabbed = true;
                         grab_and_quit(window, output, status);
                       }
                     });
  }
  QTimer::singleShot(30'000, &app, [] {
    std::fputs("vantorel_screenshot_demo: the run did not get far enough\n", stderr);
    QApplication::exit(1);
  });

  QTimer::singleShot(300, &window, &front::form_window::start);
  const int exec_status = QApplication::exec();
  return exec_status != 0 ? exec_status : status;
}
