// The window lives in a module of its own, loaded only when the program opens the window, so that
// a run of the batch from the command line loads no part of Qt. No Qt here.
#pragma once

#include <string>

namespace vantorel::front {

// The file name of the window module.
inline constexpr const char* WINDOW_MODULE_NAME = "vantorel-window.so";

// Where the program looks for its window module: beside itself (a build tree), then where it is
// installed relative to the program. Both come from the program's own location, never from the
// environment.
std::string window_module_path();

// The entry of the window module: opens the window and runs until it is closed.
using window_entry = int (*)(int* argc, char** argv);

// Loads the module at `path` and finds its entry; nothing, with the reason in `error`, when it
// cannot. The module stays loaded until the process ends.
window_entry load_window_module(const std::string& path, std::string& error);

// Opens the window from the module at `path`. Returns the window's exit status, or 1 after
// telling on standard error why the module could not be loaded.
int open_window_module(const std::string& path, int& argc, char** argv);

}  // namespace vantorel::front
