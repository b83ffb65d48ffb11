// What the requests send and how their answers are read, without the network.
#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "case_name.h"
#include "drive/answers.h"
#include "drive/drive.h"

namespace vantorel::drive {
namespace {

using vantorel::malformed_answer;

TEST(FormEncode, KeepsUnreservedAndEscapesEveryOtherByte) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"AZaz09_.-~", "AZaz09_.-~"},
      {"a b", "a+b"},
      {"+/=", "%2B%2F%3D"},
      {"%&?#", "%25%26%3F%23"},
      {"中", "%E4%B8%AD"},
      {"\xEF\xBB\xBF"
       "x",
       "%EF%BB%BFx"},
      {std::string("\0\x7F\xFF", 3), "%00%7F%FF"},
      {"\t\n*'()!", "%09%0A%2A%27%28%29%21"},
  };
  for (const auto& [value, encoded] : cases) {
    EXPECT_EQ(form_encode(value), encoded) << value;
  }
}

json_text as_written(const char* text) {
  return json_text{text};
}

TEST(Bodies, MembersInOrderWithTheirTypes) {
  EXPECT_EQ(token_body("abc", ""), R"({"pwd_id":"abc","passcode":""})");
  EXPECT_EQ(token_body("中\"", "p w"), R"({"pwd_id":"中\"","passcode":"p w"})");
  EXPECT_EQ(save_body("a+b/c=", "i\"d", as_written(R"("F")"), as_written(R"("FT")"),
                      as_written(R"("D")")),
            R"({"fid_list":["F"],"fid_token_list":["FT"],"to_pdir_fid":"D","pwd_id":"i\"d",)"
            R"("stoken":"a+b/c=","pdir_fid":"0","scene":"link"})");
  // No folder: null. Values the service sent go back as they came, whatever their type.
  EXPECT_EQ(
      save_body("t", "id", as_written("12"), as_written(R"({"z":1, "a":[true]})"), std::nullopt),
      R"({"fid_list":[12],"fid_token_list":[{"z":1, "a":[true]}],"to_pdir_fid":null,)"
      R"("pwd_id":"id","stoken":"t","pdir_fid":"0","scene":"link"})");
}

// The values that go back to the service are taken as the text the service wrote: a number keeps
// its digits, a string its escapes, an object its order.
TEST(ValueText, FindsTheTextTheParserReadsTheValueFrom) {
  const struct {
    const char* answer;
    std::initializer_list<json_step> path;
    std::optional<std::string_view> text;
  } cases[] = {
      {R"({"fid":12345678901234567890123})", {{"fid"}}, "12345678901234567890123"},
      {R"({"fid":1E2})", {{"fid"}}, "1E2"},
      {R"({"fid": -0 })", {{"fid"}}, "-0"},
      {R"({"fid":"\u0046\"x"})", {{"fid"}}, R"("\u0046\"x")"},
      {R"({"f":{"z":[1,"]}"],"a":null}})", {{"f"}}, R"({"z":[1,"]}"],"a":null})"},
      {R"({"data":{"list":[{"fid":"A"},{"fid":"B"}]}})",
       {{"data"}, {"list"}, {{}, 1}, {"fid"}},
       R"("B")"},
      // Of a repeated member the last counts, as for the parser; an escaped name is its name.
      {R"({"fid":1,"fid":2})", {{"fid"}}, "2"},
      {R"({"f\u0069d":3})", {{"fid"}}, "3"},
      {"\xEF\xBB\xBF {\"fid\":true}", {{"fid"}}, "true"},
      {R"({"fid":1})", {{"other"}}, std::nullopt},
      {R"({"list":[1]})", {{"list"}, {{}, 1}}, std::nullopt},
      {R"({"list":{"0":1}})", {{"list"}, {{}, 0}}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(value_text(c.answer, c.path), c.text) << c.answer;
    if (c.text) {
      // What was found reads as what the parser found there.
      json value = *parse_answer(c.answer);
      for (const json_step& step : c.path)
        value = step.key.empty() ? value.at(step.index) : value.at(std::string(step.key));
      EXPECT_EQ(json::parse(*c.text), value) << c.answer;
    }
  }
}

// What the notes quote of the service: its message, as one clean line, whole (the batch takes
// the cookie out of it before it cuts it).
TEST(ServiceMessage, IsTheMessageOnOneCleanLine) {
  const std::string long_message(300, 'x');
  const struct {
    std::string answer;
    std::string said;
  } cases[] = {
      {R"({"message":"容量不足"})", "容量不足"},
      {R"({"message":"a\u001b[2Jb\r\nc\u007fd\u0085e\tf"})", "a[2Jbcdef"},
      {R"({"message":")" + long_message + R"("})", long_message},
      {R"({"message":"a","message":"b"})", "b"},
      {R"({"message":42})", ""},
      {R"({"code":1})", ""},
      {R"(["message"])", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(service_message(c.answer), c.said) << c.answer;
  }
}

TEST(ReadStoken, AnythingButAStringTokenIsNoToken) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {R"({"data":{"stoken":"T+/="}})", "T+/="},
      {R"({"status":400,"data":{"stoken":""}})", ""},
      {"<html>502 Bad Gateway</html>", std::nullopt},
      {"", std::nullopt},
      {"null", std::nullopt},
      {R"([{"data":{"stoken":"T"}}])", std::nullopt},
      {R"({"data":null})", std::nullopt},
      {R"({"data":["stoken"]})", std::nullopt},
      {R"({"data":{}})", std::nullopt},
      {R"({"data":{"stoken":42}})", std::nullopt},
      {R"({"data":{"stoken":null}})", std::nullopt},
      {R"({"data":{"stoken":"T"})", std::nullopt},
      {R"({"data":{"stoken":"\uD800"}})", std::nullopt},
  };
  for (const auto& [answer, expected] : cases) {
    EXPECT_EQ(read_stoken(answer), expected) << answer;
  }
}

TEST(ReadShareItem, TakesTheFirstEntry) {
  const auto three = read_share_item(
      R"({"data":{"list":[{"fid":"F1","share_fid_token":"T1"},{"fid":"F2","share_fid_token":"T2"},)"
      R"({"fid":"F3","share_fid_token":"T3"}]}})");
  ASSERT_TRUE(three);
  EXPECT_EQ(three->fid, as_written(R"("F1")"));
  EXPECT_EQ(three->share_fid_token, as_written(R"("T1")"));
  // The others are counted, for the user.
  EXPECT_EQ(three->entries, 3u);
  const auto named = read_share_item(
      R"({"data":{"list":[{"fid":"F","file_name":"第一章\u0007.pdf","share_fid_token":"T"}]}})");
  ASSERT_TRUE(named);
  EXPECT_EQ(named->entries, 1u);
  EXPECT_EQ(named->file_name, "第一章.pdf");

  const auto odd = read_share_item(R"({"data":{"list":[{"fid":7.50,"share_fid_token":null}]}})");
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->fid, as_written("7.50"));
  EXPECT_EQ(odd->share_fid_token, as_written("null"));

  for (const char* answer : {
           "not json",
           R"({"data":{"list":[]}})",
           R"({"data":{"list":{}}})",
           R"({"data":{"list":[{"fid":"F"}]}})",
           R"({"data":{"list":[{"share_fid_token":"T"}]}})",
           R"({"data":{"list":["F"]}})",
           R"({"data":{"list":[null,{"fid":"F","share_fid_token":"T"}]}})",
           R"({"data":"list"})",
           R"({"list":[{"fid":"F","share_fid_token":"T"}]})",
       }) {
    EXPECT_FALSE(read_share_item(answer)) << answer;
  }
}

// Every entry of the share's first level, for a save of them all: those with both values in the
// listing's order, each value as the service wrote it; the others counted and named by their
// place, and the share's total where the answer gives one.
struct share_entries_case {
  std::string name;
  std::string answer;
  bool read = true;  // false: no result
  std::vector<std::string> fids{};
  std::vector<std::string> tokens{};
  std::size_t listed = 0;
  std::size_t left_out = 0;
  std::vector<std::pair<std::size_t, std::string>> named{};  // place, file_name
  std::optional<std::size_t> total{};
};

// An answer whose "data"."list" is `list`, with `more` after it at the top.
std::string entries_answer(const std::string& list, const std::string& more = "") {
  return R"({"data":{"list":)" + list + "}" + more + "}";
}

const share_entries_case SHARE_ENTRIES_CASES[] = {
    {"three_in_order",
     entries_answer(R"([{"fid":"F1","share_fid_token":"T1"},{"fid":"F2","share_fid_token":"T2"},)"
                    R"({"share_fid_token":"T3","fid":"F3"}])"),
     true,
     {R"("F1")", R"("F2")", R"("F3")"},
     {R"("T1")", R"("T2")", R"("T3")"},
     3},
    {"values_of_any_kind_as_written",
     entries_answer(
         R"([{"fid":12345678901234567890123,"share_fid_token":"\u0046T"},)"
         R"({"fid":7.50,"share_fid_token":null},{"fid":{"b":1, "a":2},"share_fid_token":[]}])"),
     true,
     {"12345678901234567890123", "7.50", R"({"b":1, "a":2})"},
     {R"("\u0046T")", "null", "[]"},
     3},
    {"entries_without_a_value_counted_and_named",
     entries_answer(R"([{"fid":"F","file_name":"a\u0007.txt"},{"fid":"G","share_fid_token":"GT"},)"
                    R"("H",null,{"share_fid_token":"IT","file_name":7},{"file_name":"b"}])"),
     true,
     {R"("G")"},
     {R"("GT")"},
     6,
     5,
     {{1, "a.txt"}, {3, ""}, {4, ""}, {5, ""}, {6, "b"}}},
    {"only_the_first_few_named",
     entries_answer(R"([{},{},{},{},{},{},{},{},{},{},{},{},{"fid":"F","share_fid_token":"FT"}])"),
     true,
     {R"("F")"},
     {R"("FT")"},
     13,
     12,
     {{1, ""}, {2, ""}, {3, ""}, {4, ""}, {5, ""}, {6, ""}, {7, ""}, {8, ""}, {9, ""}, {10, ""}}},
    {"a_total_larger_than_the_list",
     entries_answer(R"([{"fid":"F","share_fid_token":"FT"}])", R"(,"metadata":{"_total":120})"),
     true,
     {R"("F")"},
     {R"("FT")"},
     1,
     0,
     {},
     120},
    {"a_total_that_is_no_whole_number_in_digits",
     entries_answer(R"([{"fid":"F","share_fid_token":"FT"}])",
                    R"(,"metadata":{"_total":"120","x":1})"),
     true,
     {R"("F")"},
     {R"("FT")"},
     1},
    {"a_negative_total",
     entries_answer(R"([{"fid":"F","share_fid_token":"FT"}])", R"(,"metadata":{"_total":-3})"),
     true,
     {R"("F")"},
     {R"("FT")"},
     1},
    {"a_total_past_any_count",
     entries_answer(R"([{"fid":"F","share_fid_token":"FT"}])",
                    R"(,"metadata":{"_total":123456789012345678901234567890})"),
     true,
     {R"("F")"},
     {R"("FT")"},
     1},
    {"a_total_of_the_answer_not_of_the_list",
     R"({"metadata":{"_total":99},"data":{"list":[{"fid":"F","share_fid_token":"FT"}],)"
     R"("metadata":{"_total":5}}})",
     true,
     {R"("F")"},
     {R"("FT")"},
     1,
     0,
     {},
     99},
    {"not_json", "<html></html>", false},
    {"an_empty_list", entries_answer("[]"), false},
    {"a_list_that_is_no_array", entries_answer("{}"), false},
    {"no_entry_with_both_values", entries_answer(R"([{"fid":"F"},{"share_fid_token":"T"},"G"])"),
     false},
    {"no_list", R"({"list":[{"fid":"F","share_fid_token":"T"}]})", false},
};

class ReadShareEntries : public testing::TestWithParam<share_entries_case> {};

TEST_P(ReadShareEntries, TakesEveryEntryWithBothValues) {
  const share_entries_case& c = GetParam();
  const auto read = read_share_entries(c.answer);
  ASSERT_EQ(read.value.has_value(), c.read);
  if (!c.read) return;
  std::vector<std::string> fids, tokens;
  for (const json_text& fid : read->fid_list)
    fids.push_back(fid.text);
  for (const json_text& token : read->fid_token_list)
    tokens.push_back(token.text);
  EXPECT_EQ(fids, c.fids);
  EXPECT_EQ(tokens, c.tokens);
  EXPECT_EQ(read->listed, c.listed);
  EXPECT_EQ(read->left_out, c.left_out);
  std::vector<std::pair<std::size_t, std::string>> named;
  for (const auto& entry : read->named_left_out)
    named.emplace_back(entry.place, entry.file_name);
  EXPECT_EQ(named, c.named);
  EXPECT_EQ(read->total, c.total);
}

INSTANTIATE_TEST_SUITE_P(Answers, ReadShareEntries, testing::ValuesIn(SHARE_ENTRIES_CASES),
                         test::case_name());

TEST(Bodies, ASaveOfSeveralEntriesChangesOnlyItsTwoArrays) {
  const json_text fids[] = {as_written(R"("F")"), as_written("12"), as_written(R"("\u0046")")};
  const json_text tokens[] = {as_written(R"("FT")"), as_written("null"), as_written(R"({"a":1})")};
  EXPECT_EQ(
      save_body("a+b/c=", "i\"d", fids, tokens, as_written(R"("D")")),
      R"({"fid_list":["F",12,"\u0046"],"fid_token_list":["FT",null,{"a":1}],)"
      R"("to_pdir_fid":"D","pwd_id":"i\"d","stoken":"a+b/c=","pdir_fid":"0","scene":"link"})");
  // One entry each: the body of the first entry alone, byte for byte.
  EXPECT_EQ(save_body("t", "id", std::span(fids, 1), std::span(tokens, 1), std::nullopt),
            save_body("t", "id", fids[0], tokens[0], std::nullopt));
}

TEST(ReadFolderId, FindsTheFirstExactName) {
  const struct {
    const char* answer;
    std::optional<json_text> expected;
  } cases[] = {
      {R"({"status":200,"data":{"list":[{"file_name":"a","fid":"A"},{"file_name":"目录","fid":"D1"},)"
       R"({"file_name":"目录","fid":"D2"}]}})",
       as_written(R"("D1")")},
      {R"({"status":200,"data":{"list":[{"file_name":"目录 ","fid":"X"}]}})", std::nullopt},
      {R"({"status":200,"data":{"list":[]}})", std::nullopt},
      {R"({"status":200.0,"data":{"list":[{"file_name":"目录","fid":5E0}]}})", as_written("5E0")},
      {R"({"status":401,"message":"login"})", std::nullopt},
      {R"({"status":"200","data":{"list":[{"file_name":"目录","fid":"D"}]}})", std::nullopt},
      {R"({"status":200,"data":{"list":[{"file_name":7,"fid":"X"},{"file_name":"目录","fid":"D"}]}})",
       as_written(R"("D")")},
      // Elements after the match are not looked at.
      {R"({"status":200,"data":{"list":[{"file_name":"目录","fid":"D"},{}]}})",
       as_written(R"("D")")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_folder_id(c.answer, "目录"), c.expected) << c.answer;
  }
  // Why the folder was not found: a refused listing says, a listing without it does not.
  EXPECT_EQ(read_folder_id(R"({"status":401,"message":"require login"})", "目录").said,
            "require login");
  EXPECT_EQ(read_folder_id(R"({"status":401})", "目录").said, "status 401");
  EXPECT_EQ(read_folder_id(R"({"status":200,"data":{"list":[]}})", "目录").said, "");
  EXPECT_FALSE(
      read_folder_id(R"({"status":200,"data":{"list":[{"file_name":"Docs","fid":"D"}]}})", "docs"));
}

TEST(ReadFolderId, MalformedListingStopsTheBatch) {
  for (const char* answer : {
           "<html>login</html>",
           "",
           R"({"data":{"list":[]}})",
           R"([200])",
           R"({"status":200})",
           R"({"status":200,"data":{}})",
           R"({"status":200,"data":{"list":"x"}})",
           R"({"status":200,"data":{"list":[{"fid":"X"},{"file_name":"目录","fid":"D"}]}})",
           R"({"status":200,"data":{"list":["目录"]}})",
           R"({"status":200,"data":{"list":[{"file_name":"目录"}]}})",
       }) {
    EXPECT_THROW(read_folder_id(answer, "目录"), malformed_answer) << answer;
  }
}

TEST(ReadSaveConfirmed, OnlyTheStringOkConfirms) {
  EXPECT_TRUE(read_save_confirmed(R"({"status":200,"message":"ok","data":{}})"));
  for (const char* answer :
       {R"({"message":"OK"})", R"({"message":"ok "})", R"({"message":"require login"})",
        R"({"message":null})", R"({"message":["ok"]})"}) {
    EXPECT_FALSE(read_save_confirmed(answer)) << answer;
  }
  for (const char* answer : {"", "ok", R"({"status":200})", R"(["message","ok"])"}) {
    EXPECT_THROW(read_save_confirmed(answer), malformed_answer) << answer;
  }
}

// "Not signed in", for the listing and the save: an HTTP status of 401, or a JSON "status" that
// is the number 401, whatever the message; nothing else.
struct signed_in_case {
  const char* name;
  long http_status;
  std::string answer;
  bool signed_out;
};
const signed_in_case SIGNED_IN_CASES[] = {
    {"http_401_with_a_page", 401, "<html>请先登录</html>", true},
    {"http_401_with_no_body", 401, "", true},
    {"http_401_with_json", 401, R"({"status":401,"message":"require login [guest]"})", true},
    {"http_401_saying_ok", 401, R"({"status":200,"message":"ok"})", true},
    {"json_401_on_200", 200, R"({"status":401,"code":31001,"message":"require login"})", true},
    {"json_401_with_no_message", 200, R"({"status":401})", true},
    {"json_401_as_a_decimal", 200, R"({"status":401.0,"message":"x"})", true},
    {"json_401_on_an_error_status", 500, R"({"status":401})", true},
    {"json_401_as_a_string", 200, R"({"status":"401","message":"require login"})", false},
    {"json_401_deeper_down", 200, R"({"data":{"status":401},"message":"ok"})", false},
    {"http_403", 403, R"({"status":403,"message":"forbidden"})", false},
    {"http_200_ok", 200, R"({"status":200,"message":"ok"})", false},
    {"not_json_on_200", 200, "<html>401</html>", false},
    {"a_busy_answer", 429, R"({"status":429})", false},
};

class NotSignedIn : public testing::TestWithParam<signed_in_case> {};

TEST_P(NotSignedIn, IsAStatusOf401) {
  const signed_in_case& c = GetParam();
  EXPECT_EQ(not_signed_in(c.http_status, c.answer), c.signed_out);
}

INSTANTIATE_TEST_SUITE_P(Answers, NotSignedIn, testing::ValuesIn(SIGNED_IN_CASES),
                         test::case_name());

// A lone surrogate escape ("\ud83d", a name cut in the middle of an emoji) is JSON: the answer is
// read, the string is U+FFFD there where it is shown or compared, and a value passed back keeps
// the text the service wrote. A token is sent back in a query and in a body of the program's own
// making, neither of which can carry it: no token.
TEST(LoneSurrogates, AreReadAsJson) {
  const std::string folder_listing =
      R"({"status":200,"data":{"list":[{"file_name":"照片\ud83d","fid":"X"},)"
      R"({"file_name":"目录","fid":"D\udc00"}]}})";
  EXPECT_TRUE(parse_answer(folder_listing));
  EXPECT_EQ(read_folder_id(folder_listing, "目录"), as_written(R"("D\udc00")"));
  EXPECT_FALSE(read_folder_id(folder_listing, "照片"));
  // Compared as U+FFFD: the user's name can hold no surrogate.
  EXPECT_EQ(read_folder_id(folder_listing, "照片\uFFFD"), as_written(R"("X")"));

  const auto item =
      read_share_item(R"({"data":{"list":[{"fid":"F\ud83d","share_fid_token":"\udbff\udbffT",)"
                      R"("file_name":"\ud83d\ud83d\ude00.jpg"}]}})");
  ASSERT_TRUE(item);
  EXPECT_EQ(item->fid, as_written(R"("F\ud83d")"));
  EXPECT_EQ(item->share_fid_token, as_written(R"("\udbff\udbffT")"));
  EXPECT_EQ(item->file_name, "\uFFFD\U0001F600.jpg");

  EXPECT_TRUE(read_save_confirmed(R"({"message":"ok","data":{"name":"\udc00"}})"));
  EXPECT_FALSE(read_save_confirmed(R"({"message":"o\ud83dk"})"));
  EXPECT_EQ(service_message(R"({"message":"容量\ud83d不足"})"), "容量\uFFFD不足");
  EXPECT_EQ(read_stoken(R"({"data":{"stoken":"T"},"message":"\ud83d"})"), "T");
  EXPECT_EQ(read_stoken(R"({"data":{"stoken":"T\udc00"}})").value, std::nullopt);
  // An escaped backslash before "u" escapes no surrogate; a pair is one character.
  EXPECT_EQ(service_message(R"({"message":"\\ud83d \ud83d\ude00"})"), "\\ud83d \U0001F600");
  // Not JSON for other reasons still.
  EXPECT_FALSE(parse_answer(R"({"message":"\ud83d)"));
  EXPECT_FALSE(parse_answer(R"({"message":"\ud83"})"));
}

// A byte that is not UTF-8 in a string (a name the service stored broken) leaves the answer
// JSON: the string is read with U+FFFD in its place where it is shown or compared, and a value
// passed back keeps its bytes; a token with one is none, as one with a lone surrogate.
TEST(BytesNotUtf8, InAStringLeaveTheAnswerJson) {
  const std::string folder_listing =
      "{\"status\":200,\"data\":{\"list\":[{\"file_name\":\"\xE7\x85\xA7\xE7\x89\",\"fid\":\"X\"},"
      "{\"file_name\":\"\xFF\",\"fid\":\"Y\"},{\"file_name\":\"目录\",\"fid\":\"D\x80\"}]}}";
  EXPECT_TRUE(parse_answer(folder_listing));
  EXPECT_EQ(read_folder_id(folder_listing, "目录"), as_written("\"D\x80\""));
  // The broken end of a character is one U+FFFD; a byte that starts none is one.
  EXPECT_EQ(read_folder_id(folder_listing, "照\uFFFD"), as_written(R"("X")"));
  EXPECT_EQ(read_folder_id(folder_listing, "\uFFFD"), as_written(R"("Y")"));
  EXPECT_FALSE(read_folder_id(folder_listing, "\xFF"));

  const auto item = read_share_item(
      "{\"data\":{\"list\":[{\"fid\":\"F\xC0\",\"share_fid_token\":\"FT\","
      "\"file_name\":\"a\xED\xA0\x80"
      "b\\u0007.jpg\"}]}}");
  ASSERT_TRUE(item);
  EXPECT_EQ(item->fid, as_written("\"F\xC0\""));
  EXPECT_EQ(item->share_fid_token, as_written(R"("FT")"));
  EXPECT_EQ(item->file_name, "a\uFFFD\uFFFD\uFFFDb.jpg");

  EXPECT_TRUE(read_save_confirmed("{\"message\":\"ok\",\"data\":{\"name\":\"\xFE\"}}"));
  EXPECT_EQ(service_message("{\"message\":\"容量\xFF不足\"}"), "容量\uFFFD不足");
  EXPECT_EQ(read_stoken("{\"data\":{\"stoken\":\"T\"},\"message\":\"\xFF\"}"), "T");
  EXPECT_EQ(read_stoken("{\"data\":{\"stoken\":\"T\xFF\"}}").value, std::nullopt);
  // What a refused listing says of itself is UTF-8, whatever its status holds.
  EXPECT_EQ(read_folder_id("{\"status\":\"\xFF\"}", "目录").said, "status \"\uFFFD\"");
  // Outside a string no such byte is JSON.
  for (const char* answer :
       {"{\"message\":\"ok\"}\xFF", "\xFF{\"message\":\"ok\"}", "{\"message\":\xFF\"ok\"}"}) {
    EXPECT_FALSE(parse_answer(answer)) << answer;
    EXPECT_THROW(read_save_confirmed(answer), malformed_answer) << answer;
  }
}

TEST(ParseAnswer, DeepNestingCountsAsNotJson) {
  const auto nested = [](int depth) {
    return std::string(static_cast<std::size_t>(depth), '[') +
           std::string(static_cast<std::size_t>(depth), ']');
  };
  EXPECT_TRUE(parse_answer(nested(MAX_ANSWER_DEPTH)));
  EXPECT_FALSE(parse_answer(nested(MAX_ANSWER_DEPTH + 1)));
  EXPECT_FALSE(parse_answer(nested(1'000'000)));
  // Brackets inside strings do not count.
  EXPECT_TRUE(parse_answer("{\"a\":\"" + nested(1000) + "\\\"[\"}"));
  EXPECT_FALSE(read_stoken(R"({"data":{"stoken":"T"},"x":)" + nested(100000) + "}"));
  EXPECT_THROW(read_save_confirmed(R"({"message":"ok","x":)" + nested(100000) + "}"),
               malformed_answer);
}

// JSON sets numbers no range: one that no double can hold is a number all the same, wherever it
// stands, and a value passed on keeps its own text.
TEST(ParseAnswer, NumbersPastTheRangeOfADoubleAreRead) {
  const std::string huge_integer(400, '7');
  for (const std::string& number :
       std::initializer_list<std::string>{"1e400", "-1e400", "1E+400", "0.5e310", huge_integer}) {
    SCOPED_TRACE(number);
    EXPECT_TRUE(parse_answer(R"({"a":)" + number + "}"));
    EXPECT_TRUE(
        read_save_confirmed(R"({"status":200,"message":"ok","data":{"task_id":)" + number + "}}"));
    const auto item = read_share_item(R"({"data":{"list":[{"size":)" + number + R"(,"fid":)" +
                                      number + R"(,"share_fid_token":"FT"}]}})");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->fid.text, number);
    EXPECT_EQ(read_folder_id(R"({"status":200,"data":{"list":[{"file_name":"a","size":)" + number +
                                 R"(},{"file_name":"目录","fid":)" + number + "}]}}",
                             "目录"),
              json_text{number});
  }
  // Small past the range is 0 to the parser, and was never refused.
  EXPECT_TRUE(parse_answer(R"({"a":1e-400})"));
  // Not numbers, though they look like them: still not JSON.
  for (const char* answer :
       {R"({"a":1e400e5})", R"({"a":01e400})", R"({"a":1e400.})", R"({"a":-})", R"({"a":1e})"}) {
    EXPECT_FALSE(parse_answer(answer)) << answer;
  }
  // A huge status is no 200: the listing is refused, and says so in its own words.
  const auto huge = read_folder_id(R"({"status":2e400})", "目录");
  EXPECT_FALSE(huge);
  EXPECT_EQ(huge.said, "status 2e400");
}

// What a refused listing says of itself is cleaned like a message, whatever its status holds:
// no control character, no terminal sequence, no line end.
TEST(ReadFolderId, ARefusedListingIsToldCleaned) {
  // Raw C1 characters and DEL are JSON inside a string; C0 ones come escaped.
  const std::string hostile =
      "\\u001b]0;x\\u0007\xC2\x9B"
      "31m\x7F";
  for (const std::string& status :
       {"\"" + hostile + "\"", "[\"" + std::string(100'000, 'a') + "\"]",
        "{\"m\":\"\\u001b[2J" + std::string(1000, 'b') + "\"}"}) {
    const auto read = read_folder_id("{\"status\":" + status + ",\"message\":\"\"}", "目录");
    EXPECT_FALSE(read);
    const std::string& refused = read.said;
    EXPECT_EQ(refused.rfind("status ", 0), 0u) << refused;
    for (const char c : refused) {
      EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F) << refused;
    }
    EXPECT_EQ(refused.find("\xC2\x9B"), std::string::npos);
  }
}

// Inputs that were read wrongly once, found by the fuzz targets in fuzz/ or by hand, kept with
// what they must give. A raw NUL byte anywhere makes an answer not JSON: the parser alone would
// stop at it and read what came before as the whole answer.
TEST(FuzzFindings, KeptInputsReadAsTheyShould) {
  using namespace std::string_literals;
  const struct {
    const char* what;
    std::string answer;
  } not_json[] = {
      // Read as the number 3 by the parser alone, while the depth scan refused it.
      {"fuzz_answers: NUL after a value, deep nesting after it", "3\0"s + std::string(129, '[')},
      {"the same, shallow", "3\0["s},
      {"NUL after a token answer", "{\"data\":{\"stoken\":\"T\"}}\0"s},
      {"NUL after an entry answer, then more",
       "{\"data\":{\"list\":[{\"fid\":1,\"share_fid_token\":2}]}}\0x"s},
      {"NUL after a listing answer",
       "{\"status\":200,\"data\":{\"list\":[{\"file_name\":\"目录\",\"fid\":\"D\"}]}}\0"s},
      {"NUL between two save answers", "{\"message\":\"ok\"}\0{\"message\":\"no\"}"s},
      {"NUL inside a string", "{\"message\":\"o\0k\"}"s},
  };
  for (const auto& c : not_json) {
    EXPECT_FALSE(parse_answer(c.answer)) << c.what;
    EXPECT_FALSE(read_stoken(c.answer)) << c.what;
    EXPECT_FALSE(read_share_item(c.answer)) << c.what;
    EXPECT_THROW(read_folder_id(c.answer, ""), malformed_answer) << c.what;
    EXPECT_THROW(read_folder_id(c.answer, "目录"), malformed_answer) << c.what;
    EXPECT_THROW(read_save_confirmed(c.answer), malformed_answer) << c.what;
  }
  // An escaped \u0000 inside a string is JSON.
  EXPECT_EQ(read_stoken(R"({"data":{"stoken":"a\u0000b"}})"), "a\0b"s);
}

}  // namespace
}  // namespace vantorel::drive
