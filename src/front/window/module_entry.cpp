// The one symbol the window module exports: what the program calls to open the window.
#include "front/window/open_window.h"

extern "C" __attribute__((visibility("default"))) int vantorel_open_window(int* argc, char** argv) {
  return vantorel::front::open_window(*argc, argv);
}
