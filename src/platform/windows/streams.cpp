// Standard streams and the console on Windows. A console is spoken to in UTF-16, so that Chinese
// shows whatever its code page; a file or a pipe gets the UTF-8 bytes as they are.
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/platform.h"
#include "platform/windows/internal.h"

namespace vantorel::platform {

const char* const NULL_DEVICE = "NUL";
const char END_OF_TYPING = '\x1a';  // Ctrl+Z

namespace {

// What the files of the seam share on Windows.
using namespace windows;

// How long an impatient write waits for a reader.
constexpr ULONGLONG IMPATIENT_MS = 1000;
// The most handed to one WriteFile or WriteConsoleW call.
constexpr std::size_t WRITE_CHUNK = std::size_t{1} << 16;

HANDLE handle_of(stream s) {
  switch (s) {
    case stream::in:
      return ::GetStdHandle(STD_INPUT_HANDLE);
    case stream::out:
      return ::GetStdHandle(STD_OUTPUT_HANDLE);
    case stream::err:
      return ::GetStdHandle(STD_ERROR_HANDLE);
  }
  return ::GetStdHandle(STD_ERROR_HANDLE);
}

// A console, not merely a character device: the null device is one too, yet no console.
bool is_console(HANDLE h) {
  DWORD mode = 0;
  return usable(h) && ::GetConsoleMode(h, &mode) != 0;
}

// Writes every byte, waiting as long as the reader takes.
DWORD write_whole(HANDLE h, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto chunk = static_cast<DWORD>(std::min(bytes.size(), WRITE_CHUNK));
    DWORD written = 0;
    if (::WriteFile(h, bytes.data(), chunk, &written, nullptr) == 0) return ::GetLastError();
    bytes.remove_prefix(written);
  }
  return ERROR_SUCCESS;
}

// A write to a pipe waits while its reader has no room, and Windows gives an anonymous pipe
// neither a wait with a time limit nor (under Wine) a cancel that works. So a pipe is written by
// a thread of its own, one per standard stream, and the caller waits for it with the stop in
// view and the reader's time: when either is up, it goes on without it, and the bytes still go
// out should the reader read again.
class pipe_writer {
 public:
  // Made once and never destroyed: the thread may still wait in a write at the program's end.
  static pipe_writer& of(stream s) {
    static pipe_writer* const out = new pipe_writer();
    static pipe_writer* const err = new pipe_writer();
    return s == stream::err ? *err : *out;
  }

  io_result write(HANDLE h, std::string_view bytes, const std::atomic<bool>* stop, bool patient) {
    std::unique_lock<std::mutex> lock(mutex_);
    const ULONGLONG give_up = ::GetTickCount64() + IMPATIENT_MS;
    const auto wait_while_busy = [&]() -> std::optional<io_result> {
      while (busy_) {
        if (stopping(stop)) return stopped();
        if (!patient && ::GetTickCount64() >= give_up) return failed(ERROR_TIMEOUT);
        changed_.wait_for(lock, std::chrono::milliseconds(STOP_POLL_MS));
      }
      return std::nullopt;
    };
    // An earlier write that was given up may still be waiting for the reader.
    if (auto gave_up = wait_while_busy()) return *gave_up;
    job_.assign(bytes);
    handle_ = h;
    busy_ = true;
    changed_.notify_all();
    if (auto gave_up = wait_while_busy()) return *gave_up;
    return error_ == ERROR_SUCCESS ? io_result{} : failed(error_);
  }

 private:
  pipe_writer() {
    std::thread([this] { run(); }).detach();
  }

  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return busy_; });
      const std::string job = std::move(job_);
      const HANDLE h = handle_;
      lock.unlock();
      const DWORD error = write_whole(h, job);
      lock.lock();
      error_ = error;
      busy_ = false;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool busy_ = false;  // a job is there or being written
  std::string job_;
  HANDLE handle_ = nullptr;
  DWORD error_ = ERROR_SUCCESS;
};

io_result write_console(HANDLE console, std::string_view bytes) {
  const std::wstring text = wide(bytes);
  std::wstring_view rest = text;
  while (!rest.empty()) {
    std::size_t chunk = std::min(rest.size(), WRITE_CHUNK);
    // A surrogate pair is written whole.
    if (chunk < rest.size() && rest[chunk - 1] >= 0xD800 && rest[chunk - 1] <= 0xDBFF) --chunk;
    DWORD written = 0;
    if (::WriteConsoleW(console, rest.data(), static_cast<DWORD>(chunk), &written, nullptr) == 0) {
      return failed(::GetLastError());
    }
    if (written == 0) return failed(ERROR_WRITE_FAULT);
    rest.remove_prefix(written);
  }
  return {};
}

io_result write_bytes(stream to, HANDLE h, std::string_view bytes, const std::atomic<bool>* stop,
                      bool patient) {
  if (::GetFileType(h) == FILE_TYPE_PIPE && (stop != nullptr || !patient)) {
    return pipe_writer::of(to).write(h, bytes, stop, patient);
  }
  const DWORD error = write_whole(h, bytes);
  return error == ERROR_SUCCESS ? io_result{} : failed(error);
}

}  // namespace

bool is_terminal(stream s) {
  return is_console(handle_of(s));
}

io_result write_all(stream to, std::string_view bytes, const std::atomic<bool>* stop,
                    bool patient) {
  const HANDLE h = handle_of(to);
  if (!usable(h)) return failed(ERROR_INVALID_HANDLE);
  // On a console the text goes as Unicode, so that Chinese shows whatever its code page; to a
  // file or a pipe, as the UTF-8 bytes they are.
  if (is_console(h)) return write_console(h, bytes);
  return write_bytes(to, h, bytes, stop, patient);
}

io_result write_to_input_terminal(std::string_view bytes, const std::atomic<bool>* stop) {
  // The console this program is attached to, whichever of its handles were handed over.
  const handle_guard console(::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                           OPEN_EXISTING, 0, nullptr));
  if (!is_console(console.get())) return write_all(stream::err, bytes, stop);
  return write_console(console.get(), bytes);
}

namespace {

// What was typed at the console and not handed out yet, as UTF-8, and the first half of a
// surrogate pair whose second half has not come.
std::string typed_pending;
wchar_t typed_high_surrogate = 0;

void take_typed(wchar_t unit) {
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    typed_high_surrogate = unit;
    return;
  }
  if (unit >= 0xDC00 && unit <= 0xDFFF) {
    if (typed_high_surrogate != 0) {
      const wchar_t pair[] = {typed_high_surrogate, unit};
      typed_pending += narrow(std::wstring_view(pair, 2));
    }
    typed_high_surrogate = 0;
    return;
  }
  typed_high_surrogate = 0;
  typed_pending += narrow(std::wstring_view(&unit, 1));
}

// The characters typed at a console that hands over every key (see secret_typing), without
// waiting past a stop.
io_result read_console_keys(HANDLE console, const std::atomic<bool>* stop) {
  while (typed_pending.empty()) {
    if (stopping(stop)) return stopped();
    if (::WaitForSingleObject(console, STOP_POLL_MS) != WAIT_OBJECT_0) continue;
    INPUT_RECORD records[64];
    DWORD n = 0;
    if (::ReadConsoleInputW(console, records, 64, &n) == 0) return failed(::GetLastError());
    for (DWORD i = 0; i < n; ++i) {
      if (records[i].EventType != KEY_EVENT) continue;
      const KEY_EVENT_RECORD& key = records[i].Event.KeyEvent;
      if (key.bKeyDown == 0 || key.uChar.UnicodeChar == 0) continue;
      for (WORD k = 0; k < std::max<WORD>(key.wRepeatCount, 1); ++k)
        take_typed(key.uChar.UnicodeChar);
    }
  }
  return {};
}

// A console in its usual line mode: Windows edits and echoes the line.
io_result read_console_line(HANDLE console, const std::atomic<bool>* stop) {
  while (typed_pending.empty()) {
    if (stopping(stop)) return stopped();
    if (::WaitForSingleObject(console, STOP_POLL_MS) != WAIT_OBJECT_0) continue;
    wchar_t text[256];
    DWORD n = 0;
    if (::ReadConsoleW(console, text, 256, &n, nullptr) == 0) return failed(::GetLastError());
    if (n == 0) return {};
    for (DWORD i = 0; i < n; ++i)
      take_typed(text[i]);
  }
  return {};
}

}  // namespace

io_result read_input(char* buffer, std::size_t size, std::size_t& count,
                     const std::atomic<bool>* stop) {
  count = 0;
  const HANDLE h = ::GetStdHandle(STD_INPUT_HANDLE);
  if (!usable(h)) return {};
  DWORD mode = 0;
  if (::GetConsoleMode(h, &mode) != 0) {
    const io_result got =
        (mode & ENABLE_LINE_INPUT) != 0 ? read_console_line(h, stop) : read_console_keys(h, stop);
    if (!got.ok) return got;
    count = std::min(size, typed_pending.size());
    std::memcpy(buffer, typed_pending.data(), count);
    typed_pending.erase(0, count);
    return {};
  }
  if (::GetFileType(h) == FILE_TYPE_PIPE && !wait_for_pipe(h, stop)) return stopped();
  DWORD n = 0;
  const auto want = static_cast<DWORD>(std::min(size, WRITE_CHUNK));
  if (::ReadFile(h, buffer, want, &n, nullptr) == 0) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return {};  // the writer is done
    return failed(error);
  }
  count = n;
  return {};
}

struct secret_typing::state {
  HANDLE console = nullptr;
  DWORD saved = 0;
};

secret_typing::secret_typing() {
  const HANDLE console = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD saved = 0;
  if (!usable(console) || ::GetConsoleMode(console, &saved) == 0) return;
  // No echo, and every key handed over as it is typed: Windows' line editing holds a line to a
  // few thousand characters. Processed input stays on, so Ctrl+C still stops.
  const DWORD quiet =
      (saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT)) | ENABLE_PROCESSED_INPUT;
  if (::SetConsoleMode(console, quiet) == 0) return;
  state_ = std::make_unique<state>();
  state_->console = console;
  state_->saved = saved;
}

secret_typing::~secret_typing() {
  if (state_) ::SetConsoleMode(state_->console, state_->saved);
}

bool claim_standard_streams() {
  bool stdout_closed = false;
  const DWORD ids[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (const DWORD id : ids) {
    const HANDLE h = ::GetStdHandle(id);
    if (usable(h) &&
        (::GetFileType(h) != FILE_TYPE_UNKNOWN || ::GetLastError() != ERROR_INVALID_HANDLE)) {
      continue;
    }
    // Not handed over (a program started from the Start menu has none) or no longer open.
    if (id == STD_OUTPUT_HANDLE) stdout_closed = true;
    const HANDLE null =
        ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (usable(null)) ::SetStdHandle(id, null);
  }
  // The program writes through the handles, as bytes; should anything write through the C
  // runtime's streams, it must not turn LF into CR LF either.
  if (_fileno(stdout) >= 0) _setmode(_fileno(stdout), _O_BINARY);
  if (_fileno(stderr) >= 0) _setmode(_fileno(stderr), _O_BINARY);
  return stdout_closed;
}

void ignore_broken_pipes() {
  // A write to a pipe whose reader has gone fails with ERROR_NO_DATA; nothing ends the program.
}

void ignore_file_size_limit_signal() {
  // A write past what a file may hold fails (ERROR_FILE_TOO_LARGE, ERROR_DISK_FULL); nothing
  // ends the program.
}

}  // namespace vantorel::platform
