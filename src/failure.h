// What stops a batch before its end, and where the batch was then. Shared by the drive service
// client, which raises most of these, and the batch, which says where it was. No Qt here.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

#include "batch/link_lines.h"

namespace vantorel {

// What went wrong, in terms the user can act on.
enum class cause {
  link_file,          // the link file cannot be read, or is not a link file
  output,             // an output line could not be written
  cookie_line_break,  // the cookie holds CR or LF: the request that would carry it is not sent
  cookie_control,     // the cookie holds another control character: likewise
  request_too_long,   // the request is too long for the HTTPS client to send
  resolve,            // the service's host name cannot be resolved
  connect,            // no connection to the service
  certificate,        // the service's certificate did not pass verification
  certificate_trust,  // ... because no authority trusted here vouches for it (self-signed, say)
  certificate_host,   // ... because it was made out for another host
  certificate_time,   // ... because it is not yet or no longer valid by this machine's clock
  tls,                // the encrypted connection could not be set up
  connect_timeout,    // no connection (or no encrypted one) within the time to connect
  stalled,            // no byte of the answer for too long
  timeout,            // the request was not done within its time limit
  connection_lost,    // the connection broke before the answer was complete
  // The service closed a kept-alive connection as the save went out on it: whether it received
  // the save cannot be known
  closed_while_sending,
  transport,  // another failure to send a request or to receive its answer
  // An answer with a header longer than the HTTPS client reads: the request went out
  header_too_long,
  // The service still said "not now" (429, or 503 with Retry-After) at the last try, so it did
  // nothing: `detail` holds the HTTP status, `tries` the tries
  busy,
  not_json,        // a listing or save answer that is not JSON
  missing_member,  // a listing or save answer without a member that is read
  out_of_memory,
  unexpected,  // none of these: a fault of the program itself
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

// Where a batch was when it stopped. The batch fills it in as the stop leaves it.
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

  // The line of the link file a new run starts from so that it repeats no confirmed save: the
  // link in hand, or the next one once its save was confirmed.
  std::size_t resume_line() const { return link == 0 ? 1 : saved ? link + 1 : link; }
  // How many links a new run from resume_line() takes.
  std::size_t unprocessed() const { return total + 1 - resume_line(); }
};

// What ends a batch before its end, a failure or a stop from outside, and where the batch was
// then: the batch fills in `where` as it leaves.
struct batch_stop : std::runtime_error {
  using std::runtime_error::runtime_error;

  // The request went out whole before it failed or was abandoned, so the service may have acted
  // on it.
  bool request_sent = false;
  stop_point where;
};

// A failure that ends the whole batch. what() says it in a few words for logs; the user reads
// what the batch makes of `why`, `detail` and `where`.
struct stopping_failure : batch_stop {
  stopping_failure(vantorel::cause kind, std::string words)
      : batch_stop(words), why(kind), detail(std::move(words)) {}

  vantorel::cause why;
  // The specifics, for the user: for a transport failure the HTTPS client's own words, for a
  // missing member its name, for the link file the whole reason with the file's name, for the
  // output why it could not be written. Never the cookie.
  std::string detail;
  // For the causes that are a time limit running out: that limit, in seconds.
  long limit_s = 0;
  // How many times the request was sent before the batch gave up on it.
  int tries = 1;
};

// No connection, name resolution, TLS, a dropped or stalled transfer, a request that could not
// be sent.
struct transport_failure : stopping_failure {
  using stopping_failure::stopping_failure;
  // Not a byte of the request can have left: the connection or its encryption was never set up.
  bool nothing_sent = false;
};
// A listing or save answer that is not JSON or lacks a member that is read. An answer came, so
// the request had gone out.
struct malformed_answer : stopping_failure {
  malformed_answer(vantorel::cause kind, std::string words)
      : stopping_failure(kind, std::move(words)) {
    request_sent = true;
  }
};
// The link file could not be read: missing, not a file or pipe, too large, unreadable or not
// UTF-8.
struct link_file_failure : stopping_failure {
  explicit link_file_failure(std::string words)
      : stopping_failure(cause::link_file, std::move(words)) {}
};
// An output line could not be written whole (a full disk, a broken pipe, an I/O error).
struct output_failure : stopping_failure {
  explicit output_failure(std::string words) : stopping_failure(cause::output, std::move(words)) {}
};

// The run was stopped from outside (the window's stop, a signal); not a failure of anything.
struct cancelled : batch_stop {
  cancelled() : batch_stop("stopped") {}
};

}  // namespace vantorel
