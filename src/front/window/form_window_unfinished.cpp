// The job's unfinished links: a run that goes on with them, and their copy on the clipboard.
#include <cstddef>
#include <utility>

#include <QClipboard>
#include <QGuiApplication>
#include <QStringList>

#include "front/window/accessibility.h"
#include "front/window/form_window.h"
#include "front/window/input_form.h"
#include "front/window/run_summary.h"
#include "front/window/text.h"
#include "front/window/unfinished_copy.h"

namespace vantorel::front {

QStringList form_window::unfinished_links() const {
  return text_of(ledger_.unfinished_text()).split(u'\n', Qt::SkipEmptyParts);
}

void form_window::resume_unfinished() {
  if (phase_ != phase::ended || !ledger_.has_unfinished()) return;
  // The link file is not read: it may have gone or changed since.
  const input_form::refusal_list refused = form_->refusals(false);
  if (!refused.each.isEmpty()) {
    if (!refused.unheard.isEmpty()) says_->say(refused.unheard);
    return;
  }
  // Held as the lines a link file of them would hold: those 复制未完成的链接 copies.
  link_lines lines = ledger_.resume();
  begin_run(form_->entered(), std::move(lines), true);
}

void form_window::copy_unfinished_links() {
  if (phase_ != phase::ended || !ledger_.has_unfinished() || copier_->busy()) return;
  copier_->make(ledger_);
  // Many lines take a moment.
  if (copier_->busy()) {
    show_note(tr("Copying %1 unfinished links…").arg(count_text(ledger_.unfinished_count())));
  }
}

void form_window::unfinished_copied(const QString& text, std::size_t lines,
                                    std::size_t blank_lines) {
  QGuiApplication::clipboard()->setText(text);
  copied_since_end_ = true;
  // The summary counts every line of the file; the blank ones are no links to copy.
  show_note(blank_lines == 0 ? tr("Copied %1 unfinished links.").arg(count_text(lines))
                             : tr("Copied %1 unfinished links; %2 blank lines left out.")
                                   .arg(count_text(lines), count_text(blank_lines)));
}

}  // namespace vantorel::front
