// When a request is sent again, as rules of their own: the pause a busy service asks for, and
// which failures may pass. The runs that follow them against the stand-in are in retry_test.cpp.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>

#include "case_name.h"
#include "drive/retry.h"

namespace vantorel {
namespace {

using namespace std::chrono_literals;

// What Retry-After asks for: seconds or an HTTP date, at most a minute.
TEST(Retry, BusyPauseFollowsRetryAfter) {
  const struct {
    long status;
    std::optional<std::string> retry_after;
    std::optional<std::chrono::milliseconds> pause;
  } cases[] = {
      {429, std::nullopt, 5s},
      {429, "1", 1s},
      {429, "0", 0s},
      {429, "61", 60s},
      {429, "99999999999999999999999", 60s},
      {429, "-3", 5s},
      {429, "soon", 5s},
      {429, "Wed, 21 Oct 2015 07:28:00 GMT", 0s},
      {429, "Fri, 01 Jan 2100 00:00:00 GMT", 60s},
      {503, "2", 2s},
      {503, std::nullopt, std::nullopt},
      {500, "2", std::nullopt},
      {200, "2", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.retry_after.value_or("(none)"));
    EXPECT_EQ(drive::busy_pause(c.status, c.retry_after), c.pause);
  }
}

struct try_again_case {
  const char* name;
  cause why;
  bool nothing_sent;
  bool read_only;
  bool save;
};

void PrintTo(const try_again_case& c, std::ostream* os) {
  *os << c.name;
}

const try_again_case TRY_AGAIN_CASES[] = {
    {"connect", cause::connect, true, true, true},
    {"resolve", cause::resolve, true, true, true},
    {"tls", cause::tls, true, true, true},
    {"timeout_before_sending", cause::timeout, true, true, true},
    {"timeout_after_sending", cause::timeout, false, true, false},
    {"connection_lost", cause::connection_lost, false, true, false},
    {"closed_while_sending", cause::closed_while_sending, false, false, false},
    {"certificate", cause::certificate, true, false, false},
    {"certificate_trust", cause::certificate_trust, true, false, false},
    {"certificate_host", cause::certificate_host, true, false, false},
    {"certificate_time", cause::certificate_time, true, false, false},
    {"request_too_long", cause::request_too_long, true, false, false},
    {"token_too_long", cause::token_too_long, true, false, false},
    {"cookie_line_break", cause::cookie_line_break, true, false, false},
    {"cookie_control", cause::cookie_control, true, false, false},
    {"cookie_header_name", cause::cookie_header_name, true, false, false},
    {"transport", cause::transport, false, false, false},
};

class RetryCause : public testing::TestWithParam<try_again_case> {};

// Which transport failures a request is sent again after: for the save, only those before a
// byte of it left.
TEST_P(RetryCause, WhatIsTriedAgain) {
  const try_again_case& c = GetParam();
  transport_failure failure(c.why);
  failure.nothing_sent = c.nothing_sent;
  EXPECT_EQ(drive::may_try_again(failure, /*repeatable=*/true), c.read_only);
  EXPECT_EQ(drive::may_try_again(failure, /*repeatable=*/false), c.save);
}

INSTANTIATE_TEST_SUITE_P(EachFailure, RetryCause, testing::ValuesIn(TRY_AGAIN_CASES),
                         test::case_name());

}  // namespace
}  // namespace vantorel
