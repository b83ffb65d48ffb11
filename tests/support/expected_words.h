// What the user reads of a stop or of a try again, for the fields a test of a run expects: made in
// the core's own words, which tests/report_test.cpp checks word for word. A test of a run checks
// with these the cause, the link, the step and the tries it expects, not the sentences.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>

#include "batch/report.h"
#include "batch/retry_note.h"

namespace vantorel::test {

// The facts of a stop of `why`, with what another party said (`said`: the HTTPS client's, or
// the service's), after `tries` tries (and, for a time limit, after `limit_s` seconds).
inline stop_facts facts(stop_cause why, std::string said = "", int tries = 1, long limit_s = 0) {
  stop_facts made;
  made.why = why;
  made.said = std::move(said);
  made.tries = tries;
  made.limit_s = limit_s;
  return made;
}

// The headline of a stop of `why` at `where`, with those facts.
inline std::string headline_of(stop_cause why, const stop_point& where, std::string said = "",
                               int tries = 1, long limit_s = 0) {
  return batch::report_failure(facts(why, std::move(said), tries, limit_s), where).headline;
}

// How to go on from `where`: the same after a stop of any cause.
inline std::string resume_of(const stop_point& where) {
  return batch::report_failure(facts(batch_cause::fault), where).resume;
}

// The text of the note of try `next_try` of at most `most_tries`, after `pause`, of link `link`
// in step `at`: for the service's "not now" of HTTP `status`, or for a failure of `why`.
inline std::string retry_text(std::size_t link, step at, cause why, int next_try, int most_tries,
                              std::chrono::milliseconds pause, long status = 0) {
  stop_point where;
  where.link = link;
  where.step = at;
  return batch::retry_note(where, drive::retry_notice{why, status, next_try, most_tries, pause})
      .text;
}

}  // namespace vantorel::test
