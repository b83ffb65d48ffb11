// What the window reads from a run's output lines: the progress, the saved and the failed links,
// and from the pace of the recent links, the time left.
#pragma once

#include <deque>
#include <optional>
#include <string_view>

#include <QString>
#include <QStringList>

#include "batch/batch.h"

namespace vantorel::front {

// The progress line the batch writes as each link begins.
inline constexpr std::string_view PROGRESS_PATTERN =
    "^当前进度: (?P<current>\\d+) / (?P<total>\\d+)$";

struct progress_mark {
  double current = 0;
  double total = 0;
  double percent() const { return current / total * 100.0; }
};

// The progress a line announces; nothing when the line is not a progress line or its total is
// 0 (which would leave nothing to divide by).
std::optional<progress_mark> read_progress(const QString& line);

// Follows one run: its progress from its output lines, as the progress pattern reads them, and
// what became of its links from their results.
class run_tracker {
 public:
  // Takes the next output line. Returns whether it moved the progress.
  bool take(const QString& line);
  // Takes the result of a link.
  void take(const batch::link_result& result);

  // The last progress announced; nothing before the first.
  const std::optional<progress_mark>& progress() const { return progress_; }
  int saved() const { return saved_; }
  int failed() const { return static_cast<int>(failed_numbers_.size()); }
  // The numbers of the links that failed, in the run's order.
  const QList<qsizetype>& failed_numbers() const { return failed_numbers_; }
  // Links saved of a share that lists more than one entry at its first level.
  int several_entries() const { return several_entries_; }
  // Links saved, with every entry asked for, of a share with entries that were not saved.
  int entries_left_out() const { return entries_left_out_; }
  // Whether a link said that the folder was not found.
  bool folder_missing() const { return folder_missing_; }

 private:
  std::optional<progress_mark> progress_;
  int saved_ = 0;
  QList<qsizetype> failed_numbers_;
  int several_entries_ = 0;
  int entries_left_out_ = 0;
  bool folder_missing_ = false;
};

// Estimates the time a run has left from the pace of its last links, so that a run whose pace
// changes (a slower network, a service that throttles) is soon estimated by its new pace.
class time_left_estimator {
 public:
  // The links whose pace counts.
  static constexpr int RECENT_LINKS = 20;

  struct estimate {
    enum class kind {
      none,      // nothing to go by yet: no link has been done
      counting,  // `seconds` left
      waiting,   // the link in hand takes much longer than the recent ones: waiting for the service
    } what = kind::none;
    double seconds = 0;
  };

  // A progress line arrived `at_s` seconds after the start of the run.
  void mark(const progress_mark& progress, double at_s);
  // The estimate `now_s` seconds after the start of the run.
  estimate at(double now_s) const;

 private:
  struct seen {
    double current;
    double at_s;
  };
  std::deque<seen> recent_;  // the last RECENT_LINKS + 1 marks
  double total_ = 0;
};

// A duration for the user: "59 秒", "1 分 1 秒", "1 小时 1 分".
QString duration_text(double seconds);

}  // namespace vantorel::front
