/*
 * Sends one request with two separate budgets of repeats: a passing transport failure is tried
 * again on a renewed connection after a doubling pause, and a "not now" answer after the pause the
 * service asks for. The endpoint's on_retry hears of each pause before the connection waits. A
 * "not now" that outlasts its budget comes back marked, never thrown.
 */
#include "drive/retry.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <ctime>

namespace vantorel::drive {

// Doubles from one second: attempt 1 waits 1 s and attempt 3 waits 4 s, but the exponent stops
// growing at MAX_TRIES_AGAIN - 1.
std::chrono::milliseconds pause_before(int attempt) {
  return std::chrono::seconds(1) * (1 << std::clamp(attempt - 1, 0, MAX_TRIES_AGAIN - 1));
}

std::optional<std::chrono::milliseconds> busy_pause(long status,
                                                    const std::optional<std::string>& retry_after) {
  // Only 429, or 503 that carries Retry-After, counts as "not now"; any other status is a final
  // answer.
  if (status != 429 && !(status == 503 && retry_after)) return std::nullopt;
  if (!retry_after) return BUSY_PAUSE;
  const std::string_view value = *retry_after;
  // Seconds, or an HTTP date.
  unsigned long long delay = 0;
  // A whole number is seconds, capped at 3600 before the cast; anything else is read as an HTTP
  // date and counted from now, so a past date gives 0 by the clamp.
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), delay);
  if (error == std::errc::result_out_of_range) return MAX_BUSY_PAUSE;
  long long seconds = static_cast<long long>(std::min<unsigned long long>(delay, 3600));
  if (error != std::errc{} || end != value.data() + value.size()) {
    const std::time_t when = curl_getdate(retry_after->c_str(), nullptr);
    if (when == -1) return BUSY_PAUSE;
    seconds = static_cast<long long>(when) - static_cast<long long>(std::time(nullptr));
  }
  return std::chrono::seconds(std::clamp<long long>(seconds, 0, MAX_BUSY_PAUSE.count()));
}

bool may_pass(cause why) {
  switch (why) {
    case cause::resolve:
    case cause::connect:
    case cause::tls:
    case cause::connect_timeout:
    case cause::stalled:
    case cause::timeout:
    case cause::connection_lost:
      return true;
    default:
      return false;
  }
}

bool may_try_again(const transport_failure& failure, bool repeatable) {
  // A request that must not be sent twice is tried again only when not a byte of it can have left.
  return may_pass(failure.why) && (repeatable || failure.nothing_sent);
}

sent send_with_retries(connection& conn, const request& r) {
  const endpoint& where = conn.where();
  int tries_again = 0;
  int busy_tries_again = 0;
  const auto pause = [&](retry_notice notice) {
    if (where.on_retry) where.on_retry(notice);
    conn.wait(notice.pause);
  };
  for (;;) {
    const int tries = 1 + tries_again + busy_tries_again;
    sent last;
    try {
      last.answer = conn.send(r);
    } catch (transport_failure& failure) {
      // The tries it records count every send so far, including those answered "not now".
      if (tries_again == MAX_TRIES_AGAIN || !may_try_again(failure, r.repeatable)) {
        failure.tries = tries;
        throw;
      }
      ++tries_again;
      conn.renew();
      // With tries at 1 and one try again spent, most_tries is 1 + MAX_TRIES_AGAIN.
      pause({.why = failure.why,
             .next_try = tries + 1,
             .most_tries = tries + 1 + MAX_TRIES_AGAIN - tries_again,
             .pause = pause_before(tries_again)});
      continue;
    }
    const auto busy = busy_pause(conn.status(), conn.retry_after());
    // A save the service confirmed is returned even under a busy status, so it is never sent
    // again.
    if (!busy || (r.done_by != nullptr && last.answer && r.done_by(*last.answer))) return last;
    // Returned marked rather than thrown: each caller decides whether this stops the batch.
    if (busy_tries_again == MAX_BUSY_TRIES_AGAIN) {
      last.busy = still_busy{conn.status(), tries};
      return last;
    }
    ++busy_tries_again;
    pause({.why = cause::transport,
           .status = conn.status(),
           .next_try = tries + 1,
           .most_tries = tries + 1 + MAX_BUSY_TRIES_AGAIN - busy_tries_again,
           .pause = *busy});
  }
}

}  // namespace vantorel::drive
