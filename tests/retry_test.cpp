// Requests sent again: over real HTTPS against the local stand-in of the drive service, which
// drops connections, goes away for a while or asks to be asked later.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "batch/report.h"
#include "case_name.h"
#include "drive/answers.h"
#include "drive/retry.h"
#include "expected_words.h"
#include "fake_drive.h"
#include "temp_file.h"

namespace vantorel {
namespace {

using namespace std::chrono_literals;
using test::DETAIL_PATH;
using test::fault;
using test::received;
using test::reply;
using test::retry_text;
using test::SAVE_PATH;
using test::SORT_PATH;
using test::TOKEN_PATH;
using lines = std::vector<std::string>;
using service = test::fake_drive;

const lines THREE_SAVED{
    "一共有 3 个链接，开始转存",
    "当前进度: 1 / 3",
    "===========第 1 个转存成功===========",
    "当前进度: 2 / 3",
    "===========第 2 个转存成功===========",
    "当前进度: 3 / 3",
    "===========第 3 个转存成功===========",
};

std::vector<std::string> texts_of(const std::vector<batch::note>& notes) {
  std::vector<std::string> texts;
  for (const auto& n : notes)
    texts.push_back(n.text);
  return texts;
}

// The share ids of the saves the service received, in order.
std::vector<std::string> saved_ids(const service& s) {
  std::vector<std::string> ids;
  for (const auto& r : s.requests_to(SAVE_PATH))
    ids.push_back(drive::json::parse(r.body)["pwd_id"].get<std::string>());
  return ids;
}

// The paths of the requests, each run of repeats of one path counted once.
std::vector<std::string> paths_once(const service& s) {
  std::vector<std::string> once;
  for (const auto& p : s.paths()) {
    if (once.empty() || once.back() != p) once.push_back(p);
  }
  return once;
}

// At each of the three requests that change nothing, the second link's request fails until two
// tries again have been announced: the connection closes before the answer, is reset, the
// answer is cut short, or the service goes away (the connection closes and new ones are refused).
// The batch rides it out: every link is saved once, the output is as on a good day and each try
// again has its note.
TEST(Retry, ReadOnlyRequestsRideOutFaults) {
  enum class trouble { closed, reset, cut_short, refused };
  const struct {
    const char* name;
    trouble kind;
  } troubles[] = {
      {"closed before the answer", trouble::closed},
      {"reset", trouble::reset},
      {"answer cut short", trouble::cut_short},
      {"refused", trouble::refused},
  };
  const struct {
    const char* path;
    step at;
  } steps[] = {
      {TOKEN_PATH, step::token},
      {DETAIL_PATH, step::detail},
      {SORT_PATH, step::folder},
  };
  for (const auto& t : troubles) {
    for (const auto& at : steps) {
      SCOPED_TRACE(std::string(t.name) + " at " + at.path);
      service s;
      std::atomic<bool> failing{false};
      int arrivals = 0;
      const auto healthy = s.on(at.path);
      s.on(at.path) = [&](const received& r) {
        reply answer = healthy(r);
        if (++arrivals == 2) {
          failing = true;
          if (t.kind == trouble::refused) s.server().refuse_connections(true);
        }
        if (!failing) return answer;
        switch (t.kind) {
          case trouble::reset:
            answer.fault_kind = fault::reset;
            break;
          case trouble::cut_short:
            answer.fault_kind = fault::truncate_body;
            break;
          default:
            answer.fault_kind = fault::close_before_reply;
        }
        return answer;
      };
      batch::run_context context = s.context();
      // What each try again was announced for: the notes are made of these.
      std::vector<drive::retry_notice> notices;
      context.service.on_retry = [&](const drive::retry_notice& notice) {
        notices.push_back(notice);
      };
      const batch::note_sink keep = context.notes;
      int announced = 0;
      context.notes = [&](const batch::note& said) {
        keep(said);
        if (said.what == batch::note::kind::retry && ++announced == 2) {
          failing = false;
          if (t.kind == trouble::refused) s.server().refuse_connections(false);
        }
      };
      const test::temp_file file("a\nb\nc\n");
      ASSERT_NO_THROW(batch::run(file.path(), "k=v", std::string(test::FOLDER), context));

      EXPECT_EQ(s.output(), THREE_SAVED);
      const auto notes = s.notes();
      ASSERT_EQ(notes.size(), 2u) << testing::PrintToString(texts_of(notes));
      ASSERT_EQ(notices.size(), 2u);
      for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(notes[i].text);
        EXPECT_EQ(notes[i].what, batch::note::kind::retry);
        EXPECT_EQ(notes[i].link, 2u);
        EXPECT_EQ(notices[i].status, 0);
        EXPECT_EQ(notices[i].next_try, static_cast<int>(i) + 2);
        EXPECT_EQ(notices[i].most_tries, 5);
        EXPECT_EQ(notices[i].pause, std::chrono::seconds(i + 1));
        // The note is of the link and step the batch was at.
        EXPECT_EQ(notes[i].text, retry_text(2, at.at, notices[i].why, notices[i].next_try,
                                            notices[i].most_tries, notices[i].pause));
      }
      if (t.kind == trouble::refused) {
        EXPECT_EQ(notices[1].why, cause::connect);
      } else {
        EXPECT_EQ(notices[0].why, cause::connection_lost);
      }
      // Each link's four requests in order, the failing one repeated; every save once.
      EXPECT_EQ(paths_once(s),
                (lines{TOKEN_PATH, DETAIL_PATH, SORT_PATH, SAVE_PATH, TOKEN_PATH, DETAIL_PATH,
                       SORT_PATH, SAVE_PATH, TOKEN_PATH, DETAIL_PATH, SORT_PATH, SAVE_PATH}));
      EXPECT_GE(arrivals, t.kind == trouble::refused ? 3 : 4);
      EXPECT_EQ(saved_ids(s), (lines{"a", "b", "c"}));
    }
  }
}

// A failure that persists: four tries again after 1, 2, 4 and 8 s, then the batch stops as it
// always did, and the stop says how many tries were made.
TEST(Retry, PersistentFailureStopsAfterTheLastTry) {
  service s;
  s.on(DETAIL_PATH) = [](const received&) { return reply{.fault_kind = fault::truncate_body}; };
  const batch::run_outcome outcome = s.run("a\nb\n");
  ASSERT_TRUE(outcome.failure) << "the batch went on";
  EXPECT_EQ(outcome.failure->why, stop_cause(cause::connection_lost));
  EXPECT_EQ(outcome.failure->tries, 5);
  const stop_point& where = outcome.where;
  EXPECT_EQ(where.link, 1u);
  EXPECT_EQ(where.step, step::detail);
  EXPECT_FALSE(where.save_may_be_done);
  EXPECT_EQ(where.resume_line(), 1u);
  EXPECT_EQ(where.unprocessed(), 2u);
  EXPECT_EQ(s.requests_to(DETAIL_PATH).size(), 5u);
  EXPECT_EQ(texts_of(s.notes()),
            (lines{retry_text(1, step::detail, cause::connection_lost, 2, 5, 1s),
                   retry_text(1, step::detail, cause::connection_lost, 3, 5, 2s),
                   retry_text(1, step::detail, cause::connection_lost, 4, 5, 4s),
                   retry_text(1, step::detail, cause::connection_lost, 5, 5, 8s)}));
  EXPECT_EQ(s.output(), (lines{"一共有 2 个链接，开始转存", "当前进度: 1 / 2"}));
}

// The save is sent again only when the service certainly never received it; once it may have,
// the batch stops with exactly one save received, as before.
TEST(Retry, SaveIsSentAgainOnlyWhereItNeverLeft) {
  // The listing's answer ends its connection, and the service goes away: the save, on a new
  // connection, is refused, and sent once the service is back.
  {
    service s;
    const auto healthy = s.on(SORT_PATH);
    s.on(SORT_PATH) = [&](const received& r) {
      reply answer = healthy(r);
      answer.headers.emplace_back("Connection", "close");
      s.server().refuse_connections(true);
      return answer;
    };
    batch::run_context context = s.context();
    const batch::note_sink keep = context.notes;
    context.notes = [&](const batch::note& said) {
      keep(said);
      s.server().refuse_connections(false);
    };
    const test::temp_file file("a\n");
    ASSERT_NO_THROW(batch::run(file.path(), "k=v", std::string(test::FOLDER), context));
    EXPECT_EQ(texts_of(s.notes()), (lines{retry_text(1, step::save, cause::connect, 2, 5, 1s)}));
    EXPECT_EQ(saved_ids(s), (lines{"a"}));
    EXPECT_EQ(s.output().back(), "===========第 1 个转存成功===========");
  }
  // The save arrived and the connection died before its answer: on the connection the listing
  // kept alive, or on a new one. libcurl would send it again on a new connection when the
  // connection was a kept one; it cannot rewind the save's body, so it does not.
  const struct {
    const char* name;
    bool new_connection;
    fault kind;
    cause why;
  } cases[] = {
      {"closed, kept connection", false, fault::close_before_reply, cause::closed_while_sending},
      {"reset, kept connection", false, fault::reset, cause::closed_while_sending},
      {"closed, new connection", true, fault::close_before_reply, cause::connection_lost},
      {"answer cut short", false, fault::truncate_body, cause::connection_lost},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service s;
    const auto healthy = s.on(SORT_PATH);
    s.on(SORT_PATH) = [&](const received& r) {
      reply answer = healthy(r);
      if (c.new_connection) answer.headers.emplace_back("Connection", "close");
      return answer;
    };
    s.on(SAVE_PATH) = [&](const received& r) {
      reply answer = healthy(r);
      answer.fault_kind = c.kind;
      return answer;
    };
    const batch::run_outcome outcome = s.run("a\nb\n");
    ASSERT_TRUE(outcome.failure) << "the batch went on";
    EXPECT_EQ(outcome.failure->why, stop_cause(c.why));
    EXPECT_EQ(outcome.failure->tries, 1);
    EXPECT_EQ(outcome.where.link, 1u);
    EXPECT_TRUE(outcome.where.save_may_be_done);
    EXPECT_FALSE(outcome.report.detail.empty());
    EXPECT_EQ(saved_ids(s), (lines{"a"}));
    const auto saves = s.requests_to(SAVE_PATH);
    const auto listings = s.requests_to(SORT_PATH);
    ASSERT_EQ(listings.size(), 1u);
    EXPECT_EQ(saves.at(0).connection != listings[0].connection, c.new_connection);
    EXPECT_TRUE(s.notes().empty());
  }
}

// A service that closes the connection right after an answer, without saying so: the next
// request does not go on that connection (where libcurl would find it dead only once the request
// is written, and could not send the save again) but on a new one. Six links, so that libcurl's
// own tries again on a dead connection, which it counts over the whole run and gives up after
// five, would show.
TEST(Retry, NextRequestGoesOnANewConnectionWhereTheOldOneIsClosing) {
  for (const char* path : {TOKEN_PATH, DETAIL_PATH, SORT_PATH, SAVE_PATH}) {
    SCOPED_TRACE(path);
    service s;
    const auto healthy = s.on(path);
    s.on(path) = [&](const received& r) {
      reply answer = healthy(r);
      answer.fault_kind = fault::close_after_reply;
      return answer;
    };
    ASSERT_NO_THROW(s.run("a\nb\nc\nd\ne\nf\n"));
    EXPECT_EQ(saved_ids(s), (lines{"a", "b", "c", "d", "e", "f"}));
    EXPECT_TRUE(s.notes().empty()) << testing::PrintToString(texts_of(s.notes()));
    const auto all = s.requests();
    EXPECT_EQ(all.size(), 24u);
    for (std::size_t i = 1; i < all.size(); ++i) {
      if (all[i - 1].path() == path) {
        EXPECT_NE(all[i].connection, all[i - 1].connection) << i;
      }
    }
  }
}

// "Not now, nothing was done": a 429, or a 503 with Retry-After, is asked again after the pause
// it names, at most three times; then the answer is read as any other. Another status, or a 503
// without Retry-After, changes nothing.
TEST(Retry, BusyServiceIsAskedAgainLater) {
  const struct {
    const char* name;
    const char* path;
    int status;
    const char* retry_after;  // nullptr: none
    int busy_answers;
    std::size_t requests;  // to that path
    lines busy_notes;      // the notes of the tries again
    bool no_entry;         // then, the note of a link that gave no entry
    std::string last_line;
  } cases[] = {
      {"429 at the save, twice",
       SAVE_PATH,
       429,
       "2",
       2,
       3,
       {retry_text(1, step::save, cause::transport, 2, 4, 2s, 429),
        retry_text(1, step::save, cause::transport, 3, 4, 2s, 429)},
       false,
       "===========第 1 个转存成功==========="},
      {"429 without Retry-After, at the token",
       TOKEN_PATH,
       429,
       nullptr,
       1,
       2,
       {retry_text(1, step::token, cause::transport, 2, 4, 5s, 429)},
       false,
       "===========第 1 个转存成功==========="},
      {"503 with a long Retry-After, at the listing",
       SORT_PATH,
       503,
       "3600",
       1,
       2,
       {retry_text(1, step::folder, cause::transport, 2, 4, 60s, 503)},
       false,
       "===========第 1 个转存成功==========="},
      {"503 without Retry-After, at the detail",
       DETAIL_PATH,
       503,
       nullptr,
       100,
       1,
       {},
       true,
       "保存失败，当前链接可能失效：a"},
      {"500 with Retry-After, at the detail",
       DETAIL_PATH,
       500,
       "1",
       100,
       1,
       {},
       true,
       "保存失败，当前链接可能失效：a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service s;
    int busy = 0;
    const auto healthy = s.on(c.path);
    s.on(c.path) = [&](const received& r) {
      if (busy++ == c.busy_answers) return healthy(r);
      reply answer = test::json_reply(R"({"message":"稍后再试"})");
      answer.status = c.status;
      if (c.retry_after != nullptr) answer.headers.emplace_back("Retry-After", c.retry_after);
      return answer;
    };
    ASSERT_NO_THROW(s.run("a"));
    lines busy_notes;
    std::size_t no_entry_notes = 0;
    for (const batch::note& said : s.notes()) {
      EXPECT_EQ(said.link, 1u);
      if (said.what == batch::note::kind::busy) {
        busy_notes.push_back(said.text);
      } else {
        EXPECT_EQ(said.what, batch::note::kind::link_unusable) << said.text;
        // After the tries again, if any.
        EXPECT_EQ(busy_notes.size(), c.busy_notes.size());
        ++no_entry_notes;
      }
    }
    EXPECT_EQ(busy_notes, c.busy_notes);
    EXPECT_EQ(no_entry_notes, c.no_entry ? 1u : 0u);
    EXPECT_EQ(s.requests_to(c.path).size(), c.requests);
    EXPECT_EQ(s.output().back(), c.last_line);
  }
}

// A service still busy at the last try did nothing: the token and entry requests give no result,
// whose note says so rather than that the link has expired, while the output line is the one
// of a link that gave none; the listing and the save stop the batch at that link, which was not
// saved, and from which a new run starts.
TEST(Retry, BusyToTheLastTryIsToldAsBusy) {
  const struct {
    const char* path;
    int status;
    std::string body;
    step at;
  } cases[] = {
      {TOKEN_PATH, 429, "<html>Too Many Requests</html>", step::token},
      {DETAIL_PATH, 503, R"({"message":"稍后再试"})", step::detail},
      {SORT_PATH, 503, R"({"status":503,"message":"稍后再试"})", step::folder},
      {SAVE_PATH, 429, "<html>Too Many Requests</html>", step::save},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    service s;
    s.on(c.path) = [&](const received&) {
      return reply{.status = c.status,
                   .body = c.body,
                   .content_type = c.body.starts_with('<') ? "text/html" : "application/json",
                   .headers = {{"Retry-After", "1"}}};
    };
    const bool stops = c.path == std::string(SORT_PATH) || c.path == std::string(SAVE_PATH);
    const batch::run_outcome outcome = s.run("a\nb\n");
    if (!outcome.failure) {
      EXPECT_FALSE(stops) << "the batch went on";
      EXPECT_EQ(s.output(), (lines{"一共有 2 个链接，开始转存", "当前进度: 1 / 2",
                                   "保存失败，当前链接可能失效：a", "", "当前进度: 2 / 2",
                                   "保存失败，当前链接可能失效：b", ""}));
      // Each link: three tries again, then the note of a link that gave no result, which says
      // that the service was still busy (the words: ServiceNotes.SayWhatTheLinesCannot).
      const auto notes = s.notes();
      ASSERT_EQ(notes.size(), 8u);
      for (std::size_t i = 0; i < notes.size(); ++i) {
        SCOPED_TRACE(notes[i].text);
        EXPECT_EQ(notes[i].what,
                  i % 4 == 3 ? batch::note::kind::link_unusable : batch::note::kind::busy);
        EXPECT_EQ(notes[i].link, i / 4 + 1);
      }
    } else {
      EXPECT_TRUE(stops) << outcome.report.headline;
      EXPECT_EQ(outcome.failure->why, stop_cause(cause::busy));
      EXPECT_EQ(outcome.failure->tries, 4);
      EXPECT_EQ(outcome.failure->http_status, c.status);
      const stop_point& where = outcome.where;
      EXPECT_EQ(where.link, 1u);
      EXPECT_EQ(where.step, c.at);
      EXPECT_FALSE(where.save_may_be_done);
      EXPECT_EQ(where.resume_line(), 1u);
      EXPECT_EQ(where.unprocessed(), 2u);
      EXPECT_EQ(s.notes().size(), 3u);
    }
    EXPECT_EQ(s.requests_to(c.path).size(), stops ? 4u : 8u);
  }
}

// A save answered "not now" whose body says the save was done was done: it is never sent again.
TEST(Retry, ASaveConfirmedInABusyAnswerIsNotSentAgain) {
  for (const auto& [status, retry_after] : {std::pair{429, "1"}, std::pair{503, "2"}}) {
    SCOPED_TRACE(status);
    service s;
    s.on(SAVE_PATH) = [status, retry_after](const received&) {
      return reply{.status = status,
                   .body = R"({"status":200,"message":"ok"})",
                   .headers = {{"Retry-After", retry_after}}};
    };
    ASSERT_NO_THROW(s.run("a\n"));
    EXPECT_EQ(s.requests_to(SAVE_PATH).size(), 1u);
    EXPECT_EQ(s.output().back(), "===========第 1 个转存成功===========");
    EXPECT_TRUE(s.notes().empty());
  }
}

// Waited out whole, the pause that a Retry-After of one second asks for lasts about a second.
TEST(Retry, RetryAfterIsWaitedOut) {
  service s;
  int saves = 0;
  const auto healthy = s.on(SAVE_PATH);
  s.on(SAVE_PATH) = [&](const received& r) {
    if (saves++ > 0) return healthy(r);
    return reply{.status = 429, .body = "{}", .headers = {{"Retry-After", "1"}}};
  };
  batch::run_context context = s.context();
  context.service.pause_scale = 1.0;
  const auto start = std::chrono::steady_clock::now();
  const test::temp_file file("a\n");
  batch::run(file.path(), "k=v", std::string(test::FOLDER), context);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(saves, 2);
  EXPECT_GE(took, 1s);
  EXPECT_LT(took, 5s);
  EXPECT_EQ(s.output().back(), "===========第 1 个转存成功===========");
}

// A certificate that fails verification will fail the same way again: the batch stops at once.
TEST(Retry, CertificateFailureIsNotTriedAgain) {
  service s(test::cert_kind::untrusted);
  const batch::run_outcome outcome = s.run("a\n");
  ASSERT_TRUE(outcome.failure) << "the batch went on";
  EXPECT_EQ(outcome.failure->why, stop_cause(cause::certificate_trust));
  EXPECT_EQ(outcome.failure->tries, 1);
  EXPECT_EQ(s.server().connections(), 1);
  EXPECT_TRUE(s.notes().empty());
}

// A stop during a pause ends the batch at once, where it was.
TEST(Retry, StopEndsAPause) {
  service s;
  s.on(TOKEN_PATH) = [](const received&) { return reply{.fault_kind = fault::truncate_body}; };
  std::atomic<bool> stop{false};
  batch::run_context context = s.context(&stop);
  context.service.pause_scale = 1.0;
  std::chrono::steady_clock::time_point stopped_at;
  const batch::note_sink keep = context.notes;
  context.notes = [&](const batch::note& said) {
    keep(said);
    stopped_at = std::chrono::steady_clock::now();
    stop = true;
  };
  const test::temp_file file("a\nb\n");
  const batch::run_outcome outcome =
      batch::run(file.path(), "k=v", std::string(test::FOLDER), context);
  ASSERT_TRUE(outcome.cancelled) << "the batch went on";
  // The pause is a second: half of it is room for a loaded machine, not for the pause.
  EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, 500ms);
  EXPECT_EQ(outcome.where.link, 1u);
  EXPECT_EQ(outcome.where.step, step::token);
  EXPECT_FALSE(outcome.where.save_may_be_done);
  EXPECT_EQ(s.requests_to(TOKEN_PATH).size(), 1u);
  EXPECT_EQ(s.notes().size(), 1u);
}

}  // namespace
}  // namespace vantorel
