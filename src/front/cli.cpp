#include "front/cli.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <exception>
#include <new>
#include <utility>

#include "version.h"

namespace vantorel::front {
namespace {

// Set by the signals that stop a batch; the batch watches the flag, also mid-request.
std::atomic<bool> stop_requested{false};
volatile std::sig_atomic_t stop_signal = 0;

extern "C" void on_stop_signal(int signal) {
  stop_signal = signal;
  stop_requested.store(true);
}

// The signals that stop a batch, and how the user is told of each.
constexpr std::pair<int, std::string_view> STOP_SIGNALS[] = {
    {SIGINT, "收到中断信号（SIGINT，Ctrl+C），转存已停止"},
    {SIGTERM, "收到终止信号（SIGTERM），转存已停止"},
    {SIGHUP, "终端已断开（SIGHUP），转存已停止"},
};

// Once caught, each signal is back to its default action, so that a second one ends the program
// at once. No SA_RESTART: a read or write that waits is interrupted, and the batch sees the stop.
void catch_stop_signals() {
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  action.sa_flags = static_cast<int>(SA_RESETHAND);
  sigemptyset(&action.sa_mask);
  for (const auto& [signal, words] : STOP_SIGNALS)
    ::sigaction(signal, &action, nullptr);
}

// Ends the process as the signal would have, so that the shell sees 128 + its number.
[[noreturn]] void end_by(int signal) {
  std::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  std::raise(signal);
  std::_Exit(128 + signal);
}

std::string_view signal_words(int signal) {
  for (const auto& [caught, words] : STOP_SIGNALS) {
    if (caught == signal) return words;
  }
  return "收到信号，转存已停止";
}

// One line to standard error, with "vantorel: " before it and its control characters escaped.
void complain(std::string_view text) {
  batch::write_all(STDERR_FILENO, "vantorel: " + batch::escape_controls(text) + "\n");
}

void complain(const batch::stop_report& report) {
  complain(report.headline + (report.detail.empty() ? "" : "（详细信息：" + report.detail + "）"));
  if (!report.resume.empty()) complain(report.resume);
}

// Turns the terminal's echo off while it lives, and back on after.
class no_echo {
 public:
  explicit no_echo(int fd) : fd_(fd) {
    if (::tcgetattr(fd_, &saved_) != 0) return;
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    active_ = ::tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
  }
  no_echo(const no_echo&) = delete;
  no_echo& operator=(const no_echo&) = delete;
  ~no_echo() {
    if (active_) ::tcsetattr(fd_, TCSAFLUSH, &saved_);
  }

 private:
  int fd_;
  termios saved_{};
  bool active_ = false;
};

}  // namespace

std::string usage(bool has_window) {
  std::string names;
  for (const input_group& group : INPUTS) {
    names += ' ';
    names += group.item.name;
  }
  return "用法: vantorel" + names + "\n" +
         (has_window ? "      vantorel            （不带参数：打开窗口）\n" : "") +
         "      vantorel --help     （显示本说明）\n"
         "\n"
         "把链接文件中的每个分享链接转存到自己云盘根目录下的指定目录。\n"
         "  保存的目录名  云盘根目录下接收文件的目录名；可以为空：为空时转存时不指定目录\n"
         "  文件名路径    UTF-8 文本文件，每行一个分享链接，有密码时用空格隔开链接和密码\n"
         "  Cookie        已登录网页版云盘的 Cookie；写成 - 时从标准输入读取它的第一行，\n"
         "                例如 vantorel 我的转存 links.txt - < ~/quark-cookie.txt\n"
         "\n"
         "结果行写到标准输出；提示和出错信息写到标准错误。\n"
         "退出状态: 0 批量转存完成；1 转存因错误停止；2 参数有误；\n"
         "          被信号中断时按该信号结束（例如 Ctrl+C：130）。\n"
         "vantorel " VANTOREL_VERSION "\n";
}

batch_outcome run_batch(const values& parsed, const batch::run_context& context) {
  batch_outcome outcome;
  try {
    batch::run(value_of(parsed, FILE_PATH), value_of(parsed, COOKIE), value_of(parsed, FILE_NAME),
               context);
    return outcome;
  } catch (const cancelled& stop) {
    outcome.cancelled = true;
    outcome.where = stop.where;
    outcome.report = batch::report_cancel(stop.where, "已由用户停止");
  } catch (const stopping_failure& failure) {
    outcome.where = failure.where;
    outcome.report = batch::report_failure(failure);
  } catch (const std::bad_alloc&) {
    outcome.report.headline = "转存已停止：内存不足。请关闭其他程序后再试。";
  } catch (const std::exception& unexpected) {
    // A fault of the program itself; still a diagnostic and status 1, never std::terminate.
    outcome.report.headline = "转存已停止：程序内部出错。请把详细信息报告给开发者。";
    outcome.report.detail = unexpected.what();
  }
  outcome.status = 1;
  return outcome;
}

std::optional<std::string> read_cookie(int fd, const std::atomic<bool>& stop, std::string& error) {
  error.clear();
  const bool terminal = ::isatty(fd) == 1;
  if (terminal) {
    batch::write_all(STDERR_FILENO, "请粘贴 Cookie，然后按回车（输入的内容不会显示）：");
  }
  std::optional<no_echo> quiet;
  if (terminal) quiet.emplace(fd);
  std::string line;
  bool any = false;
  // Byte by byte, so that nothing after the first line is taken from the input.
  for (char c = 0;;) {
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) {
      if (stop.load()) return std::nullopt;
      continue;
    }
    if (n < 0) {
      error = "无法从标准输入读取 Cookie：" + batch::error_text(errno);
      return std::nullopt;
    }
    if (n == 0 || c == '\n') {
      any = any || n > 0;
      break;
    }
    any = true;
    if (line.size() == MAX_COOKIE_BYTES) {
      error = "标准输入的第一行太长（超过 64 KiB），不像是 Cookie";
      return std::nullopt;
    }
    line += c;
  }
  if (terminal) batch::write_all(STDERR_FILENO, "\n");
  if (!any) {
    error =
        "标准输入中没有 Cookie：Cookie 写成 - 时，要从标准输入给出一行 Cookie，"
        "例如 vantorel 我的转存 links.txt - < ~/quark-cookie.txt";
    return std::nullopt;
  }
  if (line.ends_with('\r')) line.pop_back();
  return line;
}

bool claim_standard_descriptors() {
  bool stdout_closed = false;
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (fd == STDOUT_FILENO) stdout_closed = true;
    // The lowest free number is this one, since those below it are open by now.
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
  return stdout_closed;
}

int command_line_main(std::span<const std::string> args, const std::function<int()>& open_window,
                      const batch::run_context& context) {
  // A reader of the output that has gone away makes writes fail (EPIPE) instead of ending the
  // program unannounced: the batch stops and says so, the window carries on.
  std::signal(SIGPIPE, SIG_IGN);
  const bool stdout_closed = claim_standard_descriptors();
  const bool has_window = static_cast<bool>(open_window);
  if (args.empty() && has_window) return open_window();
  if (stdout_closed) {
    complain("标准输出已关闭，结果行无处可写，转存没有开始。");
    return 1;
  }

  if (args.size() == 1 && (args[0] == "-h" || args[0] == "--help")) {
    if (batch::write_all(STDOUT_FILENO, usage(has_window))) return 0;
    complain("无法写出用法说明：" + batch::error_text(errno));
    return 1;
  }
  auto parsed = parse_values(args);
  if (!parsed) {
    batch::write_all(STDERR_FILENO, usage(has_window));
    return 2;
  }

  catch_stop_signals();
  auto& cookie = parsed->find(COOKIE)->second;
  if (cookie == COOKIE_FROM_STDIN) {
    std::string error;
    const auto read = read_cookie(STDIN_FILENO, stop_requested, error);
    if (!read && stop_signal != 0) end_by(stop_signal);
    if (!read) {
      complain(error);
      return 2;
    }
    cookie = *read;
  }

  batch::run_context run = context;
  run.out = [](std::string_view line) { batch::write_to_stdout(line, &stop_requested); };
  run.notes = batch::write_note_to_stderr;
  run.stop = &stop_requested;
  batch_outcome outcome = run_batch(*parsed, run);
  if (outcome.cancelled)
    outcome.report = batch::report_cancel(outcome.where, signal_words(stop_signal));
  if (outcome.status != 0) complain(outcome.report);
  if (stop_signal != 0) end_by(stop_signal);
  return outcome.status;
}

}  // namespace vantorel::front
