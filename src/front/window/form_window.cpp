#include "front/window/form_window.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>

#include "front/standard_streams.h"
#include "front/window/input_form.h"
#include "front/window/text.h"

namespace vantorel::front {
namespace {

// The bar counts tenths of a percent.
constexpr int BAR_STEPS = 1000;
constexpr int TIME_LEFT_TICK_MS = 1000;
constexpr QSize WANTED_SIZE(500, 700);
// Heights in lines of text: what the form and the console keep however small the window, the
// room the folder warning has (kept while it is not shown, so that nothing moves when it comes),
// and the most the summary takes before it scrolls.
constexpr int FORM_LEAST_LINES = 4;
constexpr int CONSOLE_LEAST_LINES = 5;
constexpr int WARNING_LINES = 3;
constexpr int SUMMARY_MOST_LINES = 8;
// A folder name longer than this is shortened in the warning; its tooltip has it whole.
constexpr qsizetype FOLDER_NAME_SHOWN = 40;

const QColor DONE_COLOR(0x2e, 0x7d, 0x32);
const QColor WARNING_COLOR(0x8a, 0x4b, 0x00);
const QColor WARNING_BACKGROUND(0xff, 0xf3, 0xcd);

// The height of `lines` lines of Chinese text in `label`, margins included: the glyphs may come
// from a font other than the label's own, and be taller.
int text_height(const QLabel* label, int lines) {
  QStringList sample;
  for (int i = 0; i < lines; ++i)
    sample << QStringLiteral("注意");
  QLabel measure(sample.join(u'\n'));
  measure.setFont(label->font());
  measure.setMargin(label->margin());
  return measure.sizeHint().height();
}

// A label for a passage the window shows after a run or during one: wrapped, selectable so that
// it can be copied, hidden until there is something to say.
QLabel* passage(QWidget* parent, const QString& name) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  label->hide();
  return label;
}

// A scroll area as tall as what it holds at its width, up to `most_lines` lines of text (0: no
// limit), and in a small window no less than `least_lines` or what it holds, when that is less:
// what it holds then scrolls rather than being squeezed into what is below it.
class fitted_area : public QScrollArea {
 public:
  fitted_area(QWidget* content, int least_lines, int most_lines, QWidget* parent)
      : QScrollArea(parent), least_lines_(least_lines), most_lines_(most_lines) {
    setWidget(content);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  }

  QSize sizeHint() const override {
    const int height = content_height();
    return {content_width(), most_lines_ > 0 ? std::min(height, lines(most_lines_)) : height};
  }
  QSize minimumSizeHint() const override {
    return {content_width(), std::min(content_height(), lines(least_lines_))};
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QScrollArea::resizeEvent(event);
    // What it holds is taller at a smaller width, and shorter at a larger one.
    if (event->size().width() != event->oldSize().width()) updateGeometry();
  }

 private:
  int lines(int count) const { return count * fontMetrics().lineSpacing(); }
  int bar_width() const { return verticalScrollBar()->sizeHint().width(); }
  int content_width() const { return widget()->minimumSizeHint().width() + bar_width(); }
  // The height of what it holds at the width it has, leaving room for the scroll bar.
  int content_height() const {
    const QWidget* content = widget();
    const int width = std::max(this->width() - bar_width(), content->minimumSizeHint().width());
    return content->hasHeightForWidth() ? content->heightForWidth(width)
                                        : content->sizeHint().height();
  }

  int least_lines_;
  int most_lines_;
};

}  // namespace

QSize first_size(QSize wanted, QSize available) {
  if (!available.isValid() || available.isEmpty()) return wanted;
  return wanted.boundedTo(available);
}

form_window::form_window(drive::endpoint service, QWidget* parent)
    : QWidget(parent), service_(std::move(service)) {
  setWindowTitle(QStringLiteral("Vantorel"));
  const QScreen* where = screen();
  resize(first_size(WANTED_SIZE, where != nullptr ? where->availableSize() : QSize()));
  setAcceptDrops(true);

  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(8);

  // The form scrolls in a window too small for it, rather than its rows running into each other.
  form_ = new input_form;
  form_->setObjectName(QStringLiteral("form"));
  connect(form_, &input_form::submitted, this, &form_window::begin_run);
  connect(form_, &input_form::refused, this, &form_window::clear_last_run);
  form_area_ = new fitted_area(form_, FORM_LEAST_LINES, 0, this);
  form_area_->setObjectName(QStringLiteral("form_area"));
  layout->addWidget(form_area_);

  auto* run_row = new QHBoxLayout;
  start_button_ = new QPushButton(tr("&Start"), this);
  start_button_->setObjectName(QStringLiteral("start"));
  stop_button_ = new QPushButton(tr("S&top"), this);
  stop_button_->setObjectName(QStringLiteral("stop"));
  again_button_ = new QPushButton(tr("&Run again"), this);
  again_button_->setObjectName(QStringLiteral("again"));
  run_row->addWidget(start_button_);
  run_row->addWidget(stop_button_);
  run_row->addWidget(again_button_);
  run_row->addStretch(1);
  layout->addLayout(run_row);

  progress_bar_ = new QProgressBar(this);
  progress_bar_->setObjectName(QStringLiteral("progress"));
  progress_bar_->setRange(0, BAR_STEPS);
  progress_bar_->setTextVisible(true);
  layout->addWidget(progress_bar_);
  show_progress(0);

  // The rows that come and go during a run keep their place, so that the console never moves.
  time_left_ = new QLabel(this);
  time_left_->setObjectName(QStringLiteral("time_left"));
  time_left_->setFixedHeight(text_height(time_left_, 1));
  time_left_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  keep_place_when_hidden(time_left_);
  time_left_->hide();
  layout->addWidget(time_left_);

  folder_warning_ = passage(nullptr, QStringLiteral("folder_warning"));
  folder_warning_->setAutoFillBackground(true);
  folder_warning_->setMargin(6);
  folder_warning_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  QPalette warning = folder_warning_->palette();
  warning.setColor(QPalette::WindowText, WARNING_COLOR);
  warning.setColor(QPalette::Window, WARNING_BACKGROUND);
  folder_warning_->setPalette(warning);
  folder_warning_->show();
  warning_area_ = new QScrollArea(this);
  warning_area_->setObjectName(QStringLiteral("warning_area"));
  warning_area_->setWidget(folder_warning_);
  warning_area_->setWidgetResizable(true);
  warning_area_->setFrameShape(QFrame::NoFrame);
  warning_area_->setFocusPolicy(Qt::NoFocus);
  warning_area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  warning_area_->setFixedHeight(text_height(folder_warning_, WARNING_LINES));
  keep_place_when_hidden(warning_area_);
  warning_area_->hide();
  layout->addWidget(warning_area_);

  // The summary of a run, and the HTTPS client's words behind 详细信息: as tall as they are, up
  // to a bound, then scrolled.
  auto* report = new QWidget;
  report->setObjectName(QStringLiteral("report"));
  auto* report_column = new QVBoxLayout(report);
  report_column->setContentsMargins(0, 0, 0, 0);
  report_column->setSpacing(4);
  summary_ = passage(report, QStringLiteral("summary"));
  summary_->show();
  report_column->addWidget(summary_);
  // 详细信息 stands in the bottom row, which is always in view; the words it shows, here.
  details_button_ = new QPushButton(tr("&Details"), this);
  details_button_->setObjectName(QStringLiteral("details"));
  details_button_->setCheckable(true);
  details_button_->hide();
  details_ = passage(report, QStringLiteral("details_text"));
  details_->setForegroundRole(QPalette::PlaceholderText);
  report_column->addWidget(details_);
  summary_area_ = new fitted_area(report, SUMMARY_MOST_LINES, SUMMARY_MOST_LINES, this);
  summary_area_->setObjectName(QStringLiteral("summary_area"));
  summary_area_->hide();
  layout->addWidget(summary_area_);
  connect(details_button_, &QPushButton::toggled, this,
          [this](bool shown) { keep_console_end([&] { details_->setVisible(shown); }); });

  console_ = new QPlainTextEdit(this);
  console_->setObjectName(QStringLiteral("console"));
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
  layout->addWidget(console_, 1);
  feed_ = new console_feed(console_);
  connect(feed_, &console_feed::lines_arrived, this, &form_window::take_lines);

  auto* end_row = new QHBoxLayout;
  note_ = new QLabel(this);
  note_->setObjectName(QStringLiteral("note"));
  // A long note is cut rather than widening the window; its tooltip has it whole.
  note_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  copy_button_ = new QPushButton(tr("&Copy unfinished links"), this);
  copy_button_->setObjectName(QStringLiteral("copy_unfinished"));
  close_button_ = new QPushButton(tr("C&lose"), this);
  close_button_->setObjectName(QStringLiteral("close"));
  end_row->addWidget(note_, 1);
  end_row->addWidget(details_button_);
  end_row->addWidget(copy_button_);
  end_row->addWidget(close_button_);
  layout->addLayout(end_row);

  connect(start_button_, &QPushButton::clicked, this, &form_window::start);
  connect(stop_button_, &QPushButton::clicked, this, &form_window::stop);
  connect(again_button_, &QPushButton::clicked, this, &form_window::run_again);
  connect(copy_button_, &QPushButton::clicked, this, &form_window::copy_unfinished_links);
  connect(close_button_, &QPushButton::clicked, this, &QWidget::close);
  connect(&runner_, &batch_runner::finished, this, &form_window::worker_ended);

  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, this, &form_window::stop);
  for (const QKeySequence& keys :
       {QKeySequence(Qt::CTRL | Qt::Key_Q), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
    auto* closing = new QShortcut(keys, this);
    connect(closing, &QShortcut::activated, this, &QWidget::close);
  }

  time_left_tick_.setInterval(TIME_LEFT_TICK_MS);
  connect(&time_left_tick_, &QTimer::timeout, this, &form_window::show_time_left);

  set_phase(phase::form);
}

form_window::~form_window() {
  runner_.stop();
  runner_.wait();
}

QLineEdit* form_window::field(std::string_view input_name) const {
  return form_->field(input_name);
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
    summary_area_->hide();
    details_button_->setChecked(false);
    details_button_->hide();
    details_->hide();
    warning_area_->hide();
  });
  note_->clear();
  note_->setToolTip({});
  if (phase_ == phase::ended) set_phase(phase::form);
}

batch::line_sink form_window::run_sink() {
  return [feed = feed_](std::string_view line) {
    copy_output_line(line);
    feed->push(line);
  };
}

void form_window::take_note(const batch::note& said) {
  if (said.what == batch::note::kind::retry) {
    QMetaObject::invokeMethod(
        this,
        [this, pause = said.pause] {
          retry_until_ms_ = elapsed_.elapsed() + pause.count();
          show_time_left();
          QTimer::singleShot(pause, this, &form_window::show_time_left);
        },
        Qt::QueuedConnection);
  }
  if (said.what != batch::note::kind::folder_not_found) {
    feed_->push_note(said.text);
    return;
  }
  QMetaObject::invokeMethod(
      this,
      [this, text = text_of(said.text)] {
        // A long folder name is shortened in its middle, so that the warning still says the rest.
        QString shown = text;
        const QString name =
            u'\u201c' + text_of(batch::escape_controls(folder_entered_.toStdString())) + u'\u201d';
        if (name.size() > FOLDER_NAME_SHOWN + 2) {
          const qsizetype head = FOLDER_NAME_SHOWN * 2 / 3;
          const qsizetype tail = FOLDER_NAME_SHOWN - head - 1;
          shown.replace(name, name.left(head + 1) + u'\u2026' + name.right(tail + 1));
        }
        folder_warning_->setText(tr("Note: %1").arg(shown));
        folder_warning_->setToolTip(tr("Note: %1").arg(text));
        warning_area_->show();
      },
      Qt::QueuedConnection);
}

void form_window::start() {
  if (!run_active()) form_->submit();
}

void form_window::begin_run(const values& entered) {
  if (run_active()) return;
  feed_->clear();
  tracker_ = {};
  estimator_ = {};
  outcome_ = {};
  retry_until_ms_ = -1;
  show_progress(0);
  clear_last_run();
  folder_entered_ = field(FILE_NAME)->text();
  focus_before_run_ = focusWidget();
  set_phase(phase::running);
  stop_button_->setFocus();

  batch::run_context run;
  run.service = service_;
  run.out = run_sink();
  run.notes = [this](const batch::note& said) { take_note(said); };
  elapsed_.start();
  time_left_tick_.start();
  show_time_left();
  runner_.start(entered, std::move(run));
  emit run_started();
}

void form_window::stop() {
  if (phase_ != phase::running) return;
  runner_.stop();
  set_phase(phase::stopping);
  time_left_->setText(tr("Stopping…"));
}

void form_window::run_again() {
  if (phase_ == phase::ended) start();
}

QStringList form_window::unfinished_links() const {
  QStringList links;
  for (const QString& link : tracker_.failed_links()) {
    if (!blank(link)) links.append(link);
  }
  for (const std::string_view line : outcome_.where.unprocessed_lines) {
    QString link = text_of(line);
    if (link.endsWith(u'\n')) link.chop(1);
    if (!blank(link)) links.append(link);
  }
  return links;
}

void form_window::copy_unfinished_links() {
  if (phase_ != phase::ended) return;
  const QStringList links = unfinished_links();
  if (links.isEmpty()) return;
  QGuiApplication::clipboard()->setText(links.join(u'\n') + u'\n');
  // The summary counts every line of the file; the blank ones are no links to copy.
  qsizetype blank_lines =
      std::count_if(tracker_.failed_links().begin(), tracker_.failed_links().end(), blank);
  for (const std::string_view line : outcome_.where.unprocessed_lines) {
    if (blank(text_of(line))) ++blank_lines;
  }
  const QString note = blank_lines == 0 ? tr("Copied %1 unfinished links.").arg(links.size())
                                        : tr("Copied %1 unfinished links; %2 blank lines left out.")
                                              .arg(links.size())
                                              .arg(blank_lines);
  note_->setText(note);
  note_->setToolTip(note);
}

void form_window::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shown_) return;
  shown_ = true;
  // The frame is known once the window is on the screen.
  QTimer::singleShot(0, this, &form_window::fit_screen);
}

void form_window::fit_screen() {
  const QScreen* where = screen();
  if (where == nullptr || isMaximized() || isFullScreen()) return;
  const QRect available = where->availableGeometry();
  const QSize frame = frameGeometry().size() - size();
  const QSize fitted = size().boundedTo(available.size() - frame).expandedTo(minimumSize());
  if (fitted != size()) resize(fitted);
  // Moved back onto the screen where it stands out of it.
  QRect outline(frameGeometry().topLeft(), fitted + frame);
  if (available.contains(outline)) return;
  outline.moveLeft(std::clamp(outline.left(), available.left(),
                              std::max(available.left(), available.right() + 1 - outline.width())));
  outline.moveTop(std::clamp(outline.top(), available.top(),
                             std::max(available.top(), available.bottom() + 1 - outline.height())));
  move(outline.topLeft());
}

bool form_window::may_close() {
  if (!run_active()) return true;
  QMessageBox question(QMessageBox::Question, windowTitle(),
                       tr("A run is under way. Stop it and close the window?"),
                       QMessageBox::NoButton, this);
  question.setObjectName(QStringLiteral("close_question"));
  QPushButton* stop_and_close = question.addButton(tr("&Stop and close"), QMessageBox::AcceptRole);
  QPushButton* go_on = question.addButton(tr("&Keep saving"), QMessageBox::RejectRole);
  question.setDefaultButton(go_on);
  question.setEscapeButton(go_on);
  // A run that ends meanwhile takes the question away (see console_caught_up): the window stays.
  close_question_ = &question;
  question.exec();
  return question.clickedButton() == stop_and_close && run_active();
}

void form_window::closeEvent(QCloseEvent* event) {
  if (!closing_ && !may_close()) {
    event->ignore();
    return;
  }
  const bool stops_a_run = run_active();
  closing_ = true;
  runner_.stop();
  runner_.wait();
  if (stops_a_run) tell_closed_run(runner_.outcome());
  event->accept();
}

void form_window::tell_closed_run(const batch_outcome& ended) {
  if (ended.status == 0) return;  // it reached its end before the stop
  exit_status_ = 1;
  say_stop(ended.report);
  if (!ended.where.save_may_be_done) return;
  QMessageBox last(QMessageBox::Warning, windowTitle(),
                   tr("The save of link %1 had gone out when the run stopped: it may have been "
                      "made. Check in the drive before saving that link again.")
                       .arg(ended.where.link),
                   QMessageBox::NoButton, this);
  last.setObjectName(QStringLiteral("save_in_flight"));
  last.setInformativeText(text_of(ended.report.resume));
  last.setDefaultButton(last.addButton(tr("C&lose"), QMessageBox::AcceptRole));
  last.exec();
}

void form_window::set_phase(phase next) {
  phase_ = next;
  const bool editable = !run_active();
  form_->set_editable(editable);
  start_button_->setEnabled(editable);
  stop_button_->setEnabled(next == phase::running);
  again_button_->setEnabled(next == phase::ended);
  copy_button_->setEnabled(next == phase::ended && !unfinished_links().isEmpty());
}

void form_window::take_lines(const QStringList& lines) {
  bool moved = false;
  for (const QString& line : lines)
    moved = tracker_.take(line) || moved;
  if (!moved) return;
  show_progress(tracker_.progress()->percent());
  if (phase_ == phase::running) {
    estimator_.mark(*tracker_.progress(), static_cast<double>(elapsed_.elapsed()) / 1000.0);
    show_time_left();
  }
}

void form_window::show_progress(double percent) {
  progress_percent_ = percent;
  const long steps = std::lround(percent * BAR_STEPS / 100.0);
  progress_bar_->setValue(static_cast<int>(std::clamp(steps, 0L, static_cast<long>(BAR_STEPS))));
  progress_bar_->setFormat(QString::number(percent, 'f', 1) + QStringLiteral(" %"));
}

void form_window::show_time_left() {
  if (phase_ != phase::running) return;
  if (retry_until_ms_ > elapsed_.elapsed()) {
    time_left_->setText(tr("Connection lost, trying again…"));
    time_left_->show();
    return;
  }
  using kind = time_left_estimator::estimate::kind;
  const auto left = estimator_.at(static_cast<double>(elapsed_.elapsed()) / 1000.0);
  QString value;
  switch (left.what) {
    case kind::none:
      value = tr("estimating…");
      break;
    case kind::waiting:
      value = tr("waiting for the service…");
      break;
    case kind::counting:
      value = left.seconds < 1 ? tr("almost done") : duration_text(left.seconds);
      break;
  }
  time_left_->setText(tr("Time left: %1").arg(value));
  time_left_->show();
}

void form_window::worker_ended(const batch_outcome& outcome) {
  run_seconds_ = static_cast<double>(elapsed_.elapsed()) / 1000.0;
  stop_button_->setEnabled(false);
  // The summary counts the run's lines: it waits until the console has shown the last of them.
  if (feed_->pending()) {
    connect(
        feed_, &console_feed::drained, this, [this, outcome] { console_caught_up(outcome); },
        Qt::SingleShotConnection);
    return;
  }
  console_caught_up(outcome);
}

void form_window::keep_console_end(const std::function<void()>& change) {
  // Whether the reader is at the end is asked before anything is shown or hidden: showing a
  // widget lays the window out again at once.
  QScrollBar* bar = console_->verticalScrollBar();
  const bool at_end = bar->value() == bar->maximum();
  change();
  summary_area_->updateGeometry();
  if (QLayout* own = layout()) own->activate();
  if (at_end) bar->setValue(bar->maximum());
}

void form_window::console_caught_up(const batch_outcome& outcome) {
  time_left_tick_.stop();
  time_left_->hide();
  outcome_ = outcome;

  QString headline;
  QColor color = palette().color(QPalette::WindowText);
  if (outcome.status == 0) {
    headline = tr("Finished.");
    color = DONE_COLOR;
  } else {
    headline = text_of(outcome.report.headline);
    if (!outcome.cancelled) color = ERROR_COLOR;
  }
  QString text = headline + u'\n' +
                 tr("Saved: %1, failed: %2, time taken: %3.")
                     .arg(tracker_.saved())
                     .arg(tracker_.failed())
                     .arg(duration_text(run_seconds_));
  if (!outcome.report.resume.empty()) text += u'\n' + text_of(outcome.report.resume);
  summary_->setText(text);
  set_text_color(summary_, color);
  details_->setText(unbroken_at_hyphens(text_of(outcome.report.detail)));
  // The console shrinks to make room for the summary; its last line stays in view.
  keep_console_end([&] {
    summary_area_->show();
    details_button_->setVisible(!outcome.report.detail.empty());
  });

  set_phase(phase::ended);
  // The question whether to stop the run is moot now: the window stays, with the summary.
  if (close_question_ != nullptr) close_question_->reject();
  if (!closing_) {
    QWidget* back = focus_before_run_ != nullptr && focus_before_run_->isEnabled()
                        ? focus_before_run_.data()
                        : form_->first_field();
    back->setFocus();
  }
  // A long run is often left to itself: its end asks for the user's attention.
  if (!closing_ && !isActiveWindow()) QApplication::alert(this);
  emit run_ended();
}

}  // namespace vantorel::front
