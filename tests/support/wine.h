// Running the Windows build's program under Wine beside the Linux one, for the tests and the
// benchmark that compare them. The target that includes this defines VANTOREL_WINE,
// VANTOREL_WINESERVER, VANTOREL_WINE_PREFIX and VANTOREL_WINDOWS_PROGRAM_UNDER_TEST (see
// tests/CMakeLists.txt).
#pragma once

#include <chrono>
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
// arguments, and the build's prefix.
inline std::vector<std::string> wine_environment() {
  return {"PATH=/usr/bin:/bin", "LANG=C.UTF-8",
          "LC_ALL=C.UTF-8",     "WINEPREFIX=" VANTOREL_WINE_PREFIX,
          "WINEARCH=win64",     "WINEDEBUG=-all"};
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
