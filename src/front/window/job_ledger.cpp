#include "front/window/job_ledger.h"

#include <array>

namespace vantorel::front {
namespace {

// The characters Unicode counts as white space beyond ASCII's, in UTF-8: NEL, the no-break
// space, the Ogham space mark, the spaces of U+2000 to U+200A, the line and paragraph
// separators, the narrow no-break and the medium mathematical spaces, the ideographic space.
constexpr std::array<std::string_view, 18> WIDE_SPACES{
    "\u0085", "\u00a0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005",
    "\u2006", "\u2007", "\u2008", "\u2009", "\u200a", "\u2028", "\u2029", "\u202f", "\u3000"};

// The line without its line end.
std::string_view without_line_end(std::string_view line) {
  if (line.ends_with('\n')) line.remove_suffix(1);
  return line;
}

}  // namespace

bool job_ledger::blank(std::string_view line) {
  line = without_line_end(line);
  while (!line.empty()) {
    const auto c = static_cast<unsigned char>(line.front());
    if (c == ' ' || (c >= '\t' && c <= '\r')) {
      line.remove_prefix(1);
      continue;
    }
    bool wide = false;
    for (const std::string_view space : WIDE_SPACES) {
      if (line.starts_with(space)) {
        line.remove_prefix(space.size());
        wide = true;
        break;
      }
    }
    if (!wide) return false;
  }
  return true;
}

void job_ledger::begin() {
  *this = job_ledger{};
}

link_lines job_ledger::resume() {
  lines_of_run_ = unfinished_lines();
  std::string text;
  for (const std::size_t line : lines_of_run_) {
    text += without_line_end(text_of(entries_[line - 1]));
    text += '\n';
  }
  return link_lines(std::move(text));
}

std::size_t job_ledger::line_of(std::size_t link) const {
  if (lines_of_run_.empty()) return link;
  return link >= 1 && link <= lines_of_run_.size() ? lines_of_run_[link - 1] : 0;
}

job_ledger::entry& job_ledger::at_line(std::size_t line) {
  if (entries_.size() < line) entries_.resize(line);
  return entries_[line - 1];
}

void job_ledger::keep_text(entry& made, std::string_view line) {
  if (made.has_text) return;
  made.text_at = texts_.size();
  made.text_size = line.size();
  made.has_text = true;
  made.blank = blank(line);
  texts_ += line;
}

void job_ledger::take(const batch::link_result& result) {
  const std::size_t line = line_of(result.number);
  if (line == 0) return;
  entry& made = at_line(line);
  if (made.now == state::saved) return;
  if (result.what == batch::link_result::outcome::saved) {
    made.now = state::saved;
    ++saved_;
    return;
  }
  keep_text(made, result.line);
  made.now = state::failed;
}

void job_ledger::end(const stop_point* where) {
  if (where == nullptr) return;
  if (where->saved && where->link != 0) {
    entry& made = at_line(line_of(where->link));
    if (made.now != state::saved) {
      made.now = state::saved;
      ++saved_;
    }
  }
  std::size_t link = where->resume_line();
  for (const std::string_view text : where->unprocessed_lines) {
    const std::size_t line = line_of(link++);
    if (line == 0) break;
    entry& made = at_line(line);
    if (made.now == state::saved) continue;
    keep_text(made, text);
    if (made.now != state::failed) made.now = state::pending;
  }
}

std::vector<std::size_t> job_ledger::unsaved_lines() const {
  std::vector<std::size_t> lines;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].now != state::saved) lines.push_back(i + 1);
  }
  return lines;
}

std::vector<std::size_t> job_ledger::unfinished_lines() const {
  std::vector<std::size_t> lines;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const entry& made = entries_[i];
    if (made.now != state::saved && made.has_text && !made.blank) lines.push_back(i + 1);
  }
  return lines;
}

std::size_t job_ledger::unfinished_count() const {
  std::size_t count = 0;
  for (const entry& made : entries_) {
    if (made.now != state::saved && made.has_text && !made.blank) ++count;
  }
  return count;
}

std::size_t job_ledger::blank_unsaved() const {
  std::size_t count = 0;
  for (const entry& made : entries_) {
    if (made.now != state::saved && made.blank) ++count;
  }
  return count;
}

std::string job_ledger::unfinished_text() const {
  std::string text;
  for (const std::size_t line : unfinished_lines()) {
    text += without_line_end(text_of(entries_[line - 1]));
    text += '\n';
  }
  return text;
}

}  // namespace vantorel::front
