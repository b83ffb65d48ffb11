// The process's standard streams taken over, on Windows.
#include "captured_streams.h"

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "temp_file.h"

namespace vantorel::test {

// Captures a standard stream on Windows or makes standard output unwritable. captured_stream
// flushes C streams, saves the current standard handle, points it at a file in its own temporary
// folder, and release() flushes, puts the saved handle back and closes the file once, then returns
// the file's whole content; the destructor calls release(). full_standard_output fills a 4096-byte
// pipe, then makes its write end standard output until it goes; made() says whether that happened.
struct captured_stream::state {
  DWORD id = STD_OUTPUT_HANDLE;
  temp_dir dir;
  std::string file = dir.path() + "/captured";
  HANDLE saved = INVALID_HANDLE_VALUE;
  HANDLE sink = INVALID_HANDLE_VALUE;
};

captured_stream::captured_stream(standard_stream which) : state_(std::make_unique<state>()) {
  state_->id = which == standard_stream::out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
  // Output buffered before the swap goes to the old handle, not into the file.
  std::fflush(nullptr);
  state_->saved = ::GetStdHandle(state_->id);
  state_->sink = ::CreateFileW(std::filesystem::path(state_->file).c_str(), GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  ::SetStdHandle(state_->id, state_->sink);
}

captured_stream::~captured_stream() {
  release();
}

std::string captured_stream::release() {
  // Only the first call restores and closes; later ones just read the file again.
  if (state_->sink != INVALID_HANDLE_VALUE) {
    std::fflush(nullptr);
    ::SetStdHandle(state_->id, state_->saved);
    ::CloseHandle(state_->sink);
    state_->sink = INVALID_HANDLE_VALUE;
  }
  std::ifstream in(state_->file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct full_standard_output::state {
  HANDLE read = INVALID_HANDLE_VALUE;
  HANDLE write = INVALID_HANDLE_VALUE;
  HANDLE saved = INVALID_HANDLE_VALUE;
};

full_standard_output::full_standard_output() : state_(std::make_unique<state>()) {
  // On failure `saved` stays invalid, so made() is false and the destructor restores nothing.
  if (::CreatePipe(&state_->read, &state_->write, nullptr, 4096) == 0) return;
  DWORD mode = PIPE_NOWAIT;
  ::SetNamedPipeHandleState(state_->write, &mode, nullptr, nullptr);
  const std::string chunk(4096, 'x');
  DWORD written = 0;
  // With PIPE_NOWAIT a write into a full pipe writes nothing, which ends the loop.
  while (::WriteFile(state_->write, chunk.data(), static_cast<DWORD>(chunk.size()), &written,
                     nullptr) != 0 &&
         written > 0) {
  }
  // Blocking again, later writes to standard output wait on the full pipe.
  mode = PIPE_WAIT;
  ::SetNamedPipeHandleState(state_->write, &mode, nullptr, nullptr);
  std::fflush(stdout);
  state_->saved = ::GetStdHandle(STD_OUTPUT_HANDLE);
  ::SetStdHandle(STD_OUTPUT_HANDLE, state_->write);
}

full_standard_output::~full_standard_output() {
  if (state_->saved != INVALID_HANDLE_VALUE) ::SetStdHandle(STD_OUTPUT_HANDLE, state_->saved);
  // The reader first: a write still waiting on the pipe then fails.
  for (const HANDLE h : {state_->read, state_->write}) {
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  }
}

bool full_standard_output::made() const {
  return state_->saved != INVALID_HANDLE_VALUE;
}

}  // namespace vantorel::test
