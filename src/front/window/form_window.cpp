#include "front/window/form_window.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "front/window/text.h"

namespace vantorel::front {
namespace {

// The bar counts tenths of a percent.
constexpr int BAR_STEPS = 1000;
constexpr int TIME_LEFT_TICK_MS = 1000;

// The one input that may be left empty: without it the links are saved without a folder.
bool may_be_empty(const input& item) {
  return item.name == FILE_NAME;
}

void set_text_color(QLabel* label, const QColor& color) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
}

const QColor ERROR_COLOR(0xc6, 0x28, 0x28);
const QColor DONE_COLOR(0x2e, 0x7d, 0x32);

}  // namespace

form_window::form_window(batch::run_context context, QWidget* parent)
    : QWidget(parent), context_(std::move(context)) {
  setWindowTitle(QStringLiteral("Vantorel"));
  resize(500, 700);
  setAcceptDrops(true);

  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(10);
  for (std::size_t i = 0; i < INPUTS.size(); ++i) {
    layout->addWidget(make_section(INPUTS[i], sections_[i]));
  }
  // One column for the input names, so that the fields line up.
  int name_width = 0;
  for (const section& made : sections_) {
    name_width = std::max(name_width, made.name->sizeHint().width());
  }
  for (const section& made : sections_)
    made.name->setMinimumWidth(name_width);

  auto* run_row = new QHBoxLayout;
  start_button_ = new QPushButton(tr("Start"), this);
  start_button_->setObjectName(QStringLiteral("start"));
  stop_button_ = new QPushButton(tr("Stop"), this);
  stop_button_->setObjectName(QStringLiteral("stop"));
  again_button_ = new QPushButton(tr("Run again"), this);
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

  time_left_ = new QLabel(this);
  time_left_->setObjectName(QStringLiteral("time_left"));
  time_left_->hide();
  layout->addWidget(time_left_);

  summary_ = new QLabel(this);
  summary_->setObjectName(QStringLiteral("summary"));
  summary_->setWordWrap(true);
  summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  summary_->hide();
  layout->addWidget(summary_);

  console_ = new QPlainTextEdit(this);
  console_->setObjectName(QStringLiteral("console"));
  console_->setReadOnly(true);
  console_->setUndoRedoEnabled(false);
  console_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  layout->addWidget(console_, 1);
  feed_ = new console_feed(console_);
  connect(feed_, &console_feed::lines_arrived, this, &form_window::take_lines);

  auto* end_row = new QHBoxLayout;
  note_ = new QLabel(this);
  note_->setObjectName(QStringLiteral("note"));
  copy_button_ = new QPushButton(tr("Copy failed links"), this);
  copy_button_->setObjectName(QStringLiteral("copy_failed"));
  close_button_ = new QPushButton(tr("Close"), this);
  close_button_->setObjectName(QStringLiteral("close"));
  end_row->addWidget(note_, 1);
  end_row->addWidget(copy_button_);
  end_row->addWidget(close_button_);
  layout->addLayout(end_row);

  connect(start_button_, &QPushButton::clicked, this, &form_window::start);
  connect(stop_button_, &QPushButton::clicked, this, &form_window::stop);
  connect(again_button_, &QPushButton::clicked, this, &form_window::run_again);
  connect(copy_button_, &QPushButton::clicked, this, &form_window::copy_failed_links);
  connect(close_button_, &QPushButton::clicked, this, &QWidget::close);

  time_left_tick_.setInterval(TIME_LEFT_TICK_MS);
  connect(&time_left_tick_, &QTimer::timeout, this, &form_window::show_time_left);

  set_phase(phase::form);
}

form_window::~form_window() {
  stop_flag_.store(true);
  end_worker();
}

QWidget* form_window::make_section(const input_group& group, section& made) {
  auto* box = new QWidget(this);
  box->setObjectName(text_of(group.id));
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);

  auto* title = new QLabel(text_of(group.title), box);
  title->setObjectName(QStringLiteral("title"));
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  column->addWidget(title);

  if (!group.description.empty()) {
    auto* description = new QLabel(text_of(group.description), box);
    description->setObjectName(QStringLiteral("description"));
    description->setWordWrap(true);
    column->addWidget(description);
  }

  auto* row = new QHBoxLayout;
  made.name = new QLabel(text_of(group.item.name), box);
  made.name->setObjectName(QStringLiteral("name"));
  made.field = new QLineEdit(box);
  made.field->setObjectName(QStringLiteral("field"));
  made.field->installEventFilter(this);
  made.name->setBuddy(made.field);
  row->addWidget(made.name);
  row->addWidget(made.field, 1);
  switch (group.item.field) {
    case field_kind::text:
      break;
    case field_kind::secret_text: {
      made.field->setEchoMode(QLineEdit::Password);
      auto* reveal = new QCheckBox(tr("Show"), box);
      reveal->setObjectName(QStringLiteral("reveal"));
      QLineEdit* field = made.field;
      connect(reveal, &QCheckBox::toggled, field, [field](bool shown) {
        field->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
      });
      row->addWidget(reveal);
      made.control = reveal;
      break;
    }
    case field_kind::file_chooser: {
      auto* browse = new QPushButton(tr("Browse…"), box);
      browse->setObjectName(QStringLiteral("browse"));
      connect(browse, &QPushButton::clicked, this, &form_window::choose_link_file);
      row->addWidget(browse);
      made.control = browse;
      break;
    }
  }
  column->addLayout(row);

  if (may_be_empty(group.item)) {
    auto* hint = new QLabel(tr("May be left empty: then no folder is chosen and the links are "
                               "saved to the drive's default location."),
                            box);
    hint->setObjectName(QStringLiteral("hint"));
    hint->setWordWrap(true);
    hint->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(hint);
  }

  made.error = new QLabel(box);
  made.error->setObjectName(QStringLiteral("error"));
  made.error->setWordWrap(true);
  set_text_color(made.error, ERROR_COLOR);
  made.error->hide();
  column->addWidget(made.error);

  QLabel* error = made.error;
  connect(made.field, &QLineEdit::textChanged, error, &QWidget::hide);
  connect(made.field, &QLineEdit::returnPressed, this, &form_window::start);
  return box;
}

QLineEdit* form_window::field(std::string_view input_name) const {
  for (std::size_t i = 0; i < INPUTS.size(); ++i) {
    if (INPUTS[i].item.name == input_name) return sections_[i].field;
  }
  return nullptr;
}

QLineEdit* form_window::link_file_field() const {
  for (std::size_t i = 0; i < INPUTS.size(); ++i) {
    if (INPUTS[i].item.field == field_kind::file_chooser) return sections_[i].field;
  }
  return nullptr;
}

void form_window::choose_link_file() {
  if (phase_ != phase::form) return;
  auto* dialog = new QFileDialog(this, tr("Choose the link file"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(QFileDialog::ExistingFile);
  const QString current = link_file_field()->text();
  if (!current.isEmpty()) dialog->selectFile(current);
  connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) {
    if (phase_ == phase::form && !path.isEmpty()) {
      link_file_field()->setText(QDir::toNativeSeparators(path));
    }
  });
  dialog->open();
}

QString form_window::dropped_link_file(const QMimeData* mime) const {
  if (phase_ != phase::form || mime == nullptr || !mime->hasUrls()) return {};
  const QList<QUrl> urls = mime->urls();
  if (urls.size() != 1 || !urls.front().isLocalFile()) return {};
  const QString path = urls.front().toLocalFile();
  return QFileInfo(path).isFile() ? QDir::toNativeSeparators(path) : QString();
}

void form_window::dragEnterEvent(QDragEnterEvent* event) {
  if (!dropped_link_file(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void form_window::dragMoveEvent(QDragMoveEvent* event) {
  if (!dropped_link_file(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void form_window::dropEvent(QDropEvent* event) {
  const QString path = dropped_link_file(event->mimeData());
  if (path.isEmpty()) return;
  link_file_field()->setText(path);
  event->acceptProposedAction();
}

bool form_window::eventFilter(QObject* watched, QEvent* event) {
  // A file dropped on any field is the link file, not text to insert there.
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      if (dropped_link_file(drop->mimeData()).isEmpty()) break;
      if (event->type() == QEvent::Drop) {
        dropEvent(drop);
      } else {
        drop->acceptProposedAction();
      }
      return true;
    }
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

bool form_window::refuse_missing_values() {
  QLineEdit* first_refused = nullptr;
  for (std::size_t i = 0; i < INPUTS.size(); ++i) {
    const input& item = INPUTS[i].item;
    const section& made = sections_[i];
    if (may_be_empty(item) || !made.field->text().isEmpty()) {
      made.error->hide();
      continue;
    }
    made.error->setText(item.field == field_kind::file_chooser
                            ? tr("Choose the link file first.")
                            : tr("Fill in the %1 first.").arg(text_of(item.name)));
    made.error->show();
    if (first_refused == nullptr) first_refused = made.field;
  }
  if (first_refused == nullptr) return false;
  first_refused->setFocus();
  return true;
}

batch::line_sink form_window::run_sink() {
  return [feed = feed_](std::string_view line) {
    batch::copy_to_stdout(line);
    feed->push(line);
  };
}

void form_window::start() {
  if (phase_ != phase::form || refuse_missing_values()) return;
  values entered;
  for (std::size_t i = 0; i < INPUTS.size(); ++i) {
    entered.emplace(INPUTS[i].item.name, sections_[i].field->text().toStdString());
  }

  feed_->clear();
  tracker_ = {};
  estimator_ = {};
  outcome_ = {};
  show_progress(0);
  summary_->hide();
  note_->clear();
  set_phase(phase::running);

  batch::run_context run = context_;
  run.out = run_sink();
  run.stop = &stop_flag_;
  stop_flag_.store(false);
  elapsed_.start();
  time_left_tick_.start();
  show_time_left();
  worker_ = std::thread([this, entered = std::move(entered), run = std::move(run)] {
    batch_outcome outcome = run_batch(entered, run);
    QMetaObject::invokeMethod(
        this, [this, outcome = std::move(outcome)] { finish(outcome); }, Qt::QueuedConnection);
  });
  emit run_started();
}

void form_window::stop() {
  if (phase_ != phase::running) return;
  stop_flag_.store(true);
  set_phase(phase::stopping);
  time_left_->setText(tr("Stopping…"));
}

void form_window::run_again() {
  if (phase_ == phase::ended) set_phase(phase::form);
}

void form_window::copy_failed_links() {
  if (phase_ != phase::ended) return;
  QGuiApplication::clipboard()->setText(tracker_.failed_links().join(u'\n'));
  note_->setText(tr("Copied %1 failed links.").arg(tracker_.failed()));
}

void form_window::closeEvent(QCloseEvent* event) {
  stop_flag_.store(true);
  end_worker();
  event->accept();
}

void form_window::end_worker() {
  if (worker_.joinable()) worker_.join();
}

void form_window::set_phase(phase next) {
  phase_ = next;
  const bool editable = next == phase::form;
  for (const section& made : sections_) {
    made.field->setEnabled(editable);
    if (made.control != nullptr) made.control->setEnabled(editable);
  }
  start_button_->setEnabled(editable);
  stop_button_->setEnabled(next == phase::running);
  again_button_->setEnabled(next == phase::ended);
  copy_button_->setEnabled(next == phase::ended && tracker_.failed() > 0);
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
  const auto left = estimator_.seconds_left(static_cast<double>(elapsed_.elapsed()) / 1000.0);
  const QString value = !left       ? tr("estimating…")
                        : *left < 1 ? tr("almost done")
                                    : duration_text(*left);
  time_left_->setText(tr("Time left: %1").arg(value));
  time_left_->show();
}

void form_window::finish(const batch_outcome& outcome) {
  end_worker();
  run_seconds_ = static_cast<double>(elapsed_.elapsed()) / 1000.0;
  stop_button_->setEnabled(false);
  // The summary counts the run's lines: it waits until the console has shown the last of them.
  if (feed_->pending()) {
    connect(
        feed_, &console_feed::drained, this, [this, outcome] { conclude(outcome); },
        Qt::SingleShotConnection);
    return;
  }
  conclude(outcome);
}

void form_window::conclude(const batch_outcome& outcome) {
  time_left_tick_.stop();
  time_left_->hide();
  outcome_ = outcome;

  QString headline;
  QColor color = palette().color(QPalette::WindowText);
  if (outcome.cancelled) {
    headline = tr("Stopped by you. What was saved stays saved.");
  } else if (outcome.status == 0) {
    headline = tr("Finished.");
    color = DONE_COLOR;
  } else {
    headline = text_of(outcome.report.headline);
    color = ERROR_COLOR;
  }
  const QString counts = tr("Saved: %1, failed: %2, time taken: %3.")
                             .arg(tracker_.saved())
                             .arg(tracker_.failed())
                             .arg(duration_text(run_seconds_));
  summary_->setText(headline + u'\n' + counts);
  set_text_color(summary_, color);
  summary_->show();
  set_phase(phase::ended);
  emit run_ended();
}

QString form_window::duration_text(double seconds) const {
  const long long whole = std::llround(std::max(0.0, seconds));
  const long long hours = whole / 3600;
  const long long minutes = whole % 3600 / 60;
  if (hours > 0) return tr("%1 h %2 min").arg(hours).arg(minutes);
  if (minutes > 0) return tr("%1 min %2 s").arg(minutes).arg(whole % 60);
  return tr("%1 s").arg(whole);
}

}  // namespace vantorel::front
