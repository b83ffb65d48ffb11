// The console's stop events on Windows.
#include <windows.h>

#include <atomic>
#include <cstdlib>

#include "platform/platform.h"

namespace vantorel::platform {

namespace {

// Set by the console's events; the program watches the flag, also mid-request.
std::atomic<bool>* stop_flag = nullptr;
std::atomic<int> first_event{static_cast<int>(stop_event::none)};
std::atomic<ULONGLONG> first_at_ms{0};
// A repeat within this time is the same stop.
constexpr ULONGLONG SAME_STOP_MS = 1000;
// How long Windows lets a program live after its console is closed, or the user logs off, once
// the handler has returned: it is used to say where the batch stopped.
constexpr DWORD LAST_WORDS_MS = 4500;

// The exit status a POSIX shell gives a program ended by the matching signal: scripts and users
// of both systems read one convention.
int exit_status_of(stop_event event) {
  switch (event) {
    case stop_event::interrupt:
    case stop_event::console_break:
      return 130;
    case stop_event::hangup:
    case stop_event::console_closed:
      return 129;
    case stop_event::quit:
      return 131;
    case stop_event::terminate:
    case stop_event::session_end:
    case stop_event::none:
      break;
  }
  return 143;
}

BOOL WINAPI on_console_event(DWORD type) {
  stop_event event = stop_event::none;
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      event = stop_event::console_break;
      break;
    case CTRL_CLOSE_EVENT:
      event = stop_event::console_closed;
      break;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      event = stop_event::session_end;
      break;
    default:
      return FALSE;
  }
  const ULONGLONG now = ::GetTickCount64();
  int none = static_cast<int>(stop_event::none);
  if (first_event.compare_exchange_strong(none, static_cast<int>(event))) {
    first_at_ms.store(now);
    if (stop_flag != nullptr) stop_flag->store(true);
  } else if (now - first_at_ms.load() >= SAME_STOP_MS) {
    // Not the echo of the first: the user insists, and the program ends at once.
    std::_Exit(exit_status_of(event));
  }
  // Windows ends the program as soon as the handler of these returns: it waits here, and the
  // program ends by itself once it has said where it stopped.
  if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT) {
    ::Sleep(LAST_WORDS_MS);
  }
  return TRUE;
}

}  // namespace

void catch_stop_events(std::atomic<bool>& flag) {
  stop_flag = &flag;
  // Ctrl+C is off for a program started in a new process group unless it turns it on.
  ::SetConsoleCtrlHandler(nullptr, FALSE);
  ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

stop_event caught_stop() {
  return static_cast<stop_event>(first_event.load());
}

void end_by(stop_event event) {
  std::_Exit(exit_status_of(event));
}

}  // namespace vantorel::platform
