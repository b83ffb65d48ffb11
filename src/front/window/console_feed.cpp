#include "front/window/console_feed.h"

#include <algorithm>
#include <utility>

#include <QPalette>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include "front/window/colors.h"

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
  return muted_text(palette, QPalette::Base);
}

void console_feed::add(QList<run_entry> entries) {
  if (entries.isEmpty()) return;
  if (backlog_.isEmpty()) {
    backlog_.swap(entries);
  } else {
    backlog_.append(std::move(entries));
  }
  if (!frame_.isActive()) schedule();
}

void console_feed::schedule() {
  const qint64 due = FRAME_MS - since_frame_.elapsed();
  frame_.start(due > 0 ? static_cast<int>(due) : 0);
}

void console_feed::next_frame() {
  since_frame_.restart();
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
  const bool had_lines = !backlog_.isEmpty();
  show(backlog_.size());
  if (had_lines) emit drained();
}

void console_feed::show(qsizetype count) {
  if (count <= 0) return;
  QList<run_entry> taken;
  if (count == backlog_.size()) {
    taken.swap(backlog_);
  } else {
    taken = backlog_.first(count);
    backlog_.remove(0, count);
  }
  // The lines between two notes go in together.
  QStringList lines;
  for (run_entry& entry : taken) {
    if (!entry.note) {
      lines.append(std::move(entry.text));
      continue;
    }
    show_lines(lines);
    lines.clear();
    show_note(entry.text);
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
