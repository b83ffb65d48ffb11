// The seam on Linux and other POSIX systems.
#include "platform/platform.h"

#include <fcntl.h>
#include <iconv.h>
#include <limits.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace vantorel::platform {

const char* const PROGRAM_SUFFIX = "";
const bool DISPLAY_FROM_ENVIRONMENT = true;
const char* const NULL_DEVICE = "/dev/null";
const char END_OF_TYPING = '\x04';  // Ctrl+D

namespace {

// How long a wait looks away before it looks at the stop flag again.
constexpr int STOP_POLL_MS = 50;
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

bool stopping(const std::atomic<bool>* stop) {
  return stop != nullptr && stop->load();
}

// What the system says of an error number.
system_error error_of(int error) {
  using kind = system_error::kind;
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
  return io_result{.ok = false, .stopped = true, .error = {}};
}

// Waits until the descriptor is ready for `events`, or `stop` is set. A signal that interrupts
// the wait ends it too, so that the caller looks at the stop flag at once. False: stopped.
bool wait_for(int fd, short events, const std::atomic<bool>* stop) {
  for (;;) {
    if (stopping(stop)) return false;
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, STOP_POLL_MS);
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return true;  // the read or write itself will say what is wrong
  }
}

// Writes all of `bytes` to the descriptor (see write_all).
io_result write_to(int fd, std::string_view bytes, const std::atomic<bool>* stop, bool patient) {
  int slices_left = IMPATIENT_SLICES;
  while (!bytes.empty()) {
    if (!patient) {
      // Only what the reader has room for, so that the write itself never waits.
      pollfd p{fd, POLLOUT, 0};
      const int n = ::poll(&p, 1, STOP_POLL_MS);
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

std::vector<std::string> arguments(int argc, char** argv) {
  if (argc <= 1) return {};
  return std::vector<std::string>(argv + 1, argv + argc);
}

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

namespace {

// Why a file of this kind and size cannot be a link file; nothing when it can.
std::optional<file_refusal> unfit_kind(const struct stat& info, std::uint64_t max_bytes) {
  if (S_ISDIR(info.st_mode)) return file_refusal{file_refusal::kind::directory, {}, 0};
  // A pipe is read like a file, so that `vantorel 目录 <(grep … links.txt) …` works. Anything
  // else is refused before it is opened: opening a device can have effects of its own, and
  // reading one such as /dev/zero would never end.
  if (!S_ISREG(info.st_mode) && !S_ISFIFO(info.st_mode)) {
    return file_refusal{file_refusal::kind::not_file_or_pipe, {}, 0};
  }
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (S_ISREG(info.st_mode) && size > max_bytes) {
    return file_refusal{file_refusal::kind::too_large, {}, size};
  }
  return std::nullopt;
}

file_refusal system_refusal(int error) {
  return file_refusal{file_refusal::kind::system, error_of(error), 0};
}

// Closes the descriptor however the reading ends.
class file_descriptor {
 public:
  explicit file_descriptor(int fd) : fd_(fd) {}
  file_descriptor(const file_descriptor&) = delete;
  file_descriptor& operator=(const file_descriptor&) = delete;
  ~file_descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::optional<file_refusal> check_link_file(const std::string& path, std::uint64_t max_bytes) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return system_refusal(errno);
  if (auto why = unfit_kind(info, max_bytes)) return why;
  if (::access(path.c_str(), R_OK) != 0) return system_refusal(errno);
  return std::nullopt;
}

bool is_standard_input(const std::string& path) {
  struct stat file {
  }, input{};
  return ::stat(path.c_str(), &file) == 0 && ::fstat(STDIN_FILENO, &input) == 0 &&
         file.st_dev == input.st_dev && file.st_ino == input.st_ino;
}

file_read read_link_file(const std::string& path, std::uint64_t max_bytes,
                         const std::atomic<bool>* stop, std::string& text,
                         const std::function<void(const std::string& text)>& took) {
  if (auto why = check_link_file(path, max_bytes)) return {why, false};
  // Opened without waiting: a pipe that nobody writes to yet would hold open() until someone
  // does, deaf to a stop. Its writer is waited for below, with the stop in view.
  int fd = -1;
  while ((fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)) < 0) {
    if (errno != EINTR) return {system_refusal(errno), false};
    if (stopping(stop)) return {std::nullopt, true};
  }
  const file_descriptor file(fd);
  // What was opened is checked again: the path may name something else by now.
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return {system_refusal(errno), false};
  if (auto why = unfit_kind(info, max_bytes)) return {why, false};

  text.clear();
  if (S_ISREG(info.st_mode)) text.reserve(static_cast<std::size_t>(info.st_size));
  // A pipe opened this way reads as ended while no writer has come yet; poll() tells a writer
  // that has come (data, or its end) from one that never came.
  bool writer_seen = !S_ISFIFO(info.st_mode);
  char buffer[1 << 16];
  for (;;) {
    if (!writer_seen) {
      if (!wait_for(file.get(), POLLIN, stop)) return {std::nullopt, true};
      writer_seen = true;
    }
    const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (!wait_for(file.get(), POLLIN, stop)) return {std::nullopt, true};
        continue;
      }
      if (errno != EINTR) return {system_refusal(errno), false};
      if (stopping(stop)) return {std::nullopt, true};
      continue;
    }
    if (text.size() + static_cast<std::size_t>(n) > max_bytes) {
      return {file_refusal{file_refusal::kind::too_large, {}, 0}, false};
    }
    text.append(buffer, static_cast<std::size_t>(n));
    took(text);
  }
  return {};
}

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

void keep_out_of_crash_dumps() {
#ifdef __linux__
  // No core at all, not even one piped to a crash collector such as systemd-coredump, which a
  // core limit of 0 alone does not stop.
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
  const rlimit none{0, 0};
  ::setrlimit(RLIMIT_CORE, &none);
}

void forget_environment_variable(const char* name) {
  ::unsetenv(name);
}

std::optional<std::string> to_utf8(std::string bytes, const std::string& charset) {
  iconv_t cd = iconv_open("UTF-8", charset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return bytes;
  std::string out(bytes.size() * 4 + 16, '\0');
  char* in_ptr = bytes.data();
  std::size_t in_left = bytes.size();
  char* out_ptr = out.data();
  std::size_t out_left = out.size();
  bool ok = true;
  while (in_left > 0) {
    if (iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) != static_cast<std::size_t>(-1)) continue;
    if (errno != E2BIG) {
      ok = false;
      break;
    }
    const std::size_t used = out.size() - out_left;
    out.resize(out.size() * 2);
    out_ptr = out.data() + used;
    out_left = out.size() - used;
  }
  if (ok && iconv(cd, nullptr, nullptr, &out_ptr, &out_left) == static_cast<std::size_t>(-1)) {
    ok = false;
  }
  iconv_close(cd);
  if (!ok) return std::nullopt;
  out.resize(out.size() - out_left);
  return out;
}

bool socket_has_news(std::uint64_t socket) {
  pollfd watch{static_cast<int>(socket), POLLIN | POLLRDHUP, 0};
  return ::poll(&watch, 1, 0) > 0 && watch.revents != 0;
}

// OpenSSL checks the service's certificate in the handshake, against the system's trust store.
const bool CHECKS_SERVER_CERTIFICATES = false;

certificate_check check_server_certificate(const void*, const std::string&, const std::string&) {
  return {};
}

std::optional<std::string> program_dir() {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) return std::nullopt;
  const std::string path(buffer, static_cast<std::size_t>(n));
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool exists(const std::string& path) {
  return ::access(path.c_str(), F_OK) == 0;
}

system_error replace_process(const std::string& path, char** argv) {
  ::execv(path.c_str(), argv);
  return error_of(errno);
}

}  // namespace vantorel::platform
