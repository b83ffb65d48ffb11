// The process's standard streams taken over, on POSIX systems.
#include "captured_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "temp_file.h"

namespace vantorel::test {

// fd is the descriptor taken over, saved is a duplicate of its earlier target (-1 once restored),
// and file collects what is written.
struct captured_stream::state {
  int fd = -1;
  temp_dir dir;
  std::string file = dir.path() + "/captured";
  int saved = -1;
};

captured_stream::captured_stream(standard_stream which) : state_(std::make_unique<state>()) {
  state_->fd = which == standard_stream::out ? STDOUT_FILENO : STDERR_FILENO;
  // Flushing every C stream first sends text buffered before the capture to the old target.
  std::fflush(nullptr);
  state_->saved = ::dup(state_->fd);
  const int sink = ::open(state_->file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ::dup2(sink, state_->fd);
  ::close(sink);
}

captured_stream::~captured_stream() {
  release();
}

// Only the first call restores the descriptor; later calls and the destructor only reread the
// file.
std::string captured_stream::release() {
  if (state_->saved >= 0) {
    std::fflush(nullptr);
    ::dup2(state_->saved, state_->fd);
    ::close(state_->saved);
    state_->saved = -1;
  }
  std::ifstream in(state_->file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct full_standard_output::state {
  int ends[2] = {-1, -1};
  int saved = -1;
};

// If pipe() fails, saved stays -1 and made() is false.
full_standard_output::full_standard_output() : state_(std::make_unique<state>()) {
  if (::pipe(state_->ends) != 0) return;
  ::fcntl(state_->ends[1], F_SETFL, O_NONBLOCK);
  const std::string chunk(4096, 'x');
  // The loop stops once the non-blocking write fails on the full pipe. Back in blocking mode, with
  // the read end open and never read, a write to standard output then waits.
  while (::write(state_->ends[1], chunk.data(), chunk.size()) > 0) {
  }
  ::fcntl(state_->ends[1], F_SETFL, 0);
  std::fflush(stdout);
  state_->saved = ::dup(STDOUT_FILENO);
  ::dup2(state_->ends[1], STDOUT_FILENO);
}

full_standard_output::~full_standard_output() {
  if (state_->saved >= 0) ::dup2(state_->saved, STDOUT_FILENO);
  for (const int fd : {state_->saved, state_->ends[0], state_->ends[1]}) {
    if (fd >= 0) ::close(fd);
  }
}

bool full_standard_output::made() const {
  return state_->saved >= 0;
}

}  // namespace vantorel::test
