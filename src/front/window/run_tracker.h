// What the window reads from a run's output lines: the progress, the saved and the failed links,
// and from the progress and the time gone by, the time left.
#pragma once

#include <optional>
#include <string_view>

#include <QString>
#include <QStringList>

namespace vantorel::front {

// The progress line the batch writes as each link begins.
inline constexpr std::string_view PROGRESS_PATTERN =
    "^当前进度: (?P<current>\\d+) / (?P<total>\\d+)$";

// The batch's result lines.
inline constexpr std::string_view SAVED_PATTERN = "^===========第 \\d+ 个转存成功===========$";
inline constexpr std::string_view LINK_UNUSABLE_PREFIX = "保存失败，当前链接可能失效：";
inline constexpr std::string_view SAVE_REFUSED_PREFIX = "该链接转存失败，";

struct progress_mark {
  double current = 0;
  double total = 0;
  double percent() const { return current / total * 100.0; }
};

// The progress a line announces; nothing when the line is not a progress line or its total is
// 0 (which would leave nothing to divide by).
std::optional<progress_mark> read_progress(const QString& line);

// The link a failure line quotes (the link line without its LF); nothing for any other line.
std::optional<QString> read_failed_link(const QString& line);

// Follows one run's output, line by line.
class run_tracker {
 public:
  // Takes the next output line. Returns whether it moved the progress.
  bool take(const QString& line);

  // The last progress announced; nothing before the first.
  const std::optional<progress_mark>& progress() const { return progress_; }
  int saved() const { return saved_; }
  int failed() const { return static_cast<int>(failed_links_.size()); }
  // The links that failed, in the order of the link file.
  const QStringList& failed_links() const { return failed_links_; }

 private:
  std::optional<progress_mark> progress_;
  int saved_ = 0;
  QStringList failed_links_;
};

// Estimates the time a run has left. When link k of n begins, k - 1 links are done, and they
// took the time since the start; the n - k + 1 still to do are expected to take as long each,
// on average. Before one link is done there is nothing to go by.
class time_left_estimator {
 public:
  // A progress line arrived `at_s` seconds after the start of the run.
  void mark(const progress_mark& progress, double at_s);
  // The seconds left `now_s` seconds after the start (never less than 0); nothing yet.
  std::optional<double> seconds_left(double now_s) const;

 private:
  std::optional<double> left_at_mark_;
  double mark_s_ = 0;
};

}  // namespace vantorel::front
