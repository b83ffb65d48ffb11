#include <string>
#include <vector>

#include "front/cli.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return vantorel::front::command_line_main(args);
}
