/*
 * Turns the facts of an ended run into the summary text and its tone. summary_of builds a headline
 * from the outcome and the tracker's counts, then adds a counts line, the renewal sentence passed
 * in, and what the user can do next, one per line. Failed links are named by their line in the
 * user's file through the ledger, at most LINES_NAMED of them, and lines_text adds the total when
 * there are more. The tone becomes done only for a clean finish, and failed for failures or an
 * error that was not a cancel.
 */
#include "front/window/run_summary.h"

#include <QCoreApplication>
#include <QStringList>

#include "front/window/run_tracker.h"
#include "front/window/text.h"
#include "text/text.h"

namespace vantorel::front {
namespace {

// The summary's words, in the window's language table.
struct summary_text {
  // Gives the helpers here a tr under the run_summary translation context.
  Q_DECLARE_TR_FUNCTIONS(vantorel::front::run_summary)
};

// The lines of the user's file that the run's failed links are, as many as are named.
QString failed_lines_text(const run_facts& facts) {
  std::vector<std::size_t> lines;
  for (const qsizetype link : facts.tracker.failed_numbers()) {
    // Stops once LINES_NAMED lines are gathered; lines_text still gets the full failed count, so
    // it can give the total.
    if (lines.size() == LINES_NAMED) break;
    lines.push_back(facts.ledger.line_of(static_cast<std::size_t>(link)));
  }
  return lines_text(lines, static_cast<std::size_t>(facts.tracker.failed()));
}

// How the run's own links went: the headline of a run that ran to its end.
void finished_headline(const run_facts& facts, QStringList& said, summary_words::tone& how) {
  const run_tracker& tracker = facts.tracker;
  const auto failed = static_cast<std::size_t>(tracker.failed());
  if (failed == 0) {
    said << summary_text::tr("Finished.");
    // A run without failures is marked done only if the folder was found and no link had several
    // entries or entries left out; otherwise the tone stays as it came.
    if (!tracker.folder_missing() && tracker.several_entries() == 0 &&
        tracker.entries_left_out() == 0)
      how = summary_words::tone::done;
  } else if (tracker.saved() == 0 && failed > 1) {
    said << summary_text::tr("Finished, but none of the %1 links was saved: %2.")
                .arg(count_text(failed), failed_lines_text(facts));
    how = summary_words::tone::failed;
  } else {
    said << summary_text::tr("Finished, but %1 links were not saved: %2.")
                .arg(count_text(failed), failed_lines_text(facts));
    how = summary_words::tone::failed;
  }
  // The folder note is added only when something was saved, since otherwise nothing lies in the
  // default location.
  if (tracker.folder_missing() && tracker.saved() > 0) {
    said << summary_text::tr(
                "The folder %1 was not found: what was saved is in the drive's default "
                "location.")
                .arg(u'\u201c' + facts.folder_entered + u'\u201d');
  }
}

// The whole job, once a run went on with the unfinished lines of an earlier one.
QString job_totals(const job_ledger& ledger) {
  const std::size_t unsaved = ledger.unsaved_count();
  if (unsaved == 0) {
    return summary_text::tr("The whole link file: all of its %1 links are saved.")
        .arg(count_text(ledger.lines()));
  }
  // Example: of 500 lines, 480 saved and 20 not, the first LINES_NAMED unsaved lines are named
  // along with the total of 20.
  return summary_text::tr("The whole link file: of its %1 links, %2 are saved and %3 are not: %4.")
      .arg(count_text(ledger.lines()), count_text(ledger.saved()), count_text(unsaved),
           lines_text(ledger.unsaved_lines(LINES_NAMED), unsaved));
}

}  // namespace

QString count_text(std::size_t count) {
  return QString::fromStdString(grouped_count(count));
}

QString lines_text(const std::vector<std::size_t>& lines) {
  return lines_text(lines, lines.size());
}

QString lines_text(const std::vector<std::size_t>& first, std::size_t count) {
  QStringList named;
  for (std::size_t i = 0; i < first.size() && i < LINES_NAMED; ++i)
    named << count_text(first[i]);
  const QString list = named.join(QStringLiteral("、"));
  if (count <= LINES_NAMED) return summary_text::tr("line %1").arg(list);
  return summary_text::tr("lines %1 and others, %2 in all").arg(list, count_text(count));
}

summary_words summary_of(const run_facts& facts) {
  const batch::run_outcome& outcome = facts.outcome;
  const run_tracker& tracker = facts.tracker;
  const job_ledger& ledger = facts.ledger;
  summary_words words;
  QStringList headline;
  // A non-zero status takes the batch's own headline, and a cancel keeps the plain tone rather
  // than failed.
  if (outcome.status != 0) {
    headline << text_of(outcome.report.headline);
    words.how = outcome.cancelled ? summary_words::tone::plain : summary_words::tone::failed;
    if (tracker.failed() > 0) {
      headline << summary_text::tr("The links that failed: %1.").arg(failed_lines_text(facts));
    }
  } else {
    finished_headline(facts, headline, words.how);
  }
  if (tracker.several_entries() > 0) {
    headline << summary_text::tr(
                    "Of the links saved, %1 share more than one entry: only the first entry of "
                    "each was saved (the notes in the output name them).")
                    .arg(count_text(static_cast<std::size_t>(tracker.several_entries())));
  }
  if (tracker.entries_left_out() > 0) {
    headline << summary_text::tr(
                    "Of the links saved, %1 share entries that were not saved with them (the "
                    "notes in the output name them): save those on the share's web page.")
                    .arg(count_text(static_cast<std::size_t>(tracker.entries_left_out())));
  }
  // The headline sentences are joined with no separator into one paragraph, followed by the counts
  // line.
  QStringList lines{headline.join(QString()),
                    summary_text::tr("Saved: %1, failed: %2, time taken: %3.")
                        .arg(count_text(static_cast<std::size_t>(tracker.saved())),
                             count_text(static_cast<std::size_t>(tracker.failed())),
                             duration_text(facts.took_s))};
  if (!facts.renewals.isEmpty()) lines << facts.renewals;
  const std::size_t unfinished = ledger.unfinished_count();
  // After a resumed run, totals for the whole file take the place of the batch's resume hint.
  if (ledger.resumed()) {
    lines << job_totals(ledger);
    if (unfinished > 0) {
      lines << summary_text::tr("Go on with the unfinished links to save those %1 links.")
                   .arg(count_text(unfinished));
    }
  } else {
    if (!outcome.report.resume.empty()) lines << text_of(outcome.report.resume);
    if (unfinished > 0) {
      // After a finished run the hint is to retry the failed links; after an error or a stop it
      // offers to go on at once.
      lines << (outcome.status == 0
                    ? summary_text::tr(
                          "Go on with the unfinished links to try the failed ones again.")
                    : summary_text::tr("Or go on with the unfinished links right away."));
    }
  }
  words.text = lines.join(u'\n');
  return words;
}

}  // namespace vantorel::front
