// Runs a program as a child process for the tests and benchmarks: its arguments, its environment,
// what each of its standard descriptors is, and how it ended.
//
// Usage:
//   vantorel::test::child_process child({.program = VANTOREL_BINARY, .args = {"-h"}});
//   child.send(SIGTERM);                       // optional, while it runs
//   const auto ended = child.wait(std::chrono::seconds(10));
//   // ended.exit_code, ended.signal, ended.out, ended.err, ended.usage
//
// The child starts with default signal handling and nothing blocked. Captured output is read by
// a thread of the helper from the moment the child starts, so a child that writes a lot to both
// streams never blocks on a full pipe, whenever the test gets round to waiting. No Qt here.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::test {

// What one of the child's standard descriptors is.
enum class stdio {
  pipe,         // 0: a pipe the helper writes `input` into, then closes; 1, 2: captured
  null,         // /dev/null
  closed,       // not open in the child
  full,         // 1, 2 only: /dev/full, where every write fails with ENOSPC
  broken_pipe,  // 1, 2 only: a pipe whose read end is closed already, so a write raises SIGPIPE
  // As pipe, but the child's end is non-blocking, as some callers hand their streams over.
  nonblocking_pipe,
  // 1, 2 only: a pipe that the helper keeps open and never reads, so that the child's writes
  // wait once it is full: a reader that has stopped reading.
  unread_pipe,
};

// LANG=C, LC_ALL=C, PATH=/usr/bin:/bin.
std::vector<std::string> c_locale_environment();
// This process's own environment.
std::vector<std::string> inherited_environment();

struct child_options {
  std::string program;              // run as is (not looked up in PATH); also its argv[0]
  std::vector<std::string> args{};  // after argv[0]
  std::vector<std::string> environment = c_locale_environment();
  std::vector<std::string> extra_environment{};  // added after `environment`
  stdio in = stdio::null;
  std::string input{};  // for in == stdio::pipe
  stdio out = stdio::pipe;
  stdio err = stdio::pipe;
  // The helper neither feeds the input nor reads the output before this long after the start:
  // a slow reader, or input that takes its time.
  std::chrono::milliseconds pump_after{0};
  // Descriptors of this process the child gets too, under the same numbers.
  std::vector<int> passed_fds{};
};

struct child_result {
  std::optional<int> exit_code;        // when it exited
  int signal = 0;                      // the signal that ended it; 0 when it exited
  bool core_dumped = false;            // ended so, it left a core dump (to a file or a collector)
  bool timed_out = false;              // it outlived the time limit and the helper killed it
  std::string out;                     // what it wrote to a captured 1
  std::string err;                     // what it wrote to a captured 2
  rusage usage{};                      // its resource use (wait4)
  std::chrono::nanoseconds elapsed{};  // from just before the spawn to its end
};

class child_process {
 public:
  // Starts the program. Throws std::runtime_error when it cannot be started.
  explicit child_process(const child_options& options);
  // A child still running is killed (SIGKILL) and waited for.
  ~child_process();
  child_process(const child_process&) = delete;
  child_process& operator=(const child_process&) = delete;

  pid_t pid() const;
  // Sends `signal` to the child unless it has been waited for already.
  void send(int signal);
  // Waits for the child to end and for the end of its captured output, at most `limit`; past
  // it, kills the child (SIGKILL) and says so in `timed_out`. Call it once.
  child_result wait(std::chrono::milliseconds limit);

 private:
  struct state;
  std::unique_ptr<state> state_;
};

// The lines of a captured stream, without their LF (a last line without one too).
std::vector<std::string> lines_of(const std::string& text);

// Starts the program and waits for it.
child_result run_child(const child_options& options,
                       std::chrono::milliseconds limit = std::chrono::seconds(60));

}  // namespace vantorel::test
