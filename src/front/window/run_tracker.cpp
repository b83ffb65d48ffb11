#include "front/window/run_tracker.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QCoreApplication>
#include <QRegularExpression>

#include "front/window/text.h"

namespace vantorel::front {
namespace {

const QRegularExpression& progress_expression() {
  static const QRegularExpression expression(text_of(PROGRESS_PATTERN));
  return expression;
}

// A link in hand that has taken this many times the recent pace, and at least WAITING_AFTER_S,
// is waiting for the service rather than counting down; so is one past this many times the pace
// when nothing is left after it, rather than "almost done" for as long.
constexpr double WAITING_FACTOR = 2;
constexpr double WAITING_AFTER_S = 2;

}  // namespace

std::optional<progress_mark> read_progress(const QString& line) {
  const QRegularExpressionMatch match = progress_expression().match(line);
  if (!match.hasMatch()) return std::nullopt;
  const progress_mark mark{match.captured(u"current").toDouble(),
                           match.captured(u"total").toDouble()};
  if (!(mark.total > 0)) return std::nullopt;
  return mark;
}

bool run_tracker::take(const QString& line) {
  const auto mark = read_progress(line);
  if (mark) progress_ = *mark;
  return mark.has_value();
}

void run_tracker::take(const batch::link_result& result) {
  using outcome = batch::link_result::outcome;
  if (result.what == outcome::saved) {
    ++saved_;
  } else {
    failed_numbers_.append(static_cast<qsizetype>(result.number));
  }
  for (const batch::note& said : result.notices) {
    if (said.what == batch::note::kind::several_entries) ++several_entries_;
    if (said.what == batch::note::kind::entries_left_out) ++entries_left_out_;
    if (said.what == batch::note::kind::folder_not_found) folder_missing_ = true;
  }
}

void time_left_estimator::mark(const progress_mark& progress, double at_s) {
  if (!recent_.empty() && progress.current <= recent_.back().current) recent_.clear();
  total_ = progress.total;
  recent_.push_back({progress.current, at_s});
  while (recent_.size() > static_cast<std::size_t>(RECENT_LINKS) + 1)
    recent_.pop_front();
}

time_left_estimator::estimate time_left_estimator::at(double now_s) const {
  if (recent_.size() < 2) return {};
  // The pace is the median time of the recent links, so that one link the service held for long
  // does not slow the estimate of all those after it.
  std::vector<double> per_link_s;
  for (std::size_t i = 1; i < recent_.size(); ++i) {
    per_link_s.push_back((recent_[i].at_s - recent_[i - 1].at_s) /
                         (recent_[i].current - recent_[i - 1].current));
  }
  std::sort(per_link_s.begin(), per_link_s.end());
  const std::size_t middle = per_link_s.size() / 2;
  double per_link = per_link_s.size() % 2 == 1 ? per_link_s[middle]
                                               : (per_link_s[middle - 1] + per_link_s[middle]) / 2;
  // The link in hand began at the last mark; those after it are expected to take as long each.
  const seen& last = recent_.back();
  // Links that come faster than the window shows them arrive many in one frame, marked at the
  // same moment: their pace is that of the recent links together, else that of the whole run.
  if (!(per_link > 0)) {
    const seen& first = recent_.front();
    per_link = (last.at_s - first.at_s) / (last.current - first.current);
  }
  if (!(per_link > 0) && last.current > 0) per_link = now_s / last.current;
  if (!(per_link > 0)) return {};
  const double in_hand = std::max(0.0, now_s - last.at_s);
  const double after = (total_ - last.current) * per_link;
  const double left = after + std::max(0.0, per_link - in_hand);
  if (in_hand > WAITING_FACTOR * per_link && (in_hand > WAITING_AFTER_S || left < 1)) {
    return {estimate::kind::waiting, 0};
  }
  return {estimate::kind::counting, left};
}

QString duration_text(double seconds) {
  const long long whole = std::llround(std::max(0.0, seconds));
  const long long hours = whole / 3600;
  const long long minutes = whole % 3600 / 60;
  if (hours > 0) {
    return QCoreApplication::translate("vantorel::front::time_left", "%1 h %2 min")
        .arg(hours)
        .arg(minutes);
  }
  if (minutes > 0) {
    return QCoreApplication::translate("vantorel::front::time_left", "%1 min %2 s")
        .arg(minutes)
        .arg(whole % 60);
  }
  return QCoreApplication::translate("vantorel::front::time_left", "%1 s").arg(whole);
}

}  // namespace vantorel::front
