/*
 * Hands the platform's argument list to command_line_main; a window build also passes a launcher,
 * which command_line_main calls when no values are given.
 */
#include <string>
#include <vector>

#include "front/cli.h"
#include "platform/platform.h"
#ifdef VANTOREL_WINDOW
#include "front/window_launcher.h"
#endif

int main(int argc, char** argv) {
  const std::vector<std::string> args = vantorel::platform::arguments(argc, argv);
#ifdef VANTOREL_WINDOW
  return vantorel::front::command_line_main(
      args, [argv] { return vantorel::front::start_window_program(argv); });
#else
  return vantorel::front::command_line_main(args);
#endif
}
