#include "front/window/batch_runner.h"

#include <utility>

namespace vantorel::front {

batch_runner::~batch_runner() {
  stop();
  wait();
}

void batch_runner::start(values entered, batch::run_context context) {
  if (running()) return;
  stop_.store(false);
  context.stop = &stop_;
  worker_ = std::thread([this, entered = std::move(entered), context = std::move(context)] {
    batch_outcome outcome = run_batch(entered, context);
    outcome_ = outcome;
    QMetaObject::invokeMethod(
        this,
        [this, outcome = std::move(outcome)] {
          wait();
          emit finished(outcome);
        },
        Qt::QueuedConnection);
  });
}

void batch_runner::wait() {
  if (worker_.joinable()) worker_.join();
}

}  // namespace vantorel::front
