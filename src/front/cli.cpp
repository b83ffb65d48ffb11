#include "front/cli.h"

#include <cstdio>
#include <exception>

#include "version.h"

namespace vantorel::front {
namespace {

void write_all(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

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
         "  Cookie        已登录网页版云盘的 Cookie\n"
         "\n"
         "退出状态: 0 批量转存完成；1 转存因错误停止；2 参数有误。\n"
         "vantorel " VANTOREL_VERSION "\n";
}

batch_outcome run_batch(const values& parsed, const batch::run_context& context) {
  batch_outcome outcome;
  try {
    batch::run(value_of(parsed, FILE_PATH), value_of(parsed, COOKIE), value_of(parsed, FILE_NAME),
               context);
  } catch (const drive::cancelled&) {
    outcome = {1, true, "转存已被用户停止"};
  } catch (const drive::stopping_failure& failure) {
    outcome = {1, false, failure.what()};
  } catch (const std::bad_alloc&) {
    outcome = {1, false, "内存不足"};
  }
  return outcome;
}

int command_line_main(std::span<const std::string> args, const std::function<int()>& open_window) {
  if (args.empty() && open_window) return open_window();
  if (args.size() == 1 && (args[0] == "-h" || args[0] == "--help")) {
    write_all(stdout, usage(static_cast<bool>(open_window)));
    return 0;
  }
  const auto parsed = parse_values(args);
  if (!parsed) {
    write_all(stderr, usage(static_cast<bool>(open_window)));
    return 2;
  }
  const batch_outcome outcome = run_batch(*parsed);
  if (outcome.status != 0) write_all(stderr, "vantorel: 转存已停止：" + outcome.diagnostic + "\n");
  return outcome.status;
}

}  // namespace vantorel::front
