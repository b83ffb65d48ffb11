#include "front/cli.h"

#include <atomic>
#include <utility>

#include "batch/report.h"
#include "batch/system_words.h"
#include "front/run_batch.h"
#include "front/standard_streams.h"
#include "platform/platform.h"
#include "version.h"

namespace vantorel::front {
namespace {

// Set by the stops from outside; the batch watches the flag, also mid-request.
std::atomic<bool> stop_requested{false};

// The size of a cookie too long to be one, as the user reads it.
std::string cookie_limit_words() {
  static_assert(drive::MAX_COOKIE_BYTES % 1024 == 0);
  return std::to_string(drive::MAX_COOKIE_BYTES / 1024) + " KiB";
}

// Keys a terminal sends that mean something other than a character of the cookie, when the
// terminal hands over every byte as it is typed.
constexpr char ERASE = '\x7f';  // Backspace
constexpr char ERASE_CTRL_H = '\x08';

// Takes the last character (not merely its last byte) off a line of UTF-8.
void erase_last_character(std::string& line) {
  while (!line.empty()) {
    const auto c = static_cast<unsigned char>(line.back());
    line.pop_back();
    if ((c & 0xC0) != 0x80) break;
  }
}

// The folder name and the cookie, given in a locale of a charset other than UTF-8 (GB18030, say),
// decoded from it, as Windows hands them over in UTF-16: the folder name is then compared with
// the drive's names, and shown, as the user wrote it. What to tell the user when one is not text
// in that charset. The link file's path is left as it is: on a POSIX system a path is the bytes
// of the file's name, and those open the file the user named, whatever the locale (the batch
// decodes it only to show it). A cookie read from standard input is a file's bytes, taken as
// they are.
std::optional<std::string> decode_values(values& parsed) {
  const std::string charset = platform::values_charset();
  if (charset.empty()) return std::nullopt;
  for (const std::string_view name : {FILE_NAME, COOKIE}) {
    std::string& value = parsed.find(name)->second;
    auto decoded = platform::to_utf8(value, charset);
    if (!decoded) {
      return std::string(name) + "不是按当前区域设置的字符集（" + charset +
             "）写成的文本，无法读取：终端用的可能是另一种字符集。请把 LANG（或 LC_ALL、LC_CTYPE）设为与终端一致的区域设置，例如 zh_CN.UTF-8，再运行一次。";
    }
    value = std::move(*decoded);
  }
  return std::nullopt;
}

}  // namespace

std::string usage(bool has_window) {
  std::string names;
  for (const input_group& group : INPUTS) {
    names += ' ';
    names += group.item.name;
  }
  const std::string option(ALL_ENTRIES_OPTION);
  return "用法: vantorel" + names + "\n" + "      vantorel " + option + names + "\n" +
         (has_window ? "      vantorel            （不带参数：打开窗口）\n" : "") +
         "      vantorel --help     （显示本说明）\n"
         "\n"
         "把链接文件中的每个分享链接转存到自己云盘根目录下的指定目录。\n"
         "  保存的目录名  云盘根目录下接收文件的目录名；可以为空：为空时转存时不指定目录\n"
         "  文件名路径    UTF-8 文本文件，每行一个分享链接，有密码时用空格隔开链接和密码\n"
         "  Cookie        已登录网页版云盘的 Cookie；写成 - 时从标准输入读取它的第一行，\n"
         "                例如 " +
         std::string(EXAMPLE_COMMAND) +
         "\n"
         "  " +
         option + " " + std::string(ALL_ENTRIES) +
         "：分享的第一层有几个文件或文件夹时，\n"
         "                全部转存，而不只是第一个；只能写在三个值前面\n"
         "\n"
         "结果行写到标准输出；提示和出错信息写到标准错误。\n"
         "退出状态: 0 批量转存完成；1 转存因错误停止；2 参数有误；\n"
         "          被信号中断时按该信号结束（例如 Ctrl+C：130）。\n"
         "vantorel " VANTOREL_VERSION "\n";
}

std::optional<std::string> read_cookie(const std::atomic<bool>& stop, std::string& error) {
  error.clear();
  const bool terminal = platform::is_terminal(platform::stream::in);
  // On the terminal it is typed on, also when standard error goes to a log.
  if (terminal) {
    platform::write_to_input_terminal("请粘贴 Cookie，然后按回车（输入的内容不会显示）：", &stop);
  }
  std::optional<platform::secret_typing> quiet;
  if (terminal) quiet.emplace();
  const bool typed = quiet && quiet->active();
  std::string line;
  bool any = false;
  // Byte by byte, so that nothing after the first line is taken from the input.
  for (char c = 0;;) {
    std::size_t n = 0;
    const platform::io_result got = platform::read_input(&c, 1, n, &stop);
    if (got.stopped) return std::nullopt;
    if (!got.ok) {
      error = "无法从标准输入读取 Cookie：" + batch::system_error_words(got.error);
      return std::nullopt;
    }
    // Typed at the terminal, Enter may come as CR, and the end-of-typing key (Ctrl+D; Ctrl+Z
    // on Windows) on an empty line is the end.
    if (n == 0 || c == '\n' || (typed && c == '\r') || (typed && c == platform::END_OF_TYPING)) {
      any = any || (n > 0 && c != platform::END_OF_TYPING) || !line.empty();
      break;
    }
    if (typed && (c == ERASE || c == ERASE_CTRL_H)) {
      erase_last_character(line);
      continue;
    }
    any = true;
    if (line.size() == drive::MAX_COOKIE_BYTES) {
      error = "标准输入的第一行太长（超过 " + cookie_limit_words() + "），不像是 Cookie";
      return std::nullopt;
    }
    line += c;
  }
  quiet.reset();
  if (terminal) platform::write_to_input_terminal("\n", &stop);
  if (!any) {
    error = "标准输入中没有 Cookie：Cookie 写成 - 时，要从标准输入给出一行 Cookie，例如 " +
            std::string(EXAMPLE_COMMAND);
    return std::nullopt;
  }
  if (line.ends_with('\r')) line.pop_back();
  return line;
}

int command_line_main(std::span<const std::string> args, const std::function<int()>& open_window,
                      const drive::endpoint& service) {
  // The cookie is in this process's memory from its start (its values) or soon after.
  platform::keep_out_of_crash_dumps();
  // A reader of the output that has gone away makes writes fail instead of ending the program
  // unannounced: the batch stops and says so, the window carries on. So does an output file
  // that reaches its size limit.
  platform::ignore_broken_pipes();
  platform::ignore_file_size_limit_signal();
  const bool stdout_closed = platform::claim_standard_streams();
  const bool has_window = static_cast<bool>(open_window);
  if (args.empty() && has_window) return open_window();
  if (stdout_closed) {
    say("标准输出已关闭，结果行无处可写，转存没有开始。");
    return 1;
  }

  if (args.size() == 1 && (args[0] == "-h" || args[0] == "--help")) {
    const platform::io_result written =
        platform::write_all(platform::stream::out, usage(has_window));
    if (written.ok) return 0;
    say("无法写出用法说明：" + batch::system_error_words(written.error));
    return 1;
  }
  auto command = parse_command_line(args);
  if (!command) {
    platform::write_all(platform::stream::err, usage(has_window));
    return 2;
  }
  values& parsed = command->parsed;
  if (const auto unreadable = decode_values(parsed)) {
    say(*unreadable);
    return 2;
  }

  platform::catch_stop_events(stop_requested);
  auto& cookie = parsed.find(COOKIE)->second;
  if (cookie == COOKIE_FROM_STDIN) {
    // Read from one stream, the cookie would be taken for a link and the links for the cookie:
    // the first link's token request would carry the cookie, and its failure line show it.
    if (platform::is_standard_input(value_of(parsed, FILE_PATH))) {
      say("链接文件就是标准输入：Cookie 写成 - 时从标准输入读取，链接文件就不能也从标准输入读取。请把链接放在一个文件里，Cookie 放在另一个文件里，例如 " +
          std::string(EXAMPLE_COMMAND));
      return 2;
    }
    std::string error;
    const auto read = read_cookie(stop_requested, error);
    if (!read && platform::caught_stop() != platform::stop_event::none) {
      platform::end_by(platform::caught_stop());
    }
    if (!read) {
      say(error);
      return 2;
    }
    cookie = *read;
  }
  // Read from a file or given as a value, as the window takes a paste.
  cookie = std::string(drive::cookie_as_copied(cookie));
  if (drive::cookie_fault_of(cookie) == drive::cookie_fault::header_name) {
    say(COOKIE_WITH_HEADER_NAME);
    return 2;
  }

  batch::run_context run;
  run.service = service;
  run.out = [](std::string_view line) { write_output_line(line, &stop_requested); };
  run.notes = [](const batch::note& said) { write_note(said, &stop_requested); };
  run.stop = &stop_requested;
  run.stop_words = [] { return std::string(batch::stop_event_words(platform::caught_stop())); };
  run.all_entries = command->all_entries;
  batch::run_outcome outcome = run_batch(parsed, run);
  const platform::stop_event stopped_by = platform::caught_stop();
  // A run that goes on from where this one stopped saves what this one would have.
  if (command->all_entries && !outcome.report.resume.empty())
    outcome.report.resume += "再运行时同样加上 " + std::string(ALL_ENTRIES_OPTION) + "。";
  // Stopped from outside, the program must end soon: a reader of standard error that no longer
  // reads is not waited for long.
  if (outcome.status != 0) say_stop(outcome.report, stopped_by == platform::stop_event::none);
  if (stopped_by != platform::stop_event::none) platform::end_by(stopped_by);
  return outcome.status;
}

}  // namespace vantorel::front
