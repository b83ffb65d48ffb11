// The link file on POSIX systems.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/platform.h"
#include "platform/posix/internal.h"

namespace vantorel::platform {

namespace {

using posix::stopping;
using posix::wait_for;

// Why a file of this kind and size cannot be a link file; nothing when it can.
std::optional<file_refusal> unfit_kind(const struct stat& info, std::uint64_t max_bytes) {
  if (S_ISDIR(info.st_mode)) return file_refusal{file_refusal::kind::directory, {}, 0};
  // A pipe is read like a file, so that `vantorel folder <(grep … links.txt) …` works. Anything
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
  return file_refusal{file_refusal::kind::system, posix::error_of(error), 0};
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

std::optional<file_version> version_of(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  // The status change time moves with every write and rename, and no program can set it back.
  const auto nanoseconds = [](const struct timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
  };
  return file_version{static_cast<std::uint64_t>(info.st_dev),
                      static_cast<std::uint64_t>(info.st_ino),
                      static_cast<std::uint64_t>(info.st_size),
                      std::max(nanoseconds(info.st_mtim), nanoseconds(info.st_ctim))};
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

}  // namespace vantorel::platform
