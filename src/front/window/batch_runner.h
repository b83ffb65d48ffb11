// A run of the batch on a worker thread: its start, its stop and pause flags, its end and how
// it ended, and every hop between its thread and the GUI thread.
//
// The worker queues what the run says, its output lines and the notes beside them, each decoded
// from UTF-8 there, off the GUI thread, and tagged for what it is. The first entry into an empty
// queue emits output_waiting, once, queued to the GUI thread, which takes the whole queue with
// take_output(); the end of the worker comes the same way, after the last of its output. No
// widget is touched from the worker.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <QList>
#include <QObject>
#include <QString>

#include "batch/batch.h"
#include "front/inputs.h"
#include "front/run_batch.h"

namespace vantorel::front {

// One thing a run said, in the order it said it: an output line, a note beside the lines, or
// the result of a link.
struct run_entry {
  QString text;  // the output line without its LF, or the note's words
  // For a note: what it is about (its words are in `text`); none for an output line, which
  // is most of them: a pointer keeps the entries small.
  std::shared_ptr<const batch::note> note;
  // For a result: the link's (`text` is empty then).
  std::shared_ptr<const batch::link_result> result{};
};

class batch_runner : public QObject {
  Q_OBJECT

 public:
  explicit batch_runner(QObject* parent = nullptr);
  // Stops a run still under way and waits for its worker.
  ~batch_runner() override;
  batch_runner(const batch_runner&) = delete;
  batch_runner& operator=(const batch_runner&) = delete;

  // Starts a run of the batch with these values on a worker thread: over `lines` when given,
  // else over the link file the values name; its requests go to `service`. `line_numbers`, for
  // lines held from an earlier run, are their lines in the user's file. `all_entries`: every
  // entry of a share is saved (batch::run_context::all_entries). Does nothing while a run is
  // under way.
  void start(values entered, std::optional<link_lines> lines, drive::endpoint service,
             std::vector<std::size_t> line_numbers = {}, bool all_entries = false);
  // Makes the run end at once, also in the middle of a request or a pause. Any thread.
  void stop();
  // Holds the run before its next link, or lets it go on. Any thread.
  void set_paused(bool paused) { pause_.store(paused); }
  bool paused() const { return pause_.load(); }
  // Gives the run, which waits for it since the service no longer took its cookie (a note of
  // kind signed_out said so), the cookie to go on with. Any thread.
  void give_cookie(std::string cookie);
  // Blocks until the worker of the last run has ended.
  void wait();
  bool running() const { return worker_.joinable(); }
  // How the last run ended; meaningful once its worker has been waited for.
  const batch::run_outcome& outcome() const { return outcome_; }

  // The line path of a run: each line is copied to standard output, then queued. Any thread.
  batch::line_sink line_sink();
  // Queue one output line (UTF-8, without its LF) or one note. Any thread.
  void queue_line(std::string_view line);
  void queue_note(const batch::note& said);
  void queue_result(const batch::link_result& result);
  // What was queued since the last call, in order. GUI thread.
  QList<run_entry> take_output();

 signals:
  // Something was queued and nothing of it has been taken yet (GUI thread).
  void output_waiting();
  // The run has ended, and its worker with it, after the last of its output (GUI thread).
  void finished(const vantorel::batch::run_outcome& outcome);

  // From the worker to the GUI thread, queued.
  void queued_output(QPrivateSignal);
  void worker_ended(QPrivateSignal);

 private:
  void queue(run_entry entry);
  void join_worker();
  // On the worker: waits for give_cookie, or a stop (nothing then).
  std::optional<std::string> wait_for_cookie();

  std::atomic<bool> stop_{false};
  std::atomic<bool> pause_{false};
  std::thread worker_;
  batch::run_outcome outcome_;  // written by the worker, read once it has been joined

  std::mutex cookie_mutex_;
  std::condition_variable cookie_given_;
  std::optional<std::string> cookie_;  // guarded by cookie_mutex_: given, not yet taken

  std::mutex mutex_;
  QList<run_entry> queue_;     // guarded by mutex_
  bool wake_pending_ = false;  // guarded by mutex_: output_waiting is on its way
};

}  // namespace vantorel::front
