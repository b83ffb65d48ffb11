// The text 复制未完成的链接 puts on the clipboard: the job's unfinished lines, each followed by
// LF. Those of a link file of millions of lines make tens of megabytes, and twice that as text
// for the clipboard, which would hold the window for a second: so many are made off the GUI
// thread, from a copy of the ledger as it was when asked (the runs after leave it alone).
#pragma once

#include <cstddef>
#include <thread>

#include <QObject>
#include <QString>

#include "front/window/job_ledger.h"

namespace vantorel::front {

class unfinished_copy : public QObject {
  Q_OBJECT

 public:
  // Up to so many unfinished lines the text is made at once, in some milliseconds.
  static constexpr std::size_t AT_ONCE = 50'000;

  explicit unfinished_copy(QObject* parent = nullptr);
  // Waits for a text being made; it is not handed over.
  ~unfinished_copy() override;
  unfinished_copy(const unfinished_copy&) = delete;
  unfinished_copy& operator=(const unfinished_copy&) = delete;

  // Makes the text of the ledger's unfinished lines: made() hands it over before make returns
  // for up to AT_ONCE lines, else from the event loop once it is made. Nothing while one is
  // being made.
  void make(const job_ledger& ledger);
  // Whether a text is being made.
  bool busy() const { return busy_; }

 signals:
  // The text of `lines` unfinished lines, and how many blank lines not saved it left out.
  void made(const QString& text, std::size_t lines, std::size_t blank_lines);

 private:
  std::thread worker_;
  bool busy_ = false;
};

}  // namespace vantorel::front
