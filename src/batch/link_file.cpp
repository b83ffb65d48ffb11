// The link file: checked, read whole as UTF-8 text, and taken apart into lines.
#include "batch/link_file.h"

#include <utility>

#include "batch/stop.h"
#include "batch/system_words.h"
#include "platform/platform.h"
#include "text/text.h"

namespace vantorel::batch {
namespace {

// The limit of a link file, as the user reads it: "64 MiB".
std::string limit_words() {
  static_assert(MAX_LINK_FILE_BYTES % (std::size_t{1} << 20) == 0);
  return std::to_string(MAX_LINK_FILE_BYTES >> 20) + " MiB";
}

// Why the platform refused a link file, in the user's words.
std::string refusal_words(const platform::file_refusal& refused) {
  using kind = platform::file_refusal::kind;
  switch (refused.what) {
    case kind::system:
      return system_error_words(refused.error);
    case kind::directory:
      return "这是一个目录，请选择目录中的链接文件";
    case kind::not_file_or_pipe:
      return "它不是普通文件或管道（而是设备、套接字之类），不能作为链接文件";
    case kind::too_large:
      // In bytes: rounded to MiB, a file one byte over the limit would read as under it.
      return (refused.size != 0 ? "它有 " + std::to_string(refused.size) + " 字节，" : "它") +
             "超过了链接文件 " + limit_words() + " 的上限";
  }
  return system_error_words(refused.error);
}

// The path as the user reads it. It is opened by its bytes, which on a POSIX system are those
// the user gave, in the charset of the locale; where they are not UTF-8, they are shown decoded
// from it where they can be.
std::string shown_path(const std::string& path) {
  const std::string charset = platform::values_charset();
  if (is_utf8(path) || charset.empty()) return path;
  return platform::to_utf8(path, charset).value_or(path);
}

}  // namespace

std::size_t line_number_at(std::string_view text, std::size_t offset) {
  std::size_t line = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) {
      ++line;
    }
  }
  return line;
}

std::vector<std::string> split_link_lines(std::string_view text) {
  return link_lines(std::string(text)).to_vector();
}

std::optional<std::string> link_file_problem(const std::string& file_path) {
  if (auto refused = platform::check_link_file(file_path, MAX_LINK_FILE_BYTES)) {
    return refusal_words(*refused);
  }
  return std::nullopt;
}

link_lines read_link_file(const std::string& file_path, const std::atomic<bool>* stop) {
  const auto fail = [&](const std::string& why) {
    return link_file_failure(
        "无法读取链接文件“" + escape_controls(shown_path(file_path)) + "”：" + why, why);
  };
  std::string text;
  std::size_t checked = 0;  // how much of `text` is whole, valid UTF-8
  const auto not_utf8 = [&] {
    return fail("第 " + std::to_string(line_number_at(text, checked)) +
                " 行不是有效的 UTF-8 文本，请把文件以 UTF-8 编码另存");
  };
  const platform::file_read read = platform::read_link_file(
      file_path, MAX_LINK_FILE_BYTES, stop, text, [&](const std::string& so_far) {
        // Checked as it comes, so that a pipe of bytes that are not text fails at once.
        const utf8_scan scan = scan_utf8(std::string_view(so_far).substr(checked));
        checked += scan.valid;
        if (scan.broken) throw not_utf8();
      });
  if (read.stopped) throw cancelled();
  if (read.refused) throw fail(refusal_words(*read.refused));
  if (checked != text.size()) throw not_utf8();
  return link_lines(std::move(text));
}

}  // namespace vantorel::batch
