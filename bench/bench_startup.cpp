// Start-up of the real program: `vantorel` with three values and an empty link file, from the
// spawn to its exit, and its peak resident memory. Spawned again and again; prints the median
// and the worst.
//
// Usage: bench_startup [runs] [path/to/vantorel]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "child_process.h"
#include "temp_file.h"

namespace {

using vantorel::test::stdio;

struct sample {
  double ms = 0;
  double cpu_ms = 0;  // user + system time of the child
  long max_rss_kb = 0;
  std::optional<int> exit_code;
  std::string out;
  std::string err;
};

// Runs the program once, in this process's environment; its standard output and error are
// captured when `capture`, else go to /dev/null.
sample run_once(const std::string& binary, const std::string& links, bool capture) {
  const vantorel::test::child_result ended = vantorel::test::run_child({
      .program = binary,
      .args = {"目录", links, "__uid=bench"},
      .environment = vantorel::test::inherited_environment(),
      .out = capture ? stdio::pipe : stdio::null,
      .err = capture ? stdio::pipe : stdio::null,
  });
  const auto ms = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
  };
  return sample{
      .ms = std::chrono::duration<double, std::milli>(ended.elapsed).count(),
      .cpu_ms = ms(ended.usage.ru_utime) + ms(ended.usage.ru_stime),
      .max_rss_kb = ended.usage.ru_maxrss,
      .exit_code = ended.exit_code,
      .out = ended.out,
      .err = ended.err,
  };
}

template <typename T>
T median(std::vector<T> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Measures and prints; throws when the program cannot be started or does not run as it should.
void measure(const std::string& binary, int runs) {
  const vantorel::test::temp_file empty("");
  const sample first = run_once(binary, empty.path(), true);
  if (first.exit_code != 0 || first.out != "一共有 0 个链接，开始转存\n") {
    throw std::runtime_error("unexpected run: status " +
                             std::to_string(first.exit_code.value_or(-1)) + ", output \"" +
                             first.out + "\", error \"" + first.err + "\"");
  }
  std::vector<double> ms, cpu;
  std::vector<long> rss;
  for (int i = 0; i < runs; ++i) {
    const sample s = run_once(binary, empty.path(), false);
    if (s.exit_code != 0) {
      throw std::runtime_error("run " + std::to_string(i) + " ended with status " +
                               std::to_string(s.exit_code.value_or(-1)));
    }
    ms.push_back(s.ms);
    cpu.push_back(s.cpu_ms);
    rss.push_back(s.max_rss_kb);
  }
  std::printf("Start-up: %s with three values and an empty link file, %d runs\n", binary.c_str(),
              runs);
  std::printf("  start to exit      median %7.2f ms   worst %7.2f ms\n", median(ms),
              *std::max_element(ms.begin(), ms.end()));
  std::printf("  its CPU time       median %7.2f ms   worst %7.2f ms\n", median(cpu),
              *std::max_element(cpu.begin(), cpu.end()));
  std::printf("  peak resident      median %7.2f MB   worst %7.2f MB\n",
              static_cast<double>(median(rss)) / 1024.0,
              static_cast<double>(*std::max_element(rss.begin(), rss.end())) / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  const std::string binary = argc > 2 ? argv[2] : VANTOREL_BINARY;
  try {
    measure(binary, runs);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_startup: %s\n", e.what());
    return 1;
  }
  return 0;
}
