#include "front/window/console_feed.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>

namespace vantorel::front {

console_feed::console_feed(QPlainTextEdit* console) : QObject(console), console_(console) {
  frame_.setSingleShot(true);
  frame_.setTimerType(Qt::PreciseTimer);
  connect(&frame_, &QTimer::timeout, this, &console_feed::flush);
  since_flush_.start();
}

void console_feed::push(std::string_view line) {
  QString text = QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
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
  if (frame_.isActive()) return;
  const qint64 due = FRAME_MS - since_flush_.elapsed();
  frame_.start(due > 0 ? static_cast<int>(due) : 0);
}

void console_feed::flush() {
  QStringList lines;
  {
    const std::lock_guard lock(mutex_);
    lines.swap(queue_);
    wake_pending_ = false;
  }
  frame_.stop();
  since_flush_.restart();
  if (lines.isEmpty()) return;

  emit lines_arrived(lines);

  // Follow the end only when the reader is already there, so that scrolling back stays put.
  QScrollBar* scroll = console_->verticalScrollBar();
  const bool follow = scroll->value() == scroll->maximum();

  QString text = lines.join(u'\n');
  if (shown_ > 0) text.prepend(u'\n');
  QTextCursor cursor(console_->document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(text);
  shown_ += lines.size();

  if (follow) scroll->setValue(scroll->maximum());
  emit lines_shown_changed(shown_);
}

void console_feed::clear() {
  console_->clear();
  shown_ = 0;
}

}  // namespace vantorel::front
