// Checks the child-process helper with the system's own small programs: what the child gets,
// what comes back, and how it ended.
#include "child_process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>

namespace vantorel::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

child_result shell(const std::string& script, child_options options = {}) {
  options.program = "/bin/sh";
  options.args = {"-c", script};
  return run_child(options, seconds(30));
}

TEST(ChildProcess, CapturesBothStreamsWhateverTheirSize) {
  // Much more than a pipe holds, to the stream read second first: a reader that took one
  // stream to its end before the other would wait for ever.
  const child_result got =
      shell("head -c 1000000 /dev/zero | tr '\\0' e >&2; head -c 300000 /dev/zero | tr '\\0' o");
  EXPECT_EQ(got.exit_code, 0);
  EXPECT_EQ(got.signal, 0);
  EXPECT_FALSE(got.timed_out);
  EXPECT_EQ(got.err, std::string(1000000, 'e'));
  EXPECT_EQ(got.out, std::string(300000, 'o'));
}

TEST(ChildProcess, GivesItsInputEnvironmentAndArguments) {
  const std::string big(200000, 'i');
  EXPECT_EQ(run_child({.program = "/bin/cat", .in = stdio::pipe, .input = big}).out, big);
  EXPECT_EQ(run_child({.program = "/bin/cat", .in = stdio::pipe}).out, "");
  EXPECT_EQ(run_child({.program = "/usr/bin/env", .extra_environment = {"X=1"}}).out,
            "LANG=C\nLC_ALL=C\nPATH=/usr/bin:/bin\nX=1\n");
  EXPECT_EQ(run_child({.program = "/usr/bin/printf", .args = {"%s|", "a b", "", "c"}}).out,
            "a b||c|");
}

TEST(ChildProcess, TellsAnExitFromASignal) {
  const child_result exited = shell("exit 7");
  EXPECT_EQ(exited.exit_code, 7);
  EXPECT_EQ(exited.signal, 0);
  const child_result killed = shell("kill -TERM $$");
  EXPECT_EQ(killed.exit_code, std::nullopt);
  EXPECT_EQ(killed.signal, SIGTERM);
  EXPECT_GT(killed.usage.ru_maxrss, 0);
}

TEST(ChildProcess, StandardOutputCanFail) {
  const struct {
    const char* name;
    stdio out;
    std::optional<int> exit_code;
    int signal;
  } cases[] = {
      {"full", stdio::full, 1, 0},
      {"closed", stdio::closed, 1, 0},
      {"broken pipe", stdio::broken_pipe, std::nullopt, SIGPIPE},
      {"null", stdio::null, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const child_result got = run_child({.program = "/bin/echo", .args = {"x"}, .out = c.out});
    EXPECT_EQ(got.exit_code, c.exit_code);
    EXPECT_EQ(got.signal, c.signal);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err.empty(), c.exit_code != 1) << got.err;
  }
}

TEST(ChildProcess, SignalsAndTimeLimit) {
  // Whatever this process ignores, the child gets the default handling.
  const auto old = ::signal(SIGINT, SIG_IGN);
  child_process sleeper({.program = "/bin/sleep", .args = {"30"}});
  ::signal(SIGINT, old);
  sleeper.send(SIGINT);
  const child_result interrupted = sleeper.wait(seconds(10));
  EXPECT_EQ(interrupted.signal, SIGINT);
  EXPECT_FALSE(interrupted.timed_out);

  const auto start = std::chrono::steady_clock::now();
  const child_result cut = run_child({.program = "/bin/sleep", .args = {"30"}}, milliseconds(200));
  EXPECT_TRUE(cut.timed_out);
  EXPECT_EQ(cut.signal, SIGKILL);
  EXPECT_LT(std::chrono::steady_clock::now() - start, seconds(10));
}

}  // namespace
}  // namespace vantorel::test
