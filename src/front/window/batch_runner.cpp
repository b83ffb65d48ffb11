/*
 * Runs the batch on a worker thread and brings what it says back to the GUI thread. start builds a
 * run context whose line, note and result callbacks push entries into a queue under a mutex, and
 * whose renew_cookie callback blocks the worker until give_cookie or stop. Both signals are
 * delivered through queued connections, so output_waiting and then finished reach the GUI in the
 * order the worker emitted them. The worker is joined on the GUI thread before finished reports
 * the outcome.
 */
#include "front/window/batch_runner.h"

#include <utility>

#include "front/standard_streams.h"
#include "front/window/text.h"

namespace vantorel::front {

batch_runner::batch_runner(QObject* parent) : QObject(parent) {
  // Queued, so a signal emitted on the worker runs its slot in this object's thread; because both
  // connections go to the same receiver, worker_ended is delivered after any output signal sent
  // before it.
  connect(this, &batch_runner::queued_output, this, &batch_runner::output_waiting,
          Qt::QueuedConnection);
  connect(this, &batch_runner::worker_ended, this, &batch_runner::join_worker,
          Qt::QueuedConnection);
}

batch_runner::~batch_runner() {
  // The stop comes first: a worker that is paused or waiting for a cookie would otherwise never
  // end, and the wait would block for good.
  stop();
  wait();
}

void batch_runner::start(values entered, std::optional<link_lines> lines, drive::endpoint service,
                         std::vector<std::size_t> line_numbers, bool all_entries) {
  // running() stays true until join_worker has joined the thread, so a start made after the
  // worker's function returns but before finished is emitted is ignored.
  if (running()) return;
  stop_.store(false);
  pause_.store(false);
  // A cookie left over from an earlier run must not be taken by this one.
  cookie_.reset();
  batch::run_context context;
  context.service = std::move(service);
  context.out = line_sink();
  context.notes = [this](const batch::note& said) { queue_note(said); };
  context.results = [this](const batch::link_result& result) { queue_result(result); };
  context.line_numbers = std::move(line_numbers);
  context.all_entries = all_entries;
  context.stop = &stop_;
  context.pause = &pause_;
  context.renew_cookie = [this](const batch::cookie_refusal&) { return wait_for_cookie(); };
  worker_ = std::thread(
      [this, entered = std::move(entered), lines = std::move(lines), context = std::move(context)] {
        // outcome_ is written before worker_ended is emitted, and it is read only after the join.
        outcome_ = lines ? run_batch_lines(*lines, entered, context) : run_batch(entered, context);
        emit worker_ended(QPrivateSignal());
      });
}

void batch_runner::stop() {
  {
    // Under the lock, so that a worker about to wait for a cookie sees it.
    const std::lock_guard lock(cookie_mutex_);
    stop_.store(true);
  }
  cookie_given_.notify_all();
}

void batch_runner::give_cookie(std::string cookie) {
  {
    const std::lock_guard lock(cookie_mutex_);
    cookie_ = std::move(cookie);
  }
  cookie_given_.notify_all();
}

std::optional<std::string> batch_runner::wait_for_cookie() {
  std::unique_lock lock(cookie_mutex_);
  // The predicate covers spurious wakeups and a cookie that was given before the worker began to
  // wait.
  cookie_given_.wait(lock, [this] { return cookie_.has_value() || stop_.load(); });
  // A stop wins over a cookie that is waiting at the same moment.
  if (stop_.load()) return std::nullopt;
  std::optional<std::string> taken = std::move(cookie_);
  // Moving out of the optional leaves it holding an empty string, so it is reset; the next wait
  // then blocks until a new cookie is given.
  cookie_.reset();
  return taken;
}

void batch_runner::wait() {
  if (worker_.joinable()) worker_.join();
}

void batch_runner::join_worker() {
  // This runs on the GUI thread once the worker has emitted its last signal, so the join waits at
  // most for the thread to finish returning.
  wait();
  emit finished(outcome_);
}

batch::line_sink batch_runner::line_sink() {
  return [this](std::string_view line) {
    copy_output_line(line);
    queue_line(line);
  };
}

void batch_runner::queue_line(std::string_view line) {
  queue({text_of(line), nullptr});
}

void batch_runner::queue_note(const batch::note& said) {
  auto about = std::make_shared<batch::note>(said);
  // The note's words are moved into the entry's text, so the copy it keeps is stored without them.
  about->text.clear();
  queue({text_of(said.text), std::move(about)});
}

void batch_runner::queue_result(const batch::link_result& result) {
  queue({QString(), nullptr, std::make_shared<batch::link_result>(result)});
}

void batch_runner::queue(run_entry entry) {
  bool ask = false;
  {
    const std::lock_guard lock(mutex_);
    queue_.append(std::move(entry));
    // Only the first entry after a take_output asks for a wake; later entries ride on the signal
    // already on its way.
    ask = !wake_pending_;
    wake_pending_ = true;
  }
  if (ask) emit queued_output(QPrivateSignal());
}

QList<run_entry> batch_runner::take_output() {
  QList<run_entry> taken;
  const std::lock_guard lock(mutex_);
  taken.swap(queue_);
  wake_pending_ = false;
  return taken;
}

}  // namespace vantorel::front
