// The program as the command-line tests run it: the same entry point as vantorel, with the
// service at the tests' local stand-in, whose address and authority it takes from the
// environment (VANTOREL_TEST_API_BASE, VANTOREL_TEST_CA_PEM, and VANTOREL_TEST_TIMEOUT_S for a
// shorter request time limit). Built for the tests only, never installed: the shipped program
// has no way to change its hosts or its trust store.
//
// Nothing here opens a descriptor before the entry point, which checks descriptors 0, 1 and 2.
#include <cstdlib>
#include <string>
#include <vector>

#include "front/cli.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args = vantorel::platform::arguments(argc, argv);
  vantorel::drive::endpoint service;
  if (const char* base = std::getenv("VANTOREL_TEST_API_BASE")) service.api_base = base;
  if (const char* ca = std::getenv("VANTOREL_TEST_CA_PEM")) service.ca_pem = ca;
  if (const char* limit = std::getenv("VANTOREL_TEST_TIMEOUT_S")) {
    service.request_timeout_s = std::atol(limit);
  }
  return vantorel::front::command_line_main(args, {}, service);
}
