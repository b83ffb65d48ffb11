// The seam on Windows. Text crosses it as UTF-8 both ways; Windows is spoken to in UTF-16 (the
// W functions), so that a Chinese path or argument arrives whatever the system's code page.
#include "platform/platform.h"

// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <shellapi.h>
// clang-format on
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

namespace vantorel::platform {

const char* const PROGRAM_SUFFIX = ".exe";
const bool DISPLAY_FROM_ENVIRONMENT = false;
const char* const NULL_DEVICE = "NUL";
const char END_OF_TYPING = '\x1a';  // Ctrl+Z

namespace {

// How long a wait looks away before it looks at the stop flag again.
constexpr DWORD STOP_POLL_MS = 50;
// How long an impatient write waits for a reader.
constexpr ULONGLONG IMPATIENT_MS = 1000;
// The most handed to one WriteFile or WriteConsoleW call.
constexpr std::size_t WRITE_CHUNK = std::size_t{1} << 16;

std::wstring wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), n);
  return out;
}

std::string narrow(std::wstring_view text, DWORD flags = 0) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int n =
      ::WideCharToMultiByte(CP_UTF8, flags, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, flags, text.data(), size, out.data(), n, nullptr, nullptr);
  return out;
}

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

bool usable(HANDLE h) {
  return h != nullptr && h != INVALID_HANDLE_VALUE;
}

// A console, not merely a character device: the null device is one too, yet no console.
bool is_console(HANDLE h) {
  DWORD mode = 0;
  return usable(h) && ::GetConsoleMode(h, &mode) != 0;
}

bool stopping(const std::atomic<bool>* stop) {
  return stop != nullptr && stop->load();
}

// What the system says of an error code: its kind, and its own text (in the system's language).
system_error error_of(DWORD error) {
  using kind = system_error::kind;
  kind what = kind::other;
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      what = kind::not_found;
      break;
    case ERROR_PATH_NOT_FOUND:
      what = kind::folder_not_found;
      break;
    case ERROR_ACCESS_DENIED:
      what = kind::no_access;
      break;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      what = kind::in_use;
      break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      what = kind::disk_full;
      break;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED:
      what = kind::reader_gone;
      break;
    case ERROR_FILENAME_EXCED_RANGE:
      what = kind::path_too_long;
      break;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
      what = kind::bad_path;
      break;
    case ERROR_TIMEOUT:
      what = kind::reader_idle;
      break;
    case ERROR_BAD_EXE_FORMAT:
      what = kind::not_a_program;
      break;
    default:
      break;
  }
  wchar_t* text = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring said = n > 0 && text != nullptr ? std::wstring(text, n) : std::wstring();
  if (text != nullptr) ::LocalFree(text);
  while (!said.empty() && (said.back() == L'\r' || said.back() == L'\n' || said.back() == L' ' ||
                           said.back() == L'.' || said.back() == L'\u3002')) {
    said.pop_back();
  }
  return system_error{.what = what, .code = error, .numbered = true, .said = narrow(said)};
}

io_result failed(DWORD error) {
  return io_result{.ok = false, .stopped = false, .error = error_of(error)};
}

io_result stopped() {
  return io_result{.ok = false, .stopped = true, .error = {}};
}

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
bool wait_for_pipe(HANDLE pipe, const std::atomic<bool>* stop) {
  for (;;) {
    DWORD available = 0;
    if (::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) == 0) return true;
    if (available > 0) return true;
    if (stopping(stop)) return false;
    ::Sleep(STOP_POLL_MS);
  }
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

namespace {

// The values after the program's own name, as Windows hands them over; nothing when the command
// line cannot be split.
std::optional<std::vector<std::wstring>> command_line_values() {
  int count = 0;
  LPWSTR* given = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (given == nullptr) return std::nullopt;
  std::vector<std::wstring> values(given + (count > 0 ? 1 : 0), given + count);
  ::LocalFree(given);
  return values;
}

}  // namespace

std::vector<std::string> arguments(int argc, char** argv) {
  const auto values = command_line_values();
  if (!values) {
    return argc <= 1 ? std::vector<std::string>{} : std::vector<std::string>(argv + 1, argv + argc);
  }
  std::vector<std::string> out;
  for (const std::wstring& value : *values)
    out.push_back(narrow(value));
  return out;
}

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

namespace {

file_refusal system_refusal(DWORD error) {
  return file_refusal{file_refusal::kind::system, error_of(error), 0};
}

// Whether the path names a device (CON, NUL, COM1, CONIN$ …, in any folder and with any
// extension, as Windows reads such names) or lies in the device namespace (\\.\…).
bool is_device_path(std::wstring_view path) {
  if (path.size() >= 4 && (path[0] == L'\\' || path[0] == L'/') &&
      (path[1] == L'\\' || path[1] == L'/') && path[2] == L'.' &&
      (path[3] == L'\\' || path[3] == L'/')) {
    return true;
  }
  const std::size_t cut = path.find_last_of(L"\\/:");
  std::wstring_view name = cut == std::wstring_view::npos ? path : path.substr(cut + 1);
  name = name.substr(0, name.find(L'.'));
  while (!name.empty() && (name.back() == L' ' || name.back() == L'.'))
    name.remove_suffix(1);
  std::wstring upper(name);
  for (wchar_t& c : upper) {
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
  }
  static const wchar_t* const DEVICES[] = {L"CON",    L"PRN",     L"AUX",   L"NUL",
                                           L"CONIN$", L"CONOUT$", L"CLOCK$"};
  for (const wchar_t* device : DEVICES) {
    if (upper == device) return true;
  }
  if (upper.size() == 4 && (upper.starts_with(L"COM") || upper.starts_with(L"LPT"))) {
    const wchar_t digit = upper[3];
    return (digit >= L'0' && digit <= L'9') || digit == L'\u00B9' || digit == L'\u00B2' ||
           digit == L'\u00B3';
  }
  return false;
}

file_refusal not_file_or_pipe() {
  return file_refusal{file_refusal::kind::not_file_or_pipe, {}, 0};
}

HANDLE open_for_reading(const std::wstring& path) {
  return ::CreateFileW(path.c_str(), GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
}

}  // namespace

std::optional<file_refusal> check_link_file(const std::string& path, std::uint64_t max_bytes) {
  const std::wstring name = wide(path);
  // Refused before it is opened: opening a device can have effects of its own, and reading one
  // such as CON would wait for the keyboard.
  if (is_device_path(name)) return not_file_or_pipe();
  WIN32_FILE_ATTRIBUTE_DATA info{};
  if (::GetFileAttributesExW(name.c_str(), GetFileExInfoStandard, &info) == 0) {
    return system_refusal(::GetLastError());
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return file_refusal{file_refusal::kind::directory, {}, 0};
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0) return not_file_or_pipe();
  const std::uint64_t size =
      (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  if (size > max_bytes) return file_refusal{file_refusal::kind::too_large, {}, size};
  // Readable: Windows has no test of its own short of opening it, which a file allows without
  // effects.
  const handle_guard file(open_for_reading(name));
  if (!usable(file.get())) return system_refusal(::GetLastError());
  return std::nullopt;
}

namespace {

// What tells one file from every other: its volume and its id there.
struct file_identity {
  ULONGLONG volume = 0;
  FILE_ID_128 id{};
};

// FileIdInfo first (all the id on file systems whose ids are longer than 64 bits, and what Wine
// answers for a standard handle made from a file), the older call where it is not to be had.
std::optional<file_identity> identity_of(HANDLE h) {
  file_identity found;
  FILE_ID_INFO info{};
  if (::GetFileInformationByHandleEx(h, FileIdInfo, &info, sizeof info) != 0) {
    found.volume = info.VolumeSerialNumber;
    found.id = info.FileId;
    return found;
  }
  BY_HANDLE_FILE_INFORMATION old{};
  if (::GetFileInformationByHandle(h, &old) == 0) return std::nullopt;
  // The 64-bit index in the id's first half, as FileIdInfo gives it on NTFS.
  const ULONGLONG index = (static_cast<ULONGLONG>(old.nFileIndexHigh) << 32) | old.nFileIndexLow;
  found.volume = old.dwVolumeSerialNumber;
  std::memcpy(found.id.Identifier, &index, sizeof index);
  return found;
}

bool same_file(const file_identity& a, const file_identity& b) {
  // Wine gives a standard handle made from a file no volume (0): the same id then counts.
  return std::memcmp(a.id.Identifier, b.id.Identifier, sizeof a.id.Identifier) == 0 &&
         (a.volume == b.volume || a.volume == 0 || b.volume == 0);
}

}  // namespace

bool is_standard_input(const std::string& path) {
  const std::wstring name = wide(path);
  if (is_device_path(name)) return false;
  const auto input = identity_of(::GetStdHandle(STD_INPUT_HANDLE));
  if (!input) return false;
  const handle_guard opened(
      ::CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!usable(opened.get())) return false;
  const auto file = identity_of(opened.get());
  return file && same_file(*file, *input);
}

file_read read_link_file(const std::string& path, std::uint64_t max_bytes,
                         const std::atomic<bool>* stop, std::string& text,
                         const std::function<void(const std::string& text)>& took) {
  if (auto why = check_link_file(path, max_bytes)) return {why, false};
  const handle_guard file(open_for_reading(wide(path)));
  if (!usable(file.get())) return {system_refusal(::GetLastError()), false};
  // What was opened is checked again: the path may name something else by now.
  const DWORD type = ::GetFileType(file.get());
  if (type != FILE_TYPE_DISK && type != FILE_TYPE_PIPE) return {not_file_or_pipe(), false};
  text.clear();
  if (type == FILE_TYPE_DISK) {
    LARGE_INTEGER size{};
    if (::GetFileSizeEx(file.get(), &size) == 0) return {system_refusal(::GetLastError()), false};
    const auto bytes = static_cast<std::uint64_t>(size.QuadPart);
    if (bytes > max_bytes) return {file_refusal{file_refusal::kind::too_large, {}, bytes}, false};
    text.reserve(static_cast<std::size_t>(bytes));
  }
  char buffer[1 << 16];
  for (;;) {
    if (type == FILE_TYPE_PIPE && !wait_for_pipe(file.get(), stop)) return {std::nullopt, true};
    DWORD n = 0;
    if (::ReadFile(file.get(), buffer, sizeof buffer, &n, nullptr) == 0) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) break;
      return {system_refusal(error), false};
    }
    if (n == 0) break;
    if (text.size() + n > max_bytes) {
      return {file_refusal{file_refusal::kind::too_large, {}, 0}, false};
    }
    text.append(buffer, n);
    took(text);
  }
  return {};
}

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

void keep_out_of_crash_dumps() {
  // Windows Error Reporting keeps a report of a crashed program, with a dump of its memory, and
  // may send it on: it is told to leave out the heap, where the cookie is. A full dump that an
  // administrator has asked for (LocalDumps), or a debugger, still takes all, which Windows lets
  // no program refuse. WerSetFlags is looked up rather than linked (mingw-w64's werapi.h does
  // not compile), so that a system without it still starts the program.
  constexpr DWORD NO_HEAP = 1;  // WER_FAULT_REPORTING_FLAG_NOHEAP
  using set_flags = HRESULT(WINAPI*)(DWORD);
  const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return;
  if (const auto wer_set_flags = reinterpret_cast<set_flags>(
          reinterpret_cast<void*>(::GetProcAddress(kernel, "WerSetFlags")))) {
    wer_set_flags(NO_HEAP);
  }
}

void forget_environment_variable(const char* name) {
  // The process's environment, where GetEnvironmentVariable looks (libcurl does).
  ::SetEnvironmentVariableW(wide(name).c_str(), nullptr);
}

std::optional<std::string> to_utf8(std::string bytes, const std::string& charset) {
  std::string name;
  for (const char c : charset)
    name += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  // The charsets an answer may name, by the code page Windows knows them by.
  static const struct {
    const char* name;
    UINT code_page;
  } KNOWN[] = {
      {"gbk", 936},           {"gb2312", 936},        {"cp936", 936},
      {"x-gbk", 936},         {"windows-936", 936},   {"gb18030", 54936},
      {"big5", 950},          {"cp950", 950},         {"shift_jis", 932},
      {"shift-jis", 932},     {"sjis", 932},          {"windows-31j", 932},
      {"cp932", 932},         {"euc-jp", 20932},      {"euc-kr", 949},
      {"cp949", 949},         {"koi8-r", 20866},      {"koi8-u", 21866},
      {"iso-8859-1", 28591},  {"latin1", 28591},      {"iso-8859-2", 28592},
      {"iso-8859-3", 28593},  {"iso-8859-4", 28594},  {"iso-8859-5", 28595},
      {"iso-8859-6", 28596},  {"iso-8859-7", 28597},  {"iso-8859-8", 28598},
      {"iso-8859-9", 28599},  {"iso-8859-13", 28603}, {"iso-8859-15", 28605},
      {"windows-1250", 1250}, {"windows-1251", 1251}, {"windows-1252", 1252},
      {"windows-1253", 1253}, {"windows-1254", 1254}, {"windows-1255", 1255},
      {"windows-1256", 1256}, {"windows-1257", 1257}, {"windows-1258", 1258},
      {"utf-16le", 1200},     {"utf-16be", 1201},
  };
  if (name == "us-ascii" || name == "ascii") {
    if (std::any_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) != 0; })) {
      return std::nullopt;
    }
    return bytes;
  }
  const auto* known = std::find_if(std::begin(KNOWN), std::end(KNOWN),
                                   [&](const auto& k) { return name == k.name; });
  if (known == std::end(KNOWN)) return bytes;
  if (bytes.empty()) return std::string();
  std::wstring text;
  if (known->code_page == 1200 || known->code_page == 1201) {
    // UTF-16 is no code page MultiByteToWideChar reads.
    if (bytes.size() % 2 != 0) return std::nullopt;
    const bool big_endian = known->code_page == 1201;
    text.resize(bytes.size() / 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto first = static_cast<unsigned char>(bytes[2 * i]);
      const auto second = static_cast<unsigned char>(bytes[2 * i + 1]);
      text[i] = static_cast<wchar_t>(big_endian ? (first << 8) | second : (second << 8) | first);
    }
  } else {
    const int size = static_cast<int>(bytes.size());
    const auto decoded_size = [&](UINT code_page, DWORD& flags) {
      flags = MB_ERR_INVALID_CHARS;
      int n = ::MultiByteToWideChar(code_page, flags, bytes.data(), size, nullptr, 0);
      if (n == 0 && ::GetLastError() == ERROR_INVALID_FLAGS) {
        // Some code pages take no flags: their bytes are then read as well as they can be.
        flags = 0;
        n = ::MultiByteToWideChar(code_page, flags, bytes.data(), size, nullptr, 0);
      }
      return n;
    };
    UINT code_page = known->code_page;
    DWORD flags = 0;
    int n = decoded_size(code_page, flags);
    if (n <= 0 && ::GetLastError() == ERROR_INVALID_PARAMETER && code_page == 54936) {
      // A system without GB18030 still reads its two-byte part, which is GBK.
      code_page = 936;
      n = decoded_size(code_page, flags);
    }
    if (n <= 0) {
      // A code page this system does not have is no reason to refuse the answer.
      if (::GetLastError() == ERROR_INVALID_PARAMETER) return bytes;
      return std::nullopt;
    }
    text.resize(static_cast<std::size_t>(n));
    ::MultiByteToWideChar(code_page, flags, bytes.data(), size, text.data(), n);
  }
  const std::string out = narrow(text, WC_ERR_INVALID_CHARS);
  if (out.empty()) return std::nullopt;
  return out;
}

bool socket_has_news(std::uint64_t socket) {
  WSAPOLLFD watch{};
  watch.fd = static_cast<SOCKET>(socket);
  watch.events = POLLRDNORM;
  return ::WSAPoll(&watch, 1, 0) > 0 && watch.revents != 0;
}

std::optional<std::string> program_dir() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return std::nullopt;
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    if (path.size() >= 32768) return std::nullopt;
    path.resize(path.size() * 2);
  }
  const std::size_t cut = path.find_last_of(L"\\/");
  if (cut == std::wstring::npos) return std::nullopt;
  return narrow(std::wstring_view(path).substr(0, cut));
}

bool exists(const std::string& path) {
  return ::GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

namespace {

// One argument as the C runtime of the started program splits its command line back.
std::wstring quoted(std::wstring_view arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    return std::wstring(arg);
  }
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') backslashes = backslashes * 2 + 1;
    out.append(backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

}  // namespace

system_error replace_process(const std::string& path, char** argv) {
  (void)argv;  // the arguments are taken whole, as UTF-16, from the command line
  const std::wstring program = wide(path);
  std::wstring line = quoted(program);
  for (const std::wstring& value : command_line_values().value_or(std::vector<std::wstring>{}))
    line += L" " + quoted(value);
  STARTUPINFOW start{};
  start.cb = sizeof start;
  // The standard streams go along: the window copies the output lines to standard output.
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  start.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  start.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION started{};
  if (::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                       &start, &started) == 0) {
    return error_of(::GetLastError());
  }
  ::CloseHandle(started.hThread);
  // Started with a console of its own (a double-click in Explorer), this program would leave an
  // empty console window open beside the form: it lets go of it.
  DWORD attached[2];
  if (::GetConsoleProcessList(attached, 2) == 1) ::FreeConsole();
  ::WaitForSingleObject(started.hProcess, INFINITE);
  DWORD status = 1;
  ::GetExitCodeProcess(started.hProcess, &status);
  std::_Exit(static_cast<int>(status));
}

}  // namespace vantorel::platform
