// The window is a program of its own, vantorel-window, which this program replaces itself with to
// open the window, so that a run of the batch from the command line loads no part of Qt. No Qt
// here.
#pragma once

#include <optional>
#include <string>

namespace vantorel::front {

// The file name of the window program, without what the system adds to a program's name
// (platform::PROGRAM_SUFFIX).
inline constexpr const char* WINDOW_PROGRAM_NAME = "vantorel-window";

// Where the program finds the window program: beside itself (a build tree), else where it is
// installed relative to the program (LIBEXECDIR/vantorel). Both come from the program's own
// location, never from the environment, PATH or the current folder; nothing when that location
// cannot be had.
std::optional<std::string> window_program_path();

// Replaces this process with the window program, with the same argv, argv[0] included, and the
// same environment. Returns only when that failed, after saying why on standard error; the
// result is then the exit status, 1.
int start_window_program(char** argv);

}  // namespace vantorel::front
