// The words of the summary at the end of a run, made of how it ended, what became of its links
// and, for a run that went on with the unfinished lines of an earlier one, of the whole job:
// every link named by its line in the user's link file.
#pragma once

#include <cstddef>
#include <vector>

#include <QString>

#include "front/run_batch.h"
#include "front/window/job_ledger.h"
#include "front/window/run_tracker.h"

namespace vantorel::front {

// What a summary is made of.
struct run_facts {
  const batch::run_outcome& outcome;
  const run_tracker& tracker;
  const job_ledger& ledger;
  QString folder_entered;  // the folder name the run was given
  double took_s = 0;       // how long it took, pauses included
  QString renewals;        // how far a new cookie went, in a sentence; empty: none was taken
};

struct summary_words {
  QString text;
  enum class tone {
    done,    // every link saved into the folder
    plain,   // it ended as it should, with something to know (a stop asked for, a note)
    failed,  // links failed, or a failure stopped it
  } how = tone::plain;
};

summary_words summary_of(const run_facts& facts);

// "第 2、3、5 行": the lines, the first LINES_NAMED of them named, then how many in all.
QString lines_text(const std::vector<std::size_t>& lines);
// The same of `count` lines, of which `first` holds the first LINES_NAMED (or all).
QString lines_text(const std::vector<std::size_t>& first, std::size_t count);
inline constexpr std::size_t LINES_NAMED = 20;
// A count as the window writes it: grouped by thousands from 10,000 on.
QString count_text(std::size_t count);

}  // namespace vantorel::front
