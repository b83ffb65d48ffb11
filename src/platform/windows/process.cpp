// The process on Windows: its values, its memory and environment, its display, its own folder,
// and the program it starts in its place.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/windows/internal.h"

namespace vantorel::platform {

const char* const PROGRAM_SUFFIX = ".exe";
const bool USER_SETTINGS_IN_REGISTRY = true;

namespace {

using windows::narrow;
using windows::wide;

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

std::string values_charset() {
  return {};  // arguments() has them in UTF-16, made UTF-8
}

bool display_named() {
  return true;  // the desktop is always there
}

std::vector<setting> display_settings() {
  // Read as UTF-16, which getenv would give in the ANSI code page.
  std::vector<setting> set;
  for (const char* name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY"}) {
    const wchar_t* value = ::_wgetenv(wide(name).c_str());
    if (value != nullptr && *value != L'\0') set.push_back({name, narrow(value)});
  }
  return set;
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

void give_back_free_memory() {
  // The C runtime allocates from a heap of the system's, which gives big freed blocks back by
  // itself: there is nothing to ask of it.
}

void forget_environment_variable(const char* name) {
  // The process's environment, where GetEnvironmentVariable looks (libcurl does).
  ::SetEnvironmentVariableW(wide(name).c_str(), nullptr);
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
    return windows::error_of(::GetLastError());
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
