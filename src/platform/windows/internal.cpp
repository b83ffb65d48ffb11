/*
 * Converts text between UTF-8 and the UTF-16 that Windows calls take, turns system error codes
 * into the seam's system_error and io_result values carrying the system's own wording, and waits
 * on an anonymous pipe in slices so that a stop flag can end the wait. error_of builds on
 * message_of and narrow, and failed builds on error_of.
 */
#include "platform/windows/internal.h"

namespace vantorel::platform::windows {

// The first call, given no buffer, returns the length in UTF-16 units; a string of that length is
// then filled. Empty or unconvertible input gives an empty string.
std::wstring wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), n);
  return out;
}

// The same two-call pattern as wide: the byte count first, then the conversion.
std::string narrow(std::wstring_view text, DWORD flags) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int n =
      ::WideCharToMultiByte(CP_UTF8, flags, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, flags, text.data(), size, out.data(), n, nullptr, nullptr);
  return out;
}

// The system allocates the text itself, which is why the address of the pointer is passed and the
// text is freed with LocalFree; inserts such as %1 are left as they stand.
std::wstring message_of(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring said = n > 0 && text != nullptr ? std::wstring(text, n) : std::wstring();
  if (text != nullptr) ::LocalFree(text);
  while (!said.empty() && (said.back() == L'\r' || said.back() == L'\n' || said.back() == L' ')) {
    said.pop_back();
  }
  return said;
}

// Codes that are not listed stay kind::other but keep their number and the system's text.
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
    case ERROR_FILE_TOO_LARGE:
      what = kind::file_too_large;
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
  std::wstring said = message_of(error);
  // Beyond line ends, this also strips trailing full stops, both ASCII and ideographic (U+3002).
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

// When PeekNamedPipe fails (for example, because the writer has gone), true is returned, so the
// next read reports the end or the error itself. Otherwise the flag is checked every 50 ms.
bool wait_for_pipe(HANDLE pipe, const std::atomic<bool>* stop) {
  for (;;) {
    DWORD available = 0;
    if (::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) == 0) return true;
    if (available > 0) return true;
    if (stopping(stop)) return false;
    ::Sleep(STOP_POLL_MS);
  }
}

}  // namespace vantorel::platform::windows
