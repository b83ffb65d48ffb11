// What is wrong with a link line as people write it, and what the user is told of it: the line
// itself is still read as it stands (link_text_test.cpp).
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "batch/batch.h"
#include "batch/link_hints.h"
#include "case_name.h"

namespace vantorel::batch {
namespace {

using mistake = line_mistake;
using mistakes = std::vector<line_mistake>;

// One row of the table: a line as it would stand in the link file, with or without its LF, and the
// mistakes expected of it in the order they are expected; an empty list means the line is read as
// meant.
struct mistake_case {
  const char* name;
  std::string line;
  mistakes expected;
};

// gtest prints a parameter through this, so a failing row is named rather than dumped byte by
// byte, which keeps stray control bytes of a line out of the test log.
void PrintTo(const mistake_case& c, std::ostream* os) {
  *os << c.name;
}

// Where a row expects two mistakes, their order is checked too, since vectors compare element by
// element: text_before_link comes before passcode_label, and passcode_label before odd_separator.
const mistake_case MISTAKE_CASES[] = {
    // Lines the batch reads as they are meant.
    {"a_link", "https://pan.quark.cn/s/1a2b3c4d5e6f\n", {}},
    {"a_link_and_its_passcode", "https://pan.quark.cn/s/1a2b3c4d5e6f 8xYz\n", {}},
    {"an_id_alone_letters_and_digits", "1a2b3c4d5e6f", {}},
    {"an_id_and_its_passcode", "1a2b3c4d5e6f 8xYz", {}},
    {"a_space_after_the_link", "https://pan.quark.cn/s/1a2b3c4d5e6f \n", {}},
    {"words_after_the_passcode", "https://pan.quark.cn/s/1a2b3c4d5e6f 8xYz 考研资料\n", {}},
    {"a_chinese_passcode", "https://pan.quark.cn/s/abc 中文", {}},
    {"an_id_with_dash_and_underscore", "https://pan.quark.cn/s/a-b_c", {}},
    // Lines that are not.
    {"a_title_line", "【资料合集】2025 年考研英语\n", {mistake::not_a_link}},
    {"a_label_in_front_and_one_before_the_passcode",
     "链接：https://pan.quark.cn/s/1a2b3c4d5e6f 提取码：8xYz\n",
     {mistake::text_before_link, mistake::passcode_label}},
    {"pwd_in_the_url_and_a_fragment",
     "https://pan.quark.cn/s/0f9e8d7c6b5a?pwd=Q7rt#/list/share\n",
     {mistake::url_in_id}},
    {"passcode_in_the_url",
     "https://pan.quark.cn/s/0f9e8d7c6b5a?passcode=Q7rt",
     {mistake::url_in_id}},
    {"a_tab", "https://pan.quark.cn/s/9e8d7c6b5a4f\tabcd\n", {mistake::odd_separator}},
    {"an_ideographic_space",
     "https://pan.quark.cn/s/77aa88bb99cc\u3000k3Lm\n",
     {mistake::odd_separator}},
    {"a_no_break_space", "https://pan.quark.cn/s/77aa88bb99cc\u00A0k3Lm", {mistake::odd_separator}},
    {"a_tab_and_a_passcode_label",
     "https://pan.quark.cn/s/77aa88bb99cc\t提取码:k3Lm",
     {mistake::passcode_label, mistake::odd_separator}},
    {"a_password_label", "https://pan.quark.cn/s/abc 密码 k3Lm", {mistake::passcode_label}},
    {"an_access_code_label", "abc 访问码：k3Lm", {mistake::passcode_label}},
    {"a_passcode_label_glued_to_the_id",
     "https://pan.quark.cn/s/abc提取码：8xYz",
     {mistake::not_ascii_id}},
    {"full_width_letters", "https://pan.quark.cn/s/ａｂｃ", {mistake::not_ascii_id}},
    {"an_empty_line", "\n", {mistake::empty}},
    {"blanks_only", " \t\u3000\n", {mistake::empty}},
    {"the_last_line_empty_without_lf", "", {mistake::empty}},
    {"a_byte_order_mark", "\xEF\xBB\xBFhttps://pan.quark.cn/s/abc\n", {mistake::byte_order_mark}},
    {"two_spaces_before_the_passcode", "https://pan.quark.cn/s/abc  8xYz", {mistake::extra_space}},
    {"a_space_before_the_link", " https://pan.quark.cn/s/abc", {mistake::extra_space}},
    {"two_links", "https://pan.quark.cn/s/abc https://pan.quark.cn/s/def", {mistake::two_links}},
    {"http_rather_than_https", "http://pan.quark.cn/s/abc", {mistake::other_link}},
    {"no_scheme", "pan.quark.cn/s/abc 8xYz", {mistake::other_link}},
};

class LineMistakes : public testing::TestWithParam<mistake_case> {};

TEST_P(LineMistakes, TellHowALineIsMiswritten) {
  const mistake_case& c = GetParam();
  // Both the set of mistakes and their order must match.
  EXPECT_EQ(line_mistakes(c.line), c.expected);
  // A hint exists exactly when a mistake is found: tidy lines get an empty hint and every
  // miswritten one a nonempty one; the line number 3 is arbitrary, since only emptiness is
  // compared here.
  EXPECT_EQ(line_hint(3, c.line).empty(), c.expected.empty());
}

INSTANTIATE_TEST_SUITE_P(Lines, LineMistakes, testing::ValuesIn(MISTAKE_CASES), test::case_name());

TEST(LineHint, SaysWhichLineWhatIsWrongAndTheRightForm) {
  // With two mistakes, each is told in turn, separated by a full-width semicolon, and then the
  // form a line should take follows, with a sample link.
  EXPECT_EQ(
      line_hint(2, "链接：https://pan.quark.cn/s/1a2b3c4d5e6f 提取码：8xYz\n"),
      "第 2 行的写法有误：链接前面有别的文字（例如“链接：”），它成了分享 ID 的一部分，请删去它；提取码前面写了“提取码”“密码”或“访问码”，请删去这些字和冒号，只留提取码本身。每行应写成：链接、一个半角空格、提取码，例如“https://pan.quark.cn/s/1a2b3c4d5e6f 8xYz”，没有提取码时只写链接");
  // An empty line needs no form to follow.
  EXPECT_EQ(line_hint(7, "\n"),
            "第 7 行的写法有误：这是一个空行，空行也算一个链接，转存时会失败，可以删去它");
  // Nothing of the line is quoted: the failure line on standard output quotes it.
  EXPECT_EQ(line_hint(1, "\x1b[31m提取码 https://pan.quark.cn/s/abc").find('\x1b'),
            std::string::npos);
}

// link_file_warning gives one sentence for a whole file: first the lines that do not look like
// links, then each line that repeats an earlier share, paired with the line it repeats; a tidy
// file gives an empty string.
TEST(LinkFileWarning, NamesMistakenAndRepeatedLines) {
  const struct {
    const char* name;
    std::string text;
    std::string expected;
  } cases[] = {
      {"a tidy file", "https://pan.quark.cn/s/a 1\nhttps://pan.quark.cn/s/b\nc\n", ""},
      {"the file as people write it",
       "【资料合集】2025 年考研英语\n"
       "链接：https://pan.quark.cn/s/1a2b3c4d5e6f 提取码：8xYz\n"
       "https://pan.quark.cn/s/0f9e8d7c6b5a?pwd=Q7rt#/list/share\n"
       "https://pan.quark.cn/s/9e8d7c6b5a4f\tabcd\n"
       "https://pan.quark.cn/s/77aa88bb99cc\u3000k3Lm\n"
       "https://pan.quark.cn/s/1a2b3c4d5e6f 8xYz\n",
       "第 1、2、3、4、5 行不像分享链接的写法，转存时会失败；第 6 行与第 2 行是同一个分享，会再转存一次"},
      {"the same line twice, and a bare id of the same share",
       "https://pan.quark.cn/s/a 1\nhttps://pan.quark.cn/s/a 1\na\n",
       "第 2 行与第 1 行、第 3 行与第 1 行是同一个分享，会再转存一次"},
      {"past the numbers named", std::string(22, '\n') + "x\nx\nx\nx\nx\nx\nx\n",
       "第 1、2、3、4、5、6、7、8、9、10、11、12、13、14、15、16、17、18、19、20 行等 22 行不像分享链接的写法，转存时会失败；第 24 行与第 23 行、第 25 行与第 23 行、第 26 行与第 23 行、第 27 行与第 23 行、第 28 行与第 23 行等 6 行是同一个分享，会再转存一次"},
      {"empty lines are not repeats of each other", "a\n\n\n",
       "第 2、3 行不像分享链接的写法，转存时会失败"},
  };
  for (const auto& c : cases) {
    // The file is split by link_lines, so the numbers in the warning are those of the split lines,
    // counted from 1.
    EXPECT_EQ(link_file_warning(link_lines(c.text)), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace vantorel::batch
