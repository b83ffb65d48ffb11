/*
 * Makes the clipboard text of a ledger's unfinished lines: at once for few lines, on one worker
 * thread for more, handing it over through made(). busy_ guards the single worker_; the worker's
 * queued call joins it and clears busy_ on the GUI thread before emitting.
 */
#include "front/window/unfinished_copy.h"

#include <memory>
#include <utility>

#include <QMetaObject>

#include "front/window/text.h"

namespace vantorel::front {

unfinished_copy::unfinished_copy(QObject* parent) : QObject(parent) {}

unfinished_copy::~unfinished_copy() {
  // Keeps the thread from outliving the object it calls back into.
  if (worker_.joinable()) worker_.join();
}

void unfinished_copy::make(const job_ledger& ledger) {
  if (busy_) return;
  const std::size_t lines = ledger.unfinished_count();
  const std::size_t blank_lines = ledger.blank_unsaved();
  if (lines <= AT_ONCE) {
    emit made(text_of(ledger.unfinished_text()), lines, blank_lines);
    return;
  }
  busy_ = true;
  // A copy of the ledger shares the texts it keeps: only its byte a line is copied here.
  auto kept = std::make_shared<const job_ledger>(ledger);
  // The queued call runs on the GUI thread only after the worker has posted it, so its join waits
  // at most for the thread to return.
  worker_ = std::thread([this, kept = std::move(kept), lines, blank_lines]() mutable {
    auto text = std::make_shared<const QString>(text_of(kept->unfinished_text()));
    // The ledger copy is freed on the worker, not on the GUI thread.
    kept.reset();
    QMetaObject::invokeMethod(
        this,
        [this, text, lines, blank_lines] {
          worker_.join();
          busy_ = false;
          emit made(*text, lines, blank_lines);
        },
        Qt::QueuedConnection);
  });
}

}  // namespace vantorel::front
