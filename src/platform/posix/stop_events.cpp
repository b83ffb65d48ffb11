// The stop signals on POSIX systems.
#include <signal.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "platform/platform.h"

namespace vantorel::platform {

namespace {

// Set by the stop signals; the program watches the flag, also mid-request.
std::atomic<bool>* stop_flag = nullptr;
volatile std::sig_atomic_t first_signal = 0;
// When the first one came, in milliseconds of the monotonic clock.
std::atomic<long long> first_at_ms{0};
static_assert(std::atomic<long long>::is_always_lock_free, "read and set in a signal handler");
// A repeat within this time is the same stop.
constexpr long long SAME_STOP_MS = 1000;

constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

long long monotonic_ms() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);  // async-signal-safe
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

extern "C" void on_stop_signal(int signal) {
  const int saved_errno = errno;
  const long long now = monotonic_ms();
  if (first_signal == 0) {
    first_at_ms.store(now);
    first_signal = signal;
    if (stop_flag != nullptr) stop_flag->store(true);
  } else if (now - first_at_ms.load() >= SAME_STOP_MS) {
    // Not the echo of the first: the user insists, and the program ends at once.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    ::raise(signal);
  }
  errno = saved_errno;
}

stop_event event_of(int signal) {
  switch (signal) {
    case SIGINT:
      return stop_event::interrupt;
    case SIGTERM:
      return stop_event::terminate;
    case SIGHUP:
      return stop_event::hangup;
    case SIGQUIT:
      return stop_event::quit;
    default:
      return stop_event::none;
  }
}

int signal_of(stop_event event) {
  switch (event) {
    case stop_event::interrupt:
      return SIGINT;
    case stop_event::terminate:
      return SIGTERM;
    case stop_event::hangup:
      return SIGHUP;
    case stop_event::quit:
      return SIGQUIT;
    case stop_event::none:
    case stop_event::console_break:  // none of these here
    case stop_event::console_closed:
    case stop_event::session_end:
      break;
  }
  return SIGTERM;
}

}  // namespace

void catch_stop_events(std::atomic<bool>& flag) {
  stop_flag = &flag;
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  // No SA_RESTART: a read or write that waits is interrupted, and the program sees the stop.
  action.sa_flags = 0;
  sigemptyset(&action.sa_mask);
  for (const int signal : STOP_SIGNALS)
    sigaddset(&action.sa_mask, signal);
  for (const int signal : STOP_SIGNALS)
    ::sigaction(signal, &action, nullptr);
}

stop_event caught_stop() {
  return event_of(first_signal);
}

void end_by(stop_event event) {
  const int signal = signal_of(event);
  std::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  std::raise(signal);
  std::_Exit(128 + signal);
}

}  // namespace vantorel::platform
