// Standard streams and the terminal on POSIX systems.
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include "platform/platform.h"
#include "platform/posix/internal.h"

namespace vantorel::platform {

const char* const NULL_DEVICE = "/dev/null";
const char END_OF_TYPING = '\x04';  // Ctrl+D

namespace {

using posix::failed;
using posix::stopped;
using posix::stopping;
using posix::wait_for;

// How long an impatient write waits for a reader, in slices.
constexpr int IMPATIENT_SLICES = 20;

int descriptor(stream s) {
  switch (s) {
    case stream::in:
      return STDIN_FILENO;
    case stream::out:
      return STDOUT_FILENO;
    case stream::err:
      return STDERR_FILENO;
  }
  return STDERR_FILENO;
}

// Writes all of `bytes` to the descriptor (see write_all).
io_result write_to(int fd, std::string_view bytes, const std::atomic<bool>* stop, bool patient) {
  int slices_left = IMPATIENT_SLICES;
  while (!bytes.empty()) {
    if (!patient) {
      // Only what the reader has room for, so that the write itself never waits.
      pollfd p{fd, POLLOUT, 0};
      const int n = ::poll(&p, 1, posix::STOP_POLL_MS);
      if (n == 0) {
        if (--slices_left == 0) return failed(EAGAIN);
        continue;
      }
    }
    const std::size_t chunk =
        patient ? bytes.size() : std::min<std::size_t>(bytes.size(), PIPE_BUF);
    const ssize_t n = ::write(fd, bytes.data(), chunk);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) return failed(EIO);
    if (errno == EINTR) {
      if (stopping(stop)) return stopped();
      continue;
    }
    // A descriptor handed over non-blocking: wait until the reader has made room.
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!patient && --slices_left == 0) return failed(EAGAIN);
      if (!wait_for(fd, POLLOUT, stop)) return stopped();
      continue;
    }
    return failed(errno);
  }
  return {};
}

}  // namespace

bool is_terminal(stream s) {
  return ::isatty(descriptor(s)) == 1;
}

io_result write_all(stream to, std::string_view bytes, const std::atomic<bool>* stop,
                    bool patient) {
  return write_to(descriptor(to), bytes, stop, patient);
}

io_result write_to_input_terminal(std::string_view bytes, const std::atomic<bool>* stop) {
  // The terminal by its name, opened for writing: standard input itself may be open for reading
  // only. The controlling terminal where it has no name to be found by.
  char name[PATH_MAX];
  const char* path = ::ttyname_r(STDIN_FILENO, name, sizeof name) == 0 ? name : "/dev/tty";
  const int fd = ::open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return write_all(stream::err, bytes, stop);
  const io_result written = write_to(fd, bytes, stop, /*patient=*/true);
  ::close(fd);
  return written;
}

io_result read_input(char* buffer, std::size_t size, std::size_t& count,
                     const std::atomic<bool>* stop) {
  count = 0;
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, size);
    if (n >= 0) {
      count = static_cast<std::size_t>(n);
      return {};
    }
    if (errno == EINTR) {
      if (stopping(stop)) return stopped();
      continue;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!wait_for(STDIN_FILENO, POLLIN, stop)) return stopped();
      continue;
    }
    return failed(errno);
  }
}

struct secret_typing::state {
  termios saved{};
};

secret_typing::secret_typing() {
  termios saved{};
  if (::tcgetattr(STDIN_FILENO, &saved) != 0) return;
  termios quiet = saved;
  // No echo, and every byte handed over as it is typed: the terminal's canonical mode would cut
  // a line at 4,095 bytes without a word. Signals stay on, so Ctrl+C still stops.
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
  quiet.c_cc[VMIN] = 1;
  quiet.c_cc[VTIME] = 0;
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &quiet) != 0) return;
  state_ = std::make_unique<state>();
  state_->saved = saved;
}

secret_typing::~secret_typing() {
  if (state_) ::tcsetattr(STDIN_FILENO, TCSANOW, &state_->saved);
}

bool claim_standard_streams() {
  bool stdout_closed = false;
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (fd == STDOUT_FILENO) stdout_closed = true;
    // The lowest free number is this one, since those below it are open by now.
    const int null = ::open(NULL_DEVICE, O_RDWR);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
  return stdout_closed;
}

void ignore_broken_pipes() {
  std::signal(SIGPIPE, SIG_IGN);
}

void ignore_file_size_limit_signal() {
  std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace vantorel::platform
