// What the window asks before it does what cannot be undone: close while a run is under way or
// links are left unfinished, and save links again that it saved already; and what a run that
// closing stopped leaves said.
#include <string>
#include <string_view>
#include <vector>

#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>

#include "front/standard_streams.h"
#include "front/window/accessibility.h"
#include "front/window/form_window.h"
#include "front/window/run_summary.h"
#include "front/window/text.h"

namespace vantorel::front {

bool form_window::may_save_again(const std::optional<link_lines>& lines, bool resumed) {
  if (!lines || saved_links_.empty()) return true;
  std::vector<std::size_t> again;
  std::size_t number = 0;
  for (const std::string_view line : *lines) {
    ++number;
    std::string_view link = line;
    if (link.ends_with('\n')) link.remove_suffix(1);
    if (!job_ledger::blank(link) && saved_links_.contains(link))
      again.push_back(resumed ? ledger_.line_of(number) : number);
  }
  if (again.empty()) return true;
  QMessageBox question(
      QMessageBox::Warning, windowTitle(),
      tr("%1 of these links were saved in this window already (%2): saved again, each is saved "
         "once more in the drive. Save them again?")
          .arg(count_text(again.size()), lines_text(again)),
      QMessageBox::NoButton, this);
  question.setObjectName(QStringLiteral("save_again_question"));
  QPushButton* save = question.addButton(tr("Save them ag&ain"), QMessageBox::AcceptRole);
  QPushButton* cancel = question.addButton(tr("&Don't save"), QMessageBox::RejectRole);
  for (QPushButton* each : {save, cancel})
    each->setAccessibleName(without_mnemonic(each->text()));
  question.setDefaultButton(cancel);
  question.setEscapeButton(cancel);
  question.exec();
  return question.clickedButton() == save;
}

form_window::close_choice form_window::ask_to_close() {
  const bool running = run_active();
  if (!running && !(phase_ == phase::ended && ledger_.has_unfinished() && !copied_since_end_)) {
    return close_choice::close;
  }
  QMessageBox question(QMessageBox::Question, windowTitle(), close_question_text(),
                       QMessageBox::NoButton, this);
  question.setObjectName(QStringLiteral("close_question"));
  // Its keys are none of the form's: a key meant for the question never reaches the form.
  QPushButton* copy = question.addButton(
      running ? tr("Stop and cop&y the unfinished links") : tr("Cop&y the unfinished links"),
      QMessageBox::ActionRole);
  QPushButton* close = question.addButton(running ? tr("Stop and &close") : tr("&Close anyway"),
                                          QMessageBox::AcceptRole);
  QPushButton* stay = question.addButton(running ? tr("&Keep saving") : tr("Keep it &open"),
                                         QMessageBox::RejectRole);
  for (QPushButton* each : {copy, close, stay})
    each->setAccessibleName(without_mnemonic(each->text()));
  question.setDefaultButton(running ? stay : copy);
  question.setEscapeButton(stay);
  // The question stays until it is answered, also when the run ends meanwhile: its words then
  // say so (console_caught_up).
  close_question_ = &question;
  question.exec();
  close_question_ = nullptr;
  if (question.clickedButton() == close) return close_choice::close;
  if (question.clickedButton() == copy) return close_choice::copy;
  return close_choice::stay;
}

QString form_window::close_question_text() const {
  if (run_active()) return tr("A run is under way. Stop it and close the window?");
  return tr("The run has ended, and %1 links are not saved. Copy them before the window closes?")
      .arg(count_text(ledger_.unfinished_count()));
}

void form_window::closeEvent(QCloseEvent* event) {
  if (!closing_) {
    const close_choice choice = ask_to_close();
    if (choice == close_choice::copy) {
      // Copied once the run has ended, and the window stays for them to be pasted: on a
      // desktop without a clipboard manager, what a program copied goes when it ends.
      if (run_active()) {
        copy_at_end_ = true;
        stop();
      } else {
        copy_unfinished_links();
      }
    }
    if (choice != close_choice::close) {
      event->ignore();
      return;
    }
  }
  const bool stops_a_run = run_active();
  closing_ = true;
  runner_.stop();
  runner_.wait();
  if (stops_a_run) tell_closed_run(runner_.outcome());
  event->accept();
}

void form_window::tell_closed_run(const batch::run_outcome& ended) {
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
  QPushButton* close = last.addButton(tr("C&lose"), QMessageBox::AcceptRole);
  close->setAccessibleName(without_mnemonic(close->text()));
  last.setDefaultButton(close);
  last.exec();
}

}  // namespace vantorel::front
