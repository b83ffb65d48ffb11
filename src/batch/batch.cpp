#include "batch/batch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace vantorel::batch {
namespace {

// Closes the descriptor however the reading ends.
class file_descriptor {
 public:
  explicit file_descriptor(int fd) : fd_(fd) {}
  file_descriptor(const file_descriptor&) = delete;
  file_descriptor& operator=(const file_descriptor&) = delete;
  ~file_descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

bool stopping(const std::atomic<bool>* stop) {
  return stop != nullptr && stop->load();
}

std::string stdout_text(std::string_view line) {
  static const bool terminal = ::isatty(STDOUT_FILENO) == 1;
  std::string text = terminal ? escape_controls(line, /*keep_tab=*/true) : std::string(line);
  text += '\n';
  return text;
}

// The number of the line of a link file's text that holds the byte at `offset`.
std::size_t line_number_at(std::string_view text, std::size_t offset) {
  std::size_t line = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) {
      ++line;
    }
  }
  return line;
}

std::string mib(std::size_t bytes) {
  return std::to_string((bytes + (std::size_t{1} << 20) - 1) >> 20) + " MiB";
}

// What the user is told of one link that gave no result: which, what, and the service's words.
note link_note(note::kind what, std::size_t link, std::string_view what_happened,
               const std::string& said) {
  std::string text = "第 " + std::to_string(link) + " 个链接：" + std::string(what_happened);
  if (!said.empty()) text += "，服务回应“" + said + "”";
  return note{what, link, std::move(text)};
}

note folder_note(std::size_t link, const std::string& file_name, const std::string& refused) {
  const std::string name = "“" + escape_controls(file_name) + "”";
  const std::string where_to = "转存不指定目录，文件会保存到云盘的默认位置";
  std::string text =
      refused.empty()
          ? "云盘根目录的前 100 个条目中没有名为" + name + "的目录：" + where_to +
                "（只查找根目录的前 100 个条目，请检查目录名是否写对，或先在云盘根目录建好它）"
          : "找不到目录" + name + "：云盘没有列出根目录（服务回应“" + refused +
                "”），Cookie 可能已经失效；" + where_to;
  return note{note::kind::folder_not_found, link, std::move(text)};
}

}  // namespace

std::string announcement_line(std::size_t size) {
  return "一共有 " + std::to_string(size) + " 个链接，开始转存";
}

std::string progress_line(std::size_t current, std::size_t total) {
  return "当前进度: " + std::to_string(current) + " / " + std::to_string(total);
}

std::string saved_line(std::size_t index) {
  return "===========第 " + std::to_string(index) + " 个转存成功===========";
}

bool is_saved_line(std::string_view line) {
  constexpr std::string_view before = "===========第 ";
  constexpr std::string_view after = " 个转存成功===========";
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

std::string error_text(int error) {
  switch (error) {
    case ENOENT:
      return "找不到这个文件";
    case EACCES:
    case EPERM:
      return "没有读取它的权限";
    case ENOTDIR:
      return "路径中有一段不是目录";
    case ENOSPC:
      return "磁盘已满";
    case EDQUOT:
      return "超出了磁盘配额";
    case EPIPE:
      return "接收输出的程序已经退出（管道已断开）";
    case EIO:
      return "输入输出错误";
    case ENAMETOOLONG:
      return "路径太长";
    case ELOOP:
      return "路径中的符号链接太多";
    default:
      return std::strerror(error);
  }
}

bool write_all(int fd, std::string_view bytes, const std::atomic<bool>* stop) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR && !stopping(stop)) continue;
    if (n == 0) errno = EIO;
    return false;
  }
  return true;
}

void write_to_stdout(std::string_view line, const std::atomic<bool>* stop) {
  if (write_all(STDOUT_FILENO, stdout_text(line), stop)) return;
  if (errno == EINTR) throw cancelled();
  throw output_failure(error_text(errno));
}

void copy_to_stdout(std::string_view line) {
  write_all(STDOUT_FILENO, stdout_text(line), nullptr);
}

void print1(const line_sink& out, std::string_view message) {
  for (;;) {
    const std::size_t lf = message.find('\n');
    out(message.substr(0, lf));
    if (lf == std::string_view::npos) return;
    message.remove_prefix(lf + 1);
  }
}

void write_note_to_stderr(const note& said) {
  // A note that cannot be written changes nothing: the batch goes on as before.
  write_all(STDERR_FILENO, "vantorel: 注意：" + said.text + "\n", nullptr);
}

std::string escape_controls(std::string_view text, bool keep_tab) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool c1 = c == 0xC2 && i + 1 < text.size() &&
                    static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[i + 1]) < 0xA0;
    if (c1) {
      const auto code = static_cast<unsigned char>(text[++i]);
      out += "\\u00";
      out += HEX[code >> 4];
      out += HEX[code & 0x0F];
    } else if ((c < 0x20 && !(keep_tab && c == '\t')) || c == 0x7F) {
      out += "\\x";
      out += HEX[c >> 4];
      out += HEX[c & 0x0F];
    } else {
      out += text[i];
    }
  }
  return out;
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

bool is_utf8(std::string_view text) {
  const utf8_scan scan = scan_utf8(text);
  return !scan.broken && scan.valid == text.size();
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

namespace {

// Why a file of this kind and size cannot be a link file; nothing when it can.
std::optional<std::string> unfit_kind(const struct stat& info) {
  if (S_ISDIR(info.st_mode)) return "这是一个目录，请选择目录中的链接文件";
  // A pipe is read like a file, so that `vantorel 目录 <(grep … links.txt) …` works. Anything
  // else is refused before it is opened: opening a device can have effects of its own, and
  // reading one such as /dev/zero would never end.
  if (!S_ISREG(info.st_mode) && !S_ISFIFO(info.st_mode)) {
    return "它不是普通文件或管道（而是设备、套接字之类），不能作为链接文件";
  }
  const auto size = static_cast<std::size_t>(info.st_size);
  if (S_ISREG(info.st_mode) && size > MAX_LINK_FILE_BYTES) {
    return "它有 " + mib(size) + "，超过了链接文件 " + mib(MAX_LINK_FILE_BYTES) + " 的上限";
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> link_file_problem(const std::string& file_path) {
  struct stat info {};
  if (::stat(file_path.c_str(), &info) != 0) return error_text(errno);
  if (auto why = unfit_kind(info)) return why;
  if (::access(file_path.c_str(), R_OK) != 0) return error_text(errno);
  return std::nullopt;
}

std::vector<std::string> read_link_file(const std::string& file_path,
                                        const std::atomic<bool>* stop) {
  const auto fail = [&](const std::string& why) {
    return link_file_failure("无法读取链接文件“" + escape_controls(file_path) + "”：" + why);
  };
  if (auto why = link_file_problem(file_path)) throw fail(*why);

  // Opened without blocking: a pipe with no writer yet is then waited for below, in slices short
  // enough for a stop to end the wait at once; reading blocks again once a writer has come.
  int fd = -1;
  while ((fd = ::open(file_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)) < 0) {
    if (errno != EINTR) throw fail(error_text(errno));
    if (stopping(stop)) throw cancelled();
  }
  const file_descriptor file(fd);
  // What was opened is checked again: the path may name something else by now.
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) throw fail(error_text(errno));
  if (auto why = unfit_kind(info)) throw fail(*why);
  if (S_ISFIFO(info.st_mode)) {
    // Until a writer has opened the pipe, it reports neither data nor a hang-up.
    constexpr int WAIT_SLICE_MS = 100;
    pollfd waiting{file.get(), POLLIN, 0};
    for (;;) {
      const int ready = ::poll(&waiting, 1, WAIT_SLICE_MS);
      if (ready > 0) break;
      if (ready < 0 && errno != EINTR) throw fail(error_text(errno));
      if (stopping(stop)) throw cancelled();
    }
  }
  const int flags = ::fcntl(file.get(), F_GETFL);
  if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    throw fail(error_text(errno));
  }

  std::string text;
  if (S_ISREG(info.st_mode)) text.reserve(static_cast<std::size_t>(info.st_size));
  std::size_t checked = 0;  // how much of `text` is whole, valid UTF-8
  const auto not_utf8 = [&] {
    return fail("第 " + std::to_string(line_number_at(text, checked)) +
                " 行不是有效的 UTF-8 文本，请把文件以 UTF-8 编码另存");
  };
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno != EINTR) throw fail(error_text(errno));
      if (stopping(stop)) throw cancelled();
      continue;
    }
    if (text.size() + static_cast<std::size_t>(n) > MAX_LINK_FILE_BYTES) {
      throw fail("它超过了链接文件 " + mib(MAX_LINK_FILE_BYTES) + " 的上限");
    }
    text.append(buffer, static_cast<std::size_t>(n));
    // Checked as it comes, so that a pipe of bytes that are not text fails at once.
    const utf8_scan scan = scan_utf8(std::string_view(text).substr(checked));
    checked += scan.valid;
    if (scan.broken) throw not_utf8();
  }
  if (checked != text.size()) throw not_utf8();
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

namespace {

// Fills in where the batch was as a stop leaves it, with the lines a new run takes.
void mark_stop(stop_point& where, bool request_sent, std::vector<std::string>& link_list) {
  where.save_may_be_done = where.step == step::save && request_sent;
  const std::size_t first = std::min(where.resume_line() - 1, link_list.size());
  where.unprocessed_lines.assign(
      std::make_move_iterator(link_list.begin() + static_cast<std::ptrdiff_t>(first)),
      std::make_move_iterator(link_list.end()));
}

}  // namespace

void run(const std::string& file_path, const std::string& cookie, const std::string& file_name,
         const run_context& context) {
  const line_sink& out = context.out;
  const auto tell = [&](note said) {
    if (context.notes) context.notes(said);
  };
  stop_point where;
  std::vector<std::string> link_list;
  try {
    link_list = read_link_file(file_path, context.stop);
    where.total = link_list.size();
    // An empty file sends nothing, so it does without the HTTPS client, whose set-up is most of
    // what such a run costs.
    std::optional<drive::connection> conn;
    if (!link_list.empty()) conn.emplace(context.service, context.stop);

    print1(out, announcement_line(link_list.size()));
    bool folder_noted = false;
    for (std::size_t i = 0; i < link_list.size(); ++i) {
      const std::string& line = link_list[i];
      const std::size_t number = i + 1;
      where = stop_point{};
      where.total = link_list.size();
      where.link = number;
      if (stopping(context.stop)) throw cancelled();
      print1(out, progress_line(number, link_list.size()));

      const link parts = parse_link_line(line);
      std::string said;
      where.step = step::token;
      const auto stoken = drive::get_stoken(*conn, parts.pwd_id, parts.pwd, &said);
      std::optional<drive::share_item> item;
      if (stoken) {
        where.step = step::detail;
        item = drive::get_fid_and_fidToken(*conn, *stoken, parts.pwd_id, &said);
      }
      if (!item) {
        tell(link_note(note::kind::link_unusable, number,
                       stoken ? "没有读到分享的内容" : "没有取得分享的访问令牌", said));
        where.step = step::result;
        print1(out, std::string(LINK_UNUSABLE) + line);
        continue;
      }
      // The folder is looked up anew for every link rather than once a batch: a batch may run
      // for hours, and each save then goes to the folder as it is when the save goes out (made,
      // renamed or removed meanwhile), for one quick request a link.
      where.step = step::folder;
      std::string refused;
      const auto to_fid = drive::get_file_pid(*conn, file_name, cookie, &refused);
      if (!to_fid && !file_name.empty() && !folder_noted) {
        tell(folder_note(number, file_name, refused));
        folder_noted = true;
      }
      where.step = step::save;
      const bool saved = drive::to_save(*conn, *stoken, parts.pwd_id, item->fid,
                                        item->share_fid_token, cookie, to_fid, &said);
      where.step = step::result;
      where.saved = saved;
      if (saved) {
        print1(out, saved_line(number));
      } else {
        tell(link_note(note::kind::save_not_confirmed, number, "服务没有确认转存", said));
        print1(out, std::string(SAVE_NOT_CONFIRMED) + line);
      }
    }
  } catch (stopping_failure& failure) {
    mark_stop(where, failure.request_sent, link_list);
    failure.where = std::move(where);
    throw;
  } catch (cancelled& stop) {
    mark_stop(where, stop.request_sent, link_list);
    stop.where = std::move(where);
    throw;
  }
}

}  // namespace vantorel::batch
