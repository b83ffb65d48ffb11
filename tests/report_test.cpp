// What the user reads when a batch stops: which link, what happened, what to do, how to go on.
#include <gtest/gtest.h>

#include <string>

#include "batch/report.h"

namespace vantorel::batch {
namespace {

stop_point at(std::size_t total, std::size_t link, step in, bool may_be_done = false,
              bool saved = false) {
  stop_point where;
  where.total = total;
  where.link = link;
  where.step = in;
  where.save_may_be_done = may_be_done;
  where.saved = saved;
  return where;
}

TEST(ReportFailure, SaysWhereWhatAndWhatToDo) {
  const struct {
    const char* name;
    cause why;
    std::string detail;
    stop_point where;
    std::string headline;
    std::string resume;
    std::string detail_shown;  // the client's own words, apart, where they are the client's
  } cases[] = {
      {"no connection at the token", cause::connect,
       "Failed to connect to drive-pc.quark.cn port 443", at(10, 3, step::token),
       "转存已停止：第 3 个链接在获取分享令牌时，无法连接服务器。请检查网络连接或代理设置。",
       "还有 8 个链接没有处理：把链接文件第 3 行起（含第 3 "
       "行）的各行另存为新的链接文件，再运行一次即可。",
       "Failed to connect to drive-pc.quark.cn port 443"},
      {"connection lost after the save went out", cause::connection_lost,
       "necessary data rewind wasn't possible", at(3, 3, step::save, true),
       "转存已停止：第 3 个链接在转存时，连接中断。请检查网络连接后再试。"
       "这个链接的转存请求已经发出，可能已经转存成功，请在云盘中确认。",
       "还有 1 个链接没有处理：把链接文件第 3 行起（含第 3 "
       "行）的各行另存为新的链接文件，再运行一次即可"
       "；如果第 3 个链接已经转存，就从第 4 行起。",
       "necessary data rewind wasn't possible"},
      {"certificate out of date", cause::certificate_time,
       "SSL certificate problem: certificate has expired", at(1, 1, step::token),
       "转存已停止：第 1 "
       "个链接在获取分享令牌时，服务器证书校验失败：按本机的时间，证书尚未生效或已经"
       "过期。请检查本机的日期和时间是否正确。",
       // Nothing is to be cut off the link file: the same one is run again.
       "还有 1 个链接没有处理：用同样的链接文件再运行一次即可。",
       "SSL certificate problem: certificate has expired"},
      {"listing not json", cause::not_json, "回应不是 JSON", at(5, 2, step::folder),
       "转存已停止：第 2 个链接在查找目录时，目录列表的回应不是 JSON。Cookie "
       "可能已经失效：请在网页上"
       "重新登录云盘，再复制新的 Cookie。",
       "还有 4 个链接没有处理：把链接文件第 2 行起（含第 2 "
       "行）的各行另存为新的链接文件，再运行一次即可。",
       ""},
      {"save answer not json", cause::not_json, "回应不是 JSON", at(5, 2, step::save, true),
       "转存已停止：第 2 个链接在转存时，转存的回应不是 JSON。服务可能暂时出了问题，或 Cookie "
       "已经失效："
       "请稍后再试，或在网页上重新登录云盘，再复制新的 Cookie。这个链接的转存请求已经发出，可能已经"
       "转存成功，请在云盘中确认。",
       "还有 4 个链接没有处理：把链接文件第 2 行起（含第 2 "
       "行）的各行另存为新的链接文件，再运行一次即可"
       "；如果第 2 个链接已经转存，就从第 3 行起。",
       ""},
      {"output gone after a confirmed save of the last link", cause::output,
       "接收输出的程序已经退出（管道已断开）", at(2, 2, step::result, false, true),
       "转存已停止：第 2 "
       "个链接在写出结果时，结果无法写到标准输出（接收输出的程序已经退出（管道已断开））。"
       "请检查磁盘空间，或接收输出的程序是否已经退出。这个链接已经转存成功，只是结果没有写出。",
       "", ""},
      {"output gone before any link", cause::output, "磁盘已满", at(4, 0, step::none),
       "转存已停止：结果无法写到标准输出（磁盘已满）。请检查磁盘空间，或接收输出的程序是否已经退出"
       "。",
       "还有 4 个链接没有处理：用同样的链接文件再运行一次即可。", ""},
      {"connection lost after the first save went out", cause::connection_lost, "x",
       at(3, 1, step::save, true),
       "转存已停止：第 1 个链接在转存时，连接中断。请检查网络连接后再试。"
       "这个链接的转存请求已经发出，可能已经转存成功，请在云盘中确认。",
       "还有 3 个链接没有处理：用同样的链接文件再运行一次即可；如果第 1 "
       "个链接已经转存，就把链接文件第 2 行起（含第 2 行）的各行另存为新的链接文件，再运行一次。",
       "x"},
      {"still busy at the save", cause::busy, "HTTP 429", at(3, 2, step::save),
       "转存已停止：第 2 个链接在转存时，服务在 4 次尝试后仍然繁忙（HTTP 429），这个链接没有转存。"
       "请过几分钟再试。",
       "还有 2 个链接没有处理：把链接文件第 2 行起（含第 2 "
       "行）的各行另存为新的链接文件，再运行一次即可。",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    stopping_failure failure(c.why, c.detail);
    if (c.why == cause::busy) failure.tries = 4;
    const stop_report report = report_failure(failure, c.where);
    EXPECT_EQ(report.headline, c.headline);
    EXPECT_EQ(report.resume, c.resume);
    EXPECT_EQ(report.detail, c.detail_shown);
  }
}

// Every cause is told in words of its own, with what to do; a time limit names its seconds.
TEST(ReportFailure, EveryCauseHasItsWords) {
  const struct {
    cause why;
    long limit_s;
    const char* what;  // in the headline, after where
  } cases[] = {
      {cause::output, 0, "结果无法写到标准输出（x）"},
      {cause::cookie_line_break, 0, "Cookie 中含有换行符，请求没有发出"},
      {cause::cookie_control, 0, "Cookie 中含有控制字符，请求没有发出"},
      {cause::request_too_long, 0, "请求太长，HTTPS 客户端无法发送"},
      {cause::resolve, 0, "无法解析服务器地址"},
      {cause::connect, 0, "无法连接服务器"},
      {cause::certificate, 0, "服务器证书校验失败"},
      {cause::certificate_trust, 0, "服务器证书校验失败：证书不是由本机信任的机构签发的"},
      {cause::certificate_host, 0, "服务器证书校验失败：证书是发给另一个服务器的"},
      {cause::certificate_time, 0, "服务器证书校验失败：按本机的时间，证书尚未生效或已经过期"},
      {cause::tls, 0, "无法建立加密连接"},
      {cause::connect_timeout, 30, "30 秒内没能与服务器建立连接"},
      {cause::stalled, 60, "服务器 60 秒没有发来任何数据"},
      {cause::timeout, 120, "请求在 120 秒内没有完成"},
      {cause::connection_lost, 0, "连接中断"},
      {cause::transport, 0, "网络传输失败"},
      {cause::header_too_long, 0, "服务的回应无法读取：它的头部太长"},
      {cause::busy, 0, "服务在 1 次尝试后仍然繁忙（x），这个链接没有转存"},
      {cause::not_json, 0, "目录列表的回应不是 JSON"},
      {cause::missing_member, 0, "目录列表的回应中缺少 x"},
      {cause::out_of_memory, 0, "内存不足"},
      {cause::unexpected, 0, "程序内部出错：x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    stopping_failure failure(c.why, "x");
    failure.limit_s = c.limit_s;
    const std::string headline = report_failure(failure, at(2, 1, step::folder)).headline;
    EXPECT_EQ(headline.rfind(std::string("转存已停止：第 1 个链接在查找目录时，") + c.what, 0), 0u)
        << headline;
    // A remedy follows what happened.
    EXPECT_GT(headline.size(), headline.find("。") + std::string("。").size()) << headline;
  }
}

TEST(ReportFailure, ALinkFileThatCannotBeReadLeavesNothingToResume) {
  const link_file_failure failure("无法读取链接文件“links.txt”：找不到这个文件");
  const stop_report report = report_failure(failure, stop_point{});
  EXPECT_EQ(report.headline, "转存没有开始：无法读取链接文件“links.txt”：找不到这个文件。");
  EXPECT_EQ(report.detail, "");
  EXPECT_EQ(report.resume, "");
}

TEST(ReportCancel, SaysWhereTheStopCame) {
  EXPECT_EQ(report_cancel(at(3, 2, step::save, true), "已由用户停止").headline,
            "已由用户停止：停在第 2 个链接（转存）。这个链接的转存请求已经发出，可能已经转存成功，"
            "请在云盘中确认。");
  EXPECT_EQ(report_cancel(at(3, 2, step::none), "已由用户停止").resume,
            "还有 2 个链接没有处理：把链接文件第 2 行起（含第 2 "
            "行）的各行另存为新的链接文件，再运行一次即可。");
  EXPECT_EQ(report_cancel(at(0, 0, step::none), "收到终止信号（SIGTERM），转存已停止").headline,
            "收到终止信号（SIGTERM），转存已停止，还没有处理任何链接。");
}

}  // namespace
}  // namespace vantorel::batch
