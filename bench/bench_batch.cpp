// The batch through the real core (batch::run) against the local stand-in of the service:
//  - over a network: behind a relay that delays every byte by half the round-trip time each way,
//    once on one kept-alive connection and once with a fresh connection for every request;
//  - on loopback with no delay: links per second and the CPU time the client itself spends.
//
// Usage: bench_batch [--links N] [--rtt-ms MS] [--kept-alive-only] [--loopback-links N]
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "batch/batch.h"
#include "fake_drive.h"
#include "relay.h"
#include "temp_file.h"

namespace {

using namespace vantorel;
using std::chrono::duration;
using std::chrono::steady_clock;

// One line per link, with ids counting up from 100000 so that no two lines are the same. Lines
// where i % 3 == 0 (0, 3, 6, …) also carry a second word after a space, so 200 links give 67 such
// lines.
std::string link_file_text(int links) {
  std::string text;
  for (int i = 0; i < links; ++i) {
    text += "https://pan.quark.cn/s/" + std::to_string(100000 + i) + "a1b2c3" +
            (i % 3 == 0 ? " 8xYz\n" : "\n");
  }
  return text;
}

// Adds user and system time in ms for RUSAGE_THREAD or RUSAGE_SELF, converting each timeval as
// seconds × 1000 plus microseconds / 1000; 2 s and 500000 us give 2500 ms.
double cpu_ms(int who) {
  rusage usage{};
  getrusage(who, &usage);
  const auto ms = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
  };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Wall and CPU times cover only the batch::run call. saved counts output lines with the saved-line
// prefix, and lines counts every output line.
struct outcome {
  double wall_ms = 0;
  double thread_cpu_ms = 0;   // the thread that ran batch::run
  double process_cpu_ms = 0;  // the whole process: client, stand-in and relay
  int saved = 0;
  int lines = 0;
};

// Collects the run's output through context.out. It takes CPU and clock snapshots right before
// batch::run and subtracts them right after. A run with a nonzero status throws before any time is
// stored, so a failed batch is never timed.
outcome run_batch(const drive::endpoint& service, const std::string& file_path,
                  std::string_view folder) {
  outcome o;
  batch::run_context context;
  context.service = service;
  context.out = [&o](std::string_view line) {
    ++o.lines;
    if (line.starts_with("===========第 ")) ++o.saved;
  };
  const double thread_before = cpu_ms(RUSAGE_THREAD);
  const double process_before = cpu_ms(RUSAGE_SELF);
  const auto start = steady_clock::now();
  const batch::run_outcome ended =
      batch::run(file_path, "__uid=bench; name=vantorel", std::string(folder), context);
  if (ended.status != 0) throw std::runtime_error("bench_batch: " + ended.report.headline);
  o.wall_ms = duration<double, std::milli>(steady_clock::now() - start).count();
  o.thread_cpu_ms = cpu_ms(RUSAGE_THREAD) - thread_before;
  o.process_cpu_ms = cpu_ms(RUSAGE_SELF) - process_before;
  return o;
}

void expect(bool condition, const char* what) {
  if (!condition) throw std::runtime_error(std::string("bench_batch: ") + what);
}

// Runs every pair of folder (named, then empty) and connection mode. round_trips is the number of
// requests each link costs and also gives the floor: 4 requests × 20 ms = 80 ms per link at least.
void network(int links, int rtt_ms, bool with_fresh) {
  const test::temp_file file(link_file_text(links));
  std::printf("Batch over a network: %d healthy links, round trip %d ms (relay on 127.0.0.1)\n",
              links, rtt_ms);
  std::printf("  %-20s %-11s %9s %9s %8s %12s %18s\n", "folder", "connection", "ms/link",
              "floor ms", "x floor", "connections", "relay late (mean)");
  for (const std::string_view folder : {test::FOLDER, std::string_view()}) {
    const int round_trips = folder.empty() ? 3 : 4;
    for (const bool reuse : {true, false}) {
      // With --kept-alive-only the fresh-connection runs are skipped, so each folder gets one row.
      if (!reuse && !with_fresh) continue;
      test::fake_drive healthy;
      const test::stand_in& server = healthy.server();
      bench::relay relay(server.port(), std::chrono::milliseconds(rtt_ms));
      drive::endpoint service = healthy.context().service;
      service.api_base = "https://localhost:" + std::to_string(relay.port());
      service.reuse_connection = reuse;
      const outcome o = run_batch(service, file.path(), folder);
      expect(o.saved == links, "not every link was saved");
      // Only the kept-alive mode must hold to one connection; fresh mode is expected to open many.
      expect(!reuse || server.connections() == 1,
             "the kept-alive batch used more than one connection");
      // Every link must cost exactly round_trips requests; 200 links in a named folder give 800.
      expect(server.requests().size() == static_cast<std::size_t>(links * round_trips),
             "unexpected request count");
      // per_link / floor shows how close the run came to pure latency; 84 ms per link against an
      // 80 ms floor prints 1.050.
      const double per_link = o.wall_ms / links;
      const double floor = round_trips * rtt_ms;
      const auto late = relay.released_late();
      std::printf("  %-20s %-11s %9.2f %9.0f %8.3f %12d %15.0f us\n",
                  folder.empty() ? "empty (3 requests)" : "named (4 requests)",
                  reuse ? "kept alive" : "fresh each", per_link, floor, per_link / floor,
                  server.connections(), static_cast<double>(late.mean.count()));
      std::fflush(stdout);
    }
  }
}

void loopback(int links) {
  const test::temp_file file(link_file_text(links));
  test::fake_drive healthy;
  const drive::endpoint service = healthy.context().service;
  run_batch(service, test::temp_file(link_file_text(20)).path(), test::FOLDER);  // warm up
  const outcome o = run_batch(service, file.path(), test::FOLDER);
  expect(o.saved == links, "not every link was saved");
  std::printf("Batch on loopback, no delay: %d healthy links, 4 requests each, one connection\n",
              links);
  // For example, 2000 links in 500 ms give 4000 links per second.
  std::printf("  links per second                  %10.0f\n", links / (o.wall_ms / 1e3));
  std::printf("  wall time per link                %10.3f ms\n", o.wall_ms / links);
  std::printf(
      "  client thread CPU per link        %10.3f ms  (getrusage RUSAGE_THREAD on the "
      "thread running batch::run)\n",
      o.thread_cpu_ms / links);
  std::printf("  whole process CPU per link        %10.3f ms  (client + stand-in, same process)\n",
              o.process_cpu_ms / links);
}

// Moves i past the value so the caller's loop skips it. atoi yields 0 for text that is not a
// number, which for the counts turns that part off.
int number_after(int& i, int argc, char** argv) {
  if (i + 1 >= argc) throw std::runtime_error(std::string("missing value after ") + argv[i]);
  return std::atoi(argv[++i]);
}

}  // namespace

int main(int argc, char** argv) {
  int links = 200;
  int rtt_ms = 20;
  int loopback_links = 2000;
  bool with_fresh = true;
  try {
    for (int i = 1; i < argc; ++i) {
      const std::string_view arg = argv[i];
      if (arg == "--links") {
        links = number_after(i, argc, argv);
      } else if (arg == "--rtt-ms") {
        rtt_ms = number_after(i, argc, argv);
      } else if (arg == "--kept-alive-only") {
        with_fresh = false;
      } else if (arg == "--loopback-links") {
        loopback_links = number_after(i, argc, argv);
      } else {
        throw std::runtime_error(
            "usage: bench_batch [--links N] [--rtt-ms MS] "
            "[--kept-alive-only] [--loopback-links N]");
      }
    }
    // A count of 0 or less skips that part, so either benchmark can run alone.
    if (links > 0) network(links, rtt_ms, with_fresh);
    if (loopback_links > 0) loopback(loopback_links);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
