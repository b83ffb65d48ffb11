// The charset an answer declares, and its body decoded from it: UTF-8 as it is, any other
// charset through the system.
#include "drive/charset.h"

#include <algorithm>
#include <utility>

#include "platform/platform.h"

namespace vantorel::drive {
namespace {

// Lowers only ASCII letters, so the match does not depend on the locale; every other byte, UTF-8
// included, passes unchanged.
char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The ranges form of equal compares lengths as well, so "charsets" never matches "charset".
bool iequals(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  return s;
}

}  // namespace

// Each parameter after a ';' is looked at in turn, and the first one named charset wins. For
// example, "text/html; q=1; Charset=\"GBK\"" skips q=1 and gives GBK.
std::string charset_of(std::string_view content_type) {
  std::size_t semi = content_type.find(';');
  while (semi != std::string_view::npos) {
    // The view is cut past each ';', so on the last parameter `semi` is npos and substr takes the
    // rest.
    content_type.remove_prefix(semi + 1);
    semi = content_type.find(';');
    std::string_view param = trim(content_type.substr(0, semi));
    const std::size_t eq = param.find('=');
    if (eq == std::string_view::npos || !iequals(trim(param.substr(0, eq)), "charset")) continue;
    std::string_view value = trim(param.substr(eq + 1));
    // The quotes come off only when both ends have one; a lone quote stays in the value.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    return std::string(value);
  }
  return {};
}

std::optional<std::string> to_utf8(std::string bytes, const std::string& charset) {
  // No declared charset, or either spelling of UTF-8, returns the bytes as they are, with no call
  // to the platform.
  if (charset.empty() || iequals(charset, "utf-8") || iequals(charset, "utf8")) return bytes;
  return platform::to_utf8(std::move(bytes), charset);
}

}  // namespace vantorel::drive
