// Running the Windows build's program under Wine beside the Linux one, for the tests and the
// benchmark that compare them. The target that includes this defines VANTOREL_WINE,
// VANTOREL_WINESERVER, VANTOREL_WINE_PREFIX and VANTOREL_WINDOWS_PROGRAM_UNDER_TEST (see
// tests/CMakeLists.txt).
#pragma once

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "child_process.h"

namespace vantorel::test {

// The Windows spelling of a path on this machine, as Wine shows it to a program (Z: is /).
inline std::string windows_path(const std::string& path) {
  std::string out = "Z:" + path;
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

// The environment Wine runs the Windows program in: a UTF-8 locale, without which it garbles the
// arguments, the build's prefix, and the tests' home. Without a home, Wine's fontconfig has
// nowhere to keep the cache of fonts it makes where the system has none of its own (a minimal
// Debian without the fontconfig package), and says so on the program's standard error.
inline std::vector<std::string> wine_environment() {
  std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "LANG=C.UTF-8",
                                          "LC_ALL=C.UTF-8",     "WINEPREFIX=" VANTOREL_WINE_PREFIX,
                                          "WINEARCH=win64",     "WINEDEBUG=-all"};
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
    environment.push_back(std::string("HOME=") + home);
  return environment;
}

// Wine's server and its services, started by the first Windows program, would inherit its
// standard output and error, and whoever reads that output would wait for its end until they
// end. They are started here first, once a process, apart from any output, to stay for a minute
// after the last program.
inline void start_wine() {
  static const bool started = [] {
    run_child({.program = "/bin/sh",
               .args = {"-c", "'" VANTOREL_WINESERVER "' -p60; exec '" VANTOREL_WINE
                              "' '" VANTOREL_WINDOWS_PROGRAM_UNDER_TEST "' --help"},
               .environment = wine_environment(),
               .in = stdio::null,
               .out = stdio::null,
               .err = stdio::null},
              std::chrono::seconds(120));
    return true;
  }();
  (void)started;
}

}  // namespace vantorel::test
