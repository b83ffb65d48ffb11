// What the user reads when a batch stops, sends a request again or pauses, word for word: the
// report of a stop (which link, what happened, what to do, how to go on), the note of a try again
// and that of a pause, each from the fields it is made of. These words are checked here, in one
// table (the notes of what became of a link, which only a run against the service makes, in
// service_test.cpp); the other tests check the fields: the cause, the link, the step, the tries,
// whether it was saved.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "batch/batch.h"
#include "batch/report.h"
#include "batch/retry_note.h"
#include "case_name.h"
#include "expected_words.h"

namespace vantorel::batch {
namespace {

using namespace std::chrono_literals;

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

// What the user reads, in order: the headline of a report or the text of a note; the HTTPS
// client's own words, shown apart; how to go on. A note has only its text.
struct told {
  std::string text;
  std::string detail{};
  std::string resume{};

  bool operator==(const told&) const = default;
};

void PrintTo(const told& t, std::ostream* os) {
  *os << "{text: \"" << t.text << "\", detail: \"" << t.detail << "\", resume: \"" << t.resume
      << "\"}";
}

told of(const stop_report& report) {
  return {report.headline, report.detail, report.resume};
}

// The report of a failure of `why`, with what another party said `said` (the HTTPS client,
// the service, the system), that ended the batch at `where` after `tries` tries (and, for a time
// limit, after `limit_s` seconds).
told failed(stop_cause why, std::string said, const stop_point& where, int tries = 1,
            long limit_s = 0) {
  return of(report_failure(test::facts(why, std::move(said), tries, limit_s), where));
}
// The same, with the facts made by `made`.
told failed(stop_facts made, const stop_point& where) {
  return of(report_failure(made, where));
}

// The facts of a request too long to send: 3,000,000 bytes of at most 1 MiB.
stop_facts too_long(cause why) {
  stop_facts made = test::facts(why);
  made.request_bytes = 3'000'000;
  made.most_request_bytes = std::size_t{1} << 20;
  return made;
}

// The facts of a service still busy (HTTP `status`) after 4 tries.
stop_facts busy(long status) {
  stop_facts made = test::facts(cause::busy, "", 4);
  made.http_status = status;
  return made;
}

told stopped(const stop_point& where, std::string_view how) {
  return of(report_cancel(where, how));
}

// The note of try `next_try` of at most `most_tries`, after `pause`, of link `link` in step `in`;
// a `status` of the service's "not now", or none for a failure of `why`.
told retried(std::size_t link, step in, cause why, int next_try, int most_tries,
             std::chrono::milliseconds pause, long status = 0) {
  return {test::retry_text(link, in, why, next_try, most_tries, pause, status)};
}

// The note of a batch told to pause before its first link, and stopped while it waits there. It
// sends nothing: the stop comes before any request.
told paused_at_the_first_link() {
  std::atomic<bool> pause{true};
  std::atomic<bool> stop{true};
  run_context context;
  context.service.api_base = "https://127.0.0.1:9";  // nothing is there, should it ever ask
  context.out = [](std::string_view) {};
  std::vector<note> notes;
  context.notes = [&](const note& said) { notes.push_back(said); };
  context.pause = &pause;
  context.stop = &stop;
  try {
    run_lines(link_lines("a\n"), "k=v", "", context);
  } catch (const cancelled&) {
  }
  if (notes.size() != 1 || notes[0].what != note::kind::paused) return {"(no pause note)"};
  return {notes[0].text};
}

struct wording {
  const char* name;
  std::function<told()> made;
  told said;
};

void PrintTo(const wording& c, std::ostream* os) {
  *os << c.name;
}

const wording STOPS[] = {
    {"no_connection_at_the_token",
     [] {
       return failed(cause::connect, "Failed to connect to drive-pc.quark.cn port 443",
                     at(10, 3, step::token));
     },
     {"转存已停止：第 3 个链接在获取分享令牌时，无法连接服务器。请检查网络连接或代理设置。",
      "Failed to connect to drive-pc.quark.cn port 443",
      "还有 8 个链接没有处理：把链接文件第 3 行起（含第 3 行）的各行另存为新的链接文件，再运行一次即可。"}},
    {"connection_lost_after_the_save_went_out",
     [] {
       return failed(cause::connection_lost, "necessary data rewind wasn't possible",
                     at(3, 3, step::save, true));
     },
     {"转存已停止：第 3 个链接在转存时，连接中断。请检查网络连接后再试。这个链接的转存请求已经发出，可能已经转存成功，请在云盘中确认。",
      "necessary data rewind wasn't possible",
      "还有 1 个链接没有处理：把链接文件第 3 行起（含第 3 行）的各行另存为新的链接文件，再运行一次即可；如果第 3 个链接已经转存，就从第 4 行起。"}},
    {"connection_lost_after_the_first_save_went_out",
     [] { return failed(cause::connection_lost, "x", at(3, 1, step::save, true)); },
     {"转存已停止：第 1 个链接在转存时，连接中断。请检查网络连接后再试。这个链接的转存请求已经发出，可能已经转存成功，请在云盘中确认。",
      "x",
      "还有 3 个链接没有处理：用同样的链接文件再运行一次即可；如果第 1 个链接已经转存，就把链接文件第 2 行起（含第 2 行）的各行另存为新的链接文件，再运行一次。"}},
    {"connection_lost_at_the_detail_after_five_tries",
     [] { return failed(cause::connection_lost, "x", at(2, 1, step::detail), 5); },
     {"转存已停止：第 1 个链接在读取分享内容时，连接中断（共尝试 5 次）。请检查网络连接后再试。",
      "x", "还有 2 个链接没有处理：用同样的链接文件再运行一次即可。"}},
    {"closed_as_the_save_went_out",
     [] { return failed(cause::closed_while_sending, "x", at(2, 1, step::save, true)); },
     {"转存已停止：第 1 个链接在转存时，连接在发出转存请求时已被服务器关闭：无法确定服务器是否收到。请检查网络连接后再试。这个链接的转存请求已经发出，可能已经转存成功，请在云盘中确认。",
      "x",
      "还有 2 个链接没有处理：用同样的链接文件再运行一次即可；如果第 1 个链接已经转存，就把链接文件第 2 行起（含第 2 行）的各行另存为新的链接文件，再运行一次。"}},
    {"certificate_out_of_date",
     [] {
       return failed(cause::certificate_time, "SSL certificate problem: certificate has expired",
                     at(1, 1, step::token));
     },
     {"转存已停止：第 1 个链接在获取分享令牌时，服务器证书校验失败：按本机的时间，证书尚未生效或已经过期。请检查本机的日期和时间是否正确。",
      "SSL certificate problem: certificate has expired",
      // Nothing is to be cut off the link file: the same one is run again.
      "还有 1 个链接没有处理：用同样的链接文件再运行一次即可。"}},
    {"no_handshake_within_the_time_to_connect",
     [] { return failed(cause::connect_timeout, "x", at(1, 1, step::token), 5, 1); },
     {"转存已停止：第 1 个链接在获取分享令牌时，1 秒内没能与服务器建立连接（共尝试 5 次）。请检查网络连接或代理设置，稍后再试。",
      "x", "还有 1 个链接没有处理：用同样的链接文件再运行一次即可。"}},
    {"a_silent_answer",
     [] { return failed(cause::stalled, "x", at(1, 1, step::detail), 5, 1); },
     {"转存已停止：第 1 个链接在读取分享内容时，服务器 1 秒没有发来任何数据（共尝试 5 次）。请检查网络连接，稍后再试。",
      "x", "还有 1 个链接没有处理：用同样的链接文件再运行一次即可。"}},
    {"a_request_past_its_time",
     [] { return failed(cause::timeout, "x", at(1, 1, step::detail), 5, 1); },
     {"转存已停止：第 1 个链接在读取分享内容时，请求在 1 秒内没有完成（共尝试 5 次）。请检查网络连接，稍后再试。",
      "x", "还有 1 个链接没有处理：用同样的链接文件再运行一次即可。"}},
    {"a_header_too_long_at_the_token",
     [] { return failed(cause::header_too_long, "x", at(2, 1, step::token)); },
     {"转存已停止：第 1 个链接在获取分享令牌时，服务的回应无法读取：它的头部太长。服务可能暂时出了问题，请稍后再试。",
      "", "还有 2 个链接没有处理：用同样的链接文件再运行一次即可。"}},
    {"a_header_too_long_at_the_save",
     [] { return failed(cause::header_too_long, "x", at(2, 1, step::save, true)); },
     {"转存已停止：第 1 个链接在转存时，服务的回应无法读取：它的头部太长。服务可能暂时出了问题，请稍后再试。这个链接的转存请求已经发出，可能已经转存成功，请在云盘中确认。",
      "",
      "还有 2 个链接没有处理：用同样的链接文件再运行一次即可；如果第 1 个链接已经转存，就把链接文件第 2 行起（含第 2 行）的各行另存为新的链接文件，再运行一次。"}},
    {"a_request_too_long_to_send",
     [] { return failed(too_long(cause::request_too_long), at(2, 2, step::detail)); },
     {"转存已停止：第 2 个链接在读取分享内容时，请求太长，HTTPS 客户端无法发送。这个链接的分享 ID 或令牌长达数兆字节，请检查链接文件中的这一行。",
      "请求长约 3000000 字节，超过了 HTTPS 客户端能发送的 1 MiB",
      "还有 1 个链接没有处理：把链接文件第 2 行起（含第 2 行）的各行另存为新的链接文件，再运行一次即可。"}},
    // The token the service sent made the request too long: the line is not to blame.
    {"a_token_too_long_to_send",
     [] { return failed(too_long(cause::token_too_long), at(2, 2, step::detail)); },
     {"转存已停止：第 2 个链接在读取分享内容时，服务发来的分享访问令牌长达数兆字节，请求太长，HTTPS 客户端无法发送。这不是链接文件的问题：请稍后再试；仍然如此的话，可以先把这一行移出链接文件，转存其余的链接。",
      "请求长约 3000000 字节，超过了 HTTPS 客户端能发送的 1 MiB",
      "还有 1 个链接没有处理：把链接文件第 2 行起（含第 2 行）的各行另存为新的链接文件，再运行一次即可。"}},
    {"a_cookie_with_a_line_break",
     [] { return failed(cause::cookie_line_break, "", at(1, 1, step::folder)); },
     {"转存已停止：第 1 个链接在查找目录时，Cookie 中含有换行符，请求没有发出。请重新复制 Cookie 的值，不要带换行或其他控制字符。",
      "", "还有 1 个链接没有处理：用同样的链接文件再运行一次即可。"}},
    {"a_cookie_with_another_control_character",
     [] { return failed(cause::cookie_control, "", at(1, 1, step::folder)); },
     {"转存已停止：第 1 个链接在查找目录时，Cookie 中含有控制字符，请求没有发出。请重新复制 Cookie 的值，不要带换行或其他控制字符。",
      "", "还有 1 个链接没有处理：用同样的链接文件再运行一次即可。"}},
    {"a_cookie_with_the_header_name",
     [] { return failed(cause::cookie_header_name, "", at(1, 1, step::folder)); },
     {"转存已停止：第 1 个链接在查找目录时，Cookie 以“Cookie:”开头，请求没有发出。这是请求头的名字：请只复制它后面的值。",
      "", "还有 1 个链接没有处理：用同样的链接文件再运行一次即可。"}},
    {"listing_not_json",
     [] { return failed(cause::not_json, "", at(5, 2, step::folder)); },
     {"转存已停止：第 2 个链接在查找目录时，目录列表的回应不是 JSON。Cookie 可能已经失效：请在网页上重新登录云盘，再复制新的 Cookie。",
      "",
      "还有 4 个链接没有处理：把链接文件第 2 行起（含第 2 行）的各行另存为新的链接文件，再运行一次即可。"}},
    {"save_answer_not_json",
     [] { return failed(cause::not_json, "", at(5, 2, step::save, true)); },
     {"转存已停止：第 2 个链接在转存时，转存的回应不是 JSON。服务可能暂时出了问题，或 Cookie 已经失效：请稍后再试，或在网页上重新登录云盘，再复制新的 Cookie。这个链接的转存请求已经发出，可能已经转存成功，请在云盘中确认。",
      "",
      "还有 4 个链接没有处理：把链接文件第 2 行起（含第 2 行）的各行另存为新的链接文件，再运行一次即可；如果第 2 个链接已经转存，就从第 3 行起。"}},
    {"still_busy_at_the_listing",
     [] { return failed(busy(503), at(2, 1, step::folder)); },
     {"转存已停止：第 1 个链接在查找目录时，服务在 4 次尝试后仍然繁忙（HTTP 503），这个链接没有转存。请过几分钟再试。",
      "", "还有 2 个链接没有处理：用同样的链接文件再运行一次即可。"}},
    {"still_busy_at_the_first_save",
     [] { return failed(busy(429), at(2, 1, step::save)); },
     {"转存已停止：第 1 个链接在转存时，服务在 4 次尝试后仍然繁忙（HTTP 429），这个链接没有转存。请过几分钟再试。",
      "", "还有 2 个链接没有处理：用同样的链接文件再运行一次即可。"}},
    {"still_busy_at_the_save",
     [] { return failed(busy(429), at(3, 2, step::save)); },
     {"转存已停止：第 2 个链接在转存时，服务在 4 次尝试后仍然繁忙（HTTP 429），这个链接没有转存。请过几分钟再试。",
      "",
      "还有 2 个链接没有处理：把链接文件第 2 行起（含第 2 行）的各行另存为新的链接文件，再运行一次即可。"}},
    {"not_signed_in_at_the_third_save",
     [] {
       return failed(batch_cause::not_signed_in, "require login [guest]", at(5, 3, step::save));
     },
     {"转存已停止：第 3 个链接在转存时，服务不再接受这个 Cookie（服务回应“require login [guest]”），这个链接没有转存。请在网页上重新登录云盘，复制新的 Cookie，再用它接着转存。",
      "",
      "还有 3 个链接没有处理：把链接文件第 3 行起（含第 3 行）的各行另存为新的链接文件，再运行一次即可。"}},
    {"not_signed_in_at_the_first_save",
     [] { return failed(batch_cause::not_signed_in, "HTTP 401", at(2, 1, step::save)); },
     {"转存已停止：第 1 个链接在转存时，服务不再接受这个 Cookie（服务回应“HTTP 401”），这个链接没有转存。请在网页上重新登录云盘，复制新的 Cookie，再用它接着转存。",
      "", "还有 2 个链接没有处理：用同样的链接文件再运行一次即可。"}},
    {"output_gone_after_a_confirmed_save_of_the_last_link",
     [] {
       return failed(batch_cause::output, "接收输出的程序已经退出（管道已断开）",
                     at(2, 2, step::result, false, true));
     },
     {"转存已停止：第 2 个链接在写出结果时，结果无法写到标准输出（接收输出的程序已经退出（管道已断开））。请检查磁盘空间，或接收输出的程序是否已经退出。这个链接已经转存成功，只是结果没有写出。",
      "", ""}},
    {"output_gone_before_any_link",
     [] { return failed(batch_cause::output, "磁盘已满", at(4, 0, step::none)); },
     {"转存已停止：结果无法写到标准输出（磁盘已满）。请检查磁盘空间，或接收输出的程序是否已经退出。",
      "", "还有 4 个链接没有处理：用同样的链接文件再运行一次即可。"}},
    {"a_fault_of_the_program_before_a_link_began",
     [] { return failed(batch_cause::fault, "sink fault", at(3, 2, step::none)); },
     {"转存已停止：第 2 个链接在开始处理时，程序内部出错：sink fault。请把这条信息报告给开发者。",
      "",
      "还有 2 个链接没有处理：把链接文件第 2 行起（含第 2 行）的各行另存为新的链接文件，再运行一次即可。"}},
    {"no_memory_before_a_link_began",
     [] { return failed(batch_cause::out_of_memory, "", at(3, 2, step::none)); },
     {"转存已停止：第 2 个链接在开始处理时，内存不足。请关闭其他程序后再试。", "",
      "还有 2 个链接没有处理：把链接文件第 2 行起（含第 2 行）的各行另存为新的链接文件，再运行一次即可。"}},
    // A link file that cannot be read leaves nothing to resume.
    {"a_link_file_that_cannot_be_read",
     [] {
       return of(
           report_failure(facts_of(link_file_failure("无法读取链接文件“links.txt”：找不到这个文件",
                                                     "找不到这个文件")),
                          stop_point{}));
     },
     {"转存没有开始：无法读取链接文件“links.txt”：找不到这个文件。", "", ""}},
    {"stopped_by_the_user_after_the_save_went_out",
     [] { return stopped(at(3, 2, step::save, true), "已停止转存"); },
     {"已停止转存：第 2 个链接在转存时停下。这个链接的转存请求已经发出，可能已经转存成功，请在云盘中确认。",
      "",
      "还有 2 个链接没有处理：把链接文件第 2 行起（含第 2 行）的各行另存为新的链接文件，再运行一次即可；如果第 2 个链接已经转存，就从第 3 行起。"}},
    {"stopped_by_the_user_between_two_links",
     [] { return stopped(at(3, 2, step::none), "已停止转存"); },
     {"已停止转存：第 2 个链接在开始处理时停下。", "",
      "还有 2 个链接没有处理：把链接文件第 2 行起（含第 2 行）的各行另存为新的链接文件，再运行一次即可。"}},
    {"stopped_by_a_signal_before_any_link",
     [] { return stopped(at(0, 0, step::none), "收到终止信号（SIGTERM），转存已停止"); },
     {"收到终止信号（SIGTERM），转存已停止，还没有处理任何链接。", "", ""}},
};

const wording NOTES[] = {
    {"connection_lost_at_the_token",
     [] { return retried(2, step::token, cause::connection_lost, 2, 5, 1s); },
     {"第 2 个链接在获取分享令牌时连接中断，1 秒后重试（第 2 次尝试，最多 5 次）"}},
    {"connection_lost_at_the_detail",
     [] { return retried(2, step::detail, cause::connection_lost, 2, 5, 1s); },
     {"第 2 个链接在读取分享内容时连接中断，1 秒后重试（第 2 次尝试，最多 5 次）"}},
    {"connection_lost_at_the_listing",
     [] { return retried(2, step::folder, cause::connection_lost, 2, 5, 1s); },
     {"第 2 个链接在查找目录时连接中断，1 秒后重试（第 2 次尝试，最多 5 次）"}},
    {"connection_lost_at_the_last_try",
     [] { return retried(1, step::detail, cause::connection_lost, 5, 5, 8s); },
     {"第 1 个链接在读取分享内容时连接中断，8 秒后重试（第 5 次尝试，最多 5 次）"}},
    {"no_connection_at_the_listing",
     [] { return retried(2, step::folder, cause::connect, 3, 5, 2s); },
     {"第 2 个链接在查找目录时无法连接服务器，2 秒后重试（第 3 次尝试，最多 5 次）"}},
    {"no_connection_at_the_save",
     [] { return retried(1, step::save, cause::connect, 2, 5, 1s); },
     {"第 1 个链接在转存时无法连接服务器，1 秒后重试（第 2 次尝试，最多 5 次）"}},
    {"no_address",
     [] { return retried(1, step::token, cause::resolve, 2, 5, 1s); },
     {"第 1 个链接在获取分享令牌时无法解析服务器地址，1 秒后重试（第 2 次尝试，最多 5 次）"}},
    {"no_encrypted_connection",
     [] { return retried(1, step::token, cause::tls, 2, 5, 1s); },
     {"第 1 个链接在获取分享令牌时无法建立加密连接，1 秒后重试（第 2 次尝试，最多 5 次）"}},
    {"no_handshake_in_time",
     [] { return retried(1, step::token, cause::connect_timeout, 2, 5, 1s); },
     {"第 1 个链接在获取分享令牌时没能及时与服务器建立连接，1 秒后重试（第 2 次尝试，最多 5 次）"}},
    {"a_silent_answer",
     [] { return retried(1, step::detail, cause::stalled, 2, 5, 1s); },
     {"第 1 个链接在读取分享内容时服务器长时间没有发来数据，1 秒后重试（第 2 次尝试，最多 5 次）"}},
    {"a_request_past_its_time",
     [] { return retried(1, step::detail, cause::timeout, 2, 5, 1s); },
     {"第 1 个链接在读取分享内容时请求没有在时限内完成，1 秒后重试（第 2 次尝试，最多 5 次）"}},
    {"busy_at_the_save",
     [] { return retried(1, step::save, cause::transport, 2, 4, 2s, 429); },
     {"第 1 个链接在转存时服务暂时繁忙（HTTP 429），2 秒后重试（第 2 次尝试，最多 4 次）"}},
    {"busy_at_the_token_without_retry_after",
     [] { return retried(1, step::token, cause::transport, 2, 4, 5s, 429); },
     {"第 1 个链接在获取分享令牌时服务暂时繁忙（HTTP 429），5 秒后重试（第 2 次尝试，最多 4 次）"}},
    {"busy_at_the_listing_for_a_minute",
     [] { return retried(1, step::folder, cause::transport, 2, 4, 60s, 503); },
     {"第 1 个链接在查找目录时服务暂时繁忙（HTTP 503），60 秒后重试（第 2 次尝试，最多 4 次）"}},
    {"busy_asked_again_at_once",
     [] { return retried(1, step::save, cause::transport, 3, 4, 0s, 429); },
     {"第 1 个链接在转存时服务暂时繁忙（HTTP 429），马上重试（第 3 次尝试，最多 4 次）"}},
    {"paused_before_a_link", paused_at_the_first_link, {"已暂停：第 1 个链接还没有开始"}},
};

class Words : public testing::TestWithParam<wording> {};

TEST_P(Words, AreTheOnesTheUserReads) {
  EXPECT_EQ(GetParam().made(), GetParam().said);
}

INSTANTIATE_TEST_SUITE_P(OfAStop, Words, testing::ValuesIn(STOPS), test::case_name());
INSTANTIATE_TEST_SUITE_P(OfANote, Words, testing::ValuesIn(NOTES), test::case_name());

struct cause_case {
  const char* name;
  stop_cause why;
  long limit_s;
  const char* what;  // in the headline, after where
};

void PrintTo(const cause_case& c, std::ostream* os) {
  *os << c.name;
}

const cause_case CAUSE_CASES[] = {
    {"output", batch_cause::output, 0, "结果无法写到标准输出（x）"},
    {"cookie_line_break", cause::cookie_line_break, 0, "Cookie 中含有换行符，请求没有发出"},
    {"cookie_control", cause::cookie_control, 0, "Cookie 中含有控制字符，请求没有发出"},
    {"cookie_header_name", cause::cookie_header_name, 0, "Cookie 以“Cookie:”开头，请求没有发出"},
    {"request_too_long", cause::request_too_long, 0, "请求太长，HTTPS 客户端无法发送"},
    {"token_too_long", cause::token_too_long, 0,
     "服务发来的分享访问令牌长达数兆字节，请求太长，HTTPS 客户端无法发送"},
    {"resolve", cause::resolve, 0, "无法解析服务器地址"},
    {"connect", cause::connect, 0, "无法连接服务器"},
    {"certificate", cause::certificate, 0, "服务器证书校验失败"},
    {"certificate_trust", cause::certificate_trust, 0,
     "服务器证书校验失败：证书不是由本机信任的机构签发的"},
    {"certificate_host", cause::certificate_host, 0,
     "服务器证书校验失败：证书是发给另一个服务器的"},
    {"certificate_time", cause::certificate_time, 0,
     "服务器证书校验失败：按本机的时间，证书尚未生效或已经过期"},
    {"tls", cause::tls, 0, "无法建立加密连接"},
    {"connect_timeout", cause::connect_timeout, 30, "30 秒内没能与服务器建立连接"},
    {"stalled", cause::stalled, 60, "服务器 60 秒没有发来任何数据"},
    {"timeout", cause::timeout, 120, "请求在 120 秒内没有完成"},
    {"connection_lost", cause::connection_lost, 0, "连接中断"},
    {"transport", cause::transport, 0, "网络传输失败"},
    {"header_too_long", cause::header_too_long, 0, "服务的回应无法读取：它的头部太长"},
    {"busy", cause::busy, 0, "服务在 1 次尝试后仍然繁忙（HTTP 429），这个链接没有转存"},
    {"not_json", cause::not_json, 0, "目录列表的回应不是 JSON"},
    {"missing_member", cause::missing_member, 0, "目录列表的回应中缺少 \"status\""},
    {"out_of_memory", cause::out_of_memory, 0, "内存不足"},
    {"out_of_memory_of_the_batch", batch_cause::out_of_memory, 0, "内存不足"},
    {"not_signed_in", batch_cause::not_signed_in, 0,
     "服务不再接受这个 Cookie（服务回应“x”），这个链接没有转存"},
    {"fault", batch_cause::fault, 0, "程序内部出错：x"},
};

class ReportFailure : public testing::TestWithParam<cause_case> {};

// Every cause is told in words of its own, with what to do; a time limit names its seconds.
TEST_P(ReportFailure, EveryCauseHasItsWords) {
  const cause_case& c = GetParam();
  stop_facts failure = test::facts(c.why, "x", 1, c.limit_s);
  failure.http_status = 429;
  failure.missing = answer_member::status;
  const std::string headline = report_failure(failure, at(2, 1, step::folder)).headline;
  EXPECT_EQ(headline.rfind(std::string("转存已停止：第 1 个链接在查找目录时，") + c.what, 0), 0u)
      << headline;
  // A remedy follows what happened.
  EXPECT_GT(headline.size(), headline.find("。") + std::string("。").size()) << headline;
}

INSTANTIATE_TEST_SUITE_P(EachCause, ReportFailure, testing::ValuesIn(CAUSE_CASES),
                         test::case_name());

// A note of a try again is a retry note, one of the service's "not now" a busy note; both are of
// the link in hand and keep the pause.
TEST(RetryNote, SaysOfWhichLinkAndHowLong) {
  const drive::retry_notice lost{cause::connection_lost, 0, 2, 5, 1s};
  const note retry = retry_note(at(3, 2, step::detail), lost);
  EXPECT_EQ(retry.what, note::kind::retry);
  EXPECT_EQ(retry.link, 2u);
  EXPECT_EQ(retry.pause, 1s);
  const drive::retry_notice busy{cause::transport, 503, 3, 4, 60s};
  const note later = retry_note(at(3, 1, step::save), busy);
  EXPECT_EQ(later.what, note::kind::busy);
  EXPECT_EQ(later.link, 1u);
  EXPECT_EQ(later.pause, 60s);
}

}  // namespace
}  // namespace vantorel::batch
