// The window with a big link file, offscreen (QT_QPA_PLATFORM=offscreen is set here when nothing
// else is), against the tests' stand-in of the service, whose save never answers: the run is in
// flight at its first link until it is stopped. A 2 ms timer on the GUI thread tells how long
// the event loop was held up (the longest gap between two of its ticks) in each step:
//  a. the link file named in the form: until its check is done;
//  b. 开始 (form_window::start): until the run has started (its first line in the console);
//  c. the save of link 1 in flight, Esc (form_window::stop, what the key does): until the run
//     has ended and its summary is shown;
//  d. 复制未完成的链接 (form_window::copy_unfinished_links) of every line: until the lines are
//     on the clipboard, and the 200 ms after;
//  e. 继续未完成的链接 (form_window::resume_unfinished): until the save of its link 1 is in
//     flight; then Esc again, until that run has ended.
// And the process's resident memory (VmRSS, and VmHWM for the peak, from /proc/self/status)
// along the way: before the file is named, after each step, and once the window is gone.
//
// Usage: bench_big_file [--mib N]   (the link file's size, 64 MiB by default: the largest the
//                                    program reads; lines of 36 bytes, about 1.86 million)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "fake_drive.h"
#include "front/inputs.h"
#include "front/window/form_window.h"
#include "front/window/open_window.h"
#include "temp_file.h"

namespace {

using namespace vantorel;

// A field of /proc/self/status, in MB (it gives kB).
double status_mb(const char* name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::size_t length = std::strlen(name);
  while (std::getline(status, line)) {
    if (line.compare(0, length, name) == 0 && line.size() > length && line[length] == ':')
      return std::strtod(line.c_str() + length + 1, nullptr) / 1024.0;
  }
  return -1;
}

// A link file of `bytes` bytes at most: lines of 36 bytes, each a share link of its own.
void write_links(const std::string& path, std::size_t bytes, std::size_t& lines) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  std::string chunk;
  char line[64];
  lines = 0;
  for (std::size_t written = 0; written + 36 <= bytes; written += 36) {
    std::snprintf(line, sizeof line, "https://pan.quark.cn/s/%012zx\n", lines + 1);
    chunk += line;
    ++lines;
    if (chunk.size() >= (1 << 20)) {
      file << chunk;
      chunk.clear();
    }
  }
  file << chunk;
}

// The gaps between the ticks of a 2 ms timer on the GUI thread.
class gui_watch {
 public:
  gui_watch() {
    clock_.start();
    ticker_.setTimerType(Qt::PreciseTimer);
    ticker_.setInterval(2);
    QObject::connect(&ticker_, &QTimer::timeout, [this] { tick(); });
    ticker_.start();
  }
  // From now on.
  void restart() {
    last_ns_ = clock_.nsecsElapsed();
    longest_ns_ = 0;
    since_.start();
  }
  double ms_since_restart() const { return static_cast<double>(since_.nsecsElapsed()) / 1e6; }
  // The longest gap since restart(), the time since the last tick included.
  double longest_ms() const {
    return static_cast<double>(std::max(longest_ns_, clock_.nsecsElapsed() - last_ns_)) / 1e6;
  }

 private:
  void tick() {
    const qint64 now = clock_.nsecsElapsed();
    longest_ns_ = std::max(longest_ns_, now - last_ns_);
    last_ns_ = now;
  }

  QTimer ticker_;
  QElapsedTimer clock_;
  QElapsedTimer since_;
  qint64 last_ns_ = 0;
  qint64 longest_ns_ = 0;
};

// Runs the event loop until `done`, or for `limit_ms`: whether it came.
bool run_until(const std::function<bool()>& done, int limit_ms = 120'000) {
  QElapsedTimer waited;
  waited.start();
  while (!done()) {
    if (waited.elapsed() > limit_ms) return false;
    QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
  }
  return true;
}

// Runs the event loop for `ms`.
void settle(int ms) {
  QElapsedTimer waited;
  waited.start();
  run_until([&] { return waited.elapsed() >= ms; });
}

void print_memory(std::FILE* report, const char* when) {
  std::fprintf(report, "  resident %-34s %8.1f MB\n", when, status_mb("VmRSS"));
  std::fflush(report);
}

void print_step(std::FILE* report, const char* what, double ms, double longest_ms) {
  std::fprintf(report, "  %-40s %8.1f ms   longest GUI pause %8.1f ms\n", what, ms, longest_ms);
  std::fflush(report);
}

[[noreturn]] void give_up(const char* what) {
  std::fprintf(stderr, "bench_big_file: %s\n", what);
  std::exit(1);
}

void measure(std::FILE* report, std::size_t bytes) {
  test::temp_dir folder;
  const std::string path = folder.path() + "/links.txt";
  std::size_t lines = 0;
  write_links(path, bytes, lines);
  std::fprintf(report, "Window with a big link file: %zu bytes, %zu lines, offscreen\n",
               static_cast<std::size_t>(lines * 36), lines);

  auto drive = std::make_unique<test::fake_drive>();
  drive->on(test::SAVE_PATH) = [](const test::received&) {
    return test::reply{.fault_kind = test::fault::stall};
  };
  auto window = std::make_unique<front::form_window>(drive->endpoint());
  window->show();
  window->field(front::FILE_NAME)
      ->setText(QString::fromUtf8(test::FOLDER.data(), static_cast<int>(test::FOLDER.size())));
  window->field(front::COOKIE)->setText(QStringLiteral("kps=bench; sign=bench"));
  gui_watch watch;
  settle(300);
  print_memory(report, "before the file is named");

  // a. The file named, as a path pasted or chosen is: checked at once, off the GUI thread.
  watch.restart();
  window->field(front::FILE_PATH)->setText(QString::fromStdString(path));
  if (!run_until([&] { return window->link_file_ready(); })) give_up("the check never ended");
  print_step(report, "a. file named -> check done", watch.ms_since_restart(), watch.longest_ms());
  settle(200);
  print_memory(report, "after the check");
  if (auto* go_on = window->findChild<QPushButton*>(QStringLiteral("go_on"));
      go_on != nullptr && go_on->isVisible()) {
    give_up("the file was warned of: its lines are not all as the benchmark writes them");
  }

  // b. 开始: until the announcement of the run is in the console.
  watch.restart();
  window->start();
  const double start_returned_ms = watch.ms_since_restart();
  if (window->current_phase() != front::form_window::phase::running) give_up("no run started");
  if (!run_until([&] { return window->feed().lines_shown() >= 1; })) give_up("no line shown");
  const double first_line_ms = watch.ms_since_restart();
  if (!run_until([&] { return !drive->requests_to(test::SAVE_PATH).empty(); }))
    give_up("no save arrived");
  print_step(report, "b. start() -> start() returned", start_returned_ms, watch.longest_ms());
  std::fprintf(report, "  %-40s %8.1f ms\n", "   start() -> first line in the console",
               first_line_ms);
  std::fprintf(report, "  %-40s %8.1f ms\n", "   start() -> save of link 1 in flight",
               watch.ms_since_restart());
  settle(200);
  print_memory(report, "with the run in flight");

  // c. Esc, the save of link 1 in flight: until the run's summary is shown.
  bool ended = false;
  QObject::connect(window.get(), &front::form_window::run_ended, [&] { ended = true; });
  watch.restart();
  window->stop();
  if (!run_until([&] { return ended; })) give_up("the run never ended");
  print_step(report, "c. Esc -> run ended, summary shown", watch.ms_since_restart(),
             watch.longest_ms());
  watch.restart();
  settle(500);
  std::fprintf(report, "  %-40s %8s      longest GUI pause %8.1f ms\n", "   the 500 ms after it",
               "", watch.longest_ms());
  print_memory(report, "after the run ended");

  // d. 复制未完成的链接.
  const std::size_t unfinished = window->ledger().unfinished_count();
  settle(200);
  bool on_clipboard = false;
  QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged,
                   [&] { on_clipboard = true; });
  watch.restart();
  window->copy_unfinished_links();
  const double copied_ms = watch.ms_since_restart();
  if (!run_until([&] { return on_clipboard; })) give_up("nothing came to the clipboard");
  const double on_clipboard_ms = watch.ms_since_restart();
  settle(200);
  std::fprintf(report, "  d. copy of %zu unfinished lines\n", unfinished);
  std::fprintf(report, "  %-40s %8.1f ms\n", "   copy_unfinished_links() returned", copied_ms);
  print_step(report, "   -> the lines on the clipboard", on_clipboard_ms, watch.longest_ms());
  print_memory(report, "after the copy");
  const double copied_chars =
      static_cast<double>(QGuiApplication::clipboard()->text().size()) * 2 / 1e6;
  QGuiApplication::clipboard()->clear();
  settle(200);
  print_memory(report, "after the clipboard is cleared");

  // e. 继续未完成的链接: until the save of its link 1 is in flight; then Esc again.
  const std::size_t saves_before = drive->requests_to(test::SAVE_PATH).size();
  watch.restart();
  window->resume_unfinished();
  const double resume_returned_ms = watch.ms_since_restart();
  if (window->current_phase() != front::form_window::phase::running) give_up("no run went on");
  if (!run_until([&] { return drive->requests_to(test::SAVE_PATH).size() > saves_before; }))
    give_up("no save arrived");
  std::fprintf(report, "  e. go on with the %zu unfinished lines\n", unfinished);
  std::fprintf(report, "  %-40s %8.1f ms\n", "   resume_unfinished() returned", resume_returned_ms);
  print_step(report, "   -> save of its link 1 in flight", watch.ms_since_restart(),
             watch.longest_ms());
  ended = false;
  watch.restart();
  window->stop();
  if (!run_until([&] { return ended; })) give_up("the run never ended");
  print_step(report, "   Esc -> run ended, summary shown", watch.ms_since_restart(),
             watch.longest_ms());
  settle(200);
  print_memory(report, "after that run ended");

  window.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  settle(200);
  print_memory(report, "after the window is destroyed");
  std::fprintf(report, "  resident %-34s %8.1f MB\n", "at the peak (VmHWM)", status_mb("VmHWM"));
  std::fprintf(report, "  (the copy held %.1f MB of UTF-16 text on the clipboard)\n", copied_chars);
  drive.reset();
}

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  std::size_t mib = 64;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--mib") == 0) mib = std::strtoull(argv[i + 1], nullptr, 10);
  }
  // The figures go to the standard output as it is now; the lines a run writes there go to
  // /dev/null.
  std::FILE* report = ::fdopen(::dup(1), "w");
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (report == nullptr || null < 0) return 1;
  ::dup2(null, 1);
  ::close(null);
  {
    QApplication app(argc, argv);
    front::use_chinese(app);
    measure(report, mib << 20);
  }
  std::fclose(report);
  return 0;
}
