#include <string>
#include <vector>

#include "front/cli.h"
#ifdef VANTOREL_WINDOW
#include "front/window_launcher.h"
#endif

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
#ifdef VANTOREL_WINDOW
  return vantorel::front::command_line_main(
      args, [argv] { return vantorel::front::start_window_program(argv); });
#else
  return vantorel::front::command_line_main(args);
#endif
}
