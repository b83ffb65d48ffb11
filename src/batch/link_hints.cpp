#include "batch/link_hints.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "batch/share_link.h"
#include "text/text.h"

namespace vantorel::batch {
namespace {

constexpr std::string_view BOM = "\xEF\xBB\xBF";
// What people put between a link and its passcode where the batch takes only an ASCII space.
constexpr std::string_view ODD_SEPARATORS[] = {"\t", "\xE3\x80\x80" /* U+3000 */,
                                               "\xC2\xA0" /* U+00A0 */};
// What people write before a passcode, with or without a colon after it.
constexpr std::string_view PASSCODE_LABELS[] = {"提取码", "密码", "访问码"};

// The length of the separator at `text[i]`, an ASCII space or one of ODD_SEPARATORS; 0 if none.
std::size_t blank_at(std::string_view text, std::size_t i) {
  if (text[i] == ' ') return 1;
  for (const std::string_view odd : ODD_SEPARATORS) {
    if (text.substr(i, odd.size()) == odd) return odd.size();
  }
  return 0;
}

bool is_blank(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = blank_at(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

// Where the first of ODD_SEPARATORS stands in `text`; npos when none does.
std::size_t find_odd_separator(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != ' ' && blank_at(text, i) != 0) return i;
  }
  return std::string_view::npos;
}

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool is_id_character(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
         c == '_';
}

std::string_view without_line_end(std::string_view line) {
  while (line.ends_with('\n') || line.ends_with('\r'))
    line.remove_suffix(1);
  return line;
}

// The line without its line end and without a byte order mark in front.
std::string_view bare(std::string_view line) {
  line = without_line_end(line);
  if (line.starts_with(BOM)) line.remove_prefix(BOM.size());
  return line;
}

// The text up to the first ASCII space, which the batch takes for the share id (with what
// follows it up to there).
std::string_view first_field(std::string_view text) {
  return text.substr(0, text.find(' '));
}

std::string words_of(line_mistake mistake) {
  switch (mistake) {
    case line_mistake::empty:
      return "这是一个空行，空行也算一个链接，转存时会失败，可以删去它";
    case line_mistake::byte_order_mark:
      return "这一行开头有一个看不见的字节顺序标记（BOM），它成了分享 ID 的一部分，请把文件另存为不带 BOM 的 UTF-8";
    case line_mistake::not_a_link:
      return "这一行没有分享链接，像是标题或说明文字，请删去它";
    case line_mistake::text_before_link:
      return "链接前面有别的文字（例如“链接：”），它成了分享 ID 的一部分，请删去它";
    case line_mistake::two_links:
      return "这一行有不止一个链接，请每行只写一个";
    case line_mistake::other_link:
      return "链接没有以 " + std::string(SHARE_LINK_PREFIX) + " 开头，请写出完整的分享链接";
    case line_mistake::not_ascii_id:
      return "分享 ID 中有中文或全角字符，请检查链接是否完整，后面是否紧跟着别的文字";
    case line_mistake::url_in_id:
      return "链接后面跟着 ?pwd=、#/ 之类的网址部分，请删去它们，提取码（?pwd= 后面的部分）用一个空格写在链接后面";
    case line_mistake::passcode_label:
      return "提取码前面写了“提取码”“密码”或“访问码”，请删去这些字和冒号，只留提取码本身";
    case line_mistake::odd_separator:
      return "链接和提取码之间是制表符、全角空格或不换行空格，请换成一个半角空格";
    case line_mistake::extra_space:
      return "链接前面或链接和提取码之间多了空格，链接和提取码之间只留一个半角空格";
  }
  return "";
}

// "1、2、3", or "1、2、…、20 行等 27" past `named` of them: the numbers of lines before "行".
std::string numbers_text(const std::vector<std::size_t>& numbers, std::size_t named) {
  std::string text;
  for (std::size_t i = 0; i < numbers.size() && i < named; ++i)
    text += (i == 0 ? "" : "、") + grouped_count(numbers[i]);
  if (numbers.size() > named) text += " 行等 " + grouped_count(numbers.size());
  return text;
}

// How many line numbers a warning names before it says how many there are in all: enough
// for the user to find most of a file's faults without counting lines.
constexpr std::size_t LINES_NAMED = 20;
constexpr std::size_t REPEATS_NAMED = 5;

}  // namespace

std::vector<line_mistake> line_mistakes(std::string_view line) {
  std::vector<line_mistake> found;
  const auto add = [&](line_mistake mistake) {
    if (std::find(found.begin(), found.end(), mistake) == found.end()) found.push_back(mistake);
  };
  std::string_view rest = without_line_end(line);
  if (is_blank(rest)) return {line_mistake::empty};
  if (rest.starts_with(BOM)) {
    add(line_mistake::byte_order_mark);
    rest.remove_prefix(BOM.size());
  }

  // What follows the link (or, without one, the line): the share id, then the passcode.
  const std::size_t link = rest.find(SHARE_LINK_PREFIX);
  std::string_view after = rest;
  if (link == std::string_view::npos) {
    const std::string_view id = first_field(rest).substr(0, find_odd_separator(rest));
    const std::string_view id_before_url = id.substr(0, id.find_first_of("?#"));
    if (id_before_url.find_first_of("/:") != std::string_view::npos) {
      add(line_mistake::other_link);
      return found;
    }
    if (!is_ascii(id)) {
      add(line_mistake::not_a_link);
      return found;
    }
  } else {
    const std::string_view before = rest.substr(0, link);
    if (!before.empty())
      add(is_blank(before) ? line_mistake::extra_space : line_mistake::text_before_link);
    after = rest.substr(link + SHARE_LINK_PREFIX.size());
    if (after.find(SHARE_LINK_PREFIX) != std::string_view::npos) add(line_mistake::two_links);
  }
  if (!after.empty() && blank_at(after, 0) != 0) add(line_mistake::extra_space);

  std::string_view id = first_field(after);
  std::string_view passcode = after.substr(std::min(after.size(), id.size() + 1));
  if (const std::size_t odd = find_odd_separator(id); odd != std::string_view::npos) {
    add(line_mistake::odd_separator);
    // What the writer meant for the passcode follows the separator.
    passcode = after.substr(odd + blank_at(id, odd));
    id = id.substr(0, odd);
  }
  if (id.find_first_of("?#") != std::string_view::npos) add(line_mistake::url_in_id);
  if (!is_ascii(id.substr(0, id.find_first_of("?#")))) add(line_mistake::not_ascii_id);
  if (passcode.starts_with(' ') && !is_blank(passcode)) add(line_mistake::extra_space);
  while (!passcode.empty() && blank_at(passcode, 0) != 0)
    passcode.remove_prefix(blank_at(passcode, 0));
  for (const std::string_view label : PASSCODE_LABELS) {
    if (passcode.starts_with(label)) add(line_mistake::passcode_label);
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::string_view meant_share_id(std::string_view line) {
  const std::string_view rest = bare(line);
  const std::size_t link = rest.find(SHARE_LINK_PREFIX);
  if (link == std::string_view::npos) {
    const std::string_view id = first_field(rest);
    return std::all_of(id.begin(), id.end(), is_id_character) ? id : std::string_view();
  }
  std::string_view id = rest.substr(link + SHARE_LINK_PREFIX.size());
  std::size_t length = 0;
  while (length < id.size() && is_id_character(id[length]))
    ++length;
  return id.substr(0, length);
}

std::string line_hint(std::size_t number, std::string_view line) {
  const std::vector<line_mistake> mistakes = line_mistakes(line);
  if (mistakes.empty()) return "";
  std::string text = "第 " + std::to_string(number) + " 行的写法有误：";
  for (std::size_t i = 0; i < mistakes.size(); ++i)
    text += (i == 0 ? "" : "；") + words_of(mistakes[i]);
  if (mistakes != std::vector{line_mistake::empty}) {
    text += "。每行应写成：链接、一个半角空格、提取码，例如“" + std::string(SHARE_LINK_PREFIX) +
            "1a2b3c4d5e6f 8xYz”，没有提取码时只写链接";
  }
  return text;
}

std::string link_file_warning(const link_lines& lines) {
  std::vector<std::size_t> mistaken;
  std::vector<std::size_t> repeating;
  std::string repeats;  // "第 6 行与第 2 行、第 9 行与第 3 行"
  std::unordered_map<std::string_view, std::size_t> first_naming;
  // A bucket for every line from the start, rather than growing it as it goes.
  first_naming.reserve(lines.size());
  std::size_t number = 0;
  for (const std::string_view line : lines) {
    ++number;
    if (!line_mistakes(line).empty()) mistaken.push_back(number);
    const std::string_view id = meant_share_id(line);
    if (id.empty()) continue;
    const auto [first, fresh] = first_naming.emplace(id, number);
    if (fresh) continue;
    repeating.push_back(number);
    if (repeating.size() <= REPEATS_NAMED) {
      repeats += (repeats.empty() ? "第 " : "、第 ") + grouped_count(number) + " 行与第 " +
                 grouped_count(first->second) + " 行";
    }
  }
  std::string text;
  if (!mistaken.empty()) {
    text = "第 " + numbers_text(mistaken, LINES_NAMED) + " 行不像分享链接的写法，转存时会失败";
  }
  if (!repeating.empty()) {
    if (repeating.size() > REPEATS_NAMED)
      repeats += "等 " + grouped_count(repeating.size()) + " 行";
    text += (text.empty() ? "" : "；") + repeats + "是同一个分享，会再转存一次";
  }
  return text;
}

}  // namespace vantorel::batch
