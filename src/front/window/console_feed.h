// The way a run's output lines, and the notes beside them, take from the worker thread to the
// console.
//
// The worker pushes each line into a queue under a mutex, decoding it from UTF-8 there, off the
// GUI thread. The first line into an empty queue asks the GUI thread, once, to come and take
// the queue; it does so at most once per frame, and shows what it took with a single insertion
// into the console, so a batch that writes as fast as it can costs one insertion and one repaint
// per frame, and a lone line still shows at once. Inserting lines costs the GUI thread a few
// microseconds each, so one frame shows only as many as fit in about half a frame; the rest wait
// for the next frames, and the window keeps answering meanwhile. No line is ever dropped.
//
// A note (why a link failed, in the service's words) goes through the same queue, so that it
// shows right after the lines it is about; it is shown in a muted colour, set apart from the
// output lines, and it is not one of them: lines_arrived never carries it.
#pragma once

#include <mutex>
#include <string_view>

#include <QColor>
#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QTimer>

class QPalette;
class QPlainTextEdit;

namespace vantorel::front {

class console_feed : public QObject {
  Q_OBJECT

 public:
  static constexpr int FRAME_MS = 16;
  // The GUI time one frame may spend showing lines.
  static constexpr double FRAME_BUDGET_MS = 8;

  // Shows the lines in `console`, which becomes the feed's parent.
  explicit console_feed(QPlainTextEdit* console);

  // Queues one line (UTF-8, without its LF; it may be empty). Any thread.
  void push(std::string_view line);
  // Queues a note (UTF-8, one line). Any thread.
  void push_note(std::string_view note);

  // Shows every line pushed so far, now, however many. GUI thread.
  void flush();

  // Whether lines pushed so far are still waiting to be shown. GUI thread.
  bool pending();

  // Empties the console. Lines still waiting are shown later all the same. GUI thread.
  void clear();

  // Output lines shown since the console was last emptied (notes not counted).
  qsizetype lines_shown() const { return shown_; }

  // What a note in the console looks like: the text before it, and its colour.
  static const QString NOTE_PREFIX;
  static QColor note_color(const QPalette& palette);

 signals:
  // Lines about to be shown, in order: each is emitted once, just before it is in the console.
  void lines_arrived(const QStringList& lines);
  // Lines are in the console: `lines_shown` of them now.
  void lines_shown_changed(qsizetype lines_shown);
  // The last line waiting has been shown.
  void drained();

 private:
  void wake();        // GUI thread: the queue has lines; take them in the next frame
  void next_frame();  // GUI thread: shows what fits in one frame
  void take_queue();  // GUI thread: moves the queue to the backlog
  void show(qsizetype count);
  void show_lines(const QStringList& lines);
  void show_note(const QString& note);
  void schedule();

  QPlainTextEdit* console_;
  QTimer frame_;
  QElapsedTimer since_frame_;
  // A note is queued as its text behind this marker, which no output line holds (the batch
  // writes no control characters of its own, and a link file cannot hold a line break).
  static constexpr QChar NOTE_MARK = u'\n';

  QStringList backlog_;  // taken from the queue, not shown yet
  double lines_per_frame_ = 2000;
  qsizetype shown_ = 0;
  bool empty_ = true;  // nothing shown since the console was last emptied

  std::mutex mutex_;
  QStringList queue_;          // guarded by mutex_
  bool wake_pending_ = false;  // guarded by mutex_: the GUI thread has been asked to take it
};

}  // namespace vantorel::front
