// The child side of the window start-up benchmark: opens the window the way the window program
// (vantorel-window) does, and at the first paint of a top-level window writes one byte to the
// descriptor it was given and ends the process.
//
// Usage: bench_window_probe FD
#include <unistd.h>

#include <cstdlib>

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include "front/window/open_window.h"

namespace vantorel::bench {

int report_to = -1;

// Watches every event of the application for the first paint of a top-level widget.
class first_paint : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->isWindow()) {
      const char byte = 1;
      [[maybe_unused]] const ssize_t n = ::write(report_to, &byte, 1);
      std::_Exit(0);
    }
    return false;
  }
};

// Runs when the window's QApplication is made, before the window is.
void watch_the_application() {
  QCoreApplication::instance()->installEventFilter(new first_paint(QCoreApplication::instance()));
}

}  // namespace vantorel::bench

int main(int argc, char** argv) {
  using namespace vantorel;
  if (argc != 2) return 2;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  bench::report_to = std::atoi(argv[1]);
  qAddPreRoutine(bench::watch_the_application);
  int window_argc = 1;
  char name[] = "vantorel";
  char* window_argv[] = {name, nullptr};
  return front::open_window(window_argc, window_argv);
}
