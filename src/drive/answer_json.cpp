// The answers as JSON text: the checks that make an answer one the readers read, and the walk
// through its text.
#include "drive/answer_json.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>

#include "text/text.h"

namespace vantorel::drive {
namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The position just past the string whose opening quote is at `quote`: past its closing quote,
// or the end of the text when it has none. A backslash escapes the character after it. The one
// reading of a string's extent, for the checks of text not yet known to be JSON and for the walk.
std::size_t past_string(std::string_view text, std::size_t quote) {
  std::size_t i = quote + 1;
  for (; i < text.size() && text[i] != '"'; ++i) {
    if (text[i] == '\\') ++i;
  }
  return std::min(i + 1, text.size());
}

// Whether the text nests arrays and objects no deeper than MAX_ANSWER_DEPTH. The parser itself
// copes with any depth, but copying and printing a value recurse once per level.
bool shallow_enough(std::string_view text) {
  int depth = 0;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '"') {
      i = past_string(text, i);
      continue;
    }
    if (c == '[' || c == '{') {
      if (++depth > MAX_ANSWER_DEPTH) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
    ++i;
  }
  return true;
}

// Whether `token` is a JSON number, whole.
bool is_json_number(std::string_view token) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t start = i;
    while (i < token.size() && token[i] >= '0' && token[i] <= '9')
      ++i;
    return i > start;
  };
  if (i < token.size() && token[i] == '-') ++i;
  if (i < token.size() && token[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < token.size() && token[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
    ++i;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == token.size();
}

// Whether a JSON number is too large in magnitude for a double (not merely too small: that
// reads as 0 and the parser takes it).
bool overflows_double(std::string_view number) {
  double ignored = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), ignored);
  if (error != std::errc::result_out_of_range) return false;
  // Out of range one way or the other: the place of the first digit that is not 0, and the
  // exponent, tell which.
  long long place = 0;  // the power of ten of the first significant digit
  bool seen_point = false, significant = false;
  std::size_t i = number.front() == '-' ? 1 : 0;
  long long leading = 0;
  for (; i < number.size() && number[i] != 'e' && number[i] != 'E'; ++i) {
    if (number[i] == '.') {
      seen_point = true;
      continue;
    }
    if (!significant && number[i] == '0') {
      if (seen_point) --place;
      continue;
    }
    if (!significant) {
      significant = true;
      if (seen_point) --place;
    }
    if (!seen_point) ++leading;
  }
  if (leading > 0) place = leading - 1;
  long long exponent = 0;
  if (i < number.size()) {
    ++i;
    bool negative = false;
    if (number[i] == '+' || number[i] == '-') negative = number[i++] == '-';
    for (; i < number.size(); ++i) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (number[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  return place + exponent > 0;
}

// The value of the four hexadecimal digits at `text[at]`; nothing when they are not four.
std::optional<unsigned> hex4_at(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return std::nullopt;
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data() + at, text.data() + at + 4, value, 16);
  if (error != std::errc{} || end != text.data() + at + 4) return std::nullopt;
  return value;
}

// The text with every \u escape of a lone surrogate (one half of a pair without the other)
// replaced by \ufffd, which has its length; nothing when it has none. JSON allows them (RFC 8259
// section 8.2, and JavaScript writes them where it cuts a string in the middle of a pair), the
// parser does not: a string so cut reads with U+FFFD there.
std::optional<std::string> without_lone_surrogates(std::string_view text) {
  std::optional<std::string> out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '"') continue;
    const std::size_t end = past_string(text, i);
    for (++i; i < end; ++i) {
      if (text[i] != '\\') continue;
      if (i + 1 >= end || text[i + 1] != 'u') {
        ++i;
        continue;
      }
      const auto code = hex4_at(text, i + 2);
      if (!code || *code < 0xD800 || *code > 0xDFFF) continue;
      if (*code <= 0xDBFF && text.substr(i + 6, 2) == "\\u") {
        const auto low = hex4_at(text, i + 8);
        if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
          i += 11;  // a pair: one character
          continue;
        }
      }
      if (!out) out.emplace(text);
      out->replace(i, 6, "\\ufffd");
      i += 5;
    }
    i = end - 1;
  }
  return out;
}

// The text with every number that is too large for a double replaced by 0; nothing when it has
// none.
std::optional<std::string> without_huge_numbers(std::string_view text) {
  std::string out;
  bool changed = false;
  std::size_t copied = 0;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '"') {
      i = past_string(text, i);
      continue;
    }
    if (c != '-' && (c < '0' || c > '9')) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() &&
           std::string_view("+-.0123456789eE").find(text[end]) != std::string_view::npos) {
      ++end;
    }
    const std::string_view token = text.substr(i, end - i);
    if (is_json_number(token) && overflows_double(token)) {
      out.append(text, copied, i - copied);
      out += '0';
      copied = end;
      changed = true;
    }
    i = end;
  }
  if (!changed) return std::nullopt;
  out.append(text, copied);
  return out;
}

// The text with what is not UTF-8 in it as U+FFFD, and lone surrogate escapes as \ufffd;
// nothing when it has neither. Outside a string, neither is JSON, and U+FFFD is not either.
std::optional<std::string> whole_characters(std::string_view text) {
  std::optional<std::string> utf8;
  if (!is_utf8(text)) utf8 = replace_invalid_utf8(text);
  const std::string_view checked = utf8 ? std::string_view(*utf8) : text;
  if (auto whole = without_lone_surrogates(checked)) return whole;
  return utf8;
}

// The answer as the parser reads it, where it differs: bytes that are not UTF-8 and lone
// surrogates as U+FFFD, numbers too large for a double as 0.
std::optional<std::string> readable(std::string_view answer) {
  const auto whole = whole_characters(answer);
  const std::string_view text = whole ? std::string_view(*whole) : answer;
  if (auto tamed = without_huge_numbers(text)) return tamed;
  return whole;
}

}  // namespace

std::string replace_invalid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const std::size_t valid = scan_utf8(text).valid;
    out.append(text.substr(0, valid));
    text.remove_prefix(valid);
    if (text.empty()) break;
    // What is not UTF-8 here: the longest start of a sequence that goes no further, or a byte
    // that starts none. Only bytes from 0x80 on, so that what JSON is made of stays.
    std::size_t bad = 1;
    while (bad < 4 && bad < text.size() && !scan_utf8(text.substr(0, bad + 1)).broken)
      ++bad;
    out += "\uFFFD";
    text.remove_prefix(bad);
  }
  return out;
}

std::string decoded_string(std::string_view text) {
  const auto whole = whole_characters(text);
  if (whole) text = *whole;
  if (text.find('\\') == std::string_view::npos)
    return std::string(text.substr(1, text.size() - 2));
  return json::parse(text).get<std::string>();
}

std::optional<std::string> exact_string(std::string_view text) {
  if (whole_characters(text)) return std::nullopt;
  return decoded_string(text);
}

json_walker::json_walker(std::string_view text) : text_(text) {
  // The parser skips a byte order mark in front of the document; so does the walk.
  if (text_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
  skip_space();
}

bool json_walker::enter_member(std::string_view key) {
  if (peek() != '{') return false;
  std::optional<std::size_t> found;
  ++pos_;
  skip_space();
  while (peek() == '"') {
    const std::string_view name = skip_value();
    skip_space();
    ++pos_;  // ':'
    skip_space();
    if (decoded_string(name) == key) found = pos_;
    skip_value();
    skip_separator();
  }
  if (!found) return false;
  pos_ = *found;
  return true;
}

bool json_walker::read_members(std::initializer_list<wanted_member> wanted) {
  if (peek() != '{') return false;
  ++pos_;
  skip_space();
  while (peek() == '"') {
    const std::string name = decoded_string(skip_value());
    skip_space();
    ++pos_;  // ':'
    skip_space();
    const std::string_view value = skip_value();
    for (const wanted_member& w : wanted) {
      if (w.key == name) *w.text = value;
    }
    skip_separator();
  }
  ++pos_;  // '}'
  return true;
}

bool json_walker::enter_array() {
  if (peek() != '[') return false;
  ++pos_;
  skip_space();
  return true;
}

bool json_walker::enter_element(std::size_t index) {
  if (peek() != '[') return false;
  ++pos_;
  skip_space();
  for (std::size_t i = 0; i < index; ++i) {
    if (peek() == ']') return false;
    skip_value();
    skip_separator();
  }
  return peek() != ']';
}

std::string_view json_walker::skip_value() {
  const std::size_t start = pos_;
  const char first = peek();
  if (first == '"') {
    pos_ = past_string(text_, pos_);
  } else if (first == '{' || first == '[') {
    for (int depth = 0;;) {
      const char c = peek();
      if (c == '"') {
        pos_ = past_string(text_, pos_);
        continue;
      }
      ++pos_;
      if (c == '{' || c == '[') ++depth;
      if ((c == '}' || c == ']') && --depth == 0) break;
    }
  } else {
    while (pos_ < text_.size() && !is_space(text_[pos_]) && text_[pos_] != ',' &&
           text_[pos_] != '}' && text_[pos_] != ']') {
      ++pos_;
    }
  }
  return text_.substr(start, pos_ - start);
}

void json_walker::skip_space() {
  while (pos_ < text_.size() && is_space(text_[pos_]))
    ++pos_;
}

void json_walker::skip_separator() {
  skip_space();
  if (peek() == ',') ++pos_;
  skip_space();
}

bool is_answer_json(std::string_view answer) {
  // JSON text never holds a NUL byte, but the parser stops reading at one as at the end of its
  // input: `{"message":"ok"}` followed by a NUL and anything would read as a confirmed save.
  if (answer.find('\0') != std::string_view::npos) return false;
  if (!shallow_enough(answer)) return false;
  // Checked without building a value: a value of every element costs tens of times the text.
  if (json::accept(answer)) return true;
  // The parser refuses a number that a double cannot hold (1e400, a 400-digit integer), and a
  // lone surrogate escape, both of which JSON allows; such answers are read with those numbers
  // as 0, which the readers never pass on, and those surrogates as U+FFFD (decoded_string). It
  // refuses a byte that is not UTF-8 too: in a string (a name stored broken, in an entry the
  // batch may not even look at) the answer is read all the same, with U+FFFD for it where it is
  // shown or compared, the bytes passed back as they came.
  const auto tamed = readable(answer);
  return tamed && json::accept(*tamed);
}

std::optional<json> parse_answer(std::string_view answer) {
  if (!is_answer_json(answer)) return std::nullopt;
  json doc = json::parse(answer, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) doc = json::parse(*readable(answer));
  return doc;
}

std::optional<std::string_view> value_text(std::string_view answer,
                                           std::initializer_list<json_step> path) {
  json_walker walk(answer);
  for (const json_step& step : path) {
    if (!(step.key.empty() ? walk.enter_element(step.index) : walk.enter_member(step.key))) {
      return std::nullopt;
    }
  }
  return walk.skip_value();
}

}  // namespace vantorel::drive
