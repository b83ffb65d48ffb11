// The process on POSIX systems: its values, its memory and environment, its display, its own
// folder, and the program it replaces itself with. Where the program's own file is recorded is
// Linux's alone (/proc/self/exe).
#include <langinfo.h>
#include <limits.h>
#include <locale.h>
#include <sys/resource.h>
#include <sys/types.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/internal.h"

namespace vantorel::platform {

const char* const PROGRAM_SUFFIX = "";
const bool USER_SETTINGS_IN_REGISTRY = false;

std::vector<std::string> arguments(int argc, char** argv) {
  if (argc <= 1) return {};
  return std::vector<std::string>(argv + 1, argv + argc);
}

std::string values_charset() {
  // The locale is asked of the system without being made this process's own: nothing else here
  // goes by it.
  static const std::string charset = [] {
    const locale_t named = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (named == static_cast<locale_t>(0)) return std::string();
    const char* codeset = ::nl_langinfo_l(CODESET, named);
    std::string name = codeset != nullptr ? codeset : "";
    ::freelocale(named);
    // UTF-8, and ASCII by the names the C libraries give it ("ANSI_X3.4-1968" is glibc's).
    std::string plain;
    for (const char c : name) {
      if (c != '-' && c != '_')
        plain += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    for (const char* as_is : {"", "UTF8", "ANSIX3.41968", "ASCII", "USASCII", "646"}) {
      if (plain == as_is) return std::string();
    }
    return name;
  }();
  return charset;
}

std::vector<setting> display_settings() {
  std::vector<setting> set;
  for (const char* name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') set.push_back({name, value});
  }
  return set;
}

bool display_named() {
  return !display_settings().empty();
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

void give_back_free_memory() {
#ifdef __GLIBC__
  ::malloc_trim(0);
#endif
}

void forget_environment_variable(const char* name) {
  ::unsetenv(name);
}

std::optional<std::string> program_dir() {
#ifdef __linux__
  // Linux's record of the running program's file. Other systems have records of their own, none
  // of which is read here: no window program is found there.
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) return std::nullopt;
  const std::string path(buffer, static_cast<std::size_t>(n));
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  return slash == 0 ? "/" : path.substr(0, slash);
#else
  return std::nullopt;
#endif
}

bool exists(const std::string& path) {
  return ::access(path.c_str(), F_OK) == 0;
}

system_error replace_process(const std::string& path, char** argv) {
  ::execv(path.c_str(), argv);
  return posix::error_of(errno);
}

}  // namespace vantorel::platform
