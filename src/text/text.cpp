// The UTF-8 check and the escapes of text to be shown.
#include "text/text.h"

#include <algorithm>
#include <iterator>

namespace vantorel {
namespace {

// The characters a terminal shows as nothing, or that reorder or reshape what is around them:
// every character of general category Cf, every Default_Ignorable_Code_Point, and the line and
// paragraph separators U+2028 and U+2029. From Unicode 15.0 (Debian 12's unicode-data:
// extracted/DerivedGeneralCategory.txt and DerivedCoreProperties.txt), made by
// tools/hidden-characters; ranges in order, neither overlapping nor touching.
struct code_range {
  char32_t first;
  char32_t last;
};
constexpr code_range HIDDEN[] = {
    {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x0600, 0x0605},   {0x061C, 0x061C},
    {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},
    {0x115F, 0x1160},   {0x17B4, 0x17B5},   {0x180B, 0x180F},   {0x200B, 0x200F},
    {0x2028, 0x202E},   {0x2060, 0x206F},   {0x3164, 0x3164},   {0xFE00, 0xFE0F},
    {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFFB},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
    {0xE0000, 0xE0FFF},
};

bool hidden(char32_t code) {
  const auto* after = std::upper_bound(std::begin(HIDDEN), std::end(HIDDEN), code,
                                       [](char32_t c, const code_range& r) { return c < r.first; });
  return after != std::begin(HIDDEN) && code <= std::prev(after)->last;
}

// The character whose UTF-8 sequence starts at `text[i]`, and the sequence's length; a length of
// 0 where no whole, valid sequence of more than one byte starts there.
struct character {
  char32_t code = 0;
  std::size_t length = 0;
};
character multibyte_at(std::string_view text, std::size_t i) {
  const std::size_t length = scan_utf8(text.substr(i, 4)).valid;
  const auto lead = static_cast<unsigned char>(text[i]);
  const std::size_t wanted = lead < 0xC0 ? 1 : utf8_length(lead);
  if (wanted == 1 || length < wanted) return {};
  char32_t code = lead & (0x7Fu >> wanted);
  for (std::size_t k = 1; k < wanted; ++k)
    code = code << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
  return {code, wanted};
}

std::string escaped(std::string_view text, bool keep_tab, bool invisible) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  const auto hex = [&](char32_t code, int digits) {
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
      out += HEX[(code >> shift) & 0x0F];
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const character at = c >= 0x80 ? multibyte_at(text, i) : character{};
    if (at.length != 0 && (is_c1_control_at(text, i) || (invisible && hidden(at.code)))) {
      // C1 controls (U+0080 to U+009F), and on a terminal what it would not show.
      out += at.code > 0xFFFF ? "\\U" : "\\u";
      hex(at.code, at.code > 0xFFFF ? 8 : 4);
      i += at.length - 1;
    } else if (at.length != 0) {
      out += text.substr(i, at.length);
      i += at.length - 1;
    } else if (is_ascii_control(c) && !(keep_tab && c == '\t')) {
      out += "\\x";
      hex(c, 2);
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::string escape_controls(std::string_view text, bool keep_tab) {
  return escaped(text, keep_tab, /*invisible=*/false);
}

std::string escape_for_terminal(std::string_view text, bool keep_tab) {
  return escaped(text, keep_tab, /*invisible=*/true);
}

utf8_scan scan_utf8(std::string_view text) {
  const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
  const auto* p = begin;
  const auto* end = p + text.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int extra = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      if (c == 0xE0) low = 0xA0;   // overlong
      if (c == 0xED) high = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      if (c == 0xF0) low = 0x90;   // overlong
      if (c == 0xF4) high = 0x8F;  // past U+10FFFF
    } else {
      return {static_cast<std::size_t>(p - begin), true};
    }
    for (int i = 1; i <= extra; ++i) {
      if (p + i >= end) return {static_cast<std::size_t>(p - begin), false};  // cut short so far
      const unsigned char next = p[i];
      if (i == 1 ? next < low || next > high : (next & 0xC0) != 0x80) {
        return {static_cast<std::size_t>(p - begin), true};
      }
    }
    p += extra + 1;
  }
  return {text.size(), false};
}

bool is_c1_control_at(std::string_view text, std::size_t at) {
  return at + 1 < text.size() && static_cast<unsigned char>(text[at]) == 0xC2 &&
         static_cast<unsigned char>(text[at + 1]) >= 0x80 &&
         static_cast<unsigned char>(text[at + 1]) <= 0x9F;
}

bool is_utf8(std::string_view text) {
  const utf8_scan scan = scan_utf8(text);
  return !scan.broken && scan.valid == text.size();
}

std::string grouped_count(std::size_t n) {
  std::string digits = std::to_string(n);
  if (n < 10'000) return digits;
  for (std::size_t at = digits.size() - 3; at > 0; at -= std::min<std::size_t>(at, 3))
    digits.insert(at, 1, ',');
  return digits;
}

}  // namespace vantorel
