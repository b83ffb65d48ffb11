#include "front/window/input_form.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <utility>

#include <QCheckBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>

#include "batch/link_file.h"
#include "batch/share_link.h"
#include "drive/drive.h"
#include "front/window/accessibility.h"
#include "front/window/colors.h"
#include "front/window/text.h"

namespace vantorel::front {
namespace {

// Gives `field` the focus: whether it moved there, so that screen readers read the field, its
// description with it.
bool focus_moved_to(QLineEdit* field) {
  const bool had = field->hasFocus();
  field->setFocus();
  return !had && field->hasFocus();
}

// How long after the last key typed into the link file's field it is checked.
constexpr int CHECK_AFTER_TYPING_MS = 300;

// The one input that may be left empty: without it the links are saved without a folder.
bool may_be_empty(const input& item) {
  return item.name == FILE_NAME;
}

// The help under an input's field, beside its group's description; empty: none.
QString hint_of(const input& item) {
  if (may_be_empty(item)) {
    return QCoreApplication::translate("vantorel::front::input_form",
                                       "May be left empty: then no folder is chosen and the links "
                                       "are saved to the drive's default location.");
  }
  if (item.field == field_kind::file_chooser) {
    // The description above says 密码 where the drive, and everything else here, says 提取码.
    return QCoreApplication::translate("vantorel::front::input_form",
                                       "The password is the share's extraction code. One link a "
                                       "line, for example:\n%1")
        .arg(text_of(vantorel::batch::SHARE_LINK_PREFIX) + QStringLiteral("1a2b3c4d5e6f 8xYz"));
  }
  if (item.field == field_kind::secret_text) {
    return QCoreApplication::translate(
        "vantorel::front::input_form",
        "Sign in to the drive's web site, copy the value of its Cookie request header and paste "
        "it here; it is sent to the drive only, and never kept.");
  }
  return {};
}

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

}  // namespace

input_form::input_form(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  for (std::size_t i = 0; i < INPUTS.size(); ++i)
    column->addWidget(make_section(INPUTS[i], sections_[i]));
  // One column for the input names, so that the fields line up.
  int name_width = 0;
  for (const section& made : sections_) {
    name_width = std::max(name_width, made.name->sizeHint().width());
  }
  for (const section& made : sections_)
    made.name->setMinimumWidth(name_width);

  // The link file is checked as soon as it is named: a path chosen or dropped at once, a path
  // typed once the typing pauses.
  check_soon_.setSingleShot(true);
  check_soon_.setInterval(CHECK_AFTER_TYPING_MS);
  connect(&check_soon_, &QTimer::timeout, this,
          [this] { check_.check(link_file_field()->text()); });
  connect(&check_, &link_file_check::started, this, [this] {
    set_message(link_file_section(), tr("Checking the link file…"), muted_text(palette()));
    emit checking_changed(true);
  });
  connect(&check_, &link_file_check::finished, this, &input_form::link_file_checked);
}

QWidget* input_form::make_section(const input_group& group, section& made) {
  auto* box = new QWidget(this);
  box->setObjectName(text_of(group.id));
  make_group(box, text_of(group.title));
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);

  // The field's description for screen readers: its section's title, which they do not say on
  // their own, then the help shown around the field.
  QStringList help{text_of(group.title)};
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
    help << description->text();
  }

  auto* row = new QHBoxLayout;
  made.name = new QLabel(label_text(group.item), box);
  made.name->setObjectName(QStringLiteral("name"));
  made.field = new QLineEdit(box);
  made.field->setObjectName(QStringLiteral("field"));
  make_field(made.field);
  made.field->installEventFilter(this);
  made.name->setBuddy(made.field);
  // Screen readers read the names without their mnemonic marks, and the help as the field's
  // description.
  made.name->setAccessibleName(text_of(group.item.name));
  made.field->setAccessibleName(text_of(group.item.name));
  row->addWidget(made.name);
  row->addWidget(made.field, 1);
  switch (group.item.field) {
    case field_kind::text:
      break;
    case field_kind::secret_text: {
      made.cookie = true;
      made.field->setEchoMode(QLineEdit::Password);
      // One more than a cookie may have: a longer paste is cut there and refused, never cut to
      // a length that would pass.
      made.field->setMaxLength(static_cast<int>(drive::MAX_COOKIE_BYTES) + 1);
      auto* reveal = new QCheckBox(box);
      set_button_text(reveal, tr("Sh&ow"));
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
      auto* browse = new QPushButton(box);
      set_button_text(browse, tr("&Browse…"));
      browse->setObjectName(QStringLiteral("browse"));
      connect(browse, &QPushButton::clicked, this, &input_form::choose_link_file);
      row->addWidget(browse);
      made.control = browse;
      break;
    }
  }
  column->addLayout(row);

  const QString hint_text = hint_of(group.item);
  if (!hint_text.isEmpty()) {
    auto* hint = new QLabel(hint_text, box);
    hint->setObjectName(QStringLiteral("hint"));
    hint->setWordWrap(true);
    set_text_color(hint, muted_text(palette()));
    column->addWidget(hint);
    help << hint_text;
  }
  made.help = help.join(u'\n');
  made.field->setAccessibleDescription(made.help);

  // The message line keeps its place, shown or not, so that the form never moves.
  made.message = new QLabel(box);
  made.message->setObjectName(QStringLiteral("message"));
  made.message->setFixedHeight(made.message->fontMetrics().lineSpacing());
  keep_place_when_hidden(made.message);
  made.message->hide();
  column->addWidget(made.message);

  connect(made.field, &QLineEdit::textChanged, this,
          [this, &made] { set_message(made, {}, QColor()); });
  if (group.item.field == field_kind::file_chooser) {
    // A path longer than the field shows whole in its tooltip.
    QLineEdit* path = made.field;
    connect(path, &QLineEdit::textChanged, path, &QWidget::setToolTip);
    connect(path, &QLineEdit::textChanged, this, [this, &made] {
      made.go_on->hide();
      submit_waiting_ = false;
      // A path put in whole (pasted, chosen, dropped) is checked at once; one being typed
      // (textEdited, which comes right after) once the typing pauses.
      QTimer::singleShot(0, this, [this] {
        if (!check_soon_.isActive()) check_.check(link_file_field()->text());
      });
    });
    connect(path, &QLineEdit::textEdited, this, [this] { check_soon_.start(); });
    // The warning of the link file's lines, and the button that goes on with them as they are.
    made.go_on = new QPushButton(box);
    made.go_on->setObjectName(QStringLiteral("go_on"));
    set_button_text(made.go_on, tr("Save them as they &are"));
    made.go_on->hide();
    column->addWidget(made.go_on, 0, Qt::AlignLeft);
    connect(made.go_on, &QPushButton::clicked, this, [this] {
      if (const auto* found = check_.standing_for(link_file_field()->text())) {
        warning_taken_ = true;
        warning_taken_path_ = found->path;
        warning_taken_version_ = found->version;
      }
      submit();
    });
    make_all_entries_option(box, column);
  }
  connect(made.field, &QLineEdit::textEdited, this,
          [this, &made](const QString& text) { take_pasted_line_end(made, text); });
  connect(made.field, &QLineEdit::returnPressed, this, &input_form::submit);
  return box;
}

void input_form::make_all_entries_option(QWidget* box, QLayout* column) {
  all_entries_ = new QCheckBox(box);
  all_entries_->setObjectName(QStringLiteral("all_entries"));
  set_button_text(all_entries_, text_of(ALL_ENTRIES) + QStringLiteral("(&W)"));
  const QString help =
      tr("Saves every file and folder at the first level of each share, not only the first one. "
         "Entries the drive does not list with a share are named in the notes: save those on the "
         "share's web page.");
  all_entries_->setAccessibleDescription(help);
  column->addWidget(all_entries_);
  auto* hint = new QLabel(help, box);
  hint->setObjectName(QStringLiteral("all_entries_hint"));
  hint->setWordWrap(true);
  set_text_color(hint, muted_text(palette()));
  column->addWidget(hint);
}

bool input_form::all_entries() const {
  return all_entries_->isChecked();
}

void input_form::take_pasted_line_end(section& made, const QString& text) {
  // What is copied from a browser or an editor often ends with a line end, which no value here
  // may hold, and a cookie copied from a file may begin with the file's byte order mark, which
  // no cookie holds (drive::cookie_as_copied): they go at once, and the field says so.
  QString taken = text;
  while (taken.endsWith(u'\n') || taken.endsWith(u'\r'))
    taken.chop(1);
  const bool line_end = taken.size() != text.size();
  const bool mark = made.cookie && taken.startsWith(QChar(0xFEFF));
  if (mark) taken.remove(0, 1);
  if (!line_end && !mark) return;
  const QString said = !mark      ? tr("The line end at the end of the pasted text was removed.")
                       : line_end ? tr("The byte order mark at the start of the pasted text and "
                                       "the line end at its end were removed.")
                                  : tr("The byte order mark at the start of the pasted text was "
                                       "removed.");
  // Not from within the edit: the field announces its changed text only after textEdited, and
  // that announcement hides the message line; the line end goes once the edit is over.
  QMetaObject::invokeMethod(
      made.field,
      [this, &made, taken, said] {
        made.field->setText(taken);
        set_message(made, said, muted_text(palette()));
      },
      Qt::QueuedConnection);
}

bool input_form::eventFilter(QObject* watched, QEvent* event) {
  if (take_drop(event)) return true;
  auto* field = qobject_cast<QLineEdit*>(watched);
  if (event->type() != QEvent::FocusIn || field == nullptr) {
    return QWidget::eventFilter(watched, event);
  }
  // A field reached by Tab, Shift+Tab or its key selects its text as it takes the focus, and
  // screen readers then hear the selection before the focus: Orca says the text, "selected",
  // and may say nothing of the field. The field takes the focus as if clicked, and its text is
  // selected right after, with the caret at its start, from where the whole line is read.
  const auto reason = static_cast<QFocusEvent*>(event)->reason();
  if (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason &&
      reason != Qt::ShortcutFocusReason) {
    return QWidget::eventFilter(watched, event);
  }
  QFocusEvent plain(QEvent::FocusIn, Qt::OtherFocusReason);
  QCoreApplication::sendEvent(field, &plain);
  QTimer::singleShot(0, field, [field] {
    const auto length = static_cast<int>(field->text().size());
    if (field->hasFocus() && !field->hasSelectedText()) field->setSelection(length, -length);
  });
  return true;
}

QLineEdit* input_form::field(std::string_view input_name) const {
  for (std::size_t i = 0; i < INPUTS.size(); ++i) {
    if (INPUTS[i].item.name == input_name) return sections_[i].field;
  }
  return nullptr;
}

input_form::section* input_form::section_of(std::string_view input_name) {
  for (std::size_t i = 0; i < INPUTS.size(); ++i) {
    if (INPUTS[i].item.name == input_name) return &sections_[i];
  }
  return nullptr;
}

void input_form::open_only(std::string_view input_name, const QString& words) {
  for (std::size_t i = 0; i < INPUTS.size(); ++i) {
    section& made = sections_[i];
    const bool open = editable_ || INPUTS[i].item.name == input_name;
    made.field->setEnabled(open);
    if (made.control != nullptr) made.control->setEnabled(open);
    if (!editable_ && INPUTS[i].item.name == input_name) {
      set_message(made, words, muted_text(palette()), true);
      made.field->setFocus();
      made.field->selectAll();
    }
  }
}

bool input_form::refuse(std::string_view input_name, const QString& why) {
  section* made = section_of(input_name);
  if (made == nullptr) return false;
  set_message(*made, why, error_text(palette()), true);
  return focus_moved_to(made->field);
}

QLineEdit* input_form::first_field() const {
  return sections_.front().field;
}

QString input_form::refusal_of(const input& item, const QString& value) const {
  // Any folder name goes, as it is.
  if (may_be_empty(item)) return {};
  if (blank(value)) {
    return item.field == field_kind::file_chooser
               ? tr("Choose the link file first.")
               : tr("Fill in the %1 first.").arg(text_of(item.name));
  }
  if (item.field == field_kind::file_chooser) {
    // What the check found; before it, what the file is tells at once what refuses it.
    if (const auto* found = check_.standing_for(value)) return found->refusal;
    const auto why = batch::link_file_problem(value.toStdString());
    return why ? text_of(*why) + u'。' : QString();
  }
  if (item.field == field_kind::secret_text) {
    const std::string cookie = value.toStdString();
    if (cookie.size() > drive::MAX_COOKIE_BYTES) {
      return tr("The %1 is longer than %2 KiB, which no cookie is: copy it again.")
          .arg(text_of(item.name))
          .arg(drive::MAX_COOKIE_BYTES / 1024);
    }
    // The rule the requests go by, so that a cookie the form takes is one they send.
    if (const auto fault = drive::cookie_fault_of(cookie)) {
      switch (*fault) {
        case drive::cookie_fault::header_name:
          return text_of(COOKIE_WITH_HEADER_NAME);
        case drive::cookie_fault::line_break:
          return tr("The %1 holds a line break: copy it again.").arg(text_of(item.name));
        case drive::cookie_fault::control:
          return tr("The %1 holds a control character: copy it again.").arg(text_of(item.name));
      }
    }
  }
  return {};
}

void input_form::set_editable(bool editable) {
  editable_ = editable;
  for (const section& made : sections_) {
    made.field->setEnabled(editable);
    if (made.control != nullptr) made.control->setEnabled(editable);
  }
  all_entries_->setEnabled(editable);
}

values input_form::entered() const {
  values entered;
  for (std::size_t i = 0; i < INPUTS.size(); ++i) {
    std::string value = sections_[i].field->text().toStdString();
    if (sections_[i].cookie) value = std::string(drive::cookie_as_copied(value));
    entered.emplace(INPUTS[i].item.name, std::move(value));
  }
  return entered;
}

void input_form::submit() {
  if (!editable_) return;
  const QString path = link_file_field()->text();
  const refusal_list why = refusals(true);
  if (!why.each.isEmpty()) {
    submit_waiting_ = false;
    emit refused(why.unheard);
    return;
  }
  const auto* found = check_.standing_for(path);
  // A file named but not checked yet, or changed since: the submit is made once it is.
  if (found == nullptr && QFileInfo(path).isFile()) {
    submit_waiting_ = true;
    check_soon_.stop();
    check_.check(path);
    return;
  }
  submit_waiting_ = false;
  // Nothing is left out or changed on the program's own accord: the user reads the warning and
  // goes on with its button, or mends the file.
  if (found != nullptr && !found->warning.isEmpty() &&
      !(warning_taken_ && warning_taken_path_ == found->path &&
        warning_taken_version_ == found->version)) {
    const QString warning = show_lines_warning(*found);
    link_file_section().go_on->setFocus();
    emit warned(warning);
    return;
  }
  link_file_section().go_on->hide();
  emit submitted(entered(), found != nullptr ? found->lines : std::nullopt);
}

input_form::refusal_list input_form::refusals(bool link_file_too) {
  refusal_list refused;
  QLineEdit* first_refused = nullptr;
  for (std::size_t i = 0; i < INPUTS.size(); ++i) {
    section& made = sections_[i];
    const bool checked = link_file_too || INPUTS[i].item.field != field_kind::file_chooser;
    const QString refusal = checked ? refusal_of(INPUTS[i].item, made.field->text()) : QString();
    set_message(made, refusal, error_text(palette()));
    if (refusal.isEmpty()) continue;
    refused.each << refusal;
    if (first_refused == nullptr) first_refused = made.field;
  }
  if (first_refused == nullptr) return refused;
  const bool heard = focus_moved_to(first_refused);
  refused.unheard = refused.each.mid(heard ? 1 : 0).join(u'\n');
  return refused;
}

void input_form::set_message(section& made, const QString& text, const QColor& color, bool whole) {
  const int line = made.message->fontMetrics().lineSpacing();
  made.message->setWordWrap(whole);
  made.message->setMinimumHeight(line);
  made.message->setMaximumHeight(whole ? QWIDGETSIZE_MAX : line);
  made.message->setText(text);
  made.message->setToolTip(text);
  made.message->setVisible(!text.isEmpty());
  if (!text.isEmpty()) set_text_color(made.message, color);
  QStringList description{made.help, text};
  description.removeAll(QString());
  made.field->setAccessibleDescription(description.join(u'\n'));
}

}  // namespace vantorel::front
