#include "front/window/form_window.h"

#include <algorithm>
#include <memory>
#include <utility>

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include "front/standard_streams.h"
#include "front/window/accessibility.h"
#include "front/window/input_form.h"
#include "front/window/run_panel.h"
#include "front/window/run_summary.h"
#include "front/window/small_widgets.h"
#include "front/window/text.h"
#include "front/window/unfinished_copy.h"
#include "platform/platform.h"

namespace vantorel::front {
namespace {

constexpr QSize WANTED_SIZE(500, 700);
// Heights in lines of text that the form and the console keep however small the window.
constexpr int FORM_LEAST_LINES = 3;
constexpr int CONSOLE_LEAST_LINES = 5;

QPushButton* button(QWidget* parent, const QString& name, const QString& text) {
  auto* made = new QPushButton(parent);
  made->setObjectName(name);
  set_button_text(made, text);
  return made;
}

}  // namespace

form_window::form_window(drive::endpoint service, QWidget* parent)
    : QWidget(parent), service_(std::move(service)) {
  setWindowTitle(QStringLiteral("Vantorel"));
  const QScreen* where = screen();
  made_size_ = first_size(WANTED_SIZE, where != nullptr ? where->availableSize() : QSize());
  resize(made_size_);
  setAcceptDrops(true);
  says_ = new announcer(this);

  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(8);

  // The form scrolls in a window too small for it, rather than its rows running into each other.
  form_ = new input_form;
  form_->setObjectName(QStringLiteral("form"));
  connect(form_, &input_form::submitted, this,
          [this](const values& entered, const std::optional<link_lines>& lines) {
            begin_run(entered, lines);
          });
  // 开始 waits for the check of the link file.
  connect(form_, &input_form::checking_changed, this, [this] { set_phase(phase_); });
  connect(form_, &input_form::noted, this, [this](const QString& words) { says_->say(words); });
  // What the form says beside its fields before a run, screen readers hear.
  const auto said_before_run = [this](const QString& words) {
    clear_last_run();
    if (!words.isEmpty()) says_->say(words);
  };
  connect(form_, &input_form::refused, this, said_before_run);
  connect(form_, &input_form::warned, this, said_before_run);
  form_area_ = new fitted_area(form_, FORM_LEAST_LINES, 0, this);
  form_area_->setObjectName(QStringLiteral("form_area"));
  layout->addWidget(form_area_);

  auto* run_row = new QHBoxLayout;
  start_button_ = button(this, QStringLiteral("start"), tr("&Start"));
  stop_button_ = button(this, QStringLiteral("stop"), tr("S&top"));
  pause_button_ = button(this, QStringLiteral("pause"), tr("P&ause"));
  again_button_ = button(this, QStringLiteral("again"), tr("&Run again"));
  resume_button_ = button(this, QStringLiteral("resume"), tr("Go on with the &unfinished links"));
  for (QPushButton* each :
       {start_button_, stop_button_, pause_button_, again_button_, resume_button_}) {
    run_row->addWidget(each);
  }
  run_row->addStretch(1);
  layout->addLayout(run_row);

  panel_ = new run_panel(says_, this);
  panel_->setObjectName(QStringLiteral("run_panel"));
  layout->addWidget(panel_);

  console_ = new QPlainTextEdit(this);
  console_->setObjectName(QStringLiteral("console"));
  console_->setAccessibleName(tr("Output"));
  console_->setReadOnly(true);
  console_->setUndoRedoEnabled(false);
  // Read with the keyboard too (Ctrl+Home, Ctrl+End, the arrows), and seen to have the focus.
  console_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  console_->setStyleSheet(
      QStringLiteral("QPlainTextEdit#console { border: 2px solid palette(mid); }"
                     "QPlainTextEdit#console:focus { border: 2px solid palette(highlight); }"));
  console_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  console_->setMinimumHeight(CONSOLE_LEAST_LINES * QFontMetrics(console_->font()).lineSpacing() +
                             2 * console_->frameWidth() +
                             2 * static_cast<int>(console_->document()->documentMargin()));
  // All the room left is the console's, and only that: where room is short, the form and the
  // panel keep theirs and the console keeps its least.
  console_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
  layout->addWidget(console_, 1);
  feed_ = new console_feed(console_);
  connect(feed_, &console_feed::lines_arrived, this, &form_window::take_lines);
  connect(&runner_, &batch_runner::output_waiting, this, &form_window::take_output);

  auto* end_row = new QHBoxLayout;
  note_ = new QLabel(this);
  note_->setObjectName(QStringLiteral("note"));
  // A long note is cut rather than widening the window; its tooltip has it whole.
  note_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // 详细信息 stands in the bottom row, which is always in view; the words it shows, in the panel.
  details_button_ = button(this, QStringLiteral("details"), tr("&Details"));
  details_button_->setCheckable(true);
  details_button_->hide();
  copy_button_ = button(this, QStringLiteral("copy_unfinished"), tr("&Copy unfinished links"));
  close_button_ = button(this, QStringLiteral("close"), tr("C&lose"));
  end_row->addWidget(note_, 1);
  for (QPushButton* each : {details_button_, copy_button_, close_button_})
    end_row->addWidget(each);
  layout->addLayout(end_row);

  connect(details_button_, &QPushButton::toggled, this, [this](bool shown) {
    keep_console_end([&] {
      panel_->show_details(shown);
      give_panel_room();
    });
  });
  connect(start_button_, &QPushButton::clicked, this, &form_window::start);
  connect(stop_button_, &QPushButton::clicked, this, &form_window::stop);
  connect(pause_button_, &QPushButton::clicked, this, &form_window::toggle_pause);
  connect(again_button_, &QPushButton::clicked, this, &form_window::run_again);
  connect(resume_button_, &QPushButton::clicked, this, &form_window::resume_unfinished);
  connect(copy_button_, &QPushButton::clicked, this, &form_window::copy_unfinished_links);
  copier_ = new unfinished_copy(this);
  connect(copier_, &unfinished_copy::made, this, &form_window::unfinished_copied);
  connect(close_button_, &QPushButton::clicked, this, &QWidget::close);
  // Enter in the cookie field, while the run waits for a cookie, goes on with it.
  connect(field(COOKIE), &QLineEdit::returnPressed, this, &form_window::renew_cookie);
  connect(&runner_, &batch_runner::finished, this, &form_window::worker_ended);

  // F2 tells a screen reader user where the run is, without moving the focus.
  auto* status = new QShortcut(QKeySequence(Qt::Key_F2), this);
  connect(status, &QShortcut::activated, this,
          [this] { says_->say(panel_->where_the_run_is(tracker_)); });
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, this, &form_window::stop);
  for (const QKeySequence& keys :
       {QKeySequence(Qt::CTRL | Qt::Key_Q), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
    auto* closing = new QShortcut(keys, this);
    connect(closing, &QShortcut::activated, this, &QWidget::close);
  }

  set_phase(phase::form);
}

form_window::~form_window() {
  runner_.stop();
  runner_.wait();
}

QLineEdit* form_window::field(std::string_view input_name) const {
  return form_->field(input_name);
}

bool form_window::checking_link_file() const {
  return form_->checking();
}

bool form_window::link_file_ready() const {
  return form_->link_file_ready();
}

double form_window::progress_percent() const {
  return panel_->progress_percent();
}

void form_window::dragEnterEvent(QDragEnterEvent* event) {
  form_->accept_link_file(event);
}

void form_window::dragMoveEvent(QDragMoveEvent* event) {
  form_->accept_link_file(event);
}

void form_window::dropEvent(QDropEvent* event) {
  form_->drop_link_file(event);
}

void form_window::clear_last_run() {
  keep_console_end([&] {
    panel_->clear();
    details_button_->setChecked(false);
    details_button_->hide();
  });
  note_->clear();
  note_->setToolTip({});
  if (phase_ == phase::ended) set_phase(phase::form);
}

batch::line_sink form_window::run_sink() {
  return runner_.line_sink();
}

void form_window::take_output() {
  QList<run_entry> entries = runner_.take_output();
  using kind = batch::note::kind;
  for (const run_entry& entry : std::as_const(entries)) {
    if (entry.result) {
      tracker_.take(*entry.result);
      ledger_.take(*entry.result);
      if (entry.result->what == batch::link_result::outcome::saved) {
        std::string_view link = entry.result->line;
        if (link.ends_with('\n')) link.remove_suffix(1);
        saved_links_.emplace(link);
      }
      continue;
    }
    if (!entry.note) continue;
    switch (entry.note->what) {
      case kind::retry:
      case kind::busy:
        panel_->retrying(entry.note->pause, entry.note->what == kind::busy);
        break;
      case kind::paused:
        // Unless the user let the run go on meanwhile.
        if (runner_.paused()) panel_->paused(entry.note->link);
        break;
      case kind::folder_not_found:
        keep_console_in_place([&] { panel_->folder_not_found(entry.text); });
        break;
      case kind::signed_out:
        wait_for_cookie(entry.note->link);
        break;
      default:
        break;
    }
  }
  // The folder warning stands above the console, not in it; a result is no text at all.
  entries.removeIf([](const run_entry& entry) {
    return entry.result || (entry.note && entry.note->what == batch::note::kind::folder_not_found);
  });
  feed_->add(std::move(entries));
}

void form_window::show_output_now() {
  take_output();
  feed_->flush();
}

void form_window::start() {
  if (!run_active()) form_->submit();
}

void form_window::begin_run(const values& entered, std::optional<link_lines> lines, bool resumed) {
  if (run_active()) return;
  if (!may_save_again(lines, resumed)) return;
  // A run over the link file begins a job; one that goes on with its unfinished lines goes on
  // with it.
  if (!resumed) {
    ledger_.begin();
    // The job's runs save as its first one did, whatever the box says when one goes on with it.
    job_all_entries_ = form_->all_entries();
  }
  feed_->clear();
  tracker_ = {};
  outcome_ = {};
  clear_last_run();
  form_area_->setMaximumHeight(QWIDGETSIZE_MAX);
  focus_before_run_ = focusWidget();
  awaiting_cookie_ = false;
  cookie_in_use_ = text_of(value_of(entered, COOKIE));
  refused_cookies_.clear();
  const std::optional<std::size_t> links =
      lines ? std::optional<std::size_t>(lines->size()) : std::nullopt;
  runner_.start(entered, std::move(lines), service_, ledger_.lines_of_run(), job_all_entries_);
  // The focus goes to 停止 before what had it is disabled, rather than through the controls
  // after it: a screen reader says each of those.
  stop_button_->setEnabled(true);
  stop_button_->setFocus();
  set_phase(phase::running);
  copied_since_end_ = false;
  copy_at_end_ = false;
  folder_entered_ = field(FILE_NAME)->text();
  panel_->begin(folder_entered_, links, resumed);
  emit run_started();
}

void form_window::stop() {
  if (phase_ != phase::running) return;
  runner_.stop();
  if (stop_button_->hasFocus() || pause_button_->hasFocus() || field(COOKIE)->hasFocus())
    console_->setFocus();
  if (awaiting_cookie_) {
    awaiting_cookie_ = false;
    form_->open_only({});
  }
  set_phase(phase::stopping);
  panel_->stopping();
}

void form_window::toggle_pause() {
  if (phase_ != phase::running) return;
  if (awaiting_cookie_) {
    renew_cookie();
    return;
  }
  const bool pause = !runner_.paused();
  runner_.set_paused(pause);
  if (pause) {
    panel_->pausing();
  } else {
    panel_->resumed();
  }
  show_pause_state();
}

void form_window::wait_for_cookie(std::size_t link) {
  // Once stopped, the run ends at that link anyway.
  if (phase_ != phase::running) return;
  awaiting_cookie_ = true;
  refused_cookies_.append(cookie_in_use_);
  // The wait for a cookie takes the place of a pause asked for.
  runner_.set_paused(false);
  panel_->cookie_refused(link);
  form_->open_only(COOKIE, tr("Paste the new cookie here, then press Go on."));
  show_pause_state();
}

void form_window::renew_cookie() {
  if (!awaiting_cookie_) return;
  const input_form::refusal_list refused = form_->refusals(false);
  if (!refused.each.isEmpty()) {
    if (!refused.unheard.isEmpty()) says_->say(refused.unheard);
    return;
  }
  const QString cookie = field(COOKIE)->text();
  if (refused_cookies_.contains(cookie)) {
    const QString why =
        tr("The drive no longer accepts this cookie: sign in again on the "
           "drive's web site and copy the new one.");
    if (!form_->refuse(COOKIE, why)) says_->say(why);
    return;
  }
  awaiting_cookie_ = false;
  cookie_in_use_ = cookie;
  const bool typed_there = field(COOKIE)->hasFocus();
  form_->open_only({});
  if (typed_there) pause_button_->setFocus();
  runner_.give_cookie(cookie.toStdString());
  panel_->cookie_renewed();
  show_pause_state();
}

void form_window::show_pause_state() {
  const bool paused = phase_ == phase::running && (runner_.paused() || awaiting_cookie_);
  set_button_text(pause_button_, paused ? tr("Go &on") : tr("P&ause"));
}

void form_window::run_again() {
  if (phase_ == phase::ended) start();
}

void form_window::show_note(const QString& text) {
  note_->setText(text);
  note_->setToolTip(text);
  says_->say(text);
}

void form_window::set_phase(phase next) {
  phase_ = next;
  const bool editable = !run_active();
  const bool unfinished = next == phase::ended && ledger_.has_unfinished();
  form_->set_editable(editable);
  start_button_->setEnabled(editable && !form_->checking());
  stop_button_->setEnabled(next == phase::running);
  pause_button_->setEnabled(next == phase::running);
  again_button_->setEnabled(next == phase::ended && !form_->checking());
  resume_button_->setEnabled(unfinished);
  copy_button_->setEnabled(unfinished);
  show_pause_state();
}

void form_window::take_lines(const QStringList& lines) {
  bool moved = false;
  for (const QString& line : lines)
    moved = tracker_.take(line) || moved;
  if (moved) panel_->progress(*tracker_.progress());
}

void form_window::worker_ended(const batch::run_outcome& outcome) {
  awaiting_cookie_ = false;
  // The focus goes back to where it was before the run, before 停止 is disabled under it.
  if (!closing_) {
    form_->set_editable(true);
    start_button_->setEnabled(!form_->checking());
    QWidget* back = focus_before_run_ != nullptr && focus_before_run_->isEnabled()
                        ? focus_before_run_.data()
                        : form_->first_field();
    back->setFocus();
  }
  stop_button_->setEnabled(false);
  pause_button_->setEnabled(false);
  panel_->worker_done();
  // The summary counts the run's lines: it waits until the console has shown the last of them.
  if (feed_->pending()) {
    connect(
        feed_, &console_feed::drained, this, [this, outcome] { console_caught_up(outcome); },
        Qt::SingleShotConnection);
    return;
  }
  console_caught_up(outcome);
}

void form_window::console_caught_up(const batch::run_outcome& outcome) {
  outcome_ = outcome;
  ledger_.end(outcome.status != 0 ? &outcome.where : nullptr);
  // The console says it too, after the run's last line, so that it reads as one run.
  if (const QString tally = panel_->renewal_tally(outcome, tracker_); !tally.isEmpty()) {
    auto about = std::make_shared<batch::note>();
    about->what = batch::note::kind::cookie_renewed;
    feed_->add({run_entry{tally, std::move(about)}});
    feed_->flush();
  }
  set_phase(phase::ended);
  // A close question asked meanwhile stays until it is answered; it says that the run ended.
  if (close_question_ != nullptr) close_question_->setText(close_question_text());
  // The focus went back (worker_ended) before the summary is announced, which a screen reader
  // then says after (rather than instead of) the field it lands on.
  // The console shrinks to make room for the summary; its last line stays in view.
  keep_console_end([&] {
    panel_->end(summary_of({outcome, tracker_, ledger_, folder_entered_, panel_->took_s(),
                            panel_->renewal_tally(outcome, tracker_)}),
                outcome);
    details_button_->setVisible(panel_->has_details());
    give_panel_room();
  });
  // Asked for when the window was to close during the run.
  if (copy_at_end_) {
    copy_at_end_ = false;
    copy_unfinished_links();
  }
  // A long run is often left to itself: its end asks for the user's attention.
  if (!closing_ && !isActiveWindow()) QApplication::alert(this);
  // What the run held, over a link file of millions of lines hundreds of megabytes, is the
  // system's again rather than the allocator's.
  platform::give_back_free_memory();
  emit run_ended();
}

}  // namespace vantorel::front
