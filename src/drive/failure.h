// What stops a run of requests before its end: a failure of the drive client, or a stop from
// outside, each as facts (a cause, numbers, what the HTTPS client said), never in the user's
// words, which the batch makes of them (batch/report.h). It knows nothing of a batch: where the
// batch was then is the batch's to say. No Qt here.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>

namespace vantorel {

// What went wrong, in terms the user can act on.
enum class cause {
  cookie_line_break,   // the cookie holds CR or LF: the request that would carry it is not sent
  cookie_control,      // the cookie holds another control character: likewise
  cookie_header_name,  // the cookie begins with the header's name: likewise
  // The request is too long for the HTTPS client to send: `request_bytes` and
  // `most_request_bytes` say how long it was and how long one may be
  request_too_long,
  // ... because of the share's access token, which the service sent, more than of the share id
  token_too_long,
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
  // Another failure to send a request or to receive its answer, or (`setup`) the HTTPS client
  // could not be made ready for it
  transport,
  // An answer with a header longer than the HTTPS client reads: the request went out
  header_too_long,
  // The service still said "not now" (429, or 503 with Retry-After) at the last try, so it did
  // nothing: `http_status` holds its last status, `tries` the tries
  busy,
  not_json,        // a listing or save answer that is not JSON
  missing_member,  // a listing or save answer without a member that is read: `missing` says which
  out_of_memory,   // the HTTPS client ran out of memory
};

// The member of a listing or save answer that was not there.
enum class answer_member {
  none,
  status,              // the listing's "status"
  list,                // the listing's "data"."list"
  entry_file_name,     // the "file_name" of an entry of the listing looked at
  matching_entry_fid,  // the "fid" of the entry that bears the folder's name
  message,             // the save answer's "message"
};

// What the HTTPS client could not be made ready for, where it could not (cause::transport).
enum class client_setup {
  none,
  start,     // it could not be started at all
  options,   // it does not take a setting the program needs
  handle,    // no connection of its own could be made
  transfer,  // the transfer could not be begun
};

// The facts of a failure, for the words the user reads.
struct failure_facts {
  // What the HTTPS client said of it in its own words, where it said something; never the
  // cookie.
  std::string said;
  long limit_s = 0;      // for the causes that are a time limit running out: that limit, in seconds
  int tries = 1;         // how many times the request was sent before the batch gave up on it
  long http_status = 0;  // cause::busy: the service's last status
  answer_member missing = answer_member::none;
  client_setup setup = client_setup::none;
  std::size_t request_bytes = 0;       // request_too_long, token_too_long: how long it was,
  std::size_t most_request_bytes = 0;  // and how long one may be
};

// A failure of the drive client that ends the whole batch. what() names its cause for logs.
struct stopping_failure : std::runtime_error, failure_facts {
  explicit stopping_failure(vantorel::cause kind, std::string client_said = {})
      : std::runtime_error(client_said.empty() ? "the drive client failed" : client_said),
        failure_facts{std::move(client_said)},
        why(kind) {}

  vantorel::cause why;
  // The request went out whole before it failed, so the service may have acted on it.
  bool request_sent = false;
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
  explicit malformed_answer(vantorel::cause kind,
                            answer_member member_missing = answer_member::none)
      : stopping_failure(kind) {
    missing = member_missing;
    request_sent = true;
  }
};
// The run was stopped from outside (the window's stop, a signal); not a failure of anything.
struct cancelled : std::runtime_error {
  cancelled() : std::runtime_error("stopped") {}
  // It came while a request had gone out whole, whose answer was not read.
  bool request_sent = false;
};

}  // namespace vantorel
