// The one rule of what may be sent as the cookie.
#include <string_view>

#include "drive/drive.h"
#include "text/text.h"

namespace vantorel::drive {
namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// Whether the cookie was copied with the header's name in front of it ("Cookie: a=1", in any
// case, with or without blanks around the name): only what follows is the cookie.
bool begins_with_header_name(std::string_view cookie) {
  const auto skip_blanks = [&] {
    while (!cookie.empty() &&
           std::string_view(" \t\r\n\v\f").find(cookie.front()) != std::string_view::npos)
      cookie.remove_prefix(1);
  };
  skip_blanks();
  constexpr std::string_view NAME = "cookie";
  if (cookie.size() < NAME.size()) return false;
  for (std::size_t i = 0; i < NAME.size(); ++i) {
    const char c = cookie[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != NAME[i]) return false;
  }
  cookie.remove_prefix(NAME.size());
  skip_blanks();
  return cookie.starts_with(':');
}

}  // namespace

std::optional<cookie_fault> cookie_fault_of(std::string_view cookie) {
  if (begins_with_header_name(cookie)) return cookie_fault::header_name;
  // A line break would end the header and start another; no other control character but TAB
  // belongs in a header value, nor do the characters that end a line or steer a terminal
  // beyond them: the C1 controls and the Unicode line and paragraph separators.
  std::optional<cookie_fault> found;
  for (std::size_t i = 0; i < cookie.size(); ++i) {
    const auto c = static_cast<unsigned char>(cookie[i]);
    if (c == '\r' || c == '\n') return cookie_fault::line_break;
    if ((is_ascii_control(c) && c != '\t') || is_c1_control_at(cookie, i)) {
      found = cookie_fault::control;
    }
  }
  if (!found && (cookie.find("\u2028") != std::string_view::npos ||
                 cookie.find("\u2029") != std::string_view::npos)) {
    found = cookie_fault::control;
  }
  return found;
}

std::string_view cookie_as_copied(std::string_view text) {
  if (text.starts_with(BYTE_ORDER_MARK)) text.remove_prefix(BYTE_ORDER_MARK.size());
  return text;
}

}  // namespace vantorel::drive
