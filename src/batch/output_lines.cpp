// The output lines, each as it is written.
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

void print1(const line_sink& out, std::string_view message) {
  for (;;) {
    const std::size_t lf = message.find('\n');
    out(message.substr(0, lf));
    if (lf == std::string_view::npos) return;
    message.remove_prefix(lf + 1);
  }
}

}  // namespace vantorel::batch
