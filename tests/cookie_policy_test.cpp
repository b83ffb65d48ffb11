// The one rule of what may be sent as the cookie, which the command line, the window and the
// requests all go by.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "case_name.h"
#include "drive/drive.h"

namespace vantorel::drive {
namespace {

using namespace std::string_literals;

struct cookie_case {
  const char* name;
  std::string cookie;
  std::optional<cookie_fault> fault;
};
const cookie_case COOKIES[] = {
    {"a_cookie", "__uid=1; kps=abc", std::nullopt},
    {"empty", "", std::nullopt},
    {"a_tab", "a=1;\tb=2", std::nullopt},
    {"chinese", "name=\u4e2d\u6587", std::nullopt},
    {"a_byte_order_mark_inside",
     "a=\xEF\xBB\xBF"
     "1",
     std::nullopt},
    {"lf", "a=1\nb=2", cookie_fault::line_break},
    {"cr", "a=1\r", cookie_fault::line_break},
    {"cr_lf_and_a_header", "a=1\r\nX-Injected: 1", cookie_fault::line_break},
    {"a_line_break_after_a_control", "a=\x01\n", cookie_fault::line_break},
    {"nul", "a=\0b"s, cookie_fault::control},
    {"escape", "a=1\x1b[2J", cookie_fault::control},
    {"del", "a=1\x7f", cookie_fault::control},
    {"c1_next_line", "a=1\u0085", cookie_fault::control},
    {"c1_csi", "a=\u009b2J", cookie_fault::control},
    {"line_separator", "a=1\u2028b=2", cookie_fault::control},
    {"paragraph_separator", "a=1\u2029", cookie_fault::control},
    {"the_header_name", "Cookie: a=1", cookie_fault::header_name},
    {"the_header_name_without_a_space", "cookie:a=1", cookie_fault::header_name},
    {"the_header_name_in_capitals_with_blanks", " COOKIE : a=1", cookie_fault::header_name},
    {"a_value_named_cookie", "cookie=1; a=2", std::nullopt},
    {"cookie_in_a_value", "a=Cookie:1", std::nullopt},
};

class CookiePolicy : public testing::TestWithParam<cookie_case> {};

TEST_P(CookiePolicy, SaysWhatKeepsATextFromBeingSent) {
  EXPECT_EQ(cookie_fault_of(GetParam().cookie), GetParam().fault);
}

INSTANTIATE_TEST_SUITE_P(Cookies, CookiePolicy, testing::ValuesIn(COOKIES), test::case_name());

// A cookie read from a file or pasted from one loses the byte order mark that the file's start
// may have, and nothing else.
TEST(CookieAsCopied, TakesOffAByteOrderMarkInFront) {
  EXPECT_EQ(cookie_as_copied("\xEF\xBB\xBF"
                             "k=v"),
            "k=v");
  EXPECT_EQ(cookie_as_copied("\xEF\xBB\xBF"), "");
  EXPECT_EQ(cookie_as_copied("k=\xEF\xBB\xBF"
                             "v"),
            "k=\xEF\xBB\xBF"
            "v");
  EXPECT_EQ(cookie_as_copied("\xEF\xBB\xBF\xEF\xBB\xBF"
                             "k"),
            "\xEF\xBB\xBF"
            "k");
  EXPECT_EQ(cookie_as_copied(" k=v"), " k=v");
}

}  // namespace
}  // namespace vantorel::drive
