#include "batch/system_words.h"

namespace vantorel::batch {

using kind = platform::system_error::kind;

std::string system_error_words(const platform::system_error& error) {
  switch (error.what) {
    case kind::not_found:
      return "找不到这个文件";
    case kind::folder_not_found:
      return "找不到路径中的某个文件夹";
    case kind::no_access:
    case kind::not_permitted:
      return "没有读取它的权限";
    case kind::not_a_folder:
      return "路径中有一段不是目录";
    case kind::in_use:
      return "它正被另一个程序占用";
    case kind::disk_full:
      return "磁盘已满";
    case kind::over_quota:
      return "超出了磁盘配额";
    case kind::file_too_large:
      return "文件已达到允许的大小上限";
    case kind::reader_gone:
      return "接收输出的程序已经退出（管道已断开）";
    case kind::reader_idle:
      return "接收输出的程序没有在读取";
    case kind::io:
      return "输入输出错误";
    case kind::path_too_long:
      return "路径太长";
    case kind::too_many_links:
      return "路径中的符号链接太多";
    case kind::bad_path:
      return "路径的写法不对（其中有 Windows 不允许的字符）";
    case kind::not_a_program:
    case kind::other:
      break;
  }
  if (!error.numbered) return error.said;
  const std::string code = "错误 " + std::to_string(error.code);
  return error.said.empty() ? "系统" + code : error.said + "（" + code + "）";
}

std::string_view stop_event_words(platform::stop_event event) {
  switch (event) {
    case platform::stop_event::interrupt:
      return "收到中断信号（SIGINT，Ctrl+C），转存已停止";
    case platform::stop_event::terminate:
      return "收到终止信号（SIGTERM），转存已停止";
    case platform::stop_event::hangup:
      return "终端已断开（SIGHUP），转存已停止";
    case platform::stop_event::quit:
      return "收到退出信号（SIGQUIT，Ctrl+\\），转存已停止";
    case platform::stop_event::console_break:
      return "收到 Ctrl+C（或 Ctrl+Break），转存已停止";
    case platform::stop_event::console_closed:
      return "控制台窗口已关闭，转存已停止";
    case platform::stop_event::session_end:
      return "Windows 正在注销或关机，转存已停止";
    case platform::stop_event::none:
      break;
  }
  return "转存已停止";
}

std::string start_refusal_words(const platform::system_error& error) {
  switch (error.what) {
    case kind::not_found:
    case kind::folder_not_found:
      return "没有这个文件";
    case kind::no_access:
      return "没有执行它的权限";
    case kind::not_a_program:
      return "不是可以执行的程序";
    default:
      break;
  }
  // Any other reason in the system's own text where it has no number (a POSIX system, where
  // a start fails for reasons of its own, such as a folder mounted without execution, that the
  // words for a file misname), else in the words for its errors.
  return error.numbered ? system_error_words(error) : error.said;
}

}  // namespace vantorel::batch
