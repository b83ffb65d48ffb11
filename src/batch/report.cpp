#include "batch/report.h"

#include <variant>

#include "text/text.h"

namespace vantorel::batch {
namespace {

std::string number(std::size_t n) {
  return grouped_count(n);
}

// How the user is told of each cause: what happened, as the end of a sentence that names the link
// and its step, and what to do. Where `detail` is the HTTPS client's own words, they are shown
// apart, after ours; for the others, the specifics go into `what` at the {} mark.
struct words {
  std::string_view what;
  std::string_view remedy;
  bool client_words = false;
};

constexpr std::string_view CHECK_NETWORK = "请检查网络连接后再试。";
constexpr std::string_view INTERCEPTED =
    "网络中可能有代理或防火墙在拦截加密连接，请检查网络设置，或换一个网络再试。";
constexpr std::string_view COPY_COOKIE_AGAIN = "请重新复制 Cookie 的值，不要带换行或其他控制字符。";
constexpr words OUT_OF_MEMORY{"内存不足", "请关闭其他程序后再试。"};

// Every cause has its words: a cause without them does not compile (-Wswitch).
words words_for(cause why, step at) {
  switch (why) {
    case cause::resolve:
      return {CANNOT_RESOLVE, "请检查网络连接和 DNS 设置。", true};
    case cause::connect:
      return {CANNOT_CONNECT, "请检查网络连接或代理设置。", true};
    case cause::certificate:
      return {"服务器证书校验失败", INTERCEPTED, true};
    case cause::certificate_trust:
      return {"服务器证书校验失败：证书不是由本机信任的机构签发的", INTERCEPTED, true};
    case cause::certificate_host:
      return {"服务器证书校验失败：证书是发给另一个服务器的", INTERCEPTED, true};
    case cause::certificate_time:
      return {"服务器证书校验失败：按本机的时间，证书尚未生效或已经过期",
              "请检查本机的日期和时间是否正确。", true};
    case cause::tls:
      return {NO_ENCRYPTION, "请检查网络连接或代理设置。", true};
    case cause::connect_timeout:
      return {"{} 秒内没能与服务器建立连接", "请检查网络连接或代理设置，稍后再试。", true};
    case cause::stalled:
      return {"服务器 {} 秒没有发来任何数据", "请检查网络连接，稍后再试。", true};
    case cause::timeout:
      return {"请求在 {} 秒内没有完成", "请检查网络连接，稍后再试。", true};
    case cause::connection_lost:
      return {CONNECTION_LOST, CHECK_NETWORK, true};
    case cause::closed_while_sending:
      return {"连接在发出转存请求时已被服务器关闭：无法确定服务器是否收到", CHECK_NETWORK, true};
    case cause::transport:
      return {"网络传输失败", CHECK_NETWORK, true};
    case cause::header_too_long:
      return {"服务的回应无法读取：它的头部太长", "服务可能暂时出了问题，请稍后再试。"};
    case cause::busy:
      return {"服务在 {} 次尝试后仍然繁忙（{}），这个链接没有转存", "请过几分钟再试。"};
    case cause::request_too_long:
      return {"请求太长，HTTPS 客户端无法发送",
              "这个链接的分享 ID 或令牌长达数兆字节，请检查链接文件中的这一行。", true};
    case cause::token_too_long:
      // The service made the request long, not the line: nothing to mend in the link file.
      return {
          "服务发来的分享访问令牌长达数兆字节，请求太长，HTTPS 客户端无法发送",
          "这不是链接文件的问题：请稍后再试；仍然如此的话，可以先把这一行移出链接文件，转存其余的链接。",
          true};
    case cause::cookie_line_break:
      return {"Cookie 中含有换行符，请求没有发出", COPY_COOKIE_AGAIN};
    case cause::cookie_control:
      return {"Cookie 中含有控制字符，请求没有发出", COPY_COOKIE_AGAIN};
    case cause::cookie_header_name:
      return {"Cookie 以“Cookie:”开头，请求没有发出", "这是请求头的名字：请只复制它后面的值。"};
    case cause::not_json:
      // The listing's answer is not JSON most often because the cookie is no longer good and
      // the service sends its sign-in page; the save's also when the service has trouble of its
      // own.
      if (at == step::save) {
        return {
            "{}不是 JSON",
            "服务可能暂时出了问题，或 Cookie 已经失效：请稍后再试，或在网页上重新登录云盘，再复制新的 Cookie。"};
      }
      return {"{}不是 JSON", "Cookie 可能已经失效：请在网页上重新登录云盘，再复制新的 Cookie。"};
    case cause::missing_member:
      return {"{}中缺少 {}", "服务的回应格式可能已经改变，请稍后再试。"};
    case cause::out_of_memory:
      return OUT_OF_MEMORY;
  }
  return {"网络传输失败", CHECK_NETWORK, true};
}

// The same for the batch's own causes.
words words_for(batch_cause why) {
  switch (why) {
    case batch_cause::not_signed_in:
      return {"服务不再接受这个 Cookie（服务回应“{}”），这个链接没有转存",
              "请在网页上重新登录云盘，复制新的 Cookie，再用它接着转存。"};
    case batch_cause::out_of_memory:
      return OUT_OF_MEMORY;
    case batch_cause::output:
      return {"结果无法写到标准输出（{}）", "请检查磁盘空间，或接收输出的程序是否已经退出。"};
    case batch_cause::link_file:
      return {"{}", ""};
    case batch_cause::fault:
      break;
  }
  return {"程序内部出错：{}", "请把这条信息报告给开发者。"};
}

words words_for(const stop_facts& failure, const stop_point& where) {
  if (const auto* own = std::get_if<batch_cause>(&failure.why)) return words_for(*own);
  return words_for(std::get<cause>(failure.why), where.step);
}

bool is(const stop_facts& failure, cause why) {
  const auto* drive = std::get_if<cause>(&failure.why);
  return drive != nullptr && *drive == why;
}

// The member of an answer that was not there, as the user reads it.
std::string_view member_words(answer_member missing) {
  switch (missing) {
    case answer_member::status:
      return "\"status\"";
    case answer_member::list:
      return "\"data\".\"list\"";
    case answer_member::entry_file_name:
      return "条目的 \"file_name\"";
    case answer_member::matching_entry_fid:
      return "同名条目的 \"fid\"";
    case answer_member::message:
      return "\"message\"";
    case answer_member::none:
      break;
  }
  return "";
}

// What the HTTPS client could not be made ready for, in words.
std::string_view setup_words(client_setup setup) {
  switch (setup) {
    case client_setup::start:
      return "无法初始化 HTTPS 客户端（libcurl）";
    case client_setup::options:
      return "HTTPS 客户端（libcurl）不支持所需的设置";
    case client_setup::handle:
      return "无法创建 HTTPS 连接（libcurl）";
    case client_setup::transfer:
      return "HTTPS 客户端（libcurl）无法开始传输";
    case client_setup::none:
      break;
  }
  return "";
}

// The specifics shown apart from the headline, as the HTTPS client's words are: its own words,
// or what the program found of the client itself.
std::string client_detail(const stop_facts& failure) {
  if (failure.setup != client_setup::none) return std::string(setup_words(failure.setup));
  if (failure.most_request_bytes > 0) {
    return "请求长约 " + std::to_string(failure.request_bytes) +
           " 字节，超过了 HTTPS 客户端能发送的 " +
           std::to_string(failure.most_request_bytes >> 20) + " MiB";
  }
  return failure.said;
}

// `pattern` with each {} replaced by the next of `parts`.
std::string filled(std::string_view pattern, std::initializer_list<std::string_view> parts) {
  std::string text;
  auto part = parts.begin();
  for (std::size_t mark; (mark = pattern.find("{}")) != std::string_view::npos;) {
    text += pattern.substr(0, mark);
    if (part != parts.end()) text += *part++;
    pattern.remove_prefix(mark + 2);
  }
  return text += pattern;
}

std::string what_happened(const stop_facts& failure, const stop_point& where) {
  const std::string_view what = words_for(failure, where).what;
  if (is(failure, cause::not_json) || is(failure, cause::missing_member)) {
    // The answer a malformed-answer failure is about.
    return filled(what, {where.step == step::save ? "转存的回应" : "目录列表的回应",
                         member_words(failure.missing)});
  }
  if (is(failure, cause::busy)) {
    return filled(what,
                  {std::to_string(failure.tries), "HTTP " + std::to_string(failure.http_status)});
  }
  // The HTTPS client's words are shown apart; the batch's own specifics are part of its words.
  const std::string_view specifics =
      std::holds_alternative<batch_cause>(failure.why) ? std::string_view(failure.said) : "";
  std::string text = failure.limit_s > 0 ? filled(what, {std::to_string(failure.limit_s)})
                                         : filled(what, {specifics});
  if (failure.tries > 1) text += "（共尝试 " + std::to_string(failure.tries) + " 次）";
  return text;
}

// What became of the save of the link in hand, where it matters.
std::string save_state(const stop_point& where) {
  if (where.saved) return "这个链接已经转存成功，只是结果没有写出。";
  if (where.save_may_be_done)
    return "这个链接的转存请求已经发出，可能已经转存成功，请在云盘中确认。";
  return "";
}

// "把链接文件第 3 行起（含第 3 行）的各行另存为新的链接文件，再运行一次": how to go on from a line.
std::string from_line(std::size_t line) {
  const std::string n = number(line);
  return "把链接文件第 " + n + " 行起（含第 " + n + " 行）的各行另存为新的链接文件，再运行一次";
}

std::string resume_hint(const stop_point& where) {
  if (where.total == 0 || where.unprocessed() == 0 || where.held) return "";
  const std::size_t line = where.resume_line();
  std::string text = "还有 " + number(where.unprocessed()) + " 个链接没有处理：";
  // From the first line on, the whole file is left: nothing needs to be cut off it.
  text += line == 1 ? "用同样的链接文件再运行一次即可" : from_line(line) + "即可";
  if (where.save_may_be_done) {
    text += "；如果第 " + number(line) + " 个链接已经转存，就" +
            (line == 1 ? from_line(line + 1) : "从第 " + number(line + 1) + " 行起");
  }
  return text + "。";
}

}  // namespace

stop_facts facts_of(const stopping_failure& failure) {
  stop_facts facts;
  static_cast<failure_facts&>(facts) = failure;
  facts.why = failure.why;
  facts.request_sent = failure.request_sent;
  return facts;
}

stop_facts facts_of(const batch_failure& failure) {
  stop_facts facts;
  facts.why = failure.why;
  facts.said = failure.detail;
  return facts;
}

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

std::string at_link(const stop_point& where) {
  if (where.link == 0) return "";
  return "第 " + number(where.link) + " 个链接在" + std::string(step_words(where.step)) + "时";
}

// at_link, with the link's line in the user's file where the run's lines were held from it.
static std::string at_link_and_line(const stop_point& where) {
  if (where.link == 0 || where.line == 0 || where.line == where.link) return at_link(where);
  return "第 " + number(where.link) + " 个链接（链接文件第 " + number(where.line) + " 行）在" +
         std::string(step_words(where.step)) + "时";
}

stop_report report_failure(const stop_facts& failure, const stop_point& where) {
  stop_report report;
  if (failure.why == stop_cause(batch_cause::link_file)) {
    report.headline = "转存没有开始：" + failure.said + "。";
  } else {
    const std::string link = at_link_and_line(where);
    report.headline = "转存已停止：" + link + (link.empty() ? "" : "，") +
                      what_happened(failure, where) + "。" +
                      std::string(words_for(failure, where).remedy) + save_state(where);
  }
  if (words_for(failure, where).client_words) report.detail = client_detail(failure);
  report.resume = resume_hint(where);
  return report;
}

stop_report report_cancel(const stop_point& where, std::string_view how) {
  stop_report report;
  report.headline =
      std::string(how) +
      (where.link == 0 ? "，还没有处理任何链接。" : "：" + at_link_and_line(where) + "停下。") +
      save_state(where);
  report.resume = resume_hint(where);
  return report;
}

}  // namespace vantorel::batch
