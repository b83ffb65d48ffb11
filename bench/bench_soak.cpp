// A long batch over a flaky service: 2,000 links through the real core (batch::run) against the
// local stand-in, which closes the connection right after every 37th answer without saying so
// and twice goes away for 5 s (it closes the connection and refuses new ones). The pauses
// between tries are the program's own (1, 2, 4, 8 s). Checks that every link is done once, that
// exactly one save per link arrived and that the output is what a run with no faults writes, and
// prints the time of both runs.
//
// Usage: bench_soak [--links N] [--close-every N] [--outage-s S]
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "batch/batch.h"
#include "drive/answers.h"
#include "fake_drive.h"
#include "temp_file.h"

namespace {

using namespace vantorel;
using std::chrono::duration;
using std::chrono::steady_clock;

// Defaults for the three flags; main overrides them one by one.
struct settings {
  int links = 2000;
  int close_every = 37;
  int outage_s = 5;
};

std::string link_file_text(int links) {
  std::string text;
  for (int i = 0; i < links; ++i)
    text += "https://pan.quark.cn/s/" + std::to_string(100000 + i) + "a1b2c3\n";
  return text;
}

// Holds the announcement line, then a progress line and a saved line per link: 1 + 2 × links
// lines, 4001 for 2000 links.
std::vector<std::string> expected_output(int links) {
  std::vector<std::string> lines{batch::announcement_line(static_cast<std::size_t>(links))};
  for (int i = 1; i <= links; ++i) {
    lines.push_back(
        batch::progress_line(static_cast<std::size_t>(i), static_cast<std::size_t>(links)));
    lines.push_back(batch::saved_line(static_cast<std::size_t>(i)));
  }
  return lines;
}

void expect(bool condition, const std::string& what) {
  if (!condition) throw std::runtime_error("bench_soak: " + what);
}

struct outcome {
  double wall_s = 0;
  std::size_t notes = 0;
  int connections = 0;
  int closes = 0;
  int outages = 0;
};

// Ends every outage `outage` after it began.
class outage_ender {
 public:
  // thread_ is declared last, so the mutex, the flags and server_ are all built before loop()
  // starts on it.
  outage_ender(test::stand_in& server, std::chrono::seconds outage)
      : server_(server), outage_(outage), thread_([this] { loop(); }) {}
  // Join can wait up to one outage length if loop() is in the middle of its sleep.
  ~outage_ender() {
    {
      const std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  // Each call adds one outage to end; loop() ends them one after another, each after its own full
  // sleep.
  void begun() {
    {
      const std::lock_guard lock(mutex_);
      ++begun_;
    }
    wake_.notify_all();
  }

 private:
  // Sleeps with the lock released so begun() is never blocked by it. After the sleep it lets
  // connections in again, then counts one more outage as ended.
  void loop() {
    std::unique_lock lock(mutex_);
    for (int ended = 0;;) {
      wake_.wait(lock, [&] { return done_ || begun_ > ended; });
      if (done_) return;
      lock.unlock();
      std::this_thread::sleep_for(outage_);
      server_.refuse_connections(false);
      lock.lock();
      ++ended;
    }
  }

  test::stand_in& server_;
  std::chrono::seconds outage_;
  std::mutex mutex_;
  std::condition_variable wake_;
  int begun_ = 0;
  bool done_ = false;
  std::thread thread_;
};

// ender is declared after drive, so it is destroyed first and joins its thread while the server
// still exists.
outcome run(const settings& with, bool faults) {
  test::fake_drive drive;
  outage_ender ender(drive.server(), std::chrono::seconds(with.outage_s));
  std::mutex mutex;
  int requests = 0;
  outcome o;
  // Well inside the batch, and apart.
  const int total_requests = with.links * 4;
  // For 2000 links there are 8000 healthy requests, so the outages start at request 2001 and 5335.
  // Retries push the real count higher.
  const std::set<int> outages_at{total_requests / 4 + 1, total_requests * 2 / 3 + 2};
  for (const char* path : {test::TOKEN_PATH, test::DETAIL_PATH, test::SORT_PATH, test::SAVE_PATH}) {
    const auto healthy = drive.on(path);
    drive.on(path) = [&, healthy](const test::received& r) {
      test::reply answer = healthy(r);
      if (!faults) return answer;
      // The counter and o are shared with the handler calls, so they are changed under this mutex.
      // requests counts all four paths, retries included.
      const std::lock_guard lock(mutex);
      ++requests;
      // An outage request answers, asks for the connection to close, and refuses new connections
      // until ender reopens them. It is then not also counted as a close.
      if (outages_at.contains(requests)) {
        ++o.outages;
        answer.headers.emplace_back("Connection", "close");
        drive.server().refuse_connections(true);
        ender.begun();
      } else if (requests % with.close_every == 0) {
        ++o.closes;
        answer.fault_kind = test::fault::close_after_reply;
      }
      return answer;
    };
  }
  batch::run_context context = drive.context();
  // Sets the pause scale to 1.0, so the program's pauses between tries (1, 2, 4, 8 s) are used
  // unscaled.
  context.service.pause_scale = 1.0;
  const test::temp_file file(link_file_text(with.links));
  const auto start = steady_clock::now();
  const batch::run_outcome ended =
      batch::run(file.path(), "__uid=bench; name=vantorel", std::string(test::FOLDER), context);
  expect(ended.status == 0, "the batch stopped");
  o.wall_s = duration<double>(steady_clock::now() - start).count();

  // Faults must leave no trace in the output, line for line.
  expect(drive.output() == expected_output(with.links), "the output is not that of a good run");
  const auto saves = drive.requests_to(test::SAVE_PATH);
  expect(saves.size() == static_cast<std::size_t>(with.links), "not exactly one save a link");
  // Collects the pwd_id of each save body; fewer distinct ids than saves means one link was saved
  // twice.
  std::set<std::string> saved;
  for (const auto& r : saves)
    saved.insert(drive::json::parse(r.body)["pwd_id"].get<std::string>());
  expect(saved.size() == static_cast<std::size_t>(with.links), "a link was saved twice");
  o.notes = drive.notes().size();
  o.connections = drive.server().connections();
  return o;
}

int number_after(int& i, int argc, char** argv) {
  if (i + 1 >= argc) throw std::runtime_error(std::string("missing value after ") + argv[i]);
  return std::atoi(argv[++i]);
}

}  // namespace

int main(int argc, char** argv) {
  settings with;
  try {
    for (int i = 1; i < argc; ++i) {
      const std::string_view arg = argv[i];
      if (arg == "--links") {
        with.links = number_after(i, argc, argv);
      } else if (arg == "--close-every") {
        with.close_every = number_after(i, argc, argv);
      } else if (arg == "--outage-s") {
        with.outage_s = number_after(i, argc, argv);
      } else {
        throw std::runtime_error("usage: bench_soak [--links N] [--close-every N] [--outage-s S]");
      }
    }
    // close_every is used as a modulus in the handler, so 0 would divide by zero; outage_s is not
    // checked.
    expect(with.links > 0 && with.close_every > 0, "links and close-every must be positive");
    std::printf("Soak: %d links on loopback; a close after every %d answers, two outages of %d s\n",
                with.links, with.close_every, with.outage_s);
    std::printf("  %-10s %10s %8s %12s %8s %8s\n", "run", "wall s", "notes", "connections",
                "closes", "outages");
    for (const bool faults : {false, true}) {
      const outcome o = run(with, faults);
      std::printf("  %-10s %10.2f %8zu %12d %8d %8d\n", faults ? "flaky" : "healthy", o.wall_s,
                  o.notes, o.connections, o.closes, o.outages);
      std::fflush(stdout);
    }
    // Printed only when both runs got through every check, since any failed check throws.
    std::printf("  every link saved once, output byte for byte that of a good run: yes\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
