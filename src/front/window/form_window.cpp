#include "front/window/form_window.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QShortcut>
#include <QUrl>
#include <QVBoxLayout>

#include <unistd.h>

#include "drive/drive.h"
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

// The one input that may be left empty: without it the links are saved without a folder.
bool may_be_empty(const input& item) {
  return item.name == FILE_NAME;
}

// A value of nothing but blanks is no value.
bool blank(const QString& text) {
  return text.trimmed().isEmpty();
}

void set_text_color(QLabel* label, const QColor& color) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
}

// Keeps a widget's place in the layout while it is hidden, so that nothing moves when it shows.
void keep_place_when_hidden(QWidget* widget) {
  QSizePolicy policy = widget->sizePolicy();
  policy.setRetainSizeWhenHidden(true);
  widget->setSizePolicy(policy);
}

const QColor ERROR_COLOR(0xc6, 0x28, 0x28);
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

// The input's name as a label, with the key that goes to its field.
QString label_text(const input& item) {
  const QString name = text_of(item.name);
  switch (item.field) {
    case field_kind::text:
      return name + QStringLiteral("(&N)");
    case field_kind::file_chooser:
      return name + QStringLiteral("(&P)");
    case field_kind::secret_text:
      return name + QStringLiteral("(&K)");
  }
  return name;
}

// Characters that end a line or steer a terminal, which no cookie holds: beyond those the drive
// client refuses byte by byte, the C1 controls and the Unicode line and paragraph separators.
bool has_unicode_control(const QString& text) {
  return std::any_of(text.begin(), text.end(), [](QChar c) {
    return (c.unicode() >= 0x80 && c.unicode() < 0xA0) || c.unicode() == 0x2028 ||
           c.unicode() == 0x2029;
  });
}

// The number of the line of `text` that holds the byte at `offset`; LF, CR LF and CR end lines.
qsizetype line_at(const QByteArray& text, qsizetype offset) {
  qsizetype line = 1;
  for (qsizetype i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) {
      ++line;
    }
  }
  return line;
}

// The stop of a run in the two lines the command line writes for it on standard error.
void write_stop_lines(const batch::stop_report& report) {
  std::string lines =
      "vantorel: " +
      batch::escape_controls(report.headline +
                             (report.detail.empty() ? "" : "（详细信息：" + report.detail + "）")) +
      "\n";
  if (!report.resume.empty()) lines += "vantorel: " + batch::escape_controls(report.resume) + "\n";
  batch::write_all(STDERR_FILENO, lines);
}

}  // namespace

QSize first_size(QSize wanted, QSize available) {
  if (!available.isValid() || available.isEmpty()) return wanted;
  return wanted.boundedTo(available);
}

form_window::form_window(batch::run_context context, QWidget* parent)
    : QWidget(parent), context_(std::move(context)) {
  setWindowTitle(QStringLiteral("Vantorel"));
  const QScreen* where = screen();
  resize(first_size(WANTED_SIZE, where != nullptr ? where->availableSize() : QSize()));
  setAcceptDrops(true);

  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(8);

  // The form scrolls in a window too small for it, rather than its rows running into each other.
  auto* form = new QWidget;
  form->setObjectName(QStringLiteral("form"));
  auto* form_column = new QVBoxLayout(form);
  form_column->setContentsMargins(0, 0, 0, 0);
  form_column->setSpacing(10);
  for (std::size_t i = 0; i < INPUTS.size(); ++i) {
    form_column->addWidget(make_section(INPUTS[i], sections_[i], form));
  }
  // One column for the input names, so that the fields line up.
  int name_width = 0;
  for (const section& made : sections_) {
    name_width = std::max(name_width, made.name->sizeHint().width());
  }
  for (const section& made : sections_)
    made.name->setMinimumWidth(name_width);
  form_area_ = new fitted_area(form, FORM_LEAST_LINES, 0, this);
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
  connect(&runner_, &batch_runner::finished, this, &form_window::finish);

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

QWidget* form_window::make_section(const input_group& group, section& made, QWidget* parent) {
  auto* box = new QWidget(parent);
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
  made.name = new QLabel(label_text(group.item), box);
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
      auto* reveal = new QCheckBox(tr("Sh&ow"), box);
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
      auto* browse = new QPushButton(tr("&Browse…"), box);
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

  // The message line keeps its place, shown or not, so that the form never moves.
  made.message = new QLabel(box);
  made.message->setObjectName(QStringLiteral("message"));
  made.message->setFixedHeight(made.message->fontMetrics().lineSpacing());
  keep_place_when_hidden(made.message);
  made.message->hide();
  column->addWidget(made.message);

  QLabel* message = made.message;
  connect(made.field, &QLineEdit::textChanged, message, &QWidget::hide);
  if (group.item.field == field_kind::file_chooser) {
    // A path longer than the field shows whole in its tooltip.
    QLineEdit* path = made.field;
    connect(path, &QLineEdit::textChanged, path, &QWidget::setToolTip);
  }
  connect(made.field, &QLineEdit::textEdited, this,
          [this, &made](const QString& text) { take_pasted_line_end(made, text); });
  connect(made.field, &QLineEdit::returnPressed, this, &form_window::start);
  return box;
}

void form_window::take_pasted_line_end(section& made, const QString& text) {
  // What is copied from a browser or an editor often ends with a line end, which no value here
  // may hold: it goes at once, and the field says so.
  QString taken = text;
  while (taken.endsWith(u'\n') || taken.endsWith(u'\r'))
    taken.chop(1);
  if (taken.size() == text.size()) return;
  // Not from within the edit: the field announces its changed text only after textEdited, and
  // that announcement hides the message line; the line end goes once the edit is over.
  QMetaObject::invokeMethod(
      made.field,
      [this, &made, taken] {
        made.field->setText(taken);
        made.message->setText(tr("The line end at the end of the pasted text was removed."));
        set_text_color(made.message, palette().color(QPalette::PlaceholderText));
        made.message->show();
      },
      Qt::QueuedConnection);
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
  if (run_active()) return;
  // Qt's file dialog keeps its history in the user's QtProject.conf; the program writes no
  // files, so the user's settings are pointed where nothing can be written or read.
  for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
    QSettings::setPath(format, QSettings::UserScope, QStringLiteral("/dev/null"));
  }
  auto* dialog = new QFileDialog(this, tr("Choose the link file"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(QFileDialog::ExistingFile);
  // A desktop's own dialog may note the chosen file among the user's recent files; Qt's writes
  // nothing but the settings above.
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setNameFilters({tr("Text files (*.txt)"), tr("All files (*)")});
  const QString current = link_file_field()->text();
  if (!current.isEmpty()) dialog->selectFile(current);
  connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) {
    if (!run_active() && !path.isEmpty()) {
      link_file_field()->setText(QDir::toNativeSeparators(path));
    }
  });
  dialog->open();
}

QString form_window::dropped_link_file(const QMimeData* mime) const {
  if (run_active()) return {};
  if (mime == nullptr || !mime->hasUrls()) return {};
  const QList<QUrl> urls = mime->urls();
  if (urls.size() != 1 || !urls.front().isLocalFile()) return {};
  const QString path = urls.front().toLocalFile();
  return QFileInfo(path).isFile() ? QDir::toNativeSeparators(path) : QString();
}

bool form_window::accept_link_file(QDropEvent* event) {
  // Taking the file as a move would let the file manager delete the user's own copy.
  if (dropped_link_file(event->mimeData()).isEmpty() ||
      !(event->possibleActions() & Qt::CopyAction)) {
    event->ignore();
    return false;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
  return true;
}

void form_window::dragEnterEvent(QDragEnterEvent* event) {
  accept_link_file(event);
}

void form_window::dragMoveEvent(QDragMoveEvent* event) {
  accept_link_file(event);
}

void form_window::dropEvent(QDropEvent* event) {
  const QString path = dropped_link_file(event->mimeData());
  if (accept_link_file(event)) link_file_field()->setText(path);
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
        accept_link_file(drop);
      }
      return true;
    }
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

QString form_window::refusal_of(const input& item, const QString& value) const {
  // Any folder name goes, as it is.
  if (may_be_empty(item)) return {};
  if (blank(value)) {
    return item.field == field_kind::file_chooser
               ? tr("Choose the link file first.")
               : tr("Fill in the %1 first.").arg(text_of(item.name));
  }
  if (item.field == field_kind::file_chooser) {
    const std::string path = value.toStdString();
    if (const auto why = batch::link_file_problem(path)) return text_of(*why) + u'。';
    // A file (not a pipe, which reading would use up) is read now, so that text that is not
    // UTF-8 is refused here like the rest rather than by the run.
    if (!QFileInfo(value).isFile()) return {};
    QFile file(value);
    if (!file.open(QIODevice::ReadOnly)) return {};  // the run says why
    const QByteArray text = file.readAll();
    const batch::utf8_scan scan =
        batch::scan_utf8(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
    if (!scan.broken && scan.valid == static_cast<std::size_t>(text.size())) return {};
    return tr("Line %1 is not valid UTF-8 text: save the file in UTF-8.")
        .arg(line_at(text, static_cast<qsizetype>(scan.valid)));
  }
  if (item.field == field_kind::secret_text) {
    // Copied with the header's name, a common slip: only what comes after it is the cookie.
    static const QRegularExpression header_name(QStringLiteral("^\\s*cookie\\s*:"),
                                                QRegularExpression::CaseInsensitiveOption);
    if (header_name.match(value).hasMatch()) {
      return tr("The %1 starts with \"Cookie:\", the name of the header: copy only the value after "
                "it.")
          .arg(text_of(item.name));
    }
    const auto unfit = drive::unfit_cookie(value.toStdString());
    if (unfit == cause::cookie_line_break) {
      return tr("The %1 holds a line break: copy it again.").arg(text_of(item.name));
    }
    if (unfit || has_unicode_control(value)) {
      return tr("The %1 holds a control character: copy it again.").arg(text_of(item.name));
    }
  }
  return {};
}

bool form_window::refuse_unfit_values() {
  QLineEdit* first_refused = nullptr;
  for (std::size_t i = 0; i < INPUTS.size(); ++i) {
    section& made = sections_[i];
    const QString refusal = refusal_of(INPUTS[i].item, made.field->text());
    if (refusal.isEmpty()) {
      made.message->hide();
      continue;
    }
    made.message->setText(refusal);
    made.message->setToolTip(refusal);
    set_text_color(made.message, ERROR_COLOR);
    made.message->show();
    if (first_refused == nullptr) first_refused = made.field;
  }
  if (first_refused == nullptr) return false;
  // What the last run said is no longer about these values.
  clear_last_run();
  first_refused->setFocus();
  return true;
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
    batch::copy_to_stdout(line);
    feed->push(line);
  };
}

void form_window::take_note(const batch::note& said) {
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
  if ((phase_ != phase::form && phase_ != phase::ended) || refuse_unfit_values()) return;
  values entered;
  for (std::size_t i = 0; i < INPUTS.size(); ++i) {
    entered.emplace(INPUTS[i].item.name, sections_[i].field->text().toStdString());
  }

  feed_->clear();
  tracker_ = {};
  estimator_ = {};
  outcome_ = {};
  show_progress(0);
  clear_last_run();
  folder_entered_ = field(FILE_NAME)->text();
  focus_before_run_ = focusWidget();
  set_phase(phase::running);
  stop_button_->setFocus();

  batch::run_context run = context_;
  run.out = run_sink();
  run.notes = [this](const batch::note& said) { take_note(said); };
  elapsed_.start();
  time_left_tick_.start();
  show_time_left();
  runner_.start(std::move(entered), std::move(run));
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
  for (const std::string& line : outcome_.where.unprocessed_lines) {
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
  for (const std::string& line : outcome_.where.unprocessed_lines) {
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
  // A run that ends meanwhile takes the question away (see conclude): the window stays.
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
  write_stop_lines(ended.report);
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
  for (const section& made : sections_) {
    made.field->setEnabled(editable);
    if (made.control != nullptr) made.control->setEnabled(editable);
  }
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

void form_window::finish(const batch_outcome& outcome) {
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

void form_window::conclude(const batch_outcome& outcome) {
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
                        : sections_.front().field;
    back->setFocus();
  }
  // A long run is often left to itself: its end asks for the user's attention.
  if (!closing_ && !isActiveWindow()) QApplication::alert(this);
  emit run_ended();
}

}  // namespace vantorel::front
