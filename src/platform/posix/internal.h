// What the POSIX files of the seam share. Linux and other POSIX systems; what only Linux has is
// marked where it is used (__linux__). Not for use outside src/platform/posix/.
#pragma once

#include <atomic>

#include "platform/platform.h"

namespace vantorel::platform::posix {

// How long a wait looks away before it looks at the stop flag again.
inline constexpr int STOP_POLL_MS = 50;

// Whether `stop` is there and set.
inline bool stopping(const std::atomic<bool>* stop) {
  return stop != nullptr && stop->load();
}

// What the system says of an error number.
system_error error_of(int error);
// A read or write that failed with the error number, or that a stop ended.
io_result failed(int error);
io_result stopped();

// Waits until the descriptor is ready for `events`, or `stop` is set. A signal that interrupts
// the wait ends it too, so that the caller looks at the stop flag at once. False: stopped.
bool wait_for(int fd, short events, const std::atomic<bool>* stop);

}  // namespace vantorel::platform::posix
