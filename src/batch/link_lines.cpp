/*
 * Turns every line end into LF in place and counts the lines once, then shares that text among
 * copies; from() walks lines from begin() to move the offset forward, and to_vector() copies each
 * line out.
 */
#include "batch/link_lines.h"

namespace vantorel {

link_lines::link_lines(std::string text) {
  // Line ends become LF in place, in one pass: CR LF and a lone CR alike.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') {
      // CR LF becomes one LF, so "a\r\nb" keeps "a\nb".
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      c = '\n';
    }
    if (c == '\n') ++count_;
    text[kept++] = c;
  }
  text.resize(kept);
  // A last line without an LF still counts: "a\nb" makes 2.
  if (!text.empty() && text.back() != '\n') ++count_;
  text_ = std::make_shared<const std::string>(std::move(text));
}

link_lines link_lines::from(std::size_t first) const {
  link_lines rest;
  if (first == 0) first = 1;
  if (first > count_) return rest;
  rest.text_ = text_;
  rest.offset_ = offset_;
  rest.count_ = count_ - (first - 1);
  iterator line = begin();
  for (std::size_t skipped = 1; skipped < first; ++skipped) {
    rest.offset_ += (*line).size();
    ++line;
  }
  return rest;
}

std::vector<std::string> link_lines::to_vector() const {
  std::vector<std::string> lines;
  lines.reserve(count_);
  for (const std::string_view line : *this)
    lines.emplace_back(line);
  return lines;
}

}  // namespace vantorel
