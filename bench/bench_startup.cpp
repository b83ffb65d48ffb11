// Start-up of the real program: `vantorel` with three values and an empty link file, from the
// spawn to its exit, and its peak resident memory. Spawned again and again; prints the median
// and the worst.
//
// Usage: bench_startup [runs] [path/to/vantorel]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "temp_file.h"

extern char** environ;

namespace {

struct sample {
  double ms = 0;
  double cpu_ms = 0;  // user + system time of the child
  long max_rss_kb = 0;
  int status = -1;
  std::string out;
};

// Runs the program once; its standard output goes to a pipe when `capture`, else to /dev/null.
sample run_once(const std::string& binary, const std::string& links, bool capture) {
  std::vector<std::string> words{binary, "目录", links, "__uid=bench"};
  std::vector<char*> argv;
  for (auto& w : words)
    argv.push_back(w.data());
  argv.push_back(nullptr);
  int out[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (capture) {
    if (::pipe2(out, O_CLOEXEC) != 0) std::exit(1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  sample s;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "cannot start %s\n", argv[0]);
    std::exit(1);
  }
  posix_spawn_file_actions_destroy(&actions);
  if (capture) {
    ::close(out[1]);
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
      s.out.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
  }
  int wstatus = 0;
  rusage usage{};
  ::wait4(pid, &wstatus, 0, &usage);
  s.ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  s.max_rss_kb = usage.ru_maxrss;
  const auto ms = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
  };
  s.cpu_ms = ms(usage.ru_utime) + ms(usage.ru_stime);
  s.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return s;
}

template <typename T>
T median(std::vector<T> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  const std::string binary = argc > 2 ? argv[2] : VANTOREL_BINARY;
  const vantorel::test::temp_file empty("");

  const sample first = run_once(binary, empty.path(), true);
  if (first.status != 0 || first.out != "一共有 0 个链接，开始转存\n") {
    std::fprintf(stderr, "unexpected run: status %d, output \"%s\"\n", first.status,
                 first.out.c_str());
    return 1;
  }
  std::vector<double> ms, cpu;
  std::vector<long> rss;
  for (int i = 0; i < runs; ++i) {
    const sample s = run_once(binary, empty.path(), false);
    if (s.status != 0) {
      std::fprintf(stderr, "run %d ended with status %d\n", i, s.status);
      return 1;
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
  return 0;
}
