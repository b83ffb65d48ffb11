// The link file on Windows, by its UTF-16 path.
#include <cstring>
#include <optional>

#include "platform/platform.h"
#include "platform/windows/internal.h"

namespace vantorel::platform {

namespace {

using windows::handle_guard;
using windows::usable;
using windows::wait_for_pipe;
using windows::wide;

file_refusal system_refusal(DWORD error) {
  return file_refusal{file_refusal::kind::system, windows::error_of(error), 0};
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

std::optional<file_version> version_of(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA info{};
  if (::GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &info) == 0) {
    return std::nullopt;
  }
  const auto time = (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                    info.ftLastWriteTime.dwLowDateTime;
  // FILETIME counts hundreds of nanoseconds.
  return file_version{0, 0,
                      (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow,
                      static_cast<std::int64_t>(time) * 100};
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

}  // namespace vantorel::platform
