// The window, offscreen (QT_QPA_PLATFORM=offscreen is set here when nothing else is):
//  - console: 100,000 output lines, in the proportions a batch writes them, pushed as fast as
//    possible through the window's line path (form_window::run_sink, which a run writes through:
//    standard output, then the console feed) from a worker thread. Prints the time until the last
//    line is shown and the longest pause of the GUI event loop, seen by a 1 ms timer.
//  - start-up: the window opened as the window program opens it, in a child process,
//    bench_window_probe; the time from the spawn to the window's first paint.
//
// Usage: bench_window [lines] [start-up runs]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPlainTextEdit>
#include <QTimer>
#include <QWidget>

#include "child_process.h"
#include "front/window/form_window.h"
#include "front/window/open_window.h"

namespace {

using namespace vantorel;

// The lines of a batch of `links` links: 80 % saved, 15 % expired, 5 % not saved; a failure
// quotes its link line with the line end, so an empty line follows it.
std::vector<std::string> batch_lines(int wanted) {
  std::vector<std::string> lines;
  lines.reserve(static_cast<std::size_t>(wanted) + 3);
  const int links = wanted * 10 / 23;  // 2.3 lines per link on average
  const std::string total = std::to_string(links);
  lines.push_back("一共有 " + total + " 个链接，开始转存");
  for (int i = 1; static_cast<int>(lines.size()) < wanted; ++i) {
    const std::string n = std::to_string(i);
    const std::string link = "https://pan.quark.cn/s/" + std::to_string(700000 + i) + "c0ffee 8xYz";
    lines.push_back("当前进度: " + n + " / " + total);
    switch (i % 20) {
      case 3:
      case 7:
      case 13:
        lines.push_back("保存失败，当前链接可能失效：" + link);
        lines.emplace_back();
        break;
      case 17:
        lines.push_back("该链接转存失败，" + link);
        lines.emplace_back();
        break;
      default:
        lines.push_back("===========第 " + n + " 个转存成功===========");
    }
  }
  lines.resize(static_cast<std::size_t>(wanted));
  return lines;
}

void console(std::FILE* report, int wanted) {
  const std::vector<std::string> lines = batch_lines(wanted);
  front::form_window window;
  window.show();
  QElapsedTimer settle;
  settle.start();
  while (settle.elapsed() < 300)
    QApplication::processEvents(QEventLoop::AllEvents, 10);

  // The event loop's pauses: the gaps between the ticks of a 1 ms timer.
  QElapsedTimer clock;
  qint64 last_tick_ns = 0, longest_gap_ns = 0;
  QTimer ticker;
  ticker.setTimerType(Qt::PreciseTimer);
  ticker.setInterval(1);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    longest_gap_ns = std::max(longest_gap_ns, now - last_tick_ns);
    last_tick_ns = now;
  });

  qint64 shown_ns = -1, pushed_ns = -1;
  QObject::connect(&window.feed(), &front::console_feed::lines_shown_changed, [&](qsizetype shown) {
    if (shown >= static_cast<qsizetype>(lines.size()) && shown_ns < 0) {
      shown_ns = clock.nsecsElapsed();
      QApplication::quit();
    }
  });
  const batch::line_sink sink = window.run_sink();
  clock.start();
  ticker.start();
  std::thread worker([&] {
    for (const std::string& line : lines)
      sink(line);
    pushed_ns = clock.nsecsElapsed();
  });
  QApplication::exec();
  ticker.stop();
  worker.join();

  const auto* view = window.findChild<QPlainTextEdit*>(QStringLiteral("console"));
  const int blocks = view != nullptr ? view->blockCount() : -1;
  std::fprintf(report, "Window console: %zu lines through form_window::run_sink, offscreen\n",
               lines.size());
  std::fprintf(report, "  worker done pushing          %8.1f ms\n",
               static_cast<double>(pushed_ns) / 1e6);
  std::fprintf(report, "  last line shown              %8.1f ms   (target: within 2000 ms)\n",
               static_cast<double>(shown_ns) / 1e6);
  std::fprintf(report, "  longest event-loop pause     %8.1f ms   (target: none over 100 ms)\n",
               static_cast<double>(longest_gap_ns) / 1e6);
  std::fprintf(report, "  lines in the console         %8d\n", blocks);
  std::fflush(report);
}

double spawn_until_painted() {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) std::exit(1);
  const auto start = std::chrono::steady_clock::now();
  // The write end goes to the probe under its own number.
  vantorel::test::child_process probe({
      .program = VANTOREL_WINDOW_PROBE,
      .args = {std::to_string(report[1])},
      .environment = vantorel::test::inherited_environment(),
      .out = vantorel::test::stdio::null,
      .err = vantorel::test::stdio::null,
      .passed_fds = {report[1]},
  });
  ::close(report[1]);
  char byte = 0;
  const ssize_t got = ::read(report[0], &byte, 1);
  const auto painted = std::chrono::steady_clock::now();
  ::close(report[0]);
  probe.wait(std::chrono::seconds(30));
  if (got != 1) {
    std::fprintf(stderr, "the window probe ended without a paint\n");
    std::exit(1);
  }
  return std::chrono::duration<double, std::milli>(painted - start).count();
}

void start_up(std::FILE* report, int runs) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i)
    ms.push_back(spawn_until_painted());
  std::sort(ms.begin(), ms.end());
  std::fprintf(report,
               "Window start-up: spawn to first paint of the form window, %d runs, offscreen\n",
               runs);
  std::fprintf(report, "  median %7.1f ms   worst %7.1f ms   (target: within 500 ms)\n",
               ms[ms.size() / 2], ms.back());
}

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const int lines = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100'000;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;

  // The figures go to the standard output as it is now; the lines the console benchmark writes
  // there (as a run does) go to /dev/null.
  std::FILE* report = ::fdopen(::dup(1), "w");
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ::dup2(null, 1);
  ::close(null);
  {
    QApplication app(argc, argv);
    front::use_chinese(app);
    console(report, lines);
  }
  start_up(report, runs);
  std::fclose(report);
  return 0;
}
