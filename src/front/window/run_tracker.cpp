#include "front/window/run_tracker.h"

#include <algorithm>

#include <QRegularExpression>

#include "front/window/text.h"

namespace vantorel::front {
namespace {

const QRegularExpression& progress_expression() {
  static const QRegularExpression expression(text_of(PROGRESS_PATTERN));
  return expression;
}

const QRegularExpression& saved_expression() {
  static const QRegularExpression expression(text_of(SAVED_PATTERN));
  return expression;
}

}  // namespace

std::optional<progress_mark> read_progress(const QString& line) {
  const QRegularExpressionMatch match = progress_expression().match(line);
  if (!match.hasMatch()) return std::nullopt;
  const progress_mark mark{match.captured(u"current").toDouble(),
                           match.captured(u"total").toDouble()};
  if (!(mark.total > 0)) return std::nullopt;
  return mark;
}

std::optional<QString> read_failed_link(const QString& line) {
  static const QString prefixes[] = {text_of(LINK_UNUSABLE_PREFIX), text_of(SAVE_REFUSED_PREFIX)};
  for (const QString& prefix : prefixes) {
    if (line.startsWith(prefix)) return line.mid(prefix.size());
  }
  return std::nullopt;
}

bool run_tracker::take(const QString& line) {
  if (auto mark = read_progress(line)) {
    progress_ = *mark;
    return true;
  }
  if (saved_expression().match(line).hasMatch()) {
    ++saved_;
  } else if (auto link = read_failed_link(line)) {
    failed_links_.append(*link);
  }
  return false;
}

void time_left_estimator::mark(const progress_mark& progress, double at_s) {
  mark_s_ = at_s;
  const double done = progress.current - 1;
  if (done < 1 || !(at_s > 0)) {
    left_at_mark_.reset();
    return;
  }
  left_at_mark_ = (progress.total - done) * (at_s / done);
}

std::optional<double> time_left_estimator::seconds_left(double now_s) const {
  if (!left_at_mark_) return std::nullopt;
  return std::max(0.0, *left_at_mark_ - (now_s - mark_s_));
}

}  // namespace vantorel::front
