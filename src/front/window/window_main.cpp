// The window program, vantorel-window: what `vantorel` replaces itself with when it is started
// with no values (see front/window_launcher.h).
#include "front/window/open_window.h"

int main(int argc, char** argv) {
  return vantorel::front::open_window(argc, argv);
}
