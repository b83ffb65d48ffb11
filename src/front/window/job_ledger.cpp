#include "front/window/job_ledger.h"

#include <algorithm>
#include <array>
#include <atomic>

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
    // Most lines begin with a link: no wide space starts with an ASCII character.
    if (c < 0x80) return false;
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
  std::string text = unfinished_text();
  lines_of_run_ = unfinished_lines();
  // The lines of the run are where the ledger finds the texts now, until the run ends: it
  // shares them with the run rather than keeping a copy of its own.
  link_lines run(std::move(text));
  for (const std::size_t line : lines_of_run_) {
    std::uint8_t& state = states_[line - 1];
    state = static_cast<std::uint8_t>((state & ~COPIED) | IN_TAIL);
  }
  copied_.reset();
  copied_lines_ = {};
  tail_ = run;
  tail_first_link_ = 1;
  return run;
}

std::size_t job_ledger::line_of(std::size_t link) const {
  if (lines_of_run_.empty()) return link;
  return link >= 1 && link <= lines_of_run_.size() ? lines_of_run_[link - 1] : 0;
}

std::size_t* job_ledger::counted_in(std::uint8_t state) {
  if ((state & STATE) == SAVED) return &saved_;
  if ((state & BLANK) != 0) return &blank_unsaved_;
  if ((state & HAS_TEXT) != 0) return &unfinished_;
  return nullptr;
}

void job_ledger::set(std::size_t line, std::uint8_t now) {
  std::uint8_t& state = states_[line - 1];
  if (std::size_t* was = counted_in(state)) --*was;
  if (std::size_t* is = counted_in(now)) ++*is;
  state = now;
}

void job_ledger::grow_to(std::size_t line) {
  if (states_.size() < line) states_.resize(line);
}

void job_ledger::take(const batch::link_result& result) {
  const std::size_t line = line_of(result.number);
  if (line == 0) return;
  grow_to(line);
  std::uint8_t state = states_[line - 1];
  if ((state & STATE) == SAVED) return;
  if (result.what == batch::link_result::outcome::saved) {
    set(line, SAVED);
    return;
  }
  if ((state & COPIED) == 0) {
    // Shared with a copy of the ledger, the texts are taken apart from it first. A copy let go
    // of on another thread (the one that makes the text to copy) read them there: the fence
    // puts what it read before what is written here.
    if (!copied_ || copied_.use_count() > 1)
      copied_ = std::make_shared<std::string>(copied_ ? *copied_ : std::string());
    else
      std::atomic_thread_fence(std::memory_order_acquire);
    const std::string_view text = without_line_end(result.line);
    *copied_ += text;
    *copied_ += '\n';
    copied_lines_.push_back(line);
    state = static_cast<std::uint8_t>((state & ~(BLANK | IN_TAIL)) | HAS_TEXT | COPIED |
                                      (blank(text) ? BLANK : 0));
  }
  set(line, static_cast<std::uint8_t>((state & ~STATE) | FAILED));
}

void job_ledger::end(const stop_point* where) {
  // A run that ended before it got to its lines leaves every one as it was.
  if (where == nullptr || where->total == 0) return;
  if (where->saved && where->link != 0) {
    if (const std::size_t line = line_of(where->link); line != 0) {
      grow_to(line);
      if ((states_[line - 1] & STATE) != SAVED) set(line, SAVED);
    }
  }
  // The lines not got to are the run's own, kept as they are: a byte a line is all they cost.
  tail_ = where->unprocessed_lines;
  tail_first_link_ = where->resume_line();
  if (tail_.empty()) return;
  // The lines of a run are in file order: the tail's last is the furthest.
  std::size_t last_link = tail_first_link_ + tail_.size() - 1;
  if (resumed()) last_link = std::min(last_link, lines_of_run_.size());
  grow_to(line_of(last_link));
  std::size_t link = tail_first_link_;
  for (const std::string_view text : tail_) {
    if (link > last_link) break;
    const std::size_t line = line_of(link++);
    std::uint8_t state = states_[line - 1];
    if ((state & STATE) == SAVED) continue;
    // A line's text is the same in every run: whether it is blank is found once.
    if ((state & HAS_TEXT) == 0)
      state = static_cast<std::uint8_t>(state | HAS_TEXT | (blank(text) ? BLANK : 0));
    if ((state & COPIED) == 0) state |= IN_TAIL;
    if ((state & STATE) != FAILED) state = static_cast<std::uint8_t>((state & ~STATE) | PENDING);
    set(line, state);
  }
}

std::vector<std::size_t> job_ledger::unsaved_lines(std::size_t most) const {
  std::vector<std::size_t> lines;
  for (std::size_t i = 0; i < states_.size() && lines.size() < most; ++i) {
    if ((states_[i] & STATE) != SAVED) lines.push_back(i + 1);
  }
  return lines;
}

std::vector<std::size_t> job_ledger::unfinished_lines(std::size_t most) const {
  std::vector<std::size_t> lines;
  for (std::size_t i = 0; i < states_.size() && lines.size() < most; ++i) {
    const std::uint8_t state = states_[i];
    if ((state & STATE) != SAVED && (state & (HAS_TEXT | BLANK)) == HAS_TEXT)
      lines.push_back(i + 1);
  }
  return lines;
}

void job_ledger::for_each_unfinished(
    const std::function<void(std::size_t line, std::string_view text)>& take) const {
  const auto unfinished = [this](std::size_t line, std::uint8_t where) {
    const std::uint8_t state = states_[line - 1];
    return (state & STATE) != SAVED && (state & (BLANK | where)) == where;
  };
  // The copied texts and the tail's, merged in file order.
  std::string_view copied = copied_ ? std::string_view(*copied_) : std::string_view();
  std::size_t next_copied = 0;
  link_lines::iterator in_tail = tail_.begin();
  std::size_t tail_link = tail_first_link_;
  for (;;) {
    const std::size_t copied_line =
        next_copied < copied_lines_.size() ? copied_lines_[next_copied] : 0;
    const std::size_t tail_line = in_tail != tail_.end() ? line_of(tail_link) : 0;
    if (copied_line == 0 && tail_line == 0) return;
    if (copied_line != 0 && (tail_line == 0 || copied_line < tail_line)) {
      const std::size_t lf = copied.find('\n');
      const std::string_view text = copied.substr(0, lf);
      copied.remove_prefix(lf + 1);
      ++next_copied;
      if (unfinished(copied_line, COPIED)) take(copied_line, text);
    } else {
      const std::string_view text = without_line_end(*in_tail);
      ++in_tail;
      ++tail_link;
      if (unfinished(tail_line, IN_TAIL)) take(tail_line, text);
    }
  }
}

std::string job_ledger::unfinished_text() const {
  // Its size first: a text of tens of megabytes made in one piece rather than grown.
  std::size_t size = 0;
  for_each_unfinished([&](std::size_t, std::string_view line) { size += line.size() + 1; });
  std::string text;
  text.reserve(size);
  for_each_unfinished([&](std::size_t, std::string_view line) {
    text += line;
    text += '\n';
  });
  return text;
}

}  // namespace vantorel::front
