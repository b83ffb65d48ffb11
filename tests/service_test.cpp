// Whole batches over real HTTPS against the local stand-in of the drive service.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "batch/batch.h"
#include "batch/report.h"
#include "case_name.h"
#include "drive/answers.h"
#include "expected_words.h"
#include "fake_drive.h"
#include "front/run_batch.h"
#include "temp_file.h"
#include "version.h"

namespace vantorel {
namespace {

using test::cert_kind;
using test::DETAIL_PATH;
using test::fault;
using test::headline_of;
using test::json_reply;
using test::received;
using test::reply;
using test::resume_of;
using test::SAVE_PATH;
using test::SAVE_TARGET;
using test::SORT_PATH;
using test::SORT_TARGET;
using test::TOKEN_PATH;
using test::TOKEN_TARGET;
using lines = std::vector<std::string>;
using service = test::fake_drive;

// The step of a link each request belongs to.
const std::map<std::string, step> STEP_OF{
    {TOKEN_PATH, step::token},
    {DETAIL_PATH, step::detail},
    {SORT_PATH, step::folder},
    {SAVE_PATH, step::save},
};

// Runs a batch over `links` through the entry point's own catch, as the program does.
batch::run_outcome run_to_outcome(const std::string& links, const batch::run_context& context,
                                  const std::string& cookie = "secret=42") {
  const test::temp_file file(links);
  const front::values values{
      {std::string(front::FILE_NAME), "目录"},
      {std::string(front::FILE_PATH), file.path()},
      {std::string(front::COOKIE), cookie},
  };
  return front::run_batch(values, context);
}

// Everything the user reads of an outcome, where the cookie must never be.
std::string all_words(const batch::run_outcome& outcome) {
  return outcome.report.headline + outcome.report.detail + outcome.report.resume;
}

TEST(Service, MainRoadSendsExactlyTheFourRequests) {
  service s;
  s.on(TOKEN_PATH) = [](const received&) { return json_reply(R"({"data":{"stoken":"a+b/c="}})"); };
  s.run("https://pan.quark.cn/s/abc123 pw中\n", "__uid=1; name=中文", "目录");

  EXPECT_EQ(s.output(), (lines{"一共有 1 个链接，开始转存", "当前进度: 1 / 1",
                               "===========第 1 个转存成功==========="}));
  const auto requests = s.requests();
  ASSERT_EQ(requests.size(), 4u);
  const struct {
    const char* method;
    std::string target;
    std::string body;
    bool cookie;
  } expected[] = {
      {"POST", TOKEN_TARGET, R"({"pwd_id":"abc123","passcode":"pw中"})", false},
      {"GET", test::detail_target("abc123", "a%2Bb%2Fc%3D"), "", false},
      {"GET", SORT_TARGET, "", true},
      {"POST", SAVE_TARGET,
       R"({"fid_list":["F"],"fid_token_list":["FT"],"to_pdir_fid":"D","pwd_id":"abc123",)"
       R"("stoken":"a+b/c=","pdir_fid":"0","scene":"link"})",
       true},
  };
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const received& r = requests[i];
    SCOPED_TRACE(r.target);
    EXPECT_EQ(r.method, expected[i].method);
    EXPECT_EQ(r.target, expected[i].target);
    EXPECT_EQ(r.body, expected[i].body);
    EXPECT_EQ(r.header("Cookie"),
              expected[i].cookie ? std::optional<std::string>("__uid=1; name=中文") : std::nullopt);
    EXPECT_EQ(r.header_count("Cookie"), expected[i].cookie ? 1 : 0);
    EXPECT_EQ(r.header("Content-Type"),
              r.method == "POST" ? std::optional<std::string>("application/json") : std::nullopt);
    EXPECT_EQ(r.header("User-Agent"), "vantorel/" VANTOREL_VERSION);
    EXPECT_EQ(r.header_count("Expect"), 0);
    EXPECT_EQ(r.connection, 0);
  }
  EXPECT_EQ(s.server().connections(), 1);
}

TEST(Service, EveryLinkGoesThroughInFileOrder) {
  service s;
  s.run("https://pan.quark.cn/s/a\r\nb 1\r\na\r\n");
  EXPECT_EQ(s.output(), (lines{"一共有 3 个链接，开始转存", "当前进度: 1 / 3",
                               "===========第 1 个转存成功===========", "当前进度: 2 / 3",
                               "===========第 2 个转存成功===========", "当前进度: 3 / 3",
                               "===========第 3 个转存成功==========="}));
  const auto requests = s.requests();
  ASSERT_EQ(requests.size(), 12u);
  // The same line twice is saved twice; the folder is looked up anew for every link.
  EXPECT_EQ(requests[0].body, R"({"pwd_id":"a","passcode":""})");
  EXPECT_EQ(requests[4].body, R"({"pwd_id":"b","passcode":"1"})");
  EXPECT_EQ(requests[8].body, requests[0].body);
  for (std::size_t link = 0; link < 3; ++link) {
    EXPECT_EQ(requests[link * 4 + 2].path(), SORT_PATH);
    // Each progress line is written before its link's first request.
    EXPECT_EQ(s.lines_before_requests()[link * 4], 2 * link + 2);
  }
  EXPECT_EQ(s.server().connections(), 1);
}

TEST(Service, EmptyFileSendsNothing) {
  service s;
  s.run("");
  EXPECT_EQ(s.output(), (lines{"一共有 0 个链接，开始转存"}));
  EXPECT_EQ(s.server().connections(), 0);
}

TEST(Service, WithoutReuseEveryRequestHasItsOwnConnection) {
  service s;
  batch::run_context context = s.context();
  context.service.reuse_connection = false;
  const test::temp_file file("a\nb\n");
  batch::run(file.path(), "k=v", "目录", context);
  const auto requests = s.requests();
  ASSERT_EQ(requests.size(), 8u);
  for (std::size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].connection, static_cast<int>(i));
  }
  EXPECT_EQ(s.server().connections(), 8);
}

// Without a folder to save into, the links are saved all the same, naming no folder.
TEST(Service, NoFolderSavesWithNullFolder) {
  const struct {
    const char* name;
    std::string folder;
    test::fake_drive::answer listing;
    std::vector<std::string> paths;  // of the first link's requests
  } cases[] = {
      {"empty folder name: no listing",
       "",
       test::healthy_answer,
       {TOKEN_PATH, DETAIL_PATH, SAVE_PATH}},
      {"listing refused",
       "目录",
       [](const received&) { return json_reply(R"({"status":401})"); },
       {TOKEN_PATH, DETAIL_PATH, SORT_PATH, SAVE_PATH}},
      {"listing refused, with data",
       "目录",
       [](const received&) { return json_reply(R"({"status":401,"data":{}})"); },
       {TOKEN_PATH, DETAIL_PATH, SORT_PATH, SAVE_PATH}},
      {"folder not in the listing",
       "别的目录",
       test::healthy_answer,
       {TOKEN_PATH, DETAIL_PATH, SORT_PATH, SAVE_PATH}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service s;
    s.on(SORT_PATH) = c.listing;
    s.run("https://pan.quark.cn/s/abc 12\nnext", "k=v", c.folder);
    EXPECT_EQ(s.output(), (lines{"一共有 2 个链接，开始转存", "当前进度: 1 / 2",
                                 "===========第 1 个转存成功===========", "当前进度: 2 / 2",
                                 "===========第 2 个转存成功==========="}));
    auto paths = s.paths();
    ASSERT_EQ(paths.size(), 2 * c.paths.size());
    paths.resize(c.paths.size());
    EXPECT_EQ(paths, c.paths);
    const auto saves = s.requests_to(SAVE_PATH);
    ASSERT_EQ(saves.size(), 2u);
    for (const auto& save : saves) {
      EXPECT_NE(save.body.find(R"("to_pdir_fid":null)"), std::string::npos) << save.body;
    }
  }
}

TEST(Service, EmptyCookieStillSendsTheHeader) {
  service s;
  s.run("abc\n", "");
  const auto requests = s.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[2].header("Cookie"), "");
  EXPECT_EQ(requests[3].header("Cookie"), "");
}

TEST(Service, OddLinesReachTheTokenRequestAsTheyAre) {
  service s;
  s.on(TOKEN_PATH) = [](const received&) { return json_reply("{}"); };
  s.run("\xEF\xBB\xBFhttps://pan.quark.cn/s/abc\n\nx\ty");
  const auto requests = s.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].body,
            "{\"pwd_id\":\"\xEF\xBB\xBF"
            "abc\",\"passcode\":\"\"}");
  EXPECT_EQ(requests[1].body, R"({"pwd_id":"","passcode":""})");
  EXPECT_EQ(requests[2].body, R"({"pwd_id":"x\ty","passcode":""})");
  // Quoted lines keep their LF, so an empty line follows, except after the last line.
  EXPECT_EQ(s.output(), (lines{"一共有 3 个链接，开始转存", "当前进度: 1 / 3",
                               "保存失败，当前链接可能失效：\xEF\xBB\xBFhttps://pan.quark.cn/s/abc",
                               "", "当前进度: 2 / 3", "保存失败，当前链接可能失效：", "",
                               "当前进度: 3 / 3", "保存失败，当前链接可能失效：x\ty"}));
}

TEST(Service, FailedLinksAreReportedAndTheBatchGoesOn) {
  const std::string expired = "保存失败，当前链接可能失效：https://pan.quark.cn/s/abc 12";
  const std::string not_saved = "该链接转存失败，https://pan.quark.cn/s/abc 12";
  const struct {
    const char* name;
    const char* path;
    reply answer;
    std::string result;
    std::vector<std::string> paths;
  } cases[] = {
      {"token not json", TOKEN_PATH, json_reply("<html>busy</html>"), expired, {TOKEN_PATH}},
      {"token missing",
       TOKEN_PATH,
       json_reply(R"({"status":404,"data":{}})"),
       expired,
       {TOKEN_PATH}},
      {"token not a string",
       TOKEN_PATH,
       json_reply(R"({"data":{"stoken":1}})"),
       expired,
       {TOKEN_PATH}},
      {"token redirect not followed",
       TOKEN_PATH,
       reply{.status = 302,
             .body = "<a href=x>moved</a>",
             .content_type = "text/html",
             .headers = {{"Location", "/1/clouddrive/share/sharepage/token"}}},
       expired,
       {TOKEN_PATH}},
      {"entry list empty",
       DETAIL_PATH,
       json_reply(R"({"data":{"list":[]}})"),
       expired,
       {TOKEN_PATH, DETAIL_PATH}},
      {"entry not json", DETAIL_PATH, json_reply("}"), expired, {TOKEN_PATH, DETAIL_PATH}},
      {"entry lacks token",
       DETAIL_PATH,
       json_reply(R"({"data":{"list":[{"fid":"F"}]}})"),
       expired,
       {TOKEN_PATH, DETAIL_PATH}},
      {"save refused",
       SAVE_PATH,
       json_reply(R"({"status":400,"message":"分享已失效"})"),
       not_saved,
       {TOKEN_PATH, DETAIL_PATH, SORT_PATH, SAVE_PATH}},
      {"save OK in capitals",
       SAVE_PATH,
       json_reply(R"({"message":"OK"})"),
       not_saved,
       {TOKEN_PATH, DETAIL_PATH, SORT_PATH, SAVE_PATH}},
      {"error status with a json body is read",
       TOKEN_PATH,
       reply{.status = 500, .body = R"({"data":{"stoken":"T"}})"},
       "===========第 1 个转存成功===========",
       {TOKEN_PATH, DETAIL_PATH, SORT_PATH, SAVE_PATH}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service s;
    s.on(c.path) = [&](const received&) { return c.answer; };
    s.run("https://pan.quark.cn/s/abc 12\nnext");
    const lines out = s.output();
    ASSERT_GE(out.size(), 3u);
    EXPECT_EQ(out[2], c.result);
    auto paths = s.paths();
    paths.resize(c.paths.size());
    EXPECT_EQ(paths, c.paths);
    // The next line still goes through, with its own number.
    EXPECT_EQ(out[out.size() - 2], "当前进度: 2 / 2");
  }
}

// Beside its result line, each link's result as data: its number, its outcome, its line as read
// and the notes made of it.
TEST(Service, EachLinkGivesItsResultAsData) {
  service s;
  s.on(TOKEN_PATH) = [](const received& r) {
    if (r.body.find(R"("pwd_id":"gone")") != std::string::npos) return json_reply("{}");
    return test::healthy_answer(r);
  };
  s.on(DETAIL_PATH) = [](const received&) {
    return json_reply(R"({"data":{"list":[{"fid":"F","share_fid_token":"FT"},{}]}})");
  };
  s.on(SAVE_PATH) = [](const received& r) {
    if (r.body.find(R"("pwd_id":"no")") != std::string::npos)
      return json_reply(R"({"message":"容量不足"})");
    return json_reply(R"({"message":"ok"})");
  };
  s.run("ok\r\ngone 12\nno", "k=v", "别的目录");
  using outcome = batch::link_result::outcome;
  using kind = batch::note::kind;
  const struct {
    outcome what;
    std::string line;
    std::vector<kind> notices;
  } expected[] = {
      {outcome::saved, "ok\n", {kind::folder_not_found, kind::several_entries}},
      {outcome::link_unusable, "gone 12\n", {kind::link_unusable}},
      {outcome::save_not_confirmed, "no", {kind::save_not_confirmed}},
  };
  const auto results = s.results();
  ASSERT_EQ(results.size(), 3u);
  for (std::size_t i = 0; i < results.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(results[i].number, i + 1);
    EXPECT_EQ(results[i].total, 3u);
    EXPECT_EQ(results[i].what, expected[i].what);
    EXPECT_EQ(results[i].line, expected[i].line);
    std::vector<kind> notices;
    for (const batch::note& said : results[i].notices) {
      EXPECT_EQ(said.link, i + 1);
      notices.push_back(said.what);
    }
    EXPECT_EQ(notices, expected[i].notices);
  }
}

TEST(Service, AnswersAreDecodedFromTheirCharset) {
  // {"data":{"stoken":"中"}} in GBK, and what reaches the detail request of it.
  const std::string gbk = "{\"data\":{\"stoken\":\"\xD6\xD0\"}}";
  const struct {
    const char* content_type;
    std::string body;
    std::optional<std::string> stoken;  // form-encoded; nothing: no token
  } cases[] = {
      {"application/json; charset=\"GBK\"", gbk, "%E4%B8%AD"},
      {"application/json; boundary=x; charset=gbk", gbk, "%E4%B8%AD"},
      {"application/json;charset=UTF-8", R"({"data":{"stoken":"中"}})", "%E4%B8%AD"},
      // A charset iconv does not know is read as UTF-8.
      {"application/json; charset=x-unheard-of", R"({"data":{"stoken":"中"}})", "%E4%B8%AD"},
      // Bytes that are not valid in the declared charset make an answer that is not JSON.
      {"application/json; charset=gbk", "{\"data\":{\"stoken\":\"\xFF\xFF\"}}", std::nullopt},
      {"application/json", "{\"data\":{\"stoken\":\"\xFF\"}}", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content_type);
    service s;
    s.on(TOKEN_PATH) = [&](const received&) {
      return reply{.body = c.body, .content_type = c.content_type};
    };
    s.run("abc");
    const auto requests = s.requests();
    if (!c.stoken) {
      EXPECT_EQ(requests.size(), 1u);
      EXPECT_EQ(s.output().back(), "保存失败，当前链接可能失效：abc");
      continue;
    }
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[1].target, test::detail_target("abc", *c.stoken));
    EXPECT_NE(requests[3].body.find(R"("stoken":"中")"), std::string::npos);
  }
}

TEST(Service, CookiesTheServiceSetsAreNeverSentBack) {
  service s;
  s.on(TOKEN_PATH) = [](const received&) {
    return reply{.body = R"({"data":{"stoken":"T"}})",
                 .headers = {{"Set-Cookie", "tracker=1; Path=/"}}};
  };
  s.run("a\nb\n", "mine=1");
  const auto requests = s.requests();
  ASSERT_EQ(requests.size(), 8u);
  for (const auto& r : requests) {
    // The listing and the save carry the cookie as given, and only they do.
    const bool with_cookie = r.path() == SORT_PATH || r.path() == SAVE_PATH;
    EXPECT_EQ(r.header_count("Cookie"), with_cookie ? 1 : 0) << r.target;
    EXPECT_EQ(r.header("Cookie"), with_cookie ? std::optional<std::string>("mine=1") : std::nullopt)
        << r.target;
  }
}

TEST(Service, HugeAnswersCountAsNotJson) {
  const std::string huge = R"({"data":{"stoken":")" + std::string(17u << 20, 'x') + R"("}})";
  service s;
  s.on(TOKEN_PATH) = [&](const received&) { return json_reply(huge); };
  s.run("abc");
  EXPECT_EQ(s.output().back(), "保存失败，当前链接可能失效：abc");

  service t;
  t.on(SORT_PATH) = [&](const received&) { return json_reply(huge); };
  const batch::run_outcome outcome = t.run("abc");
  ASSERT_TRUE(outcome.failure);
  EXPECT_EQ(outcome.failure->why, stop_cause(cause::not_json));
}

// The batch stops at the failing request; lines already written stay, later lines never start.
TEST(Service, StoppingFailuresEndTheBatch) {
  const struct {
    const char* name;
    const char* path;
    reply answer;
  } cases[] = {
      {"listing not json", SORT_PATH,
       reply{.body = "<html>login</html>", .content_type = "text/html"}},
      {"listing without status", SORT_PATH, json_reply(R"({"data":{"list":[]}})")},
      {"listing without list", SORT_PATH, json_reply(R"({"status":200,"data":{}})")},
      {"listing entry without name", SORT_PATH,
       json_reply(R"({"status":200,"data":{"list":[{}]}})")},
      {"save not json", SAVE_PATH, json_reply("")},
      {"save without message", SAVE_PATH, json_reply(R"({"status":200})")},
      {"save answer cut short", SAVE_PATH,
       reply{.body = R"({"message":"ok"})", .fault_kind = fault::truncate_body}},
      {"listing connection dropped", SORT_PATH, reply{.fault_kind = fault::close_before_reply}},
      {"token connection dropped", TOKEN_PATH, reply{.fault_kind = fault::truncate_body}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service s;
    s.on(c.path) = [&](const received&) { return c.answer; };
    const batch::run_outcome outcome = s.run("abc\nnever\n", "secret=42");
    ASSERT_TRUE(outcome.failure);
    // A failure of the drive client, told by its cause.
    EXPECT_TRUE(std::holds_alternative<cause>(outcome.failure->why));
    EXPECT_EQ(s.output(), (lines{"一共有 2 个链接，开始转存", "当前进度: 1 / 2"}));
    for (const auto& r : s.requests()) {
      EXPECT_EQ(r.body.find("never"), std::string::npos);
    }
  }
}

TEST(Service, DroppedSaveIsNeverSentTwice) {
  service s;
  // The save arrives on the connection the first three requests kept alive, and that connection
  // dies before the answer: the save may have been done, so it must not be repeated.
  s.on(SAVE_PATH) = [](const received&) { return reply{.fault_kind = fault::close_before_reply}; };
  const batch::run_outcome outcome = s.run("abc\n");
  ASSERT_TRUE(outcome.failure);
  EXPECT_EQ(outcome.failure->why, stop_cause(cause::closed_while_sending));
  EXPECT_TRUE(outcome.where.save_may_be_done);
  EXPECT_EQ(s.paths(), (std::vector<std::string>{TOKEN_PATH, DETAIL_PATH, SORT_PATH, SAVE_PATH}));
}

// The connection dies while an answer is on its way, or an answer stops in the middle of its
// body, at any of the four requests of the second link, and at every try again: the batch stops
// with a transport failure (status 1), the lines already written stay, the first link is not
// saved again and the third never starts. (A stalled answer is cut only at the first try; the
// tries again get answers cut short, so that a case does not take five time limits.)
struct mid_batch_case {
  const char* name;
  const char* path;
  fault kind;
};

void PrintTo(const mid_batch_case& c, std::ostream* os) {
  *os << c.name;
}

const mid_batch_case MID_BATCH_CASES[] = {
    {"token_closed_before_the_answer", TOKEN_PATH, fault::close_before_reply},
    {"token_answer_cut_short", TOKEN_PATH, fault::truncate_body},
    {"token_answer_stalled", TOKEN_PATH, fault::stall_in_body},
    {"detail_closed_before_the_answer", DETAIL_PATH, fault::close_before_reply},
    {"detail_answer_cut_short", DETAIL_PATH, fault::truncate_body},
    {"detail_answer_stalled", DETAIL_PATH, fault::stall_in_body},
    {"listing_closed_before_the_answer", SORT_PATH, fault::close_before_reply},
    {"listing_answer_cut_short", SORT_PATH, fault::truncate_body},
    {"listing_answer_stalled", SORT_PATH, fault::stall_in_body},
    {"save_closed_before_the_answer", SAVE_PATH, fault::close_before_reply},
    {"save_answer_cut_short", SAVE_PATH, fault::truncate_body},
    {"save_answer_stalled", SAVE_PATH, fault::stall_in_body},
};

class ServiceTransportFailure : public testing::TestWithParam<mid_batch_case> {};

TEST_P(ServiceTransportFailure, MidBatchLosesNothing) {
  const mid_batch_case& c = GetParam();
  service s;
  int calls = 0;
  const auto healthy = s.on(c.path);
  s.on(c.path) = [&](const received& r) {
    reply answer = healthy(r);
    ++calls;
    if (calls == 2) answer.fault_kind = c.kind;
    if (calls > 2)
      answer.fault_kind = c.kind == fault::stall_in_body ? fault::truncate_body : c.kind;
    return answer;
  };
  batch::run_context context = s.context();
  context.service.low_speed_time_s = 1;
  const batch::run_outcome outcome = run_to_outcome(
      "https://pan.quark.cn/s/a\nhttps://pan.quark.cn/s/b\nhttps://pan.quark.cn/s/c\n", context);

  EXPECT_EQ(outcome.status, 1);
  EXPECT_FALSE(outcome.cancelled);
  // The stop names the link and its step in words, never the cookie; the resume hint takes the
  // stopped link again, and warns where its save may have been made.
  const bool at_save = c.path == std::string(SAVE_PATH);
  EXPECT_EQ(outcome.where.link, 2u);
  EXPECT_EQ(outcome.where.step, STEP_OF.at(c.path));
  EXPECT_EQ(outcome.where.save_may_be_done, at_save);
  EXPECT_EQ(outcome.where.unprocessed_lines.to_vector(),
            (lines{"https://pan.quark.cn/s/b\n", "https://pan.quark.cn/s/c\n"}));
  const std::string& headline = outcome.report.headline;
  EXPECT_EQ(headline.rfind("转存已停止：" + batch::at_link(outcome.where), 0), 0u) << headline;
  EXPECT_EQ(headline.find("可能已经转存成功") != std::string::npos, at_save) << headline;
  // The three requests that change nothing were tried four times again; the save never.
  EXPECT_EQ(headline.find("（共尝试 5 次）") != std::string::npos, !at_save) << headline;
  EXPECT_GE(s.requests_to(c.path).size(), at_save ? 2u : 6u);
  EXPECT_FALSE(outcome.report.detail.empty());
  EXPECT_EQ(outcome.where.resume_line(), 2u);
  EXPECT_EQ(outcome.report.resume, resume_of(outcome.where));
  EXPECT_EQ(all_words(outcome).find("secret"), std::string::npos);
  EXPECT_EQ(s.output(), (lines{"一共有 3 个链接，开始转存", "当前进度: 1 / 3",
                               "===========第 1 个转存成功===========", "当前进度: 2 / 3"}));
  std::vector<std::string> saved;
  for (const auto& r : s.requests()) {
    EXPECT_EQ(r.body.find(R"("pwd_id":"c")"), std::string::npos);
    EXPECT_EQ(r.target.find("pwd_id=c"), std::string::npos);
    if (r.path() == SAVE_PATH)
      saved.push_back(drive::json::parse(r.body)["pwd_id"].get<std::string>());
  }
  EXPECT_EQ(saved, (c.path == std::string(SAVE_PATH) ? std::vector<std::string>{"a", "b"}
                                                     : std::vector<std::string>{"a"}));
}

INSTANTIATE_TEST_SUITE_P(EveryRequest, ServiceTransportFailure, testing::ValuesIn(MID_BATCH_CASES),
                         test::case_name());

// A cookie that cannot go into a header stops the batch before the first request that would carry
// it, and is never shown; TAB is no control character here.
TEST(Service, CookieWithAControlCharacterIsNeverSent) {
  using namespace std::string_literals;
  const struct {
    std::string cookie;
    std::optional<cause> why;
  } cases[] = {
      {"a=1\r\nX-Injected: 1", cause::cookie_line_break},
      {"a=1\nb", cause::cookie_line_break},
      {"a\r", cause::cookie_line_break},
      {"a=1\x1b[2J", cause::cookie_control},
      {"a=\0b"s, cause::cookie_control},
      {"a=1\x7f", cause::cookie_control},
      // The rule the window goes by too: C1 controls and the Unicode line and paragraph
      // separators are no more sent than C0 ones, nor is a cookie copied with the header's name.
      {"a=1\u0085b=2", cause::cookie_control},
      {"a=1\u2028b=2", cause::cookie_control},
      {"a=1\u2029", cause::cookie_control},
      {"Cookie: a=1", cause::cookie_header_name},
      {"a=1;\tb=2", std::nullopt},
      {"a=\u4e2d\u6587; cookie=1", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.cookie));
    service s;
    const batch::run_outcome outcome = s.run("abc\n", c.cookie);
    if (!outcome.failure) {
      EXPECT_FALSE(c.why) << "the batch went on";
      EXPECT_EQ(s.requests_to(SAVE_PATH).at(0).header("Cookie"), c.cookie);
    } else {
      ASSERT_TRUE(c.why);
      EXPECT_EQ(outcome.failure->why, stop_cause(*c.why));
      EXPECT_FALSE(outcome.failure->request_sent);
      EXPECT_EQ(outcome.where.step, step::folder);
      EXPECT_FALSE(outcome.where.save_may_be_done);
      const std::string& words = outcome.report.headline;
      EXPECT_EQ(words.find(c.cookie), std::string::npos) << words;
      EXPECT_EQ(s.paths(), (std::vector<std::string>{TOKEN_PATH, DETAIL_PATH}));
    }
  }
}

TEST(Service, TransportFailuresStopTheBatch) {
  std::string closed_port;
  {
    test::stand_in gone([](const received&) { return reply{}; });
    closed_port = gone.base();
  }
  const auto attempt = [](const std::string& base, const std::string& ca) {
    batch::run_context c;
    c.service.api_base = base;
    c.service.ca_pem = ca;
    c.service.pause_scale = test::TEST_PAUSE_SCALE;
    c.out = [](std::string_view) {};
    const test::temp_file file("abc\n");
    return batch::run(file.path(), "k=v", "目录", c);
  };
  const auto cause_of = [&](const std::string& base, const std::string& ca) {
    const batch::run_outcome outcome = attempt(base, ca);
    if (!outcome.failure) return stop_cause(batch_cause::fault);
    EXPECT_FALSE(outcome.failure->request_sent);
    return outcome.failure->why;
  };
  EXPECT_EQ(cause_of(closed_port, ""), stop_cause(cause::connect)) << "unreachable";
  // Each kind of bad certificate is told as what it is: the clock, another host, an authority
  // not trusted.
  const std::pair<cert_kind, cause> certificates[] = {
      {cert_kind::expired, cause::certificate_time},
      {cert_kind::wrong_host, cause::certificate_host},
      {cert_kind::untrusted, cause::certificate_trust},
      {cert_kind::self_signed, cause::certificate_trust},
  };
  for (const auto& [kind, why] : certificates) {
    test::stand_in bad([](const received&) { return json_reply("{}"); }, kind);
    EXPECT_EQ(cause_of(bad.base(), bad.ca_pem()), stop_cause(why)) << static_cast<int>(kind);
    EXPECT_TRUE(bad.requests().empty());
  }
  // Without the test authority the stand-in is not trusted either.
  test::stand_in good([](const received&) { return json_reply("{}"); });
  EXPECT_EQ(cause_of(good.base(), ""), stop_cause(cause::certificate_trust));
}

// A stalled answer is cut, and the request tried again.
TEST(Service, StalledAnswerIsCut) {
  service s;
  const auto healthy = s.on(DETAIL_PATH);
  bool stalled = false;
  s.on(DETAIL_PATH) = [&](const received& r) {
    if (std::exchange(stalled, true)) return healthy(r);
    return reply{.fault_kind = fault::stall};
  };
  batch::run_context c = s.context();
  c.service.low_speed_time_s = 1;
  const test::temp_file file("abc\n");
  batch::run(file.path(), "k=v", "目录", c);
  EXPECT_EQ(s.output().back(), "===========第 1 个转存成功===========");
  const auto notes = s.notes();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].what, batch::note::kind::retry);
  EXPECT_EQ(notes[0].link, 1u);
  EXPECT_EQ(notes[0].pause, std::chrono::seconds(1));
  EXPECT_EQ(notes[0].text,
            test::retry_text(1, step::detail, cause::stalled, 2, 5, std::chrono::seconds(1)));
  EXPECT_EQ(s.requests_to(DETAIL_PATH).size(), 2u);
}

// A stop ends the request in flight at once; where the save went out, it may have been made.
TEST(Service, StopEndsARequestInFlight) {
  for (const char* path : {DETAIL_PATH, SAVE_PATH}) {
    SCOPED_TRACE(path);
    service s;
    std::atomic<bool> stop{false};
    s.on(path) = [&](const received&) {
      stop = true;
      return reply{.fault_kind = fault::stall};
    };
    const auto start = std::chrono::steady_clock::now();
    const batch::run_outcome stopped = s.run("abc\nnext\n", "k=v", "目录", &stop);
    ASSERT_TRUE(stopped.cancelled) << "the batch went on";
    EXPECT_EQ(stopped.where.link, 1u);
    EXPECT_EQ(stopped.where.step, STEP_OF.at(path));
    EXPECT_EQ(stopped.where.save_may_be_done, path == std::string(SAVE_PATH));
    EXPECT_EQ(stopped.where.unprocessed_lines.to_vector(), (lines{"abc\n", "next\n"}));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(s.paths().back(), path);
    EXPECT_EQ(s.requests_to(path).size(), 1u);
  }
}

// Set between two links, the stop sends nothing more.
TEST(Service, StopBetweenTwoLinksSendsNothingMore) {
  service s;
  std::atomic<bool> stop{false};
  batch::run_context context = s.context(&stop);
  const batch::result_sink keep = context.results;
  context.results = [&](const batch::link_result& result) {
    keep(result);
    if (result.what == batch::link_result::outcome::saved) stop = true;
  };
  const batch::run_outcome outcome = run_to_outcome("a\nb\nc\n", context);
  EXPECT_TRUE(outcome.cancelled);
  EXPECT_EQ(s.requests().size(), 4u);
  EXPECT_EQ(outcome.where.link, 2u);
  EXPECT_EQ(outcome.where.step, step::none);
  EXPECT_EQ(outcome.where.resume_line(), 2u);
  EXPECT_EQ(outcome.where.unprocessed(), 2u);
  EXPECT_EQ(s.output().back(), "===========第 1 个转存成功===========");
}

// Lines in hand run as the same lines in a link file do: the same output, the same requests,
// and a stop that leaves the rest of those lines to go on with.
TEST(Service, LinesInHandRunAsALinkFileOfThem) {
  const std::string links = "https://pan.quark.cn/s/a\nb 1\n\nc\n";
  service from_file;
  from_file.run(links);
  service from_lines;
  batch::run_lines(link_lines(links), "k=v", std::string(test::FOLDER), from_lines.context());
  EXPECT_EQ(from_lines.output(), from_file.output());
  ASSERT_EQ(from_lines.requests().size(), from_file.requests().size());
  for (std::size_t i = 0; i < from_file.requests().size(); ++i) {
    EXPECT_EQ(from_lines.requests()[i].target, from_file.requests()[i].target);
    EXPECT_EQ(from_lines.requests()[i].body, from_file.requests()[i].body);
  }

  service stopped;
  stopped.on(SAVE_PATH) = [](const received& r) {
    return r.body.find("\"b\"") == std::string::npos
               ? test::healthy_answer(r)
               : reply{.fault_kind = fault::close_before_reply};
  };
  const batch::run_outcome outcome =
      batch::run_lines(link_lines(links), "k=v", std::string(test::FOLDER), stopped.context());
  ASSERT_TRUE(outcome.failure) << "the batch went on";
  EXPECT_EQ(outcome.where.link, 2u);
  EXPECT_EQ(outcome.where.unprocessed_lines.to_vector(), (lines{"b 1\n", "\n", "c\n"}));
}

// A pause holds the batch before its next link, with a note that says which, until it is
// cleared; a stop ends it there, at that link, with nothing of it sent.
TEST(Service, APauseHoldsTheBatchBeforeItsNextLink) {
  for (const bool stops : {false, true}) {
    SCOPED_TRACE(stops ? "stopped while paused" : "paused and let go");
    service s;
    std::atomic<bool> stop{false};
    std::atomic<bool> pause{false};
    batch::run_context context = s.context(&stop);
    context.pause = &pause;
    const batch::result_sink keep = context.results;
    context.results = [&](const batch::link_result& result) {
      keep(result);
      if (result.what == batch::link_result::outcome::saved) pause = true;
    };
    batch::run_outcome outcome;
    std::thread batch([&] { outcome = run_to_outcome("a\nb\nc\n", context); });
    const auto paused_note = [&] {
      const auto notes = s.notes();
      return !notes.empty() && notes.back().what == batch::note::kind::paused;
    };
    const auto waited = std::chrono::steady_clock::now();
    while (!paused_note() && std::chrono::steady_clock::now() - waited < std::chrono::seconds(10))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(paused_note());
    EXPECT_EQ(s.notes().back().link, 2u);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(s.requests().size(), 4u);  // link 1's, and nothing of link 2
    EXPECT_EQ(s.output().back(), "===========第 1 个转存成功===========");

    if (stops) {
      stop = true;
    } else {
      // Let go: the next links run, each pausing again after its save (the results set the flag).
      pause = false;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!stops && s.notes().size() < 2 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stop = true;  // ends the second pause
    batch.join();
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_EQ(outcome.where.link, stops ? 2u : 3u);
    EXPECT_EQ(outcome.where.step, step::none);
    EXPECT_EQ(outcome.where.unprocessed(), stops ? 2u : 1u);
    EXPECT_EQ(s.requests().size(), stops ? 4u : 8u);
  }
}

// An output line that cannot be written stops the batch before its next request; the resume
// hint starts after a save that was confirmed, and at a link that was not.
TEST(Service, OutputThatCannotBeWrittenStopsTheBatch) {
  const struct {
    const char* name;
    std::size_t failing_line;  // 0-based, of the lines the batch writes
    std::size_t requests;      // sent in all
    std::size_t link;
    bool saved;
    std::size_t resume_line;
  } cases[] = {
      {"announcement", 0, 0, 0, false, 1}, {"first progress line", 1, 0, 1, false, 1},
      {"success line", 2, 4, 1, true, 2},  {"second progress line", 3, 4, 2, false, 2},
      {"failure line", 4, 5, 2, false, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service s;
    s.on(TOKEN_PATH) = [calls = 0](const received& r) mutable {
      return ++calls == 2 ? json_reply("{}") : test::healthy_answer(r);
    };
    batch::run_context context = s.context();
    std::size_t written = 0;
    context.out = [&](std::string_view) {
      if (written++ == c.failing_line) throw output_failure("磁盘已满");
    };
    const batch::run_outcome outcome = run_to_outcome("a\nb\nc\n", context);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(s.requests().size(), c.requests);
    EXPECT_EQ(outcome.where.link, c.link);
    EXPECT_EQ(outcome.where.saved, c.saved);
    EXPECT_EQ(outcome.where.resume_line(), c.resume_line);
    EXPECT_EQ(outcome.where.unprocessed_lines.size(), 4 - c.resume_line);
    EXPECT_EQ(outcome.report.headline, headline_of(batch_cause::output, outcome.where, "磁盘已满"));
    EXPECT_EQ(outcome.report.resume, resume_of(outcome.where));
  }
}

// Values taken from the answers go back to the service exactly as it wrote them.
TEST(Service, ValuesGoBackAsTheServiceWroteThem) {
  service s;
  s.on(DETAIL_PATH) = [](const received&) {
    return json_reply(
        R"({"data":{"list":[{"fid":12345678901234567890123,"share_fid_token":"\u0046T"}]}})");
  };
  s.on(SORT_PATH) = [](const received&) {
    return json_reply(R"({"status":200,"data":{"list":[{"file_name":"目录","fid":-0}]}})");
  };
  s.run("abc\n");
  const auto saves = s.requests_to(SAVE_PATH);
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_EQ(saves[0].body,
            R"({"fid_list":[12345678901234567890123],"fid_token_list":["\u0046T"],)"
            R"("to_pdir_fid":-0,"pwd_id":"abc","stoken":"T","pdir_fid":"0","scene":"link"})");

  service t;
  t.on(DETAIL_PATH) = [](const received&) {
    return json_reply(R"({"data":{"list":[{"fid":1E2,"share_fid_token":{"b":1,"a":2}}]}})");
  };
  t.run("abc\n", "k=v", "");
  EXPECT_NE(t.requests_to(SAVE_PATH).at(0).body.find(
                R"("fid_list":[1E2],"fid_token_list":[{"b":1,"a":2}],"to_pdir_fid":null)"),
            std::string::npos);
}

// Answers that are JSON with odd text in a string: a lone surrogate escape (a name cut in the
// middle of an emoji), a byte that is not UTF-8 (a name stored broken). Read as JSON: the link
// is saved, and what goes back to the service goes as the service wrote it.
struct odd_text_case {
  const char* name;
  const char* path;  // the requests whose answer is `answer`
  std::string answer;
  std::string saved;  // in the save body
};

void PrintTo(const odd_text_case& c, std::ostream* os) {
  *os << c.name;
}

const odd_text_case ODD_TEXT_CASES[] = {
    {"listing_entry_with_a_lone_surrogate", SORT_PATH,
     R"({"status":200,"data":{"list":[{"file_name":"照片\ud83d","fid":"X"},)"
     R"({"file_name":"目录","fid":"D"}]}})",
     R"("fid_list":["F"],"fid_token_list":["FT"],"to_pdir_fid":"D",)"},
    {"folder_id_with_a_lone_surrogate", SORT_PATH,
     R"({"status":200,"data":{"list":[{"file_name":"目录","fid":"D\udc00"}]}})",
     R"("to_pdir_fid":"D\udc00",)"},
    {"share_entry_named_with_a_lone_surrogate", DETAIL_PATH,
     R"({"data":{"list":[{"fid":"F","share_fid_token":"FT","file_name":"\ud83d.jpg"}]}})",
     R"("fid_list":["F"],"fid_token_list":["FT"],"to_pdir_fid":"D",)"},
    {"share_entry_values_with_lone_surrogates", DETAIL_PATH,
     R"({"data":{"list":[{"fid":"F\ud83d","share_fid_token":"\udc00T"}]}})",
     R"("fid_list":["F\ud83d"],"fid_token_list":["\udc00T"],)"},
    {"token_answer_with_a_lone_surrogate_elsewhere", TOKEN_PATH,
     R"({"status":200,"message":"\ud83d","data":{"stoken":"T"}})", R"("stoken":"T",)"},
    {"save_ok_with_a_lone_surrogate_elsewhere", SAVE_PATH,
     R"({"status":200,"message":"ok","data":{"name":"\ud83d"}})", R"("to_pdir_fid":"D",)"},
    {"listing_entry_with_a_byte_not_utf8", SORT_PATH,
     "{\"status\":200,\"data\":{\"list\":[{\"file_name\":\"照片\xFF\",\"fid\":\"X\"},"
     "{\"file_name\":\"目录\",\"fid\":\"D\"}]}}",
     R"("fid_list":["F"],"fid_token_list":["FT"],"to_pdir_fid":"D",)"},
    {"folder_id_with_a_byte_not_utf8", SORT_PATH,
     "{\"status\":200,\"data\":{\"list\":[{\"file_name\":\"目录\",\"fid\":\"D\xFF\"}]}}",
     "\"to_pdir_fid\":\"D\xFF\","},
    {"share_entry_named_with_a_byte_not_utf8", DETAIL_PATH,
     "{\"data\":{\"list\":[{\"fid\":\"F\",\"share_fid_token\":\"FT\",\"file_name\":\"\xE7\x85.jpg\"}]}}",
     R"("fid_list":["F"],"fid_token_list":["FT"],"to_pdir_fid":"D",)"},
    {"share_entry_values_with_bytes_not_utf8", DETAIL_PATH,
     "{\"data\":{\"list\":[{\"fid\":\"F\x80\",\"share_fid_token\":\"\xC0T\"}]}}",
     "\"fid_list\":[\"F\x80\"],\"fid_token_list\":[\"\xC0T\"],"},
    {"token_answer_with_a_byte_not_utf8_elsewhere", TOKEN_PATH,
     "{\"status\":200,\"message\":\"\xFF\",\"data\":{\"stoken\":\"T\"}}", R"("stoken":"T",)"},
    {"save_ok_with_a_byte_not_utf8_elsewhere", SAVE_PATH,
     "{\"status\":200,\"message\":\"ok\",\"data\":{\"name\":\"\xFF\"}}", R"("to_pdir_fid":"D",)"},
};

class ServiceOddText : public testing::TestWithParam<odd_text_case> {};

TEST_P(ServiceOddText, IsReadAndTheLinkSaved) {
  const odd_text_case& c = GetParam();
  service s;
  const std::string answer = c.answer;
  s.on(c.path) = [answer](const received&) { return json_reply(answer); };
  s.run("a\nb\n");
  EXPECT_EQ(s.output(), (lines{"一共有 2 个链接，开始转存", "当前进度: 1 / 2",
                               "===========第 1 个转存成功===========", "当前进度: 2 / 2",
                               "===========第 2 个转存成功==========="}));
  EXPECT_TRUE(s.notes().empty());
  const auto saves = s.requests_to(SAVE_PATH);
  ASSERT_EQ(saves.size(), 2u);
  for (const received& save : saves)
    EXPECT_NE(save.body.find(c.saved), std::string::npos) << save.body;
}

INSTANTIATE_TEST_SUITE_P(InAnswers, ServiceOddText, testing::ValuesIn(ODD_TEXT_CASES),
                         test::case_name());

// Runs a batch over `links` as service::run does, with every entry of a share asked for or not.
void run_asking(service& s, bool all_entries, const std::string& links,
                const std::string& cookie = "k=v", const std::string& folder = "目录") {
  const test::temp_file file(links);
  batch::run_context context = s.context();
  context.all_entries = all_entries;
  batch::run(file.path(), cookie, folder, context);
}

// The notes of what became of a link, word for word, for each answer of the service: why a link
// failed, in the service's words (and, where its line is miswritten, what is wrong with it), that
// the service was still busy, once a batch that the folder was not found, and what a success
// saved of a share of several entries. These words are checked here, in one table; the other
// tests check the notes' kinds and links. Beside the output lines, the notes cost no request and
// change nothing of the output.
using note_kind = batch::note::kind;

struct note_case {
  const char* name;
  const char* path;  // the requests whose answer is `answer`, each time
  reply answer;
  // The notes of the batch's own (not those of a try again), for two links alike.
  std::vector<std::pair<note_kind, std::string>> notes;
  std::string folder = "目录";
  std::string links = "a\nb\n";
  bool all_entries = false;  // every entry of a share asked for
};

void PrintTo(const note_case& c, std::ostream* os) {
  *os << c.name;
}

reply busy_reply(int status, std::string body, const char* content_type) {
  return reply{.status = status,
               .body = std::move(body),
               .content_type = content_type,
               .headers = {{"Retry-After", "1"}}};
}

const note_case NOTE_CASES[] = {
    {"healthy", SAVE_PATH, json_reply(R"({"message":"ok"})"), {}},
    {"save_refused",
     SAVE_PATH,
     json_reply(R"({"message":"容量不足\u001b[31m"})"),
     {{note_kind::save_not_confirmed, "第 1 个链接：服务没有确认转存，服务回应“容量不足[31m”"},
      {note_kind::save_not_confirmed, "第 2 个链接：服务没有确认转存，服务回应“容量不足[31m”"}}},
    {"no_token_in_the_services_words",
     TOKEN_PATH,
     json_reply(R"({"status":404,"message":"分享不存在"})"),
     {{note_kind::link_unusable, "第 1 个链接：没有取得分享的访问令牌，服务回应“分享不存在”"},
      {note_kind::link_unusable, "第 2 个链接：没有取得分享的访问令牌，服务回应“分享不存在”"}}},
    {"no_token_no_message",
     TOKEN_PATH,
     json_reply("{}"),
     {{note_kind::link_unusable, "第 1 个链接：没有取得分享的访问令牌"},
      {note_kind::link_unusable, "第 2 个链接：没有取得分享的访问令牌"}}},
    {"no_token_for_lines_written_wrong",
     TOKEN_PATH,
     json_reply(R"({"status":404,"message":"分享不存在"})"),
     {{note_kind::link_unusable,
       "第 1 个链接：没有取得分享的访问令牌，服务回应“分享不存在”；第 1 行的写法有误：这是一个空行，空行也算一个链接，转存时会失败，可以删去它"},
      {note_kind::link_unusable,
       "第 2 个链接：没有取得分享的访问令牌，服务回应“分享不存在”；第 2 行的写法有误：这是一个空行，空行也算一个链接，转存时会失败，可以删去它"}},
     "目录",
     "\n\n"},
    {"no_entry_no_message",
     DETAIL_PATH,
     json_reply("<html></html>"),
     {{note_kind::link_unusable, "第 1 个链接：没有读到分享的内容"},
      {note_kind::link_unusable, "第 2 个链接：没有读到分享的内容"}}},
    // A 503 without Retry-After is an answer as any other.
    {"no_entry_in_the_services_words",
     DETAIL_PATH,
     reply{.status = 503, .body = R"({"message":"稍后再试"})"},
     {{note_kind::link_unusable, "第 1 个链接：没有读到分享的内容，服务回应“稍后再试”"},
      {note_kind::link_unusable, "第 2 个链接：没有读到分享的内容，服务回应“稍后再试”"}}},
    {"still_busy_at_the_token",
     TOKEN_PATH,
     busy_reply(429, "<html>Too Many Requests</html>", "text/html"),
     {{note_kind::link_unusable,
       "第 1 个链接：服务在 4 次尝试后仍然繁忙（HTTP 429），没有取得分享的访问令牌；这个链接不一定已经失效，请过几分钟再转存它"},
      {note_kind::link_unusable,
       "第 2 个链接：服务在 4 次尝试后仍然繁忙（HTTP 429），没有取得分享的访问令牌；这个链接不一定已经失效，请过几分钟再转存它"}}},
    {"still_busy_at_the_detail",
     DETAIL_PATH,
     busy_reply(503, R"({"message":"稍后再试"})", "application/json"),
     {{note_kind::link_unusable,
       "第 1 个链接：服务在 4 次尝试后仍然繁忙（HTTP 503），没有读到分享的内容，服务回应“稍后再试”；这个链接不一定已经失效，请过几分钟再转存它"},
      {note_kind::link_unusable,
       "第 2 个链接：服务在 4 次尝试后仍然繁忙（HTTP 503），没有读到分享的内容，服务回应“稍后再试”；这个链接不一定已经失效，请过几分钟再转存它"}}},
    {"folder_not_found",
     SORT_PATH,
     json_reply(R"({"status":200,"data":{"list":[{"file_name":"其他","fid":"X"}]}})"),
     {{note_kind::folder_not_found,
       "云盘根目录的前 100 个条目中没有名为“我的\\x1b转存”的目录：转存不指定目录，文件会保存到云盘的默认位置（只查找根目录的前 100 个条目，请检查目录名是否写对，或先在云盘根目录建好它）"}},
     "我的\x1b转存"},
    {"listing_refused",
     SORT_PATH,
     json_reply(R"({"status":401,"message":"require login"})"),
     {{note_kind::folder_not_found,
       "找不到目录“目录”：云盘没有列出根目录（服务回应“require login”），Cookie 可能已经失效；转存不指定目录，文件会保存到云盘的默认位置"}}},
    {"three_entries_the_first_named",
     DETAIL_PATH,
     json_reply(R"({"data":{"list":[{"fid":"F","share_fid_token":"FT","file_name":"第一章.pdf"},)"
                R"({"fid":"G"},{}]}})"),
     {{note_kind::several_entries,
       "第 1 个链接：分享的第一层有 3 个条目，只转存了第一个“第一章.pdf”；其余的请在网页上打开这个分享另行转存"},
      {note_kind::several_entries,
       "第 2 个链接：分享的第一层有 3 个条目，只转存了第一个“第一章.pdf”；其余的请在网页上打开这个分享另行转存"}}},
    {"two_entries_no_name_that_is_a_string",
     DETAIL_PATH,
     json_reply(R"({"data":{"list":[{"fid":"F","share_fid_token":"FT","file_name":7},"G"]}})"),
     {{note_kind::several_entries,
       "第 1 个链接：分享的第一层有 2 个条目，只转存了第一个；其余的请在网页上打开这个分享另行转存"},
      {note_kind::several_entries,
       "第 2 个链接：分享的第一层有 2 个条目，只转存了第一个；其余的请在网页上打开这个分享另行转存"}}},
    {"save_refused_in_words_cut_in_a_pair",
     SAVE_PATH,
     json_reply(R"({"message":"容量\ud83d不足"})"),
     {{note_kind::save_not_confirmed, "第 1 个链接：服务没有确认转存，服务回应“容量\uFFFD不足”"},
      {note_kind::save_not_confirmed, "第 2 个链接：服务没有确认转存，服务回应“容量\uFFFD不足”"}}},
    {"a_name_cut_in_a_pair",
     DETAIL_PATH,
     json_reply(R"({"data":{"list":[{"fid":"F","share_fid_token":"FT",)"
                R"("file_name":"照片\ud83d.jpg"},{}]}})"),
     {{note_kind::several_entries,
       "第 1 个链接：分享的第一层有 2 个条目，只转存了第一个“照片\uFFFD.jpg”；其余的请在网页上打开这个分享另行转存"},
      {note_kind::several_entries,
       "第 2 个链接：分享的第一层有 2 个条目，只转存了第一个“照片\uFFFD.jpg”；其余的请在网页上打开这个分享另行转存"}}},
    {"a_name_stored_broken",
     DETAIL_PATH,
     json_reply("{\"data\":{\"list\":[{\"fid\":\"F\",\"share_fid_token\":\"FT\","
                "\"file_name\":\"照片\xE7\x85.jpg\"},{}]}}"),
     {{note_kind::several_entries,
       "第 1 个链接：分享的第一层有 2 个条目，只转存了第一个“照片\uFFFD.jpg”；其余的请在网页上打开这个分享另行转存"},
      {note_kind::several_entries,
       "第 2 个链接：分享的第一层有 2 个条目，只转存了第一个“照片\uFFFD.jpg”；其余的请在网页上打开这个分享另行转存"}}},
    {"a_name_with_control_characters_and_the_cookie",
     DETAIL_PATH,
     json_reply(R"({"data":{"list":[{"fid":"F","share_fid_token":"FT",)"
                R"("file_name":"a\u001b[2Jsecret=42"},{}]}})"),
     {{note_kind::several_entries,
       "第 1 个链接：分享的第一层有 2 个条目，只转存了第一个“a[2J***”；其余的请在网页上打开这个分享另行转存"},
      {note_kind::several_entries,
       "第 2 个链接：分享的第一层有 2 个条目，只转存了第一个“a[2J***”；其余的请在网页上打开这个分享另行转存"}}},
    // With every entry of a share asked for: what a success saved of it.
    {"every_entry_saved",
     DETAIL_PATH,
     json_reply(R"({"data":{"list":[{"fid":"F","share_fid_token":"FT","file_name":"a"},)"
                R"({"fid":"G","share_fid_token":"GT"},{"fid":"H","share_fid_token":"HT"}]}})"),
     {{note_kind::all_entries_saved, "第 1 个链接：分享的第一层有 3 个条目，全部转存"},
      {note_kind::all_entries_saved, "第 2 个链接：分享的第一层有 3 个条目，全部转存"}},
     "目录",
     "a\nb\n",
     true},
    {"one_entry_saved_as_any_link",
     DETAIL_PATH,
     json_reply(R"({"data":{"list":[{"fid":"F","share_fid_token":"FT"}]}})"),
     {},
     "目录",
     "a\nb\n",
     true},
    {"entries_without_a_value",
     DETAIL_PATH,
     json_reply(R"({"data":{"list":[{"fid":"F","share_fid_token":"FT"},)"
                R"({"fid":"G","file_name":"b\u001b[2J.txt secret=42"},"H"]}})"),
     {{note_kind::entries_left_out,
       "第 1 个链接：分享的第一层有 3 个条目，转存了其中 1 个；第 2 个条目“b[2J.txt ***”、第 3 个条目缺少转存所需的 fid 或 share_fid_token，没有转存；其余 2 个请在网页上打开这个分享另行转存"},
      {note_kind::entries_left_out,
       "第 2 个链接：分享的第一层有 3 个条目，转存了其中 1 个；第 2 个条目“b[2J.txt ***”、第 3 个条目缺少转存所需的 fid 或 share_fid_token，没有转存；其余 2 个请在网页上打开这个分享另行转存"}},
     "目录",
     "a\nb\n",
     true},
    {"more_entries_without_a_value_than_are_named",
     DETAIL_PATH,
     json_reply(R"({"data":{"list":[{},{},{},{},{},{},{},{},{},{},{},{},)"
                R"({"fid":"F","share_fid_token":"FT"}]}})"),
     {{note_kind::entries_left_out,
       "第 1 个链接：分享的第一层有 13 个条目，转存了其中 1 个；第 1 个条目、第 2 个条目、第 3 个条目、第 4 个条目、第 5 个条目、第 6 个条目、第 7 个条目、第 8 个条目、第 9 个条目、第 10 个条目等 12 个条目缺少转存所需的 fid 或 share_fid_token，没有转存；其余 12 个请在网页上打开这个分享另行转存"}},
     "目录",
     "a\n",
     true},
    {"a_total_larger_than_the_list",
     DETAIL_PATH,
     json_reply(R"({"data":{"list":[{"fid":"F","share_fid_token":"FT"},)"
                R"({"fid":"G","share_fid_token":"GT"}]},"metadata":{"_total":120}})"),
     {{note_kind::entries_left_out,
       "第 1 个链接：分享的第一层有 120 个条目，服务只列出了其中 2 个，列出的 2 个都已转存；其余 118 个请在网页上打开这个分享另行转存"}},
     "目录",
     "a\n",
     true},
    {"a_total_larger_than_the_list_and_entries_without_a_value",
     DETAIL_PATH,
     json_reply(R"({"metadata":{"_total":50},"data":{"list":[{"fid":"F","share_fid_token":"FT"},)"
                R"({"share_fid_token":"GT","file_name":"c"}]}})"),
     {{note_kind::entries_left_out,
       "第 1 个链接：分享的第一层有 50 个条目，服务只列出了其中 2 个，转存了其中 1 个；第 2 个条目“c”缺少转存所需的 fid 或 share_fid_token，没有转存；其余 49 个请在网页上打开这个分享另行转存"}},
     "目录",
     "a\n",
     true},
    {"no_entry_with_both_values",
     DETAIL_PATH,
     json_reply(R"({"message":"ok","data":{"list":[{"fid":"F"},{"share_fid_token":"GT"}]}})"),
     {{note_kind::link_unusable, "第 1 个链接：没有读到分享的内容，服务回应“ok”"}},
     "目录",
     "a\n",
     true},
};

class ServiceNotes : public testing::TestWithParam<note_case> {};

TEST_P(ServiceNotes, SayWhatTheLinesCannot) {
  const note_case& c = GetParam();
  const std::string cookie = "secret=42";
  service s;
  const reply answer = c.answer;
  s.on(c.path) = [answer](const received&) { return answer; };
  run_asking(s, c.all_entries, c.links, cookie, c.folder);
  std::vector<std::pair<note_kind, std::string>> notes;
  for (const batch::note& said : s.notes()) {
    EXPECT_EQ(said.text.find(cookie), std::string::npos) << said.text;
    if (said.what != note_kind::retry && said.what != note_kind::busy)
      notes.emplace_back(said.what, said.text);
  }
  EXPECT_EQ(notes, c.notes);
  EXPECT_EQ(s.requests().size(), s.paths().size());
  // The announcement, and each link with its progress line and its result line, quoting it
  // (and so followed by an empty line) when it failed.
  const bool links_failed = !notes.empty() && (notes[0].first == note_kind::link_unusable ||
                                               notes[0].first == note_kind::save_not_confirmed);
  EXPECT_EQ(s.output().size(), 1 + link_lines(c.links).size() * (links_failed ? 3u : 2u));
}

INSTANTIATE_TEST_SUITE_P(EachAnswer, ServiceNotes, testing::ValuesIn(NOTE_CASES),
                         test::case_name());

// A share of several entries at its first level has its first one saved, as ever, and a note
// after the success says so.
TEST(Service, ASuccessSaysWhatOfASharedFolderItSaved) {
  const struct {
    const char* name;
    std::string list;
    std::string save_answer;
    std::vector<note_kind> notes;
  } cases[] = {
      {"one entry",
       R"([{"fid":"F","share_fid_token":"FT","file_name":"a"}])",
       R"({"message":"ok"})",
       {}},
      {"three, the first named",
       R"([{"fid":"F","share_fid_token":"FT","file_name":"第一章.pdf"},{"fid":"G"},{}])",
       R"({"message":"ok"})",
       {note_kind::several_entries}},
      {"two, no name that is a string",
       R"([{"fid":"F","share_fid_token":"FT","file_name":7},"G"])",
       R"({"message":"ok"})",
       {note_kind::several_entries}},
      {"a name with control characters and the cookie",
       R"([{"fid":"F","share_fid_token":"FT","file_name":"a\u001b[2Jsecret=42"},{}])",
       R"({"message":"ok"})",
       {note_kind::several_entries}},
      {"not saved",
       R"([{"fid":"F","share_fid_token":"FT"},{}])",
       R"({"message":"no"})",
       {note_kind::save_not_confirmed}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service s;
    s.on(DETAIL_PATH) = [&](const received&) {
      return json_reply(R"({"data":{"list":)" + c.list + "}}");
    };
    s.on(SAVE_PATH) = [&](const received&) { return json_reply(c.save_answer); };
    s.run("a\n", "secret=42", "目录");
    std::vector<note_kind> notes;
    for (const batch::note& said : s.notes()) {
      notes.push_back(said.what);
      EXPECT_EQ(said.link, 1u);
      EXPECT_EQ(said.text.find("secret=42"), std::string::npos) << said.text;
    }
    EXPECT_EQ(notes, c.notes);
    const auto saves = s.requests_to(SAVE_PATH);
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_NE(saves[0].body.find(R"("fid_list":["F"],"fid_token_list":["FT"],)"),
              std::string::npos);
  }
}

// With every entry of a share asked for, one save carries every entry its first level lists that
// has both values, in the listing's order and as the service wrote them; nothing else of the
// request changes, and no further page of the listing is asked for. Without it, the first entry
// alone, as ever.
struct all_entries_case {
  const char* name;
  bool all_entries;
  std::string detail;  // the share-entry answer
  // The save's two arrays, from "fid_list" to the end of "fid_token_list"; empty: no save, and
  // the link fails as one of a share without an entry.
  std::string arrays;
  std::vector<note_kind> notes;
};

void PrintTo(const all_entries_case& c, std::ostream* os) {
  *os << c.name;
}

const std::string THREE_ENTRIES =
    R"({"data":{"list":[{"fid":"F1","share_fid_token":"T1","file_name":"a"},)"
    R"({"fid":2,"share_fid_token":{"t":[2]}},{"share_fid_token":"T\u0033","fid":"F3"}]}})";
const std::string ONE_ENTRY = R"({"data":{"list":[{"fid":"F","share_fid_token":"FT"}]}})";
const std::string FIRST_WITHOUT_A_TOKEN =
    R"({"data":{"list":[{"fid":"F1"},{"fid":"F2","share_fid_token":"T2"},)"
    R"({"fid":"F3","share_fid_token":"T3"}]}})";
const std::string NONE_WITH_BOTH = R"({"data":{"list":[{"fid":"F1"},{"share_fid_token":"T2"},3]}})";
const std::string MORE_THAN_LISTED =
    R"({"data":{"list":[{"fid":"F1","share_fid_token":"T1"},{"fid":"F2","share_fid_token":"T2"}]},)"
    R"("metadata":{"_size":2,"_page":1,"_count":2,"_total":7}})";
const std::string AS_MANY_AS_LISTED =
    R"({"data":{"list":[{"fid":"F1","share_fid_token":"T1"},{"fid":"F2","share_fid_token":"T2"}]},)"
    R"("metadata":{"_total":2}})";

const all_entries_case ALL_ENTRIES_CASES[] = {
    {"three_entries",
     false,
     THREE_ENTRIES,
     R"("fid_list":["F1"],"fid_token_list":["T1"])",
     {note_kind::several_entries}},
    {"three_entries_every_entry",
     true,
     THREE_ENTRIES,
     R"("fid_list":["F1",2,"F3"],"fid_token_list":["T1",{"t":[2]},"T\u0033"])",
     {note_kind::all_entries_saved}},
    {"one_entry", false, ONE_ENTRY, R"("fid_list":["F"],"fid_token_list":["FT"])", {}},
    {"one_entry_every_entry", true, ONE_ENTRY, R"("fid_list":["F"],"fid_token_list":["FT"])", {}},
    {"the_first_without_a_token", false, FIRST_WITHOUT_A_TOKEN, "", {note_kind::link_unusable}},
    {"the_first_without_a_token_every_entry",
     true,
     FIRST_WITHOUT_A_TOKEN,
     R"("fid_list":["F2","F3"],"fid_token_list":["T2","T3"])",
     {note_kind::entries_left_out}},
    {"none_with_both_values", false, NONE_WITH_BOTH, "", {note_kind::link_unusable}},
    {"none_with_both_values_every_entry", true, NONE_WITH_BOTH, "", {note_kind::link_unusable}},
    {"more_than_listed",
     false,
     MORE_THAN_LISTED,
     R"("fid_list":["F1"],"fid_token_list":["T1"])",
     {note_kind::several_entries}},
    {"more_than_listed_every_entry",
     true,
     MORE_THAN_LISTED,
     R"("fid_list":["F1","F2"],"fid_token_list":["T1","T2"])",
     {note_kind::entries_left_out}},
    {"as_many_as_listed_every_entry",
     true,
     AS_MANY_AS_LISTED,
     R"("fid_list":["F1","F2"],"fid_token_list":["T1","T2"])",
     {note_kind::all_entries_saved}},
};

class ServiceAllEntries : public testing::TestWithParam<all_entries_case> {};

TEST_P(ServiceAllEntries, OneSaveCarriesTheEntriesAskedFor) {
  const all_entries_case& c = GetParam();
  service s;
  s.on(DETAIL_PATH) = [&c](const received&) { return json_reply(c.detail); };
  run_asking(s, c.all_entries, "a\n");

  // The share's listing is asked for once, as ever.
  const lines paths = c.arrays.empty() ? lines{TOKEN_PATH, DETAIL_PATH}
                                       : lines{TOKEN_PATH, DETAIL_PATH, SORT_PATH, SAVE_PATH};
  EXPECT_EQ(s.paths(), paths);
  EXPECT_EQ(s.requests_to(DETAIL_PATH).at(0).target, test::detail_target("a", "T"));
  const auto saves = s.requests_to(SAVE_PATH);
  if (c.arrays.empty()) {
    EXPECT_EQ(s.output(), (lines{"一共有 1 个链接，开始转存", "当前进度: 1 / 1",
                                 "保存失败，当前链接可能失效：a", ""}));
  } else {
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0].body, "{" + c.arrays +
                                 R"(,"to_pdir_fid":"D","pwd_id":"a","stoken":"T","pdir_fid":"0",)"
                                 R"("scene":"link"})");
    EXPECT_EQ(saves[0].header("Content-Type"), "application/json");
    EXPECT_EQ(s.output(), (lines{"一共有 1 个链接，开始转存", "当前进度: 1 / 1",
                                 "===========第 1 个转存成功==========="}));
  }
  std::vector<note_kind> notes;
  for (const batch::note& said : s.notes()) {
    EXPECT_EQ(said.link, 1u);
    notes.push_back(said.what);
  }
  EXPECT_EQ(notes, c.notes);
  // The link's result carries them, for whoever counts the shares saved in part.
  const std::vector<batch::link_result> results = s.results();
  ASSERT_EQ(results.size(), 1u);
  std::vector<note_kind> carried;
  for (const batch::note& said : results[0].notices)
    carried.push_back(said.what);
  EXPECT_EQ(carried, c.notes);
}

INSTANTIATE_TEST_SUITE_P(EachShare, ServiceAllEntries, testing::ValuesIn(ALL_ENTRIES_CASES),
                         test::case_name());

// Shares of one entry: with every entry asked for, every request of a batch is what it is without
// it, byte for byte, with a folder and without one, for links that fail and links saved.
TEST(Service, OneEntryEveryEntryAskedForSendsTheSameRequests) {
  const auto requests_of = [](bool all_entries, const std::string& folder) {
    service s;
    s.on(TOKEN_PATH) = [](const received& r) {
      return r.body.find(R"("pwd_id":"bad")") != std::string::npos ? json_reply("{}")
                                                                   : test::healthy_answer(r);
    };
    s.on(SAVE_PATH) = [](const received& r) {
      return json_reply(r.body.find(R"("pwd_id":"no")") != std::string::npos
                            ? R"({"message":"容量不足"})"
                            : R"({"message":"ok"})");
    };
    run_asking(s, all_entries,
               "a 1234\nbad\nno\n\xEF\xBB\xBF"
               "d\n",
               "k=v", folder);
    std::vector<std::string> sent;
    for (const received& r : s.requests()) {
      std::string request = r.method + " " + r.target + "\n";
      // All but the stand-in's own address.
      for (const auto& [name, value] : r.headers) {
        if (name != "Host") request += name + ": " + value + "\n";
      }
      sent.push_back(request + "\n" + r.body);
    }
    return std::pair{sent, s.output()};
  };
  for (const std::string folder : {"目录", ""}) {
    SCOPED_TRACE(folder);
    const auto without = requests_of(false, folder);
    const auto with = requests_of(true, folder);
    EXPECT_EQ(with.first.size(), folder.empty() ? 10u : 13u);
    EXPECT_EQ(with, without);
  }
}

// A service that quotes the cookie it was sent (a listing and a save refused, their words
// repeating the request's Cookie header) or that knows it (a token answer): the notes give its
// words without the cookie or any of its longer values.
TEST(Service, NotesNeverQuoteTheCookie) {
  const std::string cookie = "__pus=0123456789abcdef; __kp=KPVALUE42; lang=zh";
  service s;
  // A save refused as "not signed in" is a stop (tests/sign_in_test.cpp): this one is refused
  // otherwise.
  const auto quoting = [](int status) {
    return [status](const received& r) {
      return reply{.status = status,
                   .body = R"({"status":)" + std::to_string(status) +
                           R"(,"message":"not signed in: )" + r.header("Cookie").value_or("") +
                           R"("})"};
    };
  };
  s.on(SORT_PATH) = quoting(401);
  s.on(SAVE_PATH) = quoting(403);
  s.on(TOKEN_PATH) = [](const received& r) {
    if (r.body.find(R"("pwd_id":"b")") == std::string::npos) return test::healthy_answer(r);
    return json_reply(R"({"message":"__kp=KPVALUE42 may not read 0123456789abcdef"})");
  };
  s.run("a\nb\n", cookie, "目录");
  const auto notes = s.notes();
  ASSERT_EQ(notes.size(), 3u);
  // The service's words, each quoted whole but for the cookie.
  const struct {
    note_kind what;
    std::size_t link;
    const char* quoted;
  } expected[] = {
      {note_kind::folder_not_found, 1, "“not signed in: ***”"},
      {note_kind::save_not_confirmed, 1, "“not signed in: ***”"},
      {note_kind::link_unusable, 2, "“__kp=*** may not read ***”"},
  };
  for (std::size_t i = 0; i < notes.size(); ++i) {
    SCOPED_TRACE(notes[i].text);
    EXPECT_EQ(notes[i].what, expected[i].what);
    EXPECT_EQ(notes[i].link, expected[i].link);
    EXPECT_NE(notes[i].text.find(expected[i].quoted), std::string::npos);
    for (const char* secret : {"0123456789abcdef", "KPVALUE42", "__pus"})
      EXPECT_EQ(notes[i].text.find(secret), std::string::npos);
  }
}

// An answer with a header longer than the HTTPS client reads, one line of 200 KiB or 400 KiB in
// lines of 80: the stop says that the answer could not be read, not that memory ran out, and
// tries nothing again; at the save, that the save may have been made.
TEST(Service, AnAnswerWithAHeaderTooLongIsToldSo) {
  using header_lines = std::vector<std::pair<std::string, std::string>>;
  const header_lines one_line{{"X-Big", std::string(200 << 10, 'a')}};
  const header_lines many_lines = [] {
    header_lines made;
    for (int i = 0; i < 5; ++i)
      made.emplace_back("X-Big-" + std::to_string(i), std::string(80 << 10, 'b'));
    return made;
  }();
  for (const char* path : {TOKEN_PATH, SAVE_PATH}) {
    for (const header_lines* headers : {&one_line, &many_lines}) {
      SCOPED_TRACE(std::string(path) + " " + std::to_string(headers->size()));
      service s;
      const auto healthy = s.on(path);
      s.on(path) = [&](const received& r) {
        reply answer = healthy(r);
        answer.headers = *headers;
        return answer;
      };
      const batch::run_outcome outcome = run_to_outcome("a\nb\n", s.context());
      EXPECT_EQ(outcome.status, 1);
      EXPECT_EQ(outcome.where.step, STEP_OF.at(path));
      EXPECT_EQ(outcome.where.link, 1u);
      EXPECT_EQ(outcome.where.save_may_be_done, path == std::string(SAVE_PATH));
      EXPECT_EQ(outcome.report.headline, headline_of(cause::header_too_long, outcome.where));
      EXPECT_EQ(s.requests_to(path).size(), 1u);
      EXPECT_TRUE(s.notes().empty());
    }
  }
}

// Each of the three time limits cuts the request, and the stop names the one that ran out: a
// silent answer, one that trickles past the whole request's time, and a server that takes the
// connection but never begins the encrypted one.
TEST(Service, EachTimeLimitIsNamed) {
  // A socket that listens but never accepts: the system completes the TCP handshake, nobody
  // answers the TLS one.
  const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(::listen(silent, 8), 0);
  ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string silent_base = "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port));

  const struct {
    const char* name;
    reply answer;
    void (*limit)(batch::run_context&);
    step at;
    cause why;
  } cases[] = {
      {"silent", reply{.fault_kind = fault::stall},
       [](batch::run_context& c) { c.service.low_speed_time_s = 1; }, step::detail, cause::stalled},
      {"trickling",
       reply{.body = std::string(1000, ' ') + "{}",
             .fault_kind = fault::drip,
             .drip_every = std::chrono::milliseconds(100)},
       [](batch::run_context& c) { c.service.request_timeout_s = 1; }, step::detail,
       cause::timeout},
      {"no handshake", reply{}, [](batch::run_context& c) { c.service.connect_timeout_s = 1; },
       step::token, cause::connect_timeout},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service s;
    const reply answer = c.answer;
    s.on(DETAIL_PATH) = [answer](const received&) { return answer; };
    batch::run_context context = s.context();
    c.limit(context);
    if (c.at == step::token) context.service.api_base = silent_base;
    const auto start = std::chrono::steady_clock::now();
    const batch::run_outcome outcome = run_to_outcome("abc\n", context);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.where.step, c.at);
    // A request that changes nothing is tried again, each try with a time limit of its own: the
    // stop names the limit of one, and the tries.
    EXPECT_EQ(outcome.report.headline, headline_of(c.why, outcome.where, "", 5, 1));
  }
  ::close(silent);
}

// Whatever a sink throws ends the run as a stop that says where it was, so that the user knows
// from which line to go on; memory running out is told as such.
TEST(Service, WhatASinkThrowsIsAStopThatSaysWhere) {
  const struct {
    const char* name;
    void (*fault)();
    batch_cause why;
    const char* detail;
  } cases[] = {
      {"a fault", [] { throw std::logic_error("sink fault"); }, batch_cause::fault, "sink fault"},
      {"no memory", [] { throw std::bad_alloc(); }, batch_cause::out_of_memory, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service s;
    batch::run_context context = s.context();
    int lines_out = 0;
    const auto fault = c.fault;
    // The second link's progress line throws, before any request of that link.
    context.out = [&lines_out, fault](std::string_view) {
      if (++lines_out == 4) fault();
    };
    const batch::run_outcome outcome = run_to_outcome("a\nb\nc\n", context);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.where.link, 2u);
    EXPECT_EQ(outcome.where.step, step::none);
    EXPECT_EQ(outcome.report.headline, headline_of(c.why, outcome.where, c.detail));
    EXPECT_EQ(outcome.where.unprocessed_lines.to_vector(), (lines{"b\n", "c\n"}));
    EXPECT_EQ(outcome.where.resume_line(), 2u);
    EXPECT_EQ(outcome.report.resume, resume_of(outcome.where));
  }
}

// A token of megabytes from the service makes the share-entry request too long to send: a stop
// that says the token is to blame, not the link file's line.
TEST(Service, ATokenTooLongIsNamedAsTheServices) {
  service s;
  const std::string stoken(3'000'000, 'T');
  s.on(TOKEN_PATH) = [&](const received& r) {
    return r.body.find(R"("pwd_id":"long")") != std::string::npos
               ? json_reply(R"({"data":{"stoken":")" + stoken + R"("}})")
               : test::healthy_answer(r);
  };
  const batch::run_outcome outcome = run_to_outcome("ok\nlong\n", s.context());
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.where.link, 2u);
  EXPECT_EQ(outcome.where.step, step::detail);
  EXPECT_EQ(outcome.report.headline.find("请检查链接文件中的这一行"), std::string::npos)
      << outcome.report.headline;
  EXPECT_EQ(outcome.report.headline, headline_of(cause::token_too_long, outcome.where))
      << outcome.report.detail;
  EXPECT_EQ(s.requests_to(DETAIL_PATH).size(), 1u);
}

// A share id of megabytes makes a request too long to send: a stopping failure, named as such.
TEST(Service, RequestTooLongIsNamedWithItsLink) {
  service s;
  const batch::run_outcome outcome =
      run_to_outcome("ok\n" + std::string(3'000'000, 'x') + "\n", s.context());
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.where.link, 2u);
  EXPECT_EQ(outcome.where.step, step::detail);
  EXPECT_EQ(outcome.report.headline, headline_of(cause::request_too_long, outcome.where))
      << outcome.report.detail;
  EXPECT_EQ(s.requests_to(DETAIL_PATH).size(), 1u);
}

}  // namespace
}  // namespace vantorel
