// A cookie the service stops taking in the middle of a batch: a save refused as "not signed in"
// ends the batch there, or, given another cookie, goes on from that link with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "batch/report.h"
#include "case_name.h"
#include "expected_words.h"
#include "fake_drive.h"
#include "front/run_batch.h"
#include "temp_file.h"

namespace vantorel {
namespace {

using test::DETAIL_PATH;
using test::json_reply;
using test::received;
using test::reply;
using test::SAVE_PATH;
using test::SORT_PATH;
using test::TOKEN_PATH;
using lines = std::vector<std::string>;
using service = test::fake_drive;

constexpr const char* FIVE_LINKS = "a\nb\nc\nd\ne\n";

// The values of a run over `links`, with the folder the healthy listing has.
front::values values_of(const test::temp_file& links, const std::string& cookie) {
  return {{std::string(front::FILE_NAME), std::string(test::FOLDER)},
          {std::string(front::FILE_PATH), links.path()},
          {std::string(front::COOKIE), cookie}};
}

// Whether a save request is that of the link whose share id is `pwd_id`.
bool saves(const received& r, const std::string& pwd_id) {
  return r.body.find(R"("pwd_id":")" + pwd_id + "\"") != std::string::npos;
}

// How the service refuses a save, from the third link on.
struct refusal_case {
  const char* name;
  reply answer;
  bool signed_out;  // "not signed in": the batch stops; else the link fails and the batch goes on
  std::string said;
};
const refusal_case REFUSALS[] = {
    {"json_status_401", json_reply(R"({"status":401,"code":31001,"message":"require login"})"),
     true, "require login"},
    {"http_401_with_a_page",
     reply{.status = 401, .body = "<html>请先登录</html>", .content_type = "text/html"}, true,
     "HTTP 401"},
    {"http_401_with_json_and_no_message", reply{.status = 401, .body = R"({"status":401})"}, true,
     "status 401"},
    // The service's words, quoting the request's cookie: shown without it.
    {"json_401_quoting_the_cookie",
     json_reply(R"({"status":401,"message":"no session for kps=secret-value-1"})"), true,
     "no session for ***"},
    {"status_401_as_a_string", json_reply(R"({"status":"401","message":"require login"})"), false,
     ""},
    {"http_403", reply{.status = 403, .body = R"({"status":403,"message":"没有权限"})"}, false, ""},
    {"not_ok", json_reply(R"({"status":200,"message":"容量不足"})"), false, ""},
};

class SaveRefused : public testing::TestWithParam<refusal_case> {};

TEST_P(SaveRefused, StopsTheBatchOnlyWhenNotSignedIn) {
  const refusal_case& c = GetParam();
  service s;
  const auto healthy = s.on(SAVE_PATH);
  const reply refused = c.answer;
  s.on(SAVE_PATH) = [healthy, refused](const received& r) {
    return saves(r, "a") || saves(r, "b") ? healthy(r) : refused;
  };
  const test::temp_file links(FIVE_LINKS);
  const std::string cookie = "kps=secret-value-1";
  const batch::run_outcome outcome = front::run_batch(values_of(links, cookie), s.context());

  if (!c.signed_out) {
    // A save refused for any other reason fails its link, and the batch goes on to its end.
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(s.requests_to(SAVE_PATH).size(), 5u);
    EXPECT_EQ(s.output().size(), 1 + 5 + 2 + 3 * 2u);
    EXPECT_EQ(s.output().back(), "");
    return;
  }
  // No failure line, and no request of a later link: the last request is the refused save.
  EXPECT_EQ(s.output(), (lines{"一共有 5 个链接，开始转存", "当前进度: 1 / 5",
                               "===========第 1 个转存成功===========", "当前进度: 2 / 5",
                               "===========第 2 个转存成功===========", "当前进度: 3 / 5"}));
  const auto requests = s.requests();
  ASSERT_EQ(requests.size(), 12u);
  EXPECT_EQ(requests.back().path(), SAVE_PATH);
  EXPECT_TRUE(saves(requests.back(), "c"));

  EXPECT_EQ(outcome.status, 1);
  EXPECT_FALSE(outcome.cancelled);
  EXPECT_EQ(outcome.where.link, 3u);
  EXPECT_EQ(outcome.where.step, step::save);
  EXPECT_FALSE(outcome.where.save_may_be_done);
  EXPECT_FALSE(outcome.where.saved);
  EXPECT_EQ(outcome.where.resume_line(), 3u);
  EXPECT_EQ(outcome.where.unprocessed_lines.to_vector(), (lines{"c\n", "d\n", "e\n"}));
  EXPECT_EQ(outcome.report.headline,
            test::headline_of(batch_cause::not_signed_in, outcome.where, c.said));
  EXPECT_EQ(outcome.report.resume, test::resume_of(outcome.where));
  EXPECT_EQ(outcome.report.detail, "");
  EXPECT_EQ((outcome.report.headline + outcome.report.resume).find("secret"), std::string::npos);
  // Without a cookie to go on with, the batch made no note of waiting for one.
  for (const batch::note& said : s.notes())
    EXPECT_NE(said.what, batch::note::kind::signed_out);
}

INSTANTIATE_TEST_SUITE_P(FromTheThirdLink, SaveRefused, testing::ValuesIn(REFUSALS),
                         test::case_name());

// The listing refused as "not signed in" gives no folder and a note, as any refused listing does:
// the save still goes, without a folder, and one the service confirms is a success.
TEST(SignIn, AListingNotSignedInSavesWithoutAFolder) {
  for (const reply& listing :
       {reply{.status = 401, .body = "<html>请先登录</html>", .content_type = "text/html"},
        json_reply(R"({"status":401,"message":"require login"})"),
        reply{.status = 401,
        .body = R"({"status":200,"data":{"list":[{"file_name":"目录","fid":"D"}]}})"}}) {
    SCOPED_TRACE(listing.body);
    service s;
    s.on(SORT_PATH) = [listing](const received&) { return listing; };
    s.run("a\nb\n", "k=v", std::string(test::FOLDER));
    EXPECT_EQ(s.output(), (lines{"一共有 2 个链接，开始转存", "当前进度: 1 / 2",
                                 "===========第 1 个转存成功===========", "当前进度: 2 / 2",
                                 "===========第 2 个转存成功==========="}));
    const auto saves_sent = s.requests_to(SAVE_PATH);
    ASSERT_EQ(saves_sent.size(), 2u);
    for (const received& save : saves_sent)
      EXPECT_NE(save.body.find(R"("to_pdir_fid":null)"), std::string::npos);
    const auto notes = s.notes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].what, batch::note::kind::folder_not_found);
    EXPECT_NE(notes[0].text.find("Cookie 可能已经失效"), std::string::npos) << notes[0].text;
  }
}

// Given another cookie where the save of link 3 is refused, the batch looks the folder up again
// with it and sends that save again, then goes on with the rest: the refused cookie is never
// sent again. A second refusal asks again; giving nothing stops the batch there.
TEST(SignIn, AnotherCookieGoesOnFromTheRefusedLink) {
  service s;
  const auto healthy = s.on(SAVE_PATH);
  const auto healthy_listing = s.on(SORT_PATH);
  // The service takes a cookie until it is told to sign it out: "old" up to link 2, "new" up to
  // link 4, "newer" for the rest.
  const auto signed_in = [](const received& r) {
    const std::string cookie = r.header("Cookie").value_or("");
    if (cookie == "k=old") return saves(r, "a") || saves(r, "b") || r.path() == SORT_PATH;
    if (cookie == "k=new") return !saves(r, "e");
    return cookie == "k=newer";
  };
  const reply refused = json_reply(R"({"status":401,"message":"require login"})");
  s.on(SAVE_PATH) = [=](const received& r) { return signed_in(r) ? healthy(r) : refused; };
  s.on(SORT_PATH) = [=](const received& r) { return signed_in(r) ? healthy_listing(r) : refused; };

  batch::run_context context = s.context();
  std::vector<batch::cookie_refusal> asked;
  std::vector<std::string> given{"k=new", "k=newer"};
  context.renew_cookie = [&](const batch::cookie_refusal& refusal) -> std::optional<std::string> {
    asked.push_back(refusal);
    if (given.empty()) return std::nullopt;
    std::string next = given.front();
    given.erase(given.begin());
    return next;
  };
  const test::temp_file links(FIVE_LINKS);
  const batch::run_outcome outcome = front::run_batch(values_of(links, "k=old"), context);
  EXPECT_EQ(outcome.status, 0);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].link, 3u);
  EXPECT_EQ(asked[0].said, "require login");
  EXPECT_EQ(asked[1].link, 5u);
  std::vector<std::string> saved;
  for (int i = 1; i <= 5; ++i)
    saved.push_back("===========第 " + std::to_string(i) + " 个转存成功===========");
  std::vector<std::string> results = s.output();
  std::erase_if(results, [](const std::string& line) { return !line.starts_with("=="); });
  EXPECT_EQ(results, saved);

  // Link 3's save went out twice, the folder looked up again before the second; after a cookie
  // was refused, no request carried it.
  const auto requests = s.requests();
  std::vector<std::string> cookies_after;
  bool refused_yet = false;
  std::size_t saves_of_c = 0;
  for (const received& r : requests) {
    if (r.path() == SAVE_PATH && saves(r, "c")) ++saves_of_c;
    if (refused_yet && r.header("Cookie")) cookies_after.push_back(*r.header("Cookie"));
    if (r.path() == SAVE_PATH && saves(r, "c")) refused_yet = true;
  }
  EXPECT_EQ(saves_of_c, 2u);
  EXPECT_EQ(std::count(cookies_after.begin(), cookies_after.end(), "k=old"), 0);
  EXPECT_EQ(cookies_after.front(), "k=new");  // the folder, looked up again
  EXPECT_EQ(cookies_after.back(), "k=newer");

  // Each wait for a cookie and each cookie taken is a note at its link.
  std::vector<std::pair<batch::note::kind, std::size_t>> told;
  for (const batch::note& said : s.notes()) {
    if (said.what == batch::note::kind::signed_out ||
        said.what == batch::note::kind::cookie_renewed)
      told.emplace_back(said.what, said.link);
  }
  using kind = batch::note::kind;
  EXPECT_EQ(told, (std::vector<std::pair<kind, std::size_t>>{{kind::signed_out, 3},
                                                             {kind::cookie_renewed, 3},
                                                             {kind::signed_out, 5},
                                                             {kind::cookie_renewed, 5}}));

  // Nothing given at the next refusal: the batch stops there, as without a way to renew.
  service again;
  again.on(SAVE_PATH) = [refused](const received&) { return refused; };
  context = again.context();
  context.renew_cookie = [](const batch::cookie_refusal&) { return std::optional<std::string>(); };
  const batch::run_outcome stopped = front::run_batch(values_of(links, "k=old"), context);
  EXPECT_EQ(stopped.status, 1);
  EXPECT_EQ(stopped.where.link, 1u);
  EXPECT_EQ(stopped.report.headline,
            test::headline_of(batch_cause::not_signed_in, stopped.where, "require login"));
  EXPECT_EQ(again.requests_to(SAVE_PATH).size(), 1u);
}

}  // namespace
}  // namespace vantorel
