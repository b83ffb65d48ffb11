// A run of the batch on a worker thread: its start, its stop flag, its end and how it ended. The
// window keeps its widgets and reactions; the life of the worker is this object's.
#pragma once

#include <atomic>
#include <thread>

#include <QObject>

#include "batch/batch.h"
#include "front/inputs.h"
#include "front/run_batch.h"

namespace vantorel::front {

class batch_runner : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  // Stops a run still under way and waits for its worker.
  ~batch_runner() override;
  batch_runner(const batch_runner&) = delete;
  batch_runner& operator=(const batch_runner&) = delete;

  // Starts a run of the batch with these values on a worker thread; `context` says where the
  // run's lines, notes and requests go, and gets this runner's stop flag. Does nothing while a
  // run is under way.
  void start(values entered, batch::run_context context);
  // Makes the run end at once, also in the middle of a request. Any thread.
  void stop() { stop_.store(true); }
  // Blocks until the worker of the last run has ended.
  void wait();
  bool running() const { return worker_.joinable(); }
  // How the last run ended; meaningful once its worker has been waited for.
  const batch_outcome& outcome() const { return outcome_; }

 signals:
  // The run has ended, and its worker with it (GUI thread).
  void finished(const vantorel::front::batch_outcome& outcome);

 private:
  std::atomic<bool> stop_{false};
  std::thread worker_;
  batch_outcome outcome_;  // written by the worker, read once it has been joined
};

}  // namespace vantorel::front
