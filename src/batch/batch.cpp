#include "batch/batch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace vantorel::batch {
namespace {

std::string system_error(int error) {
  return std::strerror(error);
}

// Closes the descriptor however the reading ends.
struct file_descriptor {
  int fd;
  ~file_descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

void write_to_stdout(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void print1(const line_sink& out, std::string_view message) {
  for (;;) {
    const std::size_t lf = message.find('\n');
    out(message.substr(0, lf));
    if (lf == std::string_view::npos) return;
    message.remove_prefix(lf + 1);
  }
}

bool is_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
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
      return false;
    }
    if (end - p <= extra) return false;
    if (p[1] < low || p[1] > high) return false;
    for (int i = 2; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
    }
    p += extra + 1;
  }
  return true;
}

std::vector<std::string> split_link_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') continue;
    std::string line(text.substr(start, i - start));
    line += '\n';
    lines.push_back(std::move(line));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

std::vector<std::string> read_link_file(const std::string& file_path) {
  const auto fail = [&](const std::string& why) -> link_file_failure {
    return link_file_failure("无法读取链接文件 \"" + file_path + "\"：" + why);
  };
  file_descriptor file{::open(file_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY)};
  if (file.fd < 0) throw fail(system_error(errno));
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) throw fail(system_error(errno));
  // A pipe is read like a file, so that `vantorel 目录 <(grep … links.txt) …` works.
  if (S_ISDIR(info.st_mode)) throw fail("这是一个目录");

  std::string text;
  if (S_ISREG(info.st_mode)) text.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(file.fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      throw fail(system_error(errno));
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  if (!is_utf8(text)) throw fail("不是有效的 UTF-8 文本");
  return split_link_lines(text);
}

link parse_link_line(std::string_view line) {
  std::string rest;
  rest.reserve(line.size());
  for (std::size_t i = 0; i < line.size();) {
    if (line.substr(i, SHARE_LINK_PREFIX.size()) == SHARE_LINK_PREFIX) {
      i += SHARE_LINK_PREFIX.size();
    } else {
      if (line[i] != '\n') rest += line[i];
      ++i;
    }
  }
  link result;
  const std::size_t first = rest.find(' ');
  result.pwd_id = rest.substr(0, first);
  if (first != std::string::npos) {
    const std::size_t second = rest.find(' ', first + 1);
    result.pwd = rest.substr(first + 1, second == std::string::npos ? second : second - first - 1);
  }
  return result;
}

void run(const std::string& file_path, const std::string& cookie, const std::string& file_name,
         const run_context& context) {
  const std::vector<std::string> link_list = read_link_file(file_path);
  const std::string total = std::to_string(link_list.size());
  const line_sink& out = context.out;
  // An empty file sends nothing, so it does without the HTTPS client, whose set-up is most of
  // what such a run costs.
  std::optional<drive::connection> conn;
  if (!link_list.empty()) conn.emplace(context.service, context.stop);

  print1(out, "一共有 " + total + " 个链接，开始转存");
  for (std::size_t i = 0; i < link_list.size(); ++i) {
    if (context.stop != nullptr && context.stop->load()) throw drive::cancelled();
    const std::string& line = link_list[i];
    const std::string current = std::to_string(i + 1);
    print1(out, "当前进度: " + current + " / " + total);

    const link parts = parse_link_line(line);
    const auto stoken = drive::get_stoken(*conn, parts.pwd_id, parts.pwd);
    const auto item =
        stoken ? drive::get_fid_and_fidToken(*conn, *stoken, parts.pwd_id) : std::nullopt;
    if (!item) {
      print1(out, "保存失败，当前链接可能失效：" + line);
      continue;
    }
    const auto to_fid = drive::get_file_pid(*conn, file_name, cookie);
    if (drive::to_save(*conn, *stoken, parts.pwd_id, item->fid, item->share_fid_token, cookie,
                       to_fid)) {
      print1(out, "===========第 " + current + " 个转存成功===========");
    } else {
      print1(out, "该链接转存失败，" + line);
    }
  }
}

}  // namespace vantorel::batch
