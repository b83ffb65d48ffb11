// The progress of a run and what the window says of it: the bar, and under it one status area
// whose lines change in place: the time left while a run is under way (or what the run does
// instead: stopping, pausing, a connection tried again), the folder warning, and at its end the
// summary, with the HTTPS client's words behind 详细信息. The area takes room only for what it
// has to say; screen readers hear the warning and the summary as they appear.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include "front/run_batch.h"
#include "front/window/run_summary.h"
#include "front/window/run_tracker.h"

class QLabel;
class QProgressBar;

namespace vantorel::front {

class announcer;
class fitted_area;

class run_panel : public QWidget {
  Q_OBJECT

 public:
  // Announces through `says`.
  explicit run_panel(announcer* says, QWidget* parent = nullptr);

  // A run begins, of a folder entered as `folder_entered`, over `links` links (nothing: not
  // known before the run reads them), the unfinished ones of the job when `unfinished`: what
  // the last one left goes, the bar goes back to 0, the time left is being estimated, and
  // screen readers hear how many links the run has.
  void begin(const QString& folder_entered, std::optional<std::size_t> links, bool unfinished);
  // The run's output moved the progress.
  void progress(const progress_mark& mark);
  // The progress as a percentage, exactly as last computed; 0 before any.
  double progress_percent() const { return progress_percent_; }
  // A request waits `pause` to be sent again: after a lost connection, or because the drive
  // said it is busy.
  void retrying(std::chrono::milliseconds pause, bool busy);
  // The user asked for a pause: the link in hand goes on to its end.
  void pausing();
  // The batch waits before link `link`.
  void paused(std::size_t link);
  // The user let the run go on (said to screen readers).
  void resumed();
  // The service no longer takes the cookie: the run waits at link `link` for another one.
  void cookie_refused(std::size_t link);
  // ... and goes on with the one it was given.
  void cookie_renewed();
  // The user stopped the run; its worker is ending.
  void stopping();
  // The folder was not found, as the batch's note `text` says.
  void folder_not_found(const QString& text);
  // The run's worker has ended: the run took until now.
  void worker_done();
  // How long the last run took, pauses included.
  double took_s() const { return took_s_; }
  // The run has ended as `outcome` says: its summary says so in `words`.
  void end(const summary_words& words, const batch::run_outcome& outcome);
  // Takes away what the last run left: its summary, details and folder warning.
  void clear();

  // How many links the run handled with a cookie taken after the service refused one, in a
  // sentence; empty when it took none.
  QString renewal_tally(const batch::run_outcome& outcome, const run_tracker& tracker) const;

  // Where the run is, in one sentence, for a screen reader user who asks (F2): how many links
  // are done of how many, how many failed, and the time left or why there is none; once a run
  // has ended, its summary; before any, what to do.
  QString where_the_run_is(const run_tracker& tracker) const;

  // How much taller than now the panel may come to be at its least: by its status area, once
  // that has something to say. The window keeps that room in its own least size, so that it
  // never grows by itself when a run begins or ends.
  int least_growth() const;

  // Whether the run that ended has the HTTPS client's words to show behind 详细信息.
  bool has_details() const;
  // Shows those words, in view, or hides them.
  void show_details(bool shown);

 private:
  // The run goes on after a pause or a wait for a cookie: its time counts again.
  void go_on();
  void show_progress(double percent);
  void show_time_left();
  void set_time_left(const QString& text);
  // The run's time so far, pauses left out: what its pace is measured in.
  double run_seconds() const;
  // Shows the status area where it has something to say, hides it where it has not.
  void fit_status_area();

  announcer* says_;
  QProgressBar* bar_ = nullptr;
  fitted_area* status_area_ = nullptr;
  QLabel* time_left_ = nullptr;
  QLabel* folder_warning_ = nullptr;
  QLabel* cookie_request_ = nullptr;  // what to do while the run waits for a cookie
  QLabel* summary_ = nullptr;
  QLabel* details_ = nullptr;

  bool running_ = false;
  bool stopping_ = false;
  QString folder_entered_;
  double progress_percent_ = 0;
  time_left_estimator estimator_;
  QElapsedTimer elapsed_;
  QTimer tick_;
  double took_s_ = 0;  // how long the last run took, pauses included
  // While a request waits to be sent again after a lost connection: when the wait ends, on
  // elapsed_'s clock; -1 otherwise.
  qint64 retry_until_ms_ = -1;
  bool retry_busy_ = false;  // ... because the drive said it is busy
  // Pauses: asked for; the batch waiting since paused_since_ms_ (-1: not), before link
  // paused_link_; and the time all the pauses before took.
  bool pause_asked_ = false;
  qint64 paused_since_ms_ = -1;
  std::size_t paused_link_ = 0;
  qint64 paused_ms_ = 0;
  // Cookies taken after the service refused one, and the link of the first.
  int renewals_ = 0;
  std::size_t first_renewal_link_ = 0;
  bool awaiting_cookie_ = false;
};

}  // namespace vantorel::front
