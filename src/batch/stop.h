// How a batch ends before its end, as facts: the failures of the batch's own, where it was when
// it stopped, and the outcome of a run that a caller reads. The drive client's failures
// (drive/failure.h) know nothing of a batch: the batch takes what they say, puts it beside where
// it was, and has it put into words once (batch/report.h). No Qt here.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

#include "batch/link_lines.h"
#include "drive/failure.h"

namespace vantorel {

// What stops a batch that is no failure of the drive client's.
enum class batch_cause {
  link_file,      // the link file cannot be read, or is not a link file
  output,         // an output line could not be written
  not_signed_in,  // the service no longer takes the cookie (a save answered "not signed in")
  out_of_memory,
  fault,  // none of these: a fault of the program itself
};
// Why a batch stopped before its end: a cause of the drive client's, or one of the batch's own.
using stop_cause = std::variant<cause, batch_cause>;

// A failure of the batch's own, as it is thrown on its way out of a sink or a reader.
struct batch_failure : std::runtime_error {
  batch_failure(batch_cause kind, std::string words)
      : std::runtime_error(words), why(kind), detail(std::move(words)) {}
  batch_cause why;
  // The specifics, for the user: for the link file the whole reason with the file's name, for
  // the output why it could not be written, for the cookie the service's words. Never the
  // cookie.
  std::string detail;
};
// The link file could not be read: missing, not a file or pipe, too large, unreadable or not
// UTF-8.
struct link_file_failure : batch_failure {
  // `words` say it whole, with the file's name; `alone` only what is wrong, for beside the
  // field that names the file.
  link_file_failure(std::string words, std::string alone)
      : batch_failure(batch_cause::link_file, std::move(words)), reason(std::move(alone)) {}
  std::string reason;
};
// An output line could not be written whole (a full disk, a broken pipe, an I/O error).
struct output_failure : batch_failure {
  explicit output_failure(std::string words)
      : batch_failure(batch_cause::output, std::move(words)) {}
};

// What stopped a batch, as the drive client or the batch knew it: its cause and its facts (for
// a cause of the batch's own, `said` holds its specifics).
struct stop_facts : failure_facts {
  stop_cause why = cause::transport;
  // The request in hand had gone out whole, so the service may have acted on it.
  bool request_sent = false;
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

// What the user reads about a batch that stopped before its end.
struct stop_report {
  std::string headline;  // what happened, at which link, what to do; one line
  std::string detail;    // the HTTPS client's own words, where they help; may be empty
  std::string resume;    // how to go on; empty when nothing is left to do
};

// How a run ended.
struct run_outcome {
  int status = 0;          // 0: the batch ran to its end; 1: it stopped before
  bool cancelled = false;  // it was stopped from outside (status is 1 then too)
  // What stopped it, when a failure did.
  std::optional<stop_facts> failure;
  stop_point where;    // where it stopped
  stop_report report;  // what stopped it and how to go on, in words; never holds the cookie
};

}  // namespace batch
}  // namespace vantorel
