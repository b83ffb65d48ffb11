#include "front/window/console_feed.h"

#include <algorithm>
#include <cmath>

#include <QPalette>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include "front/window/text.h"

namespace vantorel::front {
namespace {

// Bounds of the lines one frame shows while a backlog lasts; the count in between follows what
// the last frames cost.
constexpr double MIN_LINES_PER_FRAME = 256;
constexpr double MAX_LINES_PER_FRAME = 1 << 20;

}  // namespace

console_feed::console_feed(QPlainTextEdit* console) : QObject(console), console_(console) {
  frame_.setSingleShot(true);
  frame_.setTimerType(Qt::PreciseTimer);
  connect(&frame_, &QTimer::timeout, this, &console_feed::next_frame);
  since_frame_.start();
}

const QString console_feed::NOTE_PREFIX = QStringLiteral("注意：");

QColor console_feed::note_color(const QPalette& palette) {
  return palette.color(QPalette::PlaceholderText);
}

void console_feed::push_note(std::string_view note) {
  std::string marked;
  marked.reserve(note.size() + 1);
  marked += static_cast<char>(NOTE_MARK.unicode());
  marked += note;
  push(marked);
}

void console_feed::push(std::string_view line) {
  QString text = text_of(line);
  bool ask = false;
  {
    const std::lock_guard lock(mutex_);
    queue_.append(std::move(text));
    ask = !wake_pending_;
    wake_pending_ = true;
  }
  if (ask) QMetaObject::invokeMethod(this, &console_feed::wake, Qt::QueuedConnection);
}

void console_feed::wake() {
  if (!frame_.isActive()) schedule();
}

void console_feed::schedule() {
  const qint64 due = FRAME_MS - since_frame_.elapsed();
  frame_.start(due > 0 ? static_cast<int>(due) : 0);
}

void console_feed::take_queue() {
  QStringList taken;
  {
    const std::lock_guard lock(mutex_);
    taken.swap(queue_);
    wake_pending_ = false;
  }
  if (backlog_.isEmpty()) {
    backlog_.swap(taken);
  } else {
    backlog_.append(std::move(taken));
  }
}

void console_feed::next_frame() {
  since_frame_.restart();
  take_queue();
  const auto count = std::min(backlog_.size(), static_cast<qsizetype>(lines_per_frame_));
  if (count > 0) {
    QElapsedTimer cost;
    cost.start();
    show(count);
    // Fit the next frames to what this one cost, when it showed enough lines to tell.
    const double ms = static_cast<double>(cost.nsecsElapsed()) / 1e6;
    if (static_cast<double>(count) >= MIN_LINES_PER_FRAME && ms > 0) {
      const double fitting = static_cast<double>(count) * FRAME_BUDGET_MS / ms;
      lines_per_frame_ =
          std::clamp((lines_per_frame_ + fitting) / 2, MIN_LINES_PER_FRAME, MAX_LINES_PER_FRAME);
    }
  }
  if (!backlog_.isEmpty()) {
    schedule();
  } else if (count > 0) {
    emit drained();
  }
}

void console_feed::flush() {
  frame_.stop();
  take_queue();
  const bool had_lines = !backlog_.isEmpty();
  show(backlog_.size());
  if (had_lines) emit drained();
}

bool console_feed::pending() {
  if (!backlog_.isEmpty()) return true;
  const std::lock_guard lock(mutex_);
  return !queue_.isEmpty();
}

void console_feed::show(qsizetype count) {
  if (count <= 0) return;
  QStringList taken;
  if (count == backlog_.size()) {
    taken.swap(backlog_);
  } else {
    taken = backlog_.first(count);
    backlog_.remove(0, count);
  }
  // The lines between two notes go in together.
  QStringList lines;
  for (QString& entry : taken) {
    if (!entry.startsWith(NOTE_MARK)) {
      lines.append(std::move(entry));
      continue;
    }
    show_lines(lines);
    lines.clear();
    show_note(entry.mid(1));
  }
  show_lines(lines);
}

void console_feed::show_lines(const QStringList& lines) {
  if (lines.isEmpty()) return;
  emit lines_arrived(lines);

  // appendPlainText is the fast way in (one layout update for the lot), and it follows the end
  // when the reader is there. It adds a block unless the document is empty, which it also is
  // when all it holds is one empty line: that line needs its separator given explicitly.
  QString text = lines.join(u'\n');
  QTextDocument* document = console_->document();
  if (!empty_ && document->isEmpty()) text.prepend(u'\n');
  // appendPlainText gives the lines the format at the console's own cursor, which is a note's
  // right after a note, or where the reader has put the cursor in one: the lines are then put
  // back to the plain format, so that only notes are muted.
  const bool muted = console_->textCursor().charFormat().hasProperty(QTextFormat::ForegroundBrush);
  const int from = document->characterCount() - 1;
  console_->appendPlainText(text);
  if (muted) {
    QTextCursor added(document);
    added.setPosition(from);
    added.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    added.setCharFormat(QTextCharFormat());
  }
  empty_ = false;
  shown_ += lines.size();

  emit lines_shown_changed(shown_);
}

void console_feed::show_note(const QString& note) {
  // Follow the end, as appendPlainText does, when the reader is there.
  QScrollBar* bar = console_->verticalScrollBar();
  const bool at_end = bar->value() == bar->maximum();
  QTextCursor end(console_->document());
  end.movePosition(QTextCursor::End);
  if (!empty_) end.insertBlock(QTextBlockFormat(), QTextCharFormat());
  QTextCharFormat muted;
  muted.setForeground(note_color(console_->palette()));
  end.insertText(NOTE_PREFIX + note, muted);
  empty_ = false;
  if (at_end) bar->setValue(bar->maximum());
}

void console_feed::clear() {
  console_->clear();
  shown_ = 0;
  empty_ = true;
}

}  // namespace vantorel::front
