// What stops a run of requests before its end: a failure, or a stop from outside. The drive
// service client raises most of these, the batch the rest (batch/stop.h); where the batch was then
// is the batch's to say, and none of this knows of it. No Qt here.
#pragma once

#include <stdexcept>
#include <string>

namespace vantorel {

// What went wrong, in terms the user can act on.
enum class cause {
  link_file,           // the link file cannot be read, or is not a link file
  output,              // an output line could not be written
  cookie_line_break,   // the cookie holds CR or LF: the request that would carry it is not sent
  cookie_control,      // the cookie holds another control character: likewise
  cookie_header_name,  // the cookie begins with the header's name: likewise
  request_too_long,    // the request is too long for the HTTPS client to send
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
  transport,  // another failure to send a request or to receive its answer
  // An answer with a header longer than the HTTPS client reads: the request went out
  header_too_long,
  // The service still said "not now" (429, or 503 with Retry-After) at the last try, so it did
  // nothing: `detail` holds the HTTP status, `tries` the tries
  busy,
  // The service no longer takes the cookie as a signed-in account's (the save was answered "not
  // signed in"): every save after it would be refused the same way. `detail` holds the service's
  // words as a note quotes them
  not_signed_in,
  not_json,        // a listing or save answer that is not JSON
  missing_member,  // a listing or save answer without a member that is read
  out_of_memory,
  unexpected,  // none of these: a fault of the program itself
};

// What ends a batch before its end, a failure or a stop from outside.
struct batch_stop : std::runtime_error {
  using std::runtime_error::runtime_error;

  // The request went out whole before it failed or was abandoned, so the service may have acted
  // on it.
  bool request_sent = false;
};

// A failure that ends the whole batch. what() says it in a few words for logs; the user reads
// what the batch makes of `why` and `detail`, and of where it was then.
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
// The run was stopped from outside (the window's stop, a signal); not a failure of anything.
struct cancelled : batch_stop {
  cancelled() : batch_stop("stopped") {}
};

}  // namespace vantorel
