// The link file's field of the input form: its chooser, the drops of a file on the window,
// and what the check of the file found, beside the field.
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>

#include "front/window/colors.h"
#include "front/window/dialog_settings.h"
#include "front/window/input_form.h"

namespace vantorel::front {

QLineEdit* input_form::link_file_field() const {
  for (std::size_t i = 0; i < INPUTS.size(); ++i) {
    if (INPUTS[i].item.field == field_kind::file_chooser) return sections_[i].field;
  }
  return nullptr;
}

void input_form::choose_link_file() {
  if (!editable_) return;
  // Before the dialog, which reads Qt's settings as it is made.
  kept_qt_settings kept = keep_qt_settings();
  auto* dialog = new QFileDialog(this, tr("Choose the link file"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(QFileDialog::ExistingFile);
  // The system's own dialog where there is one (Windows', the desktop portal's or GTK's on
  // Linux), with the places its users know; else Qt's. The link file is no secret: that a
  // desktop may note it among the recent files is no harm. Qt's settings, written by either,
  // the program points where nothing is kept (see write_no_settings and keep_qt_settings).
  dialog->setNameFilters({tr("Text files (*.txt)"), tr("All files (*)")});
  const QString current = link_file_field()->text();
  if (!current.isEmpty()) dialog->selectFile(current);
  // Tied to the dialog alone: a form that goes takes the dialog with it, after the form's own
  // connections are gone.
  connect(dialog, &QObject::destroyed, [kept = std::move(kept)] { put_back_qt_settings(kept); });
  connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) {
    if (editable_ && !path.isEmpty()) link_file_field()->setText(QDir::toNativeSeparators(path));
  });
  dialog->open();
}

QString input_form::dropped_link_file(const QMimeData* mime) const {
  if (!editable_) return {};
  if (mime == nullptr || !mime->hasUrls()) return {};
  const QList<QUrl> urls = mime->urls();
  if (urls.size() != 1 || !urls.front().isLocalFile()) return {};
  const QString path = urls.front().toLocalFile();
  return QFileInfo(path).isFile() ? QDir::toNativeSeparators(path) : QString();
}

bool input_form::accept_link_file(QDropEvent* event) {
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

void input_form::drop_link_file(QDropEvent* event) {
  const QString path = dropped_link_file(event->mimeData());
  if (accept_link_file(event)) link_file_field()->setText(path);
}

bool input_form::take_drop(QEvent* event) {
  // A file dropped on any field is the link file, not text to insert there.
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      if (dropped_link_file(drop->mimeData()).isEmpty()) return false;
      if (event->type() == QEvent::Drop) {
        drop_link_file(drop);
      } else {
        accept_link_file(drop);
      }
      return true;
    }
    default:
      return false;
  }
}

QString input_form::show_lines_warning(const link_file_check::found& found) {
  section& made = link_file_section();
  const QString warning =
      tr("%1. Press Save them as they are to go on with these lines, or mend the link file "
         "first.")
          .arg(found.warning);
  set_message(made, warning, error_text(palette()), true);
  made.go_on->setAccessibleDescription(warning);
  made.go_on->show();
  return warning;
}

void input_form::link_file_checked(const QString& path) {
  emit checking_changed(false);
  if (path != link_file_field()->text()) return;
  // A submit that waited for the check says what it found itself.
  if (submit_waiting_) {
    submit();
    return;
  }
  const auto* found = check_.standing_for(path);
  section& made = link_file_section();
  set_message(made, {}, QColor());
  if (found == nullptr) return;
  if (!found->refusal.isEmpty()) {
    set_message(made, found->refusal, error_text(palette()));
    emit noted(found->refusal);
  } else if (!found->warning.isEmpty()) {
    emit noted(show_lines_warning(*found));
  }
}

bool input_form::link_file_ready() const {
  const QString path = link_file_field()->text();
  return path.isEmpty() || check_.standing_for(path) != nullptr || !QFileInfo(path).isFile();
}

input_form::section& input_form::link_file_section() {
  for (std::size_t i = 0; i < INPUTS.size(); ++i) {
    if (INPUTS[i].item.field == field_kind::file_chooser) return sections_[i];
  }
  return sections_.front();
}

}  // namespace vantorel::front
