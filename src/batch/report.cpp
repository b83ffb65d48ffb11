#include "batch/report.h"

namespace vantorel::batch {
namespace {

std::string number(std::size_t n) {
  return std::to_string(n);
}

// The answer a malformed-answer failure is about.
std::string_view answer_of(step at) {
  return at == step::save ? "转存的回应" : "目录列表的回应";
}

// What happened, as the end of a sentence that names the link and its step.
std::string what_happened(const stopping_failure& failure) {
  switch (failure.why) {
    case cause::resolve:
      return "无法解析服务器地址";
    case cause::connect:
      return "无法连接服务器";
    case cause::certificate:
      return "服务器证书校验失败";
    case cause::certificate_time:
      return "服务器证书校验失败：按本机的时间，证书尚未生效或已经过期";
    case cause::tls:
      return "无法建立加密连接";
    case cause::timeout:
      return "服务器长时间无回应";
    case cause::connection_lost:
      return "连接中断";
    case cause::transport:
      return "网络传输失败";
    case cause::request_too_long:
      return "请求太长，HTTPS 客户端无法发送";
    case cause::cookie_line_break:
      return "Cookie 中含有换行符，请求没有发出";
    case cause::cookie_control:
      return "Cookie 中含有控制字符，请求没有发出";
    case cause::not_json:
      return std::string(answer_of(failure.where.step)) + "不是 JSON";
    case cause::missing_member:
      return std::string(answer_of(failure.where.step)) + "中缺少 " + failure.detail;
    case cause::out_of_memory:
      return "内存不足";
    case cause::output:
      return "结果无法写到标准输出（" + failure.detail + "）";
    case cause::link_file:
    case cause::unexpected:
      break;
  }
  return "程序内部出错：" + failure.detail;
}

std::string_view what_to_do(const stopping_failure& failure) {
  switch (failure.why) {
    case cause::resolve:
      return "请检查网络连接和 DNS 设置。";
    case cause::connect:
    case cause::tls:
      return "请检查网络连接或代理设置。";
    case cause::certificate:
      return "网络中可能有代理或防火墙在拦截加密连接，请检查网络设置，或换一个网络再试。";
    case cause::certificate_time:
      return "请检查本机的日期和时间是否正确。";
    case cause::timeout:
      return "请检查网络连接，稍后再试。";
    case cause::connection_lost:
    case cause::transport:
      return "请检查网络连接后再试。";
    case cause::request_too_long:
      return "这个链接的分享 ID 或令牌长达数兆字节，请检查链接文件中的这一行。";
    case cause::cookie_line_break:
    case cause::cookie_control:
      return "请重新复制 Cookie 的值，不要带换行或其他控制字符。";
    case cause::not_json:
      return failure.where.step == step::save
                 ? "服务可能暂时出了问题，或 Cookie 已经失效：请稍后再试，或在网页上重新登录云盘，"
                   "再复制新的 Cookie。"
                 : "Cookie 可能已经失效：请在网页上重新登录云盘，再复制新的 Cookie。";
    case cause::missing_member:
      return "服务的回应格式可能已经改变，请稍后再试。";
    case cause::out_of_memory:
      return "请关闭其他程序后再试。";
    case cause::output:
      return "请检查磁盘空间，或接收输出的程序是否已经退出。";
    case cause::link_file:
    case cause::unexpected:
      break;
  }
  return "";
}

// Whether the failure's own words are the HTTPS client's, worth showing after ours.
bool detail_helps(cause why) {
  switch (why) {
    case cause::resolve:
    case cause::connect:
    case cause::certificate:
    case cause::certificate_time:
    case cause::tls:
    case cause::timeout:
    case cause::connection_lost:
    case cause::transport:
    case cause::request_too_long:
      return true;
    default:
      return false;
  }
}

// "第 3 个链接在查找目录时" and the like; "" before the first link.
std::string at_link(const stop_point& where) {
  if (where.link == 0) return "";
  return "第 " + number(where.link) + " 个链接在" + std::string(step_words(where.step)) + "时";
}

// What became of the save of the link in hand, where it matters.
std::string save_state(const stop_point& where) {
  if (where.saved) return "这个链接已经转存成功，只是结果没有写出。";
  if (where.save_may_be_done)
    return "这个链接的转存请求已经发出，可能已经转存成功，请在云盘中确认。";
  return "";
}

std::string resume_hint(const stop_point& where) {
  if (where.total == 0 || where.unprocessed() == 0) return "";
  const std::string line = number(where.resume_line());
  std::string text = "还有 " + number(where.unprocessed()) + " 个链接没有处理：把链接文件第 " +
                     line + " 行起（含第 " + line + " 行）的各行另存为新的链接文件，再运行一次即可";
  if (where.save_may_be_done) {
    text +=
        "；如果第 " + line + " 个链接已经转存，就从第 " + number(where.resume_line() + 1) + " 行起";
  }
  return text + "。";
}

}  // namespace

std::string_view step_words(step at) {
  switch (at) {
    case step::token:
      return "获取分享令牌";
    case step::detail:
      return "读取分享内容";
    case step::folder:
      return "查找目录";
    case step::save:
      return "转存";
    case step::result:
      return "写出结果";
    case step::none:
      break;
  }
  return "开始处理";
}

stop_report report_failure(const stopping_failure& failure) {
  stop_report report;
  const stop_point& where = failure.where;
  if (failure.why == cause::link_file) {
    report.headline = "转存没有开始：" + failure.detail + "。";
  } else {
    const std::string link = at_link(where);
    report.headline = "转存已停止：" + link + (link.empty() ? "" : "，") + what_happened(failure) +
                      "。" + std::string(what_to_do(failure)) + save_state(where);
  }
  if (detail_helps(failure.why)) report.detail = failure.detail;
  report.resume = resume_hint(where);
  return report;
}

stop_report report_cancel(const stop_point& where, std::string_view how) {
  stop_report report;
  report.headline = std::string(how) +
                    (where.link == 0 ? "，还没有处理任何链接。"
                                     : "：停在第 " + number(where.link) + " 个链接（" +
                                           std::string(step_words(where.step)) + "）。") +
                    save_state(where);
  report.resume = resume_hint(where);
  return report;
}

}  // namespace vantorel::batch
