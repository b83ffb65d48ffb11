// The output lines: each as it is written, and read back.
#include "batch/output_lines.h"

namespace vantorel::batch {

std::string announcement_line(std::size_t size) {
  return "一共有 " + std::to_string(size) + " 个链接，开始转存";
}

std::string progress_line(std::size_t current, std::size_t total) {
  return "当前进度: " + std::to_string(current) + " / " + std::to_string(total);
}

// The success line is its number between these two.
constexpr std::string_view SAVED_BEFORE = "===========第 ";
constexpr std::string_view SAVED_AFTER = " 个转存成功===========";

std::string saved_line(std::size_t index) {
  return std::string(SAVED_BEFORE) + std::to_string(index) + std::string(SAVED_AFTER);
}

bool is_saved_line(std::string_view line) {
  constexpr std::string_view before = SAVED_BEFORE;
  constexpr std::string_view after = SAVED_AFTER;
  if (line.size() <= before.size() + after.size() || !line.starts_with(before) ||
      !line.ends_with(after)) {
    return false;
  }
  const std::string_view number =
      line.substr(before.size(), line.size() - before.size() - after.size());
  return number.find_first_not_of("0123456789") == std::string_view::npos;
}

std::optional<std::string_view> quoted_link(std::string_view line) {
  for (const std::string_view prefix : {LINK_UNUSABLE, SAVE_NOT_CONFIRMED}) {
    if (line.starts_with(prefix)) return line.substr(prefix.size());
  }
  return std::nullopt;
}

void print1(const line_sink& out, std::string_view message) {
  for (;;) {
    const std::size_t lf = message.find('\n');
    out(message.substr(0, lf));
    if (lf == std::string_view::npos) return;
    message.remove_prefix(lf + 1);
  }
}

}  // namespace vantorel::batch
