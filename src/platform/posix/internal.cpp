/*
 * Turns system error numbers into the seam's system_error and io_result values, and waits on one
 * descriptor in short poll slices so that a set stop flag is noticed. The link file reader pairs
 * wait_for with a retried read and uses error_of for its refusals.
 */
#include "platform/posix/internal.h"

#include <poll.h>

#include <cerrno>
#include <cstring>

namespace vantorel::platform::posix {

system_error error_of(int error) {
  using kind = system_error::kind;
  // Any number not listed, EAGAIN for one, stays kind::other; the numeric code and the system's
  // text still carry it.
  kind what = kind::other;
  switch (error) {
    case ENOENT:
      what = kind::not_found;
      break;
    case EACCES:
      what = kind::no_access;
      break;
    case EPERM:
      what = kind::not_permitted;
      break;
    case ENOTDIR:
      what = kind::not_a_folder;
      break;
    case ENOSPC:
      what = kind::disk_full;
      break;
    case EDQUOT:
      what = kind::over_quota;
      break;
    case EFBIG:
      what = kind::file_too_large;
      break;
    case EPIPE:
      what = kind::reader_gone;
      break;
    case EIO:
      what = kind::io;
      break;
    case ENAMETOOLONG:
      what = kind::path_too_long;
      break;
    case ELOOP:
      what = kind::too_many_links;
      break;
    case ENOEXEC:
      what = kind::not_a_program;
      break;
    default:
      break;
  }
  return system_error{.what = what,
                      .code = static_cast<unsigned long>(error),
                      .numbered = false,
                      .said = std::strerror(error)};
}

io_result failed(int error) {
  return io_result{.ok = false, .stopped = false, .error = error_of(error)};
}

io_result stopped() {
  // The error is left empty, so callers must tell a stop from a failure by the stopped field.
  return io_result{.ok = false, .stopped = true, .error = {}};
}

bool wait_for(int fd, short events, const std::atomic<bool>* stop) {
  for (;;) {
    if (stopping(stop)) return false;
    pollfd p{fd, events, 0};
    // A timeout returns 0 and loops, so the stop flag is looked at again every STOP_POLL_MS; EINTR
    // also loops and reaches that check at once.
    const int n = ::poll(&p, 1, STOP_POLL_MS);
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return true;  // the read or write itself will say what is wrong
  }
}

}  // namespace vantorel::platform::posix
