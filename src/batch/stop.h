// Where a batch was when it stopped, and the failures of the batch's own. The drive client's
// failures (drive/failure.h) know nothing of a batch: the batch adds where it was as a stop leaves
// it, and whoever catches one asks where_of. No Qt here.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "batch/link_lines.h"
#include "drive/failure.h"

namespace vantorel {

// The link file could not be read: missing, not a file or pipe, too large, unreadable or not
// UTF-8.
struct link_file_failure : stopping_failure {
  // `words` say it whole, with the file's name; `alone` only what is wrong, for beside the field
  // that names the file.
  link_file_failure(std::string words, std::string alone)
      : stopping_failure(cause::link_file, std::move(words)), reason(std::move(alone)) {}
  std::string reason;
};
// An output line could not be written whole (a full disk, a broken pipe, an I/O error).
struct output_failure : stopping_failure {
  explicit output_failure(std::string words) : stopping_failure(cause::output, std::move(words)) {}
};

// The step of a link that a batch was in when it stopped.
enum class step {
  none,    // the link had not begun (or no link had)
  token,   // getting the share's access token
  detail,  // reading the share's first entry
  folder,  // looking the folder up in the drive's root
  save,    // asking the service to save the entry
  result,  // writing the link's result line
};

// Where a batch was when it stopped.
struct stop_point {
  std::size_t total = 0;  // lines of the link file; 0 when it was not read
  std::size_t link = 0;   // 1-based number of the link in hand; 0: none had begun
  vantorel::step step = step::none;
  // The save request of that link went out whole and its answer was not read: the save may
  // have been made.
  bool save_may_be_done = false;
  // The service confirmed the save of that link; only its result line could not be written.
  bool saved = false;
  // The lines of the link file from resume_line() on, as read (with their LF).
  link_lines unprocessed_lines;
  // The run went over lines held from an earlier run of the user's link file, not over that
  // file (run_context::line_numbers): the line of that file the link in hand is (0 before the
  // first link), and how to go on is for whoever holds them to say.
  bool held = false;
  std::size_t line = 0;

  // The line of the link file a new run starts from so that it repeats no confirmed save: the
  // link in hand, or the next one once its save was confirmed.
  std::size_t resume_line() const { return link == 0 ? 1 : saved ? link + 1 : link; }
  // How many links a new run from resume_line() takes.
  std::size_t unprocessed() const { return total + 1 - resume_line(); }
};

namespace batch {

// Where the batch was when `stop`, thrown out of run or run_lines, ended it; before the first
// link (all zero) for a stop that did not come out of a batch.
const stop_point& where_of(const batch_stop& stop);

// Throws `stop` again, as the kind it is (a transport_failure is caught as one), with where the
// batch was.
[[noreturn]] void throw_at(const batch_stop& stop, stop_point where);

}  // namespace batch
}  // namespace vantorel
