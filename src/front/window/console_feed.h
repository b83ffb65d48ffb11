// The console's side of a run's output: what the run said (from batch_runner, already decoded
// and tagged), shown in the console a frame at a time.
//
// What arrives waits in a backlog; a frame shows what fits in about half a frame with a single
// insertion into the console, so a batch that writes as fast as it can costs one insertion and
// one repaint per frame, and a lone line still shows at once. Inserting lines costs a few
// microseconds each, so one frame shows only as many as fit in about half a frame; the rest wait
// for the next frames, and the window keeps answering meanwhile. No line is ever dropped.
//
// A note (why a link failed, in the service's words) shows right after the lines it is about,
// in a muted colour, set apart from the output lines; it is not one of them: lines_arrived never
// carries it.
#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include "front/window/batch_runner.h"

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

  // Takes what a run said, to show in the next frames.
  void add(QList<run_entry> entries);
  // Shows everything added so far, now, however much.
  void flush();
  // Whether lines added so far are still waiting to be shown.
  bool pending() const { return !backlog_.isEmpty(); }
  // Empties the console. Lines still waiting are shown later all the same.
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
  void next_frame();  // shows what fits in one frame
  void show(qsizetype count);
  void show_lines(const QStringList& lines);
  void show_note(const QString& note);
  void schedule();

  QPlainTextEdit* console_;
  QTimer frame_;
  QElapsedTimer since_frame_;

  QList<run_entry> backlog_;  // not shown yet
  double lines_per_frame_ = 2000;
  qsizetype shown_ = 0;
  bool empty_ = true;  // nothing shown since the console was last emptied
};

}  // namespace vantorel::front
