// The form window: the input form (front/window/input_form.h) and the run of its values, with
// the console, progress, time left, notes and end summary.
#pragma once

#include <array>
#include <functional>
#include <string_view>

#include <QElapsedTimer>
#include <QPointer>
#include <QSize>
#include <QTimer>
#include <QWidget>

#include "batch/batch.h"
#include "front/inputs.h"
#include "front/run_batch.h"
#include "front/window/batch_runner.h"
#include "front/window/console_feed.h"
#include "front/window/run_tracker.h"

class QCheckBox;
class QDropEvent;
class QDragEnterEvent;
class QDragMoveEvent;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;

namespace vantorel::front {

class input_form;

// The window's first size: `wanted`, made to fit the screen's `available` area where that is
// smaller.
QSize first_size(QSize wanted, QSize available);

class form_window : public QWidget {
  Q_OBJECT

 public:
  // Runs reach the service at `service` (by default: the real one); their lines and notes go to
  // the window's console.
  explicit form_window(drive::endpoint service = {}, QWidget* parent = nullptr);
  ~form_window() override;

  enum class phase {
    form,      // the inputs can be edited and a run started
    running,   // a run is under way
    stopping,  // the user has stopped the run; its worker is ending
    ended      // the run has ended and its summary is shown; the inputs can be edited again
  };
  phase current_phase() const { return phase_; }

  // The field of an input, by its name.
  QLineEdit* field(std::string_view input_name) const;

  // The line path of a run: the sink the batch writes through. It copies each line to standard
  // output, then pushes it into feed(), which shows it in the console and hands it to the
  // progress, counts and time left. Any thread; valid as long as the window.
  batch::line_sink run_sink();
  console_feed& feed() { return *feed_; }

  // The progress of the run as a percentage, exactly as last computed; 0 before any.
  double progress_percent() const { return progress_percent_; }
  const run_tracker& tracker() const { return tracker_; }
  // How the last run ended; meaningful in the ended phase.
  const batch_outcome& outcome() const { return outcome_; }
  // The link lines a new run takes after the last one: those that failed and those it did not
  // get to, in file order, empty lines left out.
  QStringList unfinished_links() const;
  // The program's exit status once the window has closed: 1 when closing it stopped a run (it
  // has then said so on standard error, as the command line does), else 0.
  int exit_status() const { return exit_status_; }

 public slots:
  // Starts a run with the values in the form, unless one is refused.
  void start();
  // Stops the run at once, also in the middle of a request.
  void stop();
  // Runs the same values again at once, after a run.
  void run_again();
  // Puts the unfinished links of the last run on the clipboard, one per line.
  void copy_unfinished_links();

 signals:
  void run_started();
  void run_ended();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // Starts a run of these values, which the form has checked.
  void begin_run(const values& entered);
  bool run_active() const { return phase_ == phase::running || phase_ == phase::stopping; }
  // Takes away what the last run left said: its summary, the folder warning and the note.
  void clear_last_run();
  void set_phase(phase next);
  void take_lines(const QStringList& lines);
  void take_note(const batch::note& said);  // any thread
  void show_progress(double percent);
  void show_time_left();
  // The run's worker has ended; the summary waits for the console to show what it wrote.
  void worker_ended(const batch_outcome& outcome);
  // The console has shown every line of the ended run: the summary comes.
  void console_caught_up(const batch_outcome& outcome);
  // Makes the window, with its frame, fit the screen it first shows on.
  void fit_screen();
  bool may_close();
  // After a run that closing the window stopped: the two lines of a stop on standard error, and
  // a last word to the user when the save of a link may have been made.
  void tell_closed_run(const batch_outcome& ended);
  // Makes `change` to what stands above the console, which shrinks or grows for it, and keeps
  // the console's last line in view where the reader had it.
  void keep_console_end(const std::function<void()>& change);

  drive::endpoint service_;
  input_form* form_ = nullptr;

  QPushButton* start_button_ = nullptr;
  QPushButton* stop_button_ = nullptr;
  QPushButton* again_button_ = nullptr;
  QPushButton* copy_button_ = nullptr;
  QPushButton* close_button_ = nullptr;
  QPushButton* details_button_ = nullptr;
  QProgressBar* progress_bar_ = nullptr;
  QLabel* time_left_ = nullptr;
  QScrollArea* form_area_ = nullptr;
  QScrollArea* warning_area_ = nullptr;
  QLabel* folder_warning_ = nullptr;
  QScrollArea* summary_area_ = nullptr;
  QLabel* summary_ = nullptr;
  QLabel* details_ = nullptr;
  QLabel* note_ = nullptr;
  QPlainTextEdit* console_ = nullptr;
  console_feed* feed_ = nullptr;
  QPointer<QWidget> focus_before_run_;
  QPointer<QMessageBox> close_question_;  // while the close question is asked

  phase phase_ = phase::form;
  run_tracker tracker_;
  time_left_estimator estimator_;
  double progress_percent_ = 0;
  batch_outcome outcome_;
  QElapsedTimer elapsed_;
  double run_seconds_ = 0;  // how long the last run took
  QTimer time_left_tick_;
  // While a request waits to be sent again after a lost connection: when the wait ends, on
  // elapsed_'s clock; -1 otherwise.
  qint64 retry_until_ms_ = -1;
  bool closing_ = false;  // the user chose to stop the run and close
  bool shown_ = false;    // the window has been shown once
  int exit_status_ = 0;
  QString folder_entered_;  // the folder name of the run under way, as entered

  batch_runner runner_;
};

}  // namespace vantorel::front
