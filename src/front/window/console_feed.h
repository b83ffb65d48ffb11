// The way a run's output lines take from the worker thread to the console.
//
// The worker pushes each line into a queue under a mutex (decoding it from UTF-8 there, off the
// GUI thread). The first line into an empty queue asks the GUI thread, once, to take the queue;
// it does so at most once per frame, and shows everything it took with a single insertion into
// the console. So a batch that writes as fast as it can costs the GUI thread one insertion and
// one repaint per frame, and a lone line still shows at once. No line is ever dropped.
#pragma once

#include <mutex>
#include <string_view>

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QTimer>

class QPlainTextEdit;

namespace vantorel::front {

class console_feed : public QObject {
  Q_OBJECT

 public:
  static constexpr int FRAME_MS = 16;

  // Shows the lines in `console`, which must outlive the feed (make it the feed's parent).
  explicit console_feed(QPlainTextEdit* console);

  // Queues one line (UTF-8, without its LF; it may be empty). Any thread.
  void push(std::string_view line);

  // Shows every line queued so far, now. GUI thread.
  void flush();

  // Empties the console. Lines still queued are shown by the next flush. GUI thread.
  void clear();

  // Lines shown since the console was last emptied.
  qsizetype lines_shown() const { return shown_; }

 signals:
  // A lot of lines taken from the queue, in order, just before they are shown.
  void lines_arrived(const QStringList& lines);
  // The lot is in the console: `lines_shown` lines are there now.
  void lines_shown_changed(qsizetype lines_shown);

 private:
  void wake();  // GUI thread: takes the queue in the next frame

  QPlainTextEdit* console_;
  QTimer frame_;
  QElapsedTimer since_flush_;
  qsizetype shown_ = 0;

  std::mutex mutex_;
  QStringList queue_;          // guarded by mutex_
  bool wake_pending_ = false;  // guarded by mutex_: the GUI thread has been asked to take it
};

}  // namespace vantorel::front
