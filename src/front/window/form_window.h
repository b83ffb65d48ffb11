// The form window: the input form (front/window/input_form.h) and the runs of its values, with
// the run's panel (progress, time left, warning, summary), the console and the end row.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include <QPointer>
#include <QWidget>

#include "batch/batch.h"
#include "front/inputs.h"
#include "front/run_batch.h"
#include "front/window/batch_runner.h"
#include "front/window/console_feed.h"
#include "front/window/job_ledger.h"
#include "front/window/run_tracker.h"
#include "front/window/small_widgets.h"

class QDropEvent;
class QDragEnterEvent;
class QDragMoveEvent;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;

namespace vantorel::front {

class announcer;
class input_form;
class run_panel;
class unfinished_copy;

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
  // output, then queues it for the console, which shows it and hands it to the progress, counts
  // and time left. Any thread; valid as long as the window.
  batch::line_sink run_sink();
  console_feed& feed() { return *feed_; }
  // Shows everything a run has said so far in the console now, however much.
  void show_output_now();

  // The progress of the run as a percentage, exactly as last computed; 0 before any.
  double progress_percent() const;
  const run_tracker& tracker() const { return tracker_; }
  // How the last run ended; meaningful in the ended phase.
  const batch::run_outcome& outcome() const { return outcome_; }
  // The link lines a new run takes after the last one: those of the job that failed and those
  // it did not get to, in file order, blank lines left out.
  QStringList unfinished_links() const;
  // What became of every line of the user's link file through the runs of the job.
  const job_ledger& ledger() const { return ledger_; }
  // The program's exit status once the window has closed: 1 when closing it stopped a run (it
  // has then said so on standard error, as the command line does), else 0.
  int exit_status() const { return exit_status_; }
  // Whether the link file named in the form is being checked (开始 waits for it), and whether
  // it has been (or needs no check).
  bool checking_link_file() const;
  bool link_file_ready() const;
  // What the window last said to screen readers.
  const announcer& announcements() const { return *says_; }

 public slots:
  // Starts a run with the values in the form, unless one is refused.
  void start();
  // Stops the run at once, also in the middle of a request or a pause.
  void stop();
  // Holds the run before its next link, or lets it go on.
  void toggle_pause();
  // Runs the same values again at once, after a run.
  void run_again();
  // Runs the unfinished links of the last run, with the folder and cookie in the form.
  void resume_unfinished();
  // Puts the unfinished links of the last run on the clipboard, one per line.
  void copy_unfinished_links();

 signals:
  void run_started();
  void run_ended();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // Once the window manager has framed the window: the whole frame on the screen, centred.
  void place_once_framed();
  // Starts a run of these values, which the form has checked: over `lines` when given, else over
  // the link file they name.
  // `resumed`: the lines are the unfinished ones of the job's last run (job_ledger::resume).
  void begin_run(const values& entered, std::optional<link_lines> lines = std::nullopt,
                 bool resumed = false);
  bool run_active() const { return phase_ == phase::running || phase_ == phase::stopping; }
  // Takes away what the last run left said: its summary, the folder warning and the note.
  void clear_last_run();
  void set_phase(phase next);
  void show_pause_state();
  // The service no longer takes the cookie at link `link`: the run waits, the cookie field opens.
  void wait_for_cookie(std::size_t link);
  // Gives the waiting run the cookie in the field, once it passes the form's checks and is not
  // one the service refused.
  void renew_cookie();
  // What the run said: notes to the panel, lines and notes to the console.
  void take_output();
  void take_lines(const QStringList& lines);
  // The run's worker has ended; the summary waits for the console to show what it wrote.
  void worker_ended(const batch::run_outcome& outcome);
  // The console has shown every line of the ended run: the summary comes.
  void console_caught_up(const batch::run_outcome& outcome);
  void show_note(const QString& text);
  // The text of `lines` unfinished links is made: to the clipboard.
  void unfinished_copied(const QString& text, std::size_t lines, std::size_t blank_lines);
  // Asks before a run over `lines` (the job's unfinished ones when `resumed`) saves links that
  // were saved in this window already; whether it goes on. A pipe, whose lines are not known
  // before the run, is not asked about.
  bool may_save_again(const std::optional<link_lines>& lines, bool resumed);
  // What a close does: the window stays, it closes, or it stays while the unfinished links
  // are copied (once the run has ended).
  enum class close_choice { stay, close, copy };
  // Asks, where a run is under way or links are left unfinished and not copied.
  close_choice ask_to_close();
  QString close_question_text() const;
  // After a run that closing the window stopped: the two lines of a stop on standard error, and
  // a last word to the user when the save of a link may have been made.
  void tell_closed_run(const batch::run_outcome& ended);
  // Lays the window out now, twice: a passage just shown is as tall as the width the first pass
  // gives it.
  void settle_layout();
  // Makes `change` to what stands above the console, which shrinks or grows for it, and keeps
  // the console's last line in view where the reader had it.
  void keep_console_end(const std::function<void()>& change);
  // Makes `change` to the run's panel during a run without moving the console: what the panel
  // grows by, the form gives up (it scrolls), as far as it can.
  void keep_console_in_place(const std::function<void()>& change);
  // After a run: what the panel lacks to show its summary whole, the form gives up, as far as it
  // can, rather than sharing the lack with it.
  void give_panel_room();
  // The form gives up `height` to what is below it, as far as it can; it scrolls then.
  void form_gives_up(int height);

  drive::endpoint service_;
  input_form* form_ = nullptr;
  run_panel* panel_ = nullptr;
  announcer* says_ = nullptr;

  QPushButton* start_button_ = nullptr;
  QPushButton* stop_button_ = nullptr;
  QPushButton* pause_button_ = nullptr;
  QPushButton* again_button_ = nullptr;
  QPushButton* resume_button_ = nullptr;
  QPushButton* copy_button_ = nullptr;
  QPushButton* close_button_ = nullptr;
  QPushButton* details_button_ = nullptr;
  QScrollArea* form_area_ = nullptr;
  QLabel* note_ = nullptr;
  QPlainTextEdit* console_ = nullptr;
  console_feed* feed_ = nullptr;
  unfinished_copy* copier_ = nullptr;  // makes the text 复制未完成的链接 copies
  QPointer<QWidget> focus_before_run_;
  QPointer<QMessageBox> close_question_;  // while the close question is asked

  phase phase_ = phase::form;
  run_tracker tracker_;
  job_ledger ledger_;  // every line of the user's link file through the job's runs
  // Whether the job's runs save every entry of a share: as its first run was told to.
  bool job_all_entries_ = false;
  // The link lines saved in this window, without their line ends.
  struct text_hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };
  std::unordered_set<std::string, text_hash, std::equal_to<>> saved_links_;
  QString folder_entered_;  // the folder name of the run in hand
  batch::run_outcome outcome_;
  bool closing_ = false;           // the user chose to stop the run and close
  bool copy_at_end_ = false;       // the unfinished links are copied once the run has ended
  bool copied_since_end_ = false;  // they were, since the last run ended
  // The run waits for another cookie; the cookie it was last given, and those the service refused.
  bool awaiting_cookie_ = false;
  QString cookie_in_use_;
  QStringList refused_cookies_;
  bool shown_ = false;  // the window has been shown once
  QSize made_size_;     // the size the window was made with, before it was shown
  int exit_status_ = 0;

  batch_runner runner_;
};

}  // namespace vantorel::front
