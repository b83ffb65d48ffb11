/*
 * Loads the window from a shared module found beside the program or relative to its folder and
 * calls its entry with the program's own argc and argv. The folder comes from /proc/self/exe;
 * window_module_path picks the path, load_window_module opens it with dlopen and looks up
 * vantorel_open_window, and open_window_module turns a failure into a line on standard error and
 * exit status 1.
 */
#include "front/window_module.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>

namespace vantorel::front {
namespace {

// The folder of the running program, from the kernel's own record of it.
std::string program_dir() {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  // A result that fills the buffer may be cut short, so it counts as a failure, like an error;
  // both fall back to the current folder.
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) return ".";
  const std::string path(buffer, static_cast<std::size_t>(n));
  const std::size_t slash = path.rfind('/');
  // A program at the root gives slash 0, and its folder is then "/".
  return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string window_module_path() {
  const std::string dir = program_dir();
  const std::string beside = dir + "/" + WINDOW_MODULE_NAME;
  if (::access(beside.c_str(), F_OK) == 0) return beside;
  return dir + "/" VANTOREL_WINDOW_MODULE_FROM_PROGRAM "/" + WINDOW_MODULE_NAME;
}

window_entry load_window_module(const std::string& path, std::string& error) {
  // RTLD_LOCAL keeps the module's symbols from resolving those of modules loaded later; RTLD_LAZY
  // binds its functions when first called.
  void* module = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (module == nullptr) {
    const char* why = ::dlerror();
    // dlerror may give nothing; the path then stands as the reason.
    error = why != nullptr ? why : path;
    return nullptr;
  }
  void* entry = ::dlsym(module, "vantorel_open_window");
  if (entry == nullptr) {
    error = path + ": 缺少入口 vantorel_open_window";
    ::dlclose(module);
    return nullptr;
  }
  return reinterpret_cast<window_entry>(entry);
}

int open_window_module(const std::string& path, int& argc, char** argv) {
  std::string error;
  const window_entry entry = load_window_module(path, error);
  if (entry == nullptr) {
    const std::string message = "vantorel: 无法打开窗口：" + error + "\n";
    std::fwrite(message.data(), 1, message.size(), stderr);
    return 1;
  }
  // argc goes by address so that a change the entry makes to it is seen here.
  return entry(&argc, argv);
}

}  // namespace vantorel::front
