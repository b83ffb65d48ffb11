#include "front/window/run_tracker.h"

#include <algorithm>
#include <cmath>

#include <QCoreApplication>
#include <QRegularExpression>

#include "batch/batch.h"
#include "front/window/text.h"

namespace vantorel::front {
namespace {

const QRegularExpression& progress_expression() {
  static const QRegularExpression expression(text_of(PROGRESS_PATTERN));
  return expression;
}

// A link in hand that has taken this many times the recent pace, and at least WAITING_AFTER_S,
// is waiting for the service rather than counting down.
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
  if (auto mark = read_progress(line)) {
    progress_ = *mark;
    return true;
  }
  const QByteArray utf8 = line.toUtf8();
  const std::string_view text(utf8.constData(), static_cast<std::size_t>(utf8.size()));
  if (batch::is_saved_line(text)) {
    ++saved_;
  } else if (const auto link = batch::quoted_link(text)) {
    failed_links_.append(text_of(*link));
  }
  return false;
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
  const seen& first = recent_.front();
  const seen& last = recent_.back();
  const double per_link = (last.at_s - first.at_s) / (last.current - first.current);
  // The link in hand began at the last mark; those after it are expected to take as long each.
  const double in_hand = std::max(0.0, now_s - last.at_s);
  if (in_hand > WAITING_FACTOR * per_link && in_hand > WAITING_AFTER_S) {
    return {estimate::kind::waiting, 0};
  }
  const double after = (total_ - last.current) * per_link;
  return {estimate::kind::counting, after + std::max(0.0, per_link - in_hand)};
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
