// Taking the link file's text apart into lines and a line into its link and passcode, and the
// text checks and escapes of what is shown. Nothing here depends on the system.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "batch/batch.h"
#include "case_name.h"
#include "text/text.h"

namespace vantorel::batch {
namespace {

using lines = std::vector<std::string>;

struct split_case {
  const char* name;
  std::string text;
  lines expected;
};

TEST(SplitLinkLines, EveryLineEndReadsAsOneLf) {
  const split_case cases[] = {
      {"empty file", "", {}},
      {"lf", "a\nb\n", {"a\n", "b\n"}},
      {"crlf", "a\r\nb\r\n", {"a\n", "b\n"}},
      {"lone cr", "a\rb\r", {"a\n", "b\n"}},
      {"mixed", "a\r\nb\rc\nd", {"a\n", "b\n", "c\n", "d"}},
      {"no end on last line", "a\nb", {"a\n", "b"}},
      {"empty lines count", "\n\r\n\r", {"\n", "\n", "\n"}},
      {"cr then crlf", "a\r\r\n", {"a\n", "\n"}},
      {"bom stays", "\xEF\xBB\xBFx\n", {"\xEF\xBB\xBFx\n"}},
      {"only spaces", "  ", {"  "}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(split_link_lines(c.text), c.expected) << c.name;
  }
}

struct parse_case {
  const char* name;
  std::string line;
  std::string pwd_id;
  std::string pwd;
};

void PrintTo(const parse_case& c, std::ostream* os) {
  *os << c.name;
}

const parse_case PARSE_CASES[] = {
    {"bare_id", "abc\n", "abc", ""},
    {"prefixed_id", "https://pan.quark.cn/s/abc\n", "abc", ""},
    {"id_and_passcode", "https://pan.quark.cn/s/abc 1234\n", "abc", "1234"},
    {"two_spaces_empty_passcode", "https://pan.quark.cn/s/abc  1234\n", "abc", ""},
    {"extra_fields_ignored", "abc 1234 more words\n", "abc", "1234"},
    {"tab_does_not_split", "https://pan.quark.cn/s/abc\t1234\n", "abc\t1234", ""},
    {"no_break_space_does_not_split", "abc\u00A01234", "abc\u00A01234", ""},
    {"ideographic_space_does_not_split", "abc\u30001234", "abc\u30001234", ""},
    {"empty_line", "\n", "", ""},
    {"no_line_end", "abc 12", "abc", "12"},
    {"prefix_elsewhere_removed", "abc https://pan.quark.cn/s/12\n", "abc", "12"},
    {"prefix_twice", "https://pan.quark.cn/s/https://pan.quark.cn/s/abc", "abc", ""},
    {"fragment_stays_in_id", "https://pan.quark.cn/s/abc#/list/share 9z\n", "abc#/list/share",
     "9z"},
    {"leading_space_empty_id", " abc\n", "", "abc"},
    {"bom_stays_in_id", "\xEF\xBB\xBFhttps://pan.quark.cn/s/abc\n",
     "\xEF\xBB\xBF"
     "abc",
     ""},
    {"other_host_kept", "https://pan.example.com/s/abc\n", "https://pan.example.com/s/abc", ""},
    {"removal_does_not_rescan", "https://pan.quhttps://pan.quark.cn/s/ark.cn/s/abc",
     "https://pan.quark.cn/s/abc", ""},
    {"chinese_passcode", "abc 密码\n", "abc", "密码"},
};

class ParseLinkLine : public testing::TestWithParam<parse_case> {};

TEST_P(ParseLinkLine, FollowsTheLinkLineGrammar) {
  const link got = parse_link_line(GetParam().line);
  EXPECT_EQ(got.pwd_id, GetParam().pwd_id);
  EXPECT_EQ(got.pwd, GetParam().pwd);
}

INSTANTIATE_TEST_SUITE_P(Lines, ParseLinkLine, testing::ValuesIn(PARSE_CASES), test::case_name());

struct utf8_case {
  const char* name;
  std::string text;
  bool valid;
};

void PrintTo(const utf8_case& c, std::ostream* os) {
  *os << c.name;
}

const utf8_case UTF8_CASES[] = {
    {"empty", "", true},
    {"ascii", "ascii", true},
    {"chinese", "中文", true},
    {"u1f600", "\xF0\x9F\x98\x80", true},
    {"u10ffff", "\xF4\x8F\xBF\xBF", true},
    {"ud7ff", "\xED\x9F\xBF", true},
    {"overlong_slash", "\xC0\xAF", false},
    {"overlong_of_three_bytes", "\xE0\x80\xAF", false},
    {"surrogate", "\xED\xA0\x80", false},
    {"past_u10ffff", "\xF4\x90\x80\x80", false},
    {"lead_byte_f5", "\xF5\x80\x80\x80", false},
    {"lone_continuation", "\x80", false},
    {"cut_short", "\xE4\xB8", false},
    {"byte_ff", "a\xFF", false},
    {"nul", std::string("a\0b", 3), true},
};

class IsUtf8 : public testing::TestWithParam<utf8_case> {};

TEST_P(IsUtf8, AcceptsOnlyWellFormedText) {
  EXPECT_EQ(is_utf8(GetParam().text), GetParam().valid) << testing::PrintToString(GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Texts, IsUtf8, testing::ValuesIn(UTF8_CASES), test::case_name());

TEST(ScanUtf8, TellsACutShortSequenceFromABrokenOne) {
  const struct {
    std::string text;
    std::size_t valid;
    bool broken;
  } cases[] = {
      {"", 0, false},
      {"ab中", 5, false},
      {"ab\xE4\xB8", 2, false},  // cut short: the rest may still come
      {"ab\xE4", 2, false},
      {"ab\xE4(", 2, true},
      {"ab\xFF", 2, true},
      {"ab\xC0\xAF", 2, true},    // overlong
      {"\xED\xA0\x80", 0, true},  // surrogate
  };
  for (const auto& c : cases) {
    const utf8_scan scan = scan_utf8(c.text);
    EXPECT_EQ(scan.valid, c.valid) << testing::PrintToString(c.text);
    EXPECT_EQ(scan.broken, c.broken) << testing::PrintToString(c.text);
  }
}

TEST(EscapeControls, LeavesNothingATerminalWouldObey) {
  const struct {
    std::string text;
    bool keep_tab;
    std::string shown;
  } cases[] = {
      {"https://pan.quark.cn/s/abc 中文", false, "https://pan.quark.cn/s/abc 中文"},
      {"a\x1b]0;title\x07z", false, "a\\x1b]0;title\\x07z"},
      {"a\x1b[2Jb\x7f", false, "a\\x1b[2Jb\\x7f"},
      {"a\tb", true, "a\tb"},
      {"a\tb", false, "a\\x09b"},
      {"a\xC2\x9B"
       "31mb",
       false, "a\\u009b31mb"},          // the one-byte CSI, U+009B
      {"\xC2\xA0", false, "\xC2\xA0"},  // a no-break space is no control character
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escape_controls(c.text, c.keep_tab), c.shown) << testing::PrintToString(c.text);
  }
}

// On a terminal, what would hide text or make a line read as another is shown escaped too; the
// text elsewhere is left as it is.
TEST(EscapeForTerminal, ShowsWhatWouldHideOrReorderText) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"abc\u202Efdp.exe", "abc\\u202efdp.exe"},  // right-to-left override
      {"a\u2066b\u2069c", "a\\u2066b\\u2069c"},   // isolates
      {"a\u200Bb\u200Dc\u2060d", "a\\u200bb\\u200dc\\u2060d"},
      {"\uFEFFabc", "\\ufeffabc"},
      {"a\u2028b\u2029c", "a\\u2028b\\u2029c"},
      {"a\x1b[2Jb\tc", "a\\x1b[2Jb\tc"},
      {"中文 \u00A0 \u3000 \u2019", "中文 \u00A0 \u3000 \u2019"},  // visible, or plain spaces
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escape_for_terminal(c.text, /*keep_tab=*/true), c.shown)
        << testing::PrintToString(c.text);
    EXPECT_EQ(escape_controls(c.text, true).find("\\u2"), std::string::npos);
  }
}

// The UTF-8 of one code point.
std::string utf8(char32_t code) {
  std::string out;
  if (code < 0x80) return out += static_cast<char>(code);
  const int extra = code < 0x800 ? 1 : code < 0x10000 ? 2 : 3;
  constexpr unsigned LEAD[] = {0, 0xC0, 0xE0, 0xF0};
  out += static_cast<char>(LEAD[extra] | (code >> (6 * extra)));
  for (int k = extra - 1; k >= 0; --k)
    out += static_cast<char>(0x80 | ((code >> (6 * k)) & 0x3F));
  return out;
}

// Every format character (general category Cf) and every default-ignorable one is shown on a
// terminal by its number, those past U+FFFF too; the visible ones beside them are not.
TEST(EscapeForTerminal, ShowsEveryFormatAndIgnorableCharacter) {
  const char32_t escaped[] = {
      0x00AD,  0x034F,  0x0600,  0x0605,  0x061C,  0x06DD,  0x070F,  0x0890,  0x08E2,
      0x115F,  0x1160,  0x17B4,  0x17B5,  0x180B,  0x180E,  0x180F,  0x200B,  0x200E,
      0x202A,  0x2060,  0x2064,  0x2065,  0x206F,  0x3164,  0xFE00,  0xFE0F,  0xFEFF,
      0xFFA0,  0xFFF9,  0xFFFB,  0x110BD, 0x110CD, 0x13430, 0x1343F, 0x1BCA0, 0x1BCA3,
      0x1D173, 0x1D17A, 0xE0001, 0xE0020, 0xE007F, 0xE0100, 0xE01EF, 0xE0FFF,
  };
  for (const char32_t code : escaped) {
    char number[16];
    std::snprintf(number, sizeof number, code > 0xFFFF ? "\\U%08x" : "\\u%04x",
                  static_cast<unsigned>(code));
    SCOPED_TRACE(number);
    // Built by appending: GCC 12 at -O3 takes `"a" + std::string&&` for an overlapping copy.
    const std::string text = std::string("a").append(utf8(code)).append("b");
    EXPECT_EQ(escape_for_terminal(text), std::string("a").append(number).append("b"));
    EXPECT_EQ(escape_controls(text), text);
  }
  const char32_t shown[] = {0x00AC, 0x00AE, 0x0606, 0x17B6,  0x1810,  0x2027,
                            0x2070, 0x3163, 0xFFFC, 0x1D172, 0x1D17B, 0xF0000};
  for (const char32_t code : shown) {
    SCOPED_TRACE(static_cast<unsigned>(code));
    EXPECT_EQ(escape_for_terminal(utf8(code)), utf8(code));
  }
  // Bytes that are no whole character are left for the terminal to show as it does.
  EXPECT_EQ(escape_for_terminal("\xF3\xA0\x80"), "\xF3\xA0\x80");
}

// What the service says reaches a note without the cookie: whole, and each of its values long
// enough to be a secret, wherever they stand, also where the note's length cuts it.
TEST(GroupedCount, GroupsThreeDigitsFromTenThousandOn) {
  const struct {
    std::size_t n;
    const char* written;
  } cases[] = {{0, "0"},
               {9'999, "9999"},
               {10'000, "10,000"},
               {100'000, "100,000"},
               {1'864'136, "1,864,136"},
               {18'446'744'073'709'551'615U, "18,446,744,073,709,551,615"}};
  for (const auto& c : cases) {
    EXPECT_EQ(grouped_count(c.n), c.written);
  }
}

TEST(QuotedServiceWords, TakeTheCookieOutThenCut) {
  const std::string cookie = "__pus=0123456789abcdef; lang=zh; sid=\"QUOTED_SID\";kps= spaced42 ";
  const struct {
    const char* name;
    std::string said;
    std::string shown;
  } cases[] = {
      {"the cookie whole", "bad cookie: " + cookie + "!", "bad cookie: ***!"},
      {"one value", "token 0123456789abcdef expired", "token *** expired"},
      {"values and pairs", "__pus=0123456789abcdef;sid=QUOTED_SID;kps=spaced42;lang=zh",
       "__pus=***;sid=***;kps=***;lang=zh"},
      {"a short value is any word", "zh-CN", "zh-CN"},
      {"twice", "0123456789abcdef0123456789abcdef", "******"},
      {"at the cut", std::string(195, 'x') + "0123456789abcdef", std::string(195, 'x') + "***"},
      {"cut in characters", std::string(100, 'y') + "中文" + std::string(200, 'z'),
       std::string(100, 'y') + "中文" + std::string(98, 'z')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quoted_service_words(c.said, cookie), c.shown);
  }
  EXPECT_EQ(quoted_service_words("words", ""), "words");
  EXPECT_EQ(quoted_service_words(std::string(300, 'w'), "k=v").size(), MAX_MESSAGE_CHARS);
}

// A link file's lines cost about its size, however many there are: a million empty lines are
// one text, not a million strings.
TEST(LinkLines, KeepTheTextOnceAndGiveItsLinesAsViews) {
  const link_lines all(std::string(1'000'000, '\n') + "a\r\nb\rc");
  EXPECT_EQ(all.size(), 1'000'003u);
  const link_lines rest = all.from(1'000'001);
  EXPECT_EQ(rest.to_vector(), (lines{"a\n", "b\n", "c"}));
  EXPECT_EQ(all.from(1'000'004).size(), 0u);
  EXPECT_EQ(all.from(1).size(), all.size());
  // The views are into the one text.
  EXPECT_EQ((*all.begin()).data() + 1'000'000, (*rest.begin()).data());
}

// The output lines as the batch writes them.
TEST(OutputLines, AreWrittenInOnePlace) {
  EXPECT_EQ(announcement_line(0), "一共有 0 个链接，开始转存");
  EXPECT_EQ(progress_line(12, 345), "当前进度: 12 / 345");
  EXPECT_EQ(saved_line(7), "===========第 7 个转存成功===========");
  EXPECT_EQ(LINK_UNUSABLE, "保存失败，当前链接可能失效：");
  EXPECT_EQ(SAVE_NOT_CONFIRMED, "该链接转存失败，");
}

TEST(Print1, OneMessageBecomesItsLines) {
  lines got;
  const line_sink sink = [&](std::string_view line) { got.emplace_back(line); };
  print1(sink, "一共有 2 个链接，开始转存");
  print1(sink, "该链接转存失败，abc\n");
  print1(sink, "");
  EXPECT_EQ(got, (lines{"一共有 2 个链接，开始转存", "该链接转存失败，abc", "", ""}));
}

}  // namespace
}  // namespace vantorel::batch
