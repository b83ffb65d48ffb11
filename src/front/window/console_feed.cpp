#include "front/window/console_feed.h"

#include <algorithm>
#include <cmath>

#include <QPlainTextEdit>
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
  QStringList lines;
  if (count == backlog_.size()) {
    lines.swap(backlog_);
  } else {
    lines = backlog_.first(count);
    backlog_.remove(0, count);
  }
  emit lines_arrived(lines);

  // appendPlainText is the fast way in (one layout update for the lot), and it follows the end
  // when the reader is there. It adds a block unless the document is empty, which it also is
  // when all it holds is one empty line: that line needs its separator given explicitly.
  QString text = lines.join(u'\n');
  if (shown_ > 0 && console_->document()->isEmpty()) text.prepend(u'\n');
  console_->appendPlainText(text);
  shown_ += lines.size();

  emit lines_shown_changed(shown_);
}

void console_feed::clear() {
  console_->clear();
  shown_ = 0;
}

}  // namespace vantorel::front
