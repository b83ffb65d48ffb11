// What the Windows files of the seam share: text between UTF-8 and the UTF-16 that Windows is
// spoken to in, handles, errors, and the waits that a stop ends. Not for use outside
// src/platform/windows/.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace vantorel::platform::windows {

// How long a wait looks away before it looks at the stop flag again.
inline constexpr DWORD STOP_POLL_MS = 50;

// UTF-8 as UTF-16, and back (with WideCharToMultiByte's `flags`).
std::wstring wide(std::string_view utf8);
std::string narrow(std::wstring_view text, DWORD flags = 0);

// Whether `stop` is there and set.
inline bool stopping(const std::atomic<bool>* stop) {
  return stop != nullptr && stop->load();
}

// Whether the handle is one at all.
inline bool usable(HANDLE h) {
  return h != nullptr && h != INVALID_HANDLE_VALUE;
}

// The system's own text for an error code, without the line end it comes with; "" for a code
// the system has no text for.
std::wstring message_of(DWORD code);

// What the system says of an error code: its kind, and its own text (in the system's language).
system_error error_of(DWORD error);
// A read or write that failed with the error code, or that a stop ended.
io_result failed(DWORD error);
io_result stopped();

// Closes the handle however the reading ends.
class handle_guard {
 public:
  explicit handle_guard(HANDLE h) : h_(h) {}
  handle_guard(const handle_guard&) = delete;
  handle_guard& operator=(const handle_guard&) = delete;
  ~handle_guard() {
    if (usable(h_)) ::CloseHandle(h_);
  }
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

// Waits until the pipe has something to read, or its writer has gone, or `stop` is set.
// False: stopped. An anonymous pipe offers no wait of its own that a stop could end.
bool wait_for_pipe(HANDLE pipe, const std::atomic<bool>* stop);

}  // namespace vantorel::platform::windows
