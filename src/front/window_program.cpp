#include "front/window_program.h"

#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vantorel::front {
namespace {

// The folder of the running program, from the kernel's own record of it.
std::string program_dir() {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) return ".";
  const std::string path(buffer, static_cast<std::size_t>(n));
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

// Why execv failed, in the user's words for the usual reasons.
std::string exec_failure(int error) {
  switch (error) {
    case ENOENT:
      return "没有这个文件";
    case EACCES:
      return "没有执行它的权限";
    case ENOEXEC:
      return "不是可以执行的程序";
    default:
      return std::strerror(error);
  }
}

}  // namespace

std::string window_program_path() {
  const std::string dir = program_dir();
  const std::string beside = dir + "/" + WINDOW_PROGRAM_NAME;
  if (::access(beside.c_str(), F_OK) == 0) return beside;
  return dir + "/" VANTOREL_WINDOW_PROGRAM_FROM_PROGRAM "/" + WINDOW_PROGRAM_NAME;
}

int exec_window_program(const std::string& path, char** argv) {
  ::execv(path.c_str(), argv);
  const std::string message = "vantorel: 无法打开窗口：" + path + "：" + exec_failure(errno) + "\n";
  std::fwrite(message.data(), 1, message.size(), stderr);
  return 1;
}

}  // namespace vantorel::front
