// Whole batches over real HTTPS against the local stand-in of the drive service.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "batch/batch.h"
#include "fake_drive.h"
#include "front/cli.h"
#include "temp_file.h"
#include "version.h"

namespace vantorel {
namespace {

using test::cert_kind;
using test::DETAIL_PATH;
using test::fault;
using test::json_reply;
using test::received;
using test::reply;
using test::SAVE_PATH;
using test::SAVE_TARGET;
using test::SORT_PATH;
using test::SORT_TARGET;
using test::TOKEN_PATH;
using test::TOKEN_TARGET;
using lines = std::vector<std::string>;
using service = test::fake_drive;

// How the diagnostics name each request.
const std::map<std::string, std::string> REQUEST_NAME{
    {TOKEN_PATH, "分享令牌请求（token）"},
    {DETAIL_PATH, "分享内容请求（detail）"},
    {SORT_PATH, "根目录列表请求（sort）"},
    {SAVE_PATH, "转存请求（save）"},
};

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

TEST(Service, AnswersAreDecodedFromTheirCharset) {
  service s;
  // {"data":{"stoken":"中"}} in GBK.
  s.on(TOKEN_PATH) = [](const received&) {
    return reply{.body = "{\"data\":{\"stoken\":\"\xD6\xD0\"}}",
                 .content_type = "application/json; charset=\"GBK\""};
  };
  s.run("abc");
  const auto requests = s.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[1].target, test::detail_target("abc", "%E4%B8%AD"));
  EXPECT_NE(requests[3].body.find(R"("stoken":"中")"), std::string::npos);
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
  EXPECT_THROW(t.run("abc"), drive::malformed_answer);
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
    EXPECT_THROW(s.run("abc\nnever\n", "secret=42"), drive::stopping_failure);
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
  EXPECT_THROW(s.run("abc\n"), drive::transport_failure);
  EXPECT_EQ(s.paths(), (std::vector<std::string>{TOKEN_PATH, DETAIL_PATH, SORT_PATH, SAVE_PATH}));
}

// The connection dies while an answer is on its way, or an answer stops in the middle of its
// body, at any of the four requests of the second link: the batch stops with a transport failure
// (status 1), the lines already written stay, the first link is not saved again and the third
// never starts.
TEST(Service, TransportFailureMidBatchLosesNothing) {
  const struct {
    const char* path;
    fault kind;
  } cases[] = {
      {TOKEN_PATH, fault::close_before_reply}, {TOKEN_PATH, fault::truncate_body},
      {TOKEN_PATH, fault::stall_in_body},      {DETAIL_PATH, fault::close_before_reply},
      {DETAIL_PATH, fault::truncate_body},     {DETAIL_PATH, fault::stall_in_body},
      {SORT_PATH, fault::close_before_reply},  {SORT_PATH, fault::truncate_body},
      {SORT_PATH, fault::stall_in_body},       {SAVE_PATH, fault::close_before_reply},
      {SAVE_PATH, fault::truncate_body},       {SAVE_PATH, fault::stall_in_body},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " fault " + std::to_string(static_cast<int>(c.kind)));
    service s;
    int calls = 0;
    const auto healthy = s.on(c.path);
    s.on(c.path) = [&](const received& r) {
      reply answer = healthy(r);
      if (++calls >= 2) answer.fault_kind = c.kind;
      return answer;
    };
    batch::run_context context = s.context();
    context.service.low_speed_time_s = 1;
    const test::temp_file file(
        "https://pan.quark.cn/s/a\nhttps://pan.quark.cn/s/b\n"
        "https://pan.quark.cn/s/c\n");
    const front::values values{
        {std::string(front::FILE_NAME), "目录"},
        {std::string(front::FILE_PATH), file.path()},
        {std::string(front::COOKIE), "secret=42"},
    };
    const front::batch_outcome outcome = front::run_batch(values, context);

    EXPECT_EQ(outcome.status, 1);
    EXPECT_FALSE(outcome.cancelled);
    // A transport failure names the request that failed; the cookie is never in it.
    EXPECT_EQ(outcome.diagnostic.rfind(REQUEST_NAME.at(c.path) + "失败：", 0), 0u)
        << outcome.diagnostic;
    EXPECT_EQ(outcome.diagnostic.find("secret"), std::string::npos);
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
}

TEST(Service, CookieWithLineBreakIsNeverSent) {
  for (const std::string cookie : {"a=1\r\nX-Injected: 1", "a=1\nb", "a\r"}) {
    service s;
    try {
      s.run("abc\n", cookie);
      ADD_FAILURE() << "the batch went on";
    } catch (const drive::transport_failure& failure) {
      EXPECT_EQ(std::string(failure.what()).find(cookie), std::string::npos);
    }
    EXPECT_EQ(s.paths(), (std::vector<std::string>{TOKEN_PATH, DETAIL_PATH}));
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
    c.out = [](std::string_view) {};
    const test::temp_file file("abc\n");
    batch::run(file.path(), "k=v", "目录", c);
  };
  EXPECT_THROW(attempt(closed_port, ""), drive::transport_failure) << "unreachable";
  for (const cert_kind kind : {cert_kind::expired, cert_kind::wrong_host, cert_kind::untrusted}) {
    test::stand_in bad([](const received&) { return json_reply("{}"); }, kind);
    EXPECT_THROW(attempt(bad.base(), bad.ca_pem()), drive::transport_failure);
    EXPECT_TRUE(bad.requests().empty());
  }
  // Without the test authority the stand-in is not trusted either.
  test::stand_in good([](const received&) { return json_reply("{}"); });
  EXPECT_THROW(attempt(good.base(), ""), drive::transport_failure);
}

TEST(Service, StalledAnswerIsCut) {
  service s;
  s.on(DETAIL_PATH) = [](const received&) { return reply{.fault_kind = fault::stall}; };
  batch::run_context c = s.context();
  c.service.low_speed_time_s = 1;
  const test::temp_file file("abc\n");
  EXPECT_THROW(batch::run(file.path(), "k=v", "目录", c), drive::transport_failure);
}

TEST(Service, StopEndsARequestInFlight) {
  service s;
  std::atomic<bool> stop{false};
  s.on(DETAIL_PATH) = [&](const received&) {
    stop = true;
    return reply{.fault_kind = fault::stall};
  };
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(s.run("abc\nnext\n", "k=v", "目录", &stop), drive::cancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(s.paths(), (std::vector<std::string>{TOKEN_PATH, DETAIL_PATH}));
}

}  // namespace
}  // namespace vantorel
