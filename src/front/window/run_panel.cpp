/*
 * Drives the progress bar and one scrolling status area from the run's events. begin resets every
 * counter and starts a one-second tick. progress feeds the estimator, and the pause, retry, cookie
 * and stop calls set flags that show_time_left reads in a fixed order of precedence. Pauses and
 * cookie waits are timed on elapsed_'s clock and left out of run_seconds, so the estimate measures
 * only working time. end stops the tick and fills in the summary and details, which
 * where_the_run_is and renewal_tally read afterwards; every change of visible lines goes through
 * fit_status_area.
 */
#include "front/window/run_panel.h"

#include <algorithm>
#include <cmath>

#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

#include "front/window/accessibility.h"
#include "front/window/colors.h"
#include "front/window/small_widgets.h"
#include "front/window/text.h"
#include "text/text.h"

namespace vantorel::front {
namespace {

// The bar counts tenths of a percent.
constexpr int BAR_STEPS = 1000;
// tick_ redraws the time left, and a retry's countdown, at this interval.
constexpr int TIME_LEFT_TICK_MS = 1000;
// Heights in lines of text of the status area: what it keeps in a small window, and the most it
// takes before it scrolls.
constexpr int STATUS_LEAST_LINES = 3;
constexpr int STATUS_MOST_LINES = 9;
// A folder name longer than this is shortened in the warning; its tooltip has it whole.
constexpr qsizetype FOLDER_NAME_SHOWN = 40;
}  // namespace

// Builds the bar and, inside the fitted_area, the status column in this order: time left, summary,
// details, cookie request, folder warning. The area itself starts hidden.
run_panel::run_panel(announcer* says, QWidget* parent) : QWidget(parent), says_(says) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);

  bar_ = new QProgressBar(this);
  bar_->setObjectName(QStringLiteral("progress"));
  bar_->setAccessibleName(tr("Progress"));
  // With BAR_STEPS at 1000, 37.5 % is bar value 375.
  bar_->setRange(0, BAR_STEPS);
  bar_->setTextVisible(true);
  column->addWidget(bar_);
  // Gives the bar the text "0.0 %" before any run.
  show_progress(0);

  auto* status = new QWidget;
  status->setObjectName(QStringLiteral("status"));
  auto* lines = new QVBoxLayout(status);
  lines->setContentsMargins(0, 0, 0, 0);
  lines->setSpacing(4);

  time_left_ = new QLabel(status);
  time_left_->setObjectName(QStringLiteral("time_left"));
  // A long text is cut rather than widening the window.
  time_left_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  time_left_->hide();
  lines->addWidget(time_left_);

  // At the end of a run the summary comes first, where it is in view however small the area.
  summary_ = passage(status, QStringLiteral("summary"));
  lines->addWidget(summary_);
  details_ = passage(status, QStringLiteral("details_text"));
  lines->addWidget(details_);

  cookie_request_ = passage(status, QStringLiteral("cookie_request"));
  lines->addWidget(cookie_request_);

  folder_warning_ = passage(status, QStringLiteral("folder_warning"));
  folder_warning_->setAutoFillBackground(true);
  folder_warning_->setMargin(6);
  folder_warning_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lines->addWidget(folder_warning_);

  status_area_ = new fitted_area(status, STATUS_LEAST_LINES, STATUS_MOST_LINES, this);
  status_area_->setObjectName(QStringLiteral("status_area"));
  status_area_->hide();
  column->addWidget(status_area_);

  tick_.setInterval(TIME_LEFT_TICK_MS);
  // The tick only calls show_time_left, which does nothing once running_ is false; end also stops
  // it.
  connect(&tick_, &QTimer::timeout, this, &run_panel::show_time_left);
}

void run_panel::begin(const QString& folder_entered, std::optional<std::size_t> links,
                      bool unfinished) {
  // clear runs first, so the last run's summary, details, warning and cookie request are hidden
  // before the new run's lines appear.
  clear();
  folder_entered_ = folder_entered;
  // Each pause, retry and cookie field goes back to its idle value, -1 for the two clock marks, so
  // show_time_left and run_seconds see no wait or pause in force.
  estimator_ = {};
  retry_until_ms_ = -1;
  pause_asked_ = false;
  paused_since_ms_ = -1;
  paused_ms_ = 0;
  renewals_ = 0;
  first_renewal_link_ = 0;
  awaiting_cookie_ = false;
  stopping_ = false;
  // Set before show_time_left, which returns at once while running_ is false.
  running_ = true;
  show_progress(0);
  elapsed_.start();
  tick_.start();
  show_time_left();
  const QString started = !links ? tr("Saving the links.")
                          : unfinished
                              ? tr("Saving the %1 unfinished links.").arg(count_text(*links))
                              : tr("Saving %1 links.").arg(count_text(*links));
  says_->say(started + tr("Press F2 at any time to hear where the run is."));
}

void run_panel::progress(const progress_mark& mark) {
  // The bar moves even after end; only the estimate needs a run under way.
  show_progress(mark.percent());
  if (!running_) return;
  // The mark is timed in run_seconds, so a 60 s pause does not slow the estimated pace.
  estimator_.mark(mark, run_seconds());
  show_time_left();
}

void run_panel::show_progress(double percent) {
  progress_percent_ = percent;
  // 12.34 gives lround(123.4) = 123 steps and the text "12.3 %". A value outside 0..100 is clamped
  // on the bar but shown as given in the text.
  const long steps = std::lround(percent * BAR_STEPS / 100.0);
  bar_->setValue(static_cast<int>(std::clamp(steps, 0L, static_cast<long>(BAR_STEPS))));
  bar_->setFormat(QString::number(percent, 'f', 1) + QStringLiteral(" %"));
}

void run_panel::retrying(std::chrono::milliseconds pause, bool busy) {
  if (!running_) return;
  // The wait's end on elapsed_'s clock: a 5000 ms pause at 12000 ms elapsed ends at 17000.
  retry_until_ms_ = elapsed_.elapsed() + pause.count();
  retry_busy_ = busy;
  show_time_left();
  // The tick counts down; this single shot restores the normal line as soon as the wait ends, not
  // up to a second later.
  QTimer::singleShot(pause, this, &run_panel::show_time_left);
}

void run_panel::pausing() {
  pause_asked_ = true;
  show_time_left();
}

void run_panel::paused(std::size_t link) {
  // Only the first report after a pausing call counts; a second one, or one with no pause asked,
  // keeps the earlier start and link.
  if (!pause_asked_ || paused_since_ms_ >= 0) return;
  paused_since_ms_ = elapsed_.elapsed();
  paused_link_ = link;
  show_time_left();
  // Screen readers hear the paused line that show_time_left has just set.
  says_->say(time_left_->text());
}

void run_panel::resumed() {
  // A pause asked for may not have begun yet: the link in hand was still going.
  const bool was_paused = paused_since_ms_ >= 0;
  go_on();
  says_->say(was_paused ? tr("Going on from link %1.").arg(paused_link_) : tr("Going on."));
}

void run_panel::go_on() {
  // Adds the finished pause to paused_ms_: paused at 10000 ms and going on at 25000 ms adds 15000.
  // A pause asked for but never begun adds nothing.
  if (paused_since_ms_ >= 0) paused_ms_ += elapsed_.elapsed() - paused_since_ms_;
  pause_asked_ = false;
  paused_since_ms_ = -1;
  show_time_left();
}

void run_panel::cookie_refused(std::size_t link) {
  if (!running_) return;
  awaiting_cookie_ = true;
  // The wait is a pause: it counts for nothing in the pace of the links.
  pause_asked_ = false;
  // A cookie wait that begins during a pause keeps that pause's start, so the time is not counted
  // twice.
  if (paused_since_ms_ < 0) paused_since_ms_ = elapsed_.elapsed();
  paused_link_ = link;
  // first_renewal_link_ stays 0 until set, so only the run's first refusal is kept.
  if (first_renewal_link_ == 0) first_renewal_link_ = link;
  cookie_request_->setText(
      tr("At link %1 the drive no longer accepts the cookie, so that link has not been saved. "
         "Sign in again on the drive's web site, copy the new cookie into the Cookie field "
         "above and press Go on: the run carries on from link %1. Stop ends it here.")
          .arg(link));
  set_text_color(cookie_request_, error_text(palette()));
  cookie_request_->show();
  show_time_left();
  fit_status_area();
  says_->say(cookie_request_->text());
}

void run_panel::cookie_renewed() {
  // Does nothing unless cookie_refused left the run waiting, so each refusal is counted as one
  // renewal at most.
  if (!awaiting_cookie_) return;
  awaiting_cookie_ = false;
  ++renewals_;
  cookie_request_->hide();
  go_on();
  fit_status_area();
  says_->say(tr("Going on from link %1 with the new cookie.").arg(paused_link_));
}

void run_panel::stopping() {
  // Stopping comes before every other state in show_time_left, and the cookie request goes, since
  // its text offers Stop as the other answer.
  stopping_ = true;
  cookie_request_->hide();
  fit_status_area();
  show_time_left();
}

double run_panel::run_seconds() const {
  // Working time is elapsed time minus the finished pauses minus the pause in force: at 90000 ms,
  // with 20000 ms of earlier pauses and one begun at 80000 ms, it is 60 s.
  qint64 ms = elapsed_.elapsed() - paused_ms_;
  if (paused_since_ms_ >= 0) ms -= elapsed_.elapsed() - paused_since_ms_;
  return static_cast<double>(ms) / 1000.0;
}

void run_panel::set_time_left(const QString& text) {
  time_left_->setText(text);
  time_left_->setToolTip(text);
  // Only the first text after the label was hidden refits the area; later texts change it in
  // place.
  if (time_left_->isHidden()) {
    time_left_->show();
    fit_status_area();
  }
}

// States are checked in order of precedence: stopping, a cookie wait, a pause begun, a pause asked
// for, a retry countdown, and only then the estimate.
void run_panel::show_time_left() {
  if (!running_) return;
  if (stopping_) {
    set_time_left(tr("Stopping…"));
    return;
  }
  if (awaiting_cookie_) {
    set_time_left(tr("Paused at link %1: waiting for a new cookie.").arg(paused_link_));
    return;
  }
  if (paused_since_ms_ >= 0) {
    set_time_left(tr("Paused before link %1: Go on carries on with it.").arg(paused_link_));
    return;
  }
  if (pause_asked_) {
    set_time_left(tr("Pausing once the link in hand is done…"));
    return;
  }
  // With 2300 ms left the wait shows as 3 seconds, rounded up so it never shows 0 while the wait
  // lasts.
  if (const qint64 wait_ms = retry_until_ms_ - elapsed_.elapsed(); wait_ms > 0) {
    // Counted down by the tick, in whole seconds.
    const QString in = duration_text(std::ceil(static_cast<double>(wait_ms) / 1000.0));
    set_time_left(retry_busy_ ? tr("The drive is busy: it is asked again in %1…").arg(in)
                              : tr("Connection lost: trying again in %1…").arg(in));
    return;
  }
  using kind = time_left_estimator::estimate::kind;
  const auto left = estimator_.at(run_seconds());
  QString value;
  switch (left.what) {
    case kind::none:
      value = tr("estimating…");
      break;
    case kind::waiting:
      value = tr("waiting for the service…");
      break;
    case kind::counting:
      // Under one second left it says almost done rather than a zero duration.
      value = left.seconds < 1 ? tr("almost done") : duration_text(left.seconds);
      break;
  }
  set_time_left(tr("Time left: %1").arg(value));
}

void run_panel::folder_not_found(const QString& text) {
  // A long folder name is shortened in its middle, so that the warning still says the rest.
  QString shown = text;
  const QString name =
      u'\u201c' + text_of(vantorel::escape_controls(folder_entered_.toStdString())) + u'\u201d';
  if (name.size() > FOLDER_NAME_SHOWN + 2) {
    const qsizetype head = FOLDER_NAME_SHOWN * 2 / 3;
    const qsizetype tail = FOLDER_NAME_SHOWN - head - 1;
    shown.replace(name, name.left(head + 1) + u'\u2026' + name.right(tail + 1));
  }
  // The warning's own palette gets the warning background, while its text keeps the panel's
  // ordinary text colour.
  QPalette colors = folder_warning_->palette();
  colors.setColor(QPalette::Window, warning_background(palette()));
  colors.setColor(QPalette::WindowText, palette().color(QPalette::WindowText));
  folder_warning_->setPalette(colors);
  folder_warning_->setText(tr("Note: %1").arg(shown));
  folder_warning_->setToolTip(tr("Note: %1").arg(text));
  // Screen readers, reading the warning again, read it whole.
  folder_warning_->setAccessibleName(folder_warning_->toolTip());
  folder_warning_->show();
  fit_status_area();
  says_->say(tr("Note: %1").arg(text));
}

void run_panel::worker_done() {
  // Measured on elapsed_ with pauses kept in, unlike run_seconds.
  took_s_ = static_cast<double>(elapsed_.elapsed()) / 1000.0;
}

void run_panel::end(const summary_words& words, const batch::run_outcome& outcome) {
  // running_ goes false first, so the tick or a pending single shot changes nothing once the
  // summary is shown.
  running_ = false;
  tick_.stop();
  time_left_->hide();
  const QString& text = words.text;
  QColor color = palette().color(QPalette::WindowText);
  if (words.how == summary_words::tone::done) color = done_text(palette());
  if (words.how == summary_words::tone::failed) color = error_text(palette());
  summary_->setText(text);
  set_text_color(summary_, color);
  // end fills in the details but does not show them; show_details does.
  details_->setText(unbroken_at_hyphens(text_of(outcome.report.detail)));
  set_text_color(details_, muted_text(palette()));
  summary_->show();
  fit_status_area();
  // Scrolls the area back to its top, where the summary is.
  status_area_->ensureVisible(0, 0);
  says_->say(text);
}

QString run_panel::where_the_run_is(const run_tracker& tracker) const {
  if (!running_) {
    if (!summary_->isHidden()) return summary_->text();
    return tr("No run yet: fill in the form and press Start.");
  }
  // A progress line comes as its link begins: the links done are those with a result.
  const auto& mark = tracker.progress();
  // A link counts as done only once it has a result: 10 saved and 2 failed of 100 reads "Done
  // 12/100, 2 failed."
  const auto done_links = static_cast<std::size_t>(tracker.saved() + tracker.failed());
  const QString done =
      mark ? tr("Done %1/%2, %3 failed.")
                 .arg(count_text(done_links), count_text(static_cast<std::size_t>(mark->total)),
                      count_text(static_cast<std::size_t>(tracker.failed())))
           : tr("Starting.");
  // The time-left line is appended, so F2 also tells of a pause, a retry or a cookie wait.
  return done + time_left_->text();
}

QString run_panel::renewal_tally(const batch::run_outcome& outcome,
                                 const run_tracker& tracker) const {
  if (renewals_ == 0) return {};
  // The links handled from the first refused one on: to the end, or up to where it stopped.
  const std::size_t total =
      tracker.progress() ? static_cast<std::size_t>(tracker.progress()->total) : 0;
  // A finished run counts up to the last link; otherwise it counts up to the link before
  // outcome.where.resume_line(). A first refusal at link 40 in a finished run of 100 links gives
  // 61 links carried.
  const std::size_t last = outcome.status == 0 ? total : outcome.where.resume_line() - 1;
  // A run that ended before the first refused link gives 0, not a wrapped unsigned count.
  const std::size_t carried = last >= first_renewal_link_ ? last - first_renewal_link_ + 1 : 0;
  return tr("The cookie was replaced %1 times, first at link %2; with the new cookie %3 links "
            "were handled.")
      .arg(renewals_)
      .arg(first_renewal_link_)
      .arg(carried);
}

void run_panel::clear() {
  cookie_request_->hide();
  summary_->hide();
  details_->hide();
  folder_warning_->hide();
  fit_status_area();
}

bool run_panel::has_details() const {
  // Details count only beside a visible summary, so a new run, whose clear hides the summary, has
  // none.
  return !details_->text().isEmpty() && !summary_->isHidden();
}

void run_panel::show_details(bool shown) {
  // Asking to show the details with nothing to show hides them.
  details_->setVisible(shown && has_details());
  fit_status_area();
  if (details_->isHidden()) return;
  // In view, below the summary, once the area has been laid out for it.
  const auto into_view = [this] {
    if (QLayout* lines = status_area_->widget()->layout()) lines->activate();
    status_area_->ensureWidgetVisible(details_, 0, 0);
  };
  into_view();
  // Tried again once the event loop has laid the area out, since the first try can come before its
  // new height is known.
  QTimer::singleShot(0, this, into_view);
}

int run_panel::least_growth() const {
  const int least = status_area_->least_height();
  // Hidden, the area will add its least height plus the column's spacing once shown; shown, only
  // what its least height exceeds its present hint by, never below 0.
  if (status_area_->isHidden()) return least + layout()->spacing();
  return std::max(0, least - status_area_->minimumSizeHint().height());
}

void run_panel::fit_status_area() {
  bool any = false;
  // cookie_request_ is not in this list: the area's visibility follows these four lines only.
  for (const QLabel* line : {time_left_, folder_warning_, summary_, details_})
    any = any || !line->isHidden();
  status_area_->setVisible(any);
  status_area_->updateGeometry();
  // What stands around the panel is laid out again from its new height at once, not later.
  updateGeometry();
}

}  // namespace vantorel::front
