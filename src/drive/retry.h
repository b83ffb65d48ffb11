// When a request is sent again: after a transport failure that may pass, and when the service
// says "not now". No Qt here.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "drive/drive.h"

namespace vantorel::drive {

// A transport failure that may pass is tried again at most this many times, after pauses of 1,
// 2, 4 and 8 s, each on a fresh connection.
inline constexpr int MAX_TRIES_AGAIN = 4;
std::chrono::milliseconds pause_before(int attempt);

// An answer of 429, or 503 with Retry-After, means the service did nothing and asks to be asked
// later: the request is sent again after Retry-After (at most 60 s, 5 s when it has none), at
// most this many times; then the service is taken to be still busy. An answer that says the
// request was done (request::done_by) is taken whatever its status.
inline constexpr int MAX_BUSY_TRIES_AGAIN = 3;
inline constexpr std::chrono::seconds MAX_BUSY_PAUSE{60};
inline constexpr std::chrono::seconds BUSY_PAUSE{5};
// The pause an answer of `status` with this Retry-After asks for; nothing when it asks none.
std::optional<std::chrono::milliseconds> busy_pause(long status,
                                                    const std::optional<std::string>& retry_after);

// Whether a transport failure may pass if the request is sent again: no connection, a name not
// resolved, a connection that broke or an answer cut short, a request out of time. A certificate
// that fails, a request too long or a cookie that cannot be sent stay as they are.
bool may_pass(cause why);
// Whether a request may be sent again after `failure`. One that must not go out twice (the
// save) only when not a byte of it left: the service then certainly never received it.
bool may_try_again(const transport_failure& failure, bool repeatable);

// What the last try of a request gave: the answer as connection::send gives it, and whether the
// service still said "not now" then.
struct sent {
  std::optional<std::string> answer;
  std::optional<still_busy> busy;
};

// Sends the request, and again where the rules above allow, telling the endpoint's on_retry of
// every pause and waiting it out (a stop ends the wait: cancelled). A transport failure that
// ends it says how many tries were made.
sent send_with_retries(connection& conn, const request& r);

}  // namespace vantorel::drive
