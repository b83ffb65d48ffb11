/*
 * Finds the window program from this program's own folder and replaces this process with it,
 * saying on standard error why when either step fails.
 */
#include "front/window_launcher.h"

#include "batch/system_words.h"
#include "front/standard_streams.h"
#include "platform/platform.h"

namespace vantorel::front {

std::optional<std::string> window_program_path() {
  const auto dir = platform::program_dir();
  if (!dir) return std::nullopt;
  const std::string name = std::string(WINDOW_PROGRAM_NAME) + platform::PROGRAM_SUFFIX;
  const std::string beside = *dir + "/" + name;
  if (platform::exists(beside)) return beside;
  // Not checked for: a missing program shows as replace_process's failure, reported with this
  // path.
  return *dir + "/" VANTOREL_WINDOW_PROGRAM_FROM_PROGRAM "/" + name;
}

int start_window_program(char** argv) {
  const auto path = window_program_path();
  if (!path) {
    say("无法打开窗口：找不到程序自身所在的目录，也就找不到窗口程序 " +
        std::string(WINDOW_PROGRAM_NAME) + "。");
    return 1;
  }
  // replace_process returns only on failure, so what follows always reports one.
  const platform::system_error why = platform::replace_process(*path, argv);
  say("无法打开窗口：" + *path + "：" + batch::start_refusal_words(why));
  return 1;
}

}  // namespace vantorel::front
