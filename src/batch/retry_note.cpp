/*
 * Turns a drive client's retry notice into a one-line note naming the link in hand, what failed on
 * the last try, the pause and the try count. with_retry_notes wraps an endpoint's on_retry hook:
 * each notice goes first to the earlier hook, then as a note to the sink.
 */
#include "batch/retry_note.h"

#include <string>
#include <utility>

#include "batch/report.h"

namespace vantorel::batch {
namespace {

// What went wrong with the try before, in a few words.
std::string_view trouble(const drive::retry_notice& notice) {
  if (notice.status != 0) return "服务暂时繁忙";
  switch (notice.why) {
    case cause::resolve:
      return CANNOT_RESOLVE;
    case cause::connect:
      return CANNOT_CONNECT;
    case cause::tls:
      return NO_ENCRYPTION;
    case cause::connect_timeout:
      return "没能及时与服务器建立连接";
    case cause::stalled:
      return "服务器长时间没有发来数据";
    case cause::timeout:
      return "请求没有在时限内完成";
    default:
      return CONNECTION_LOST;
  }
}

}  // namespace

note retry_note(const stop_point& where, const drive::retry_notice& notice) {
  // Truncates: a 1500 ms pause shows "1 秒后重试", and one under a second shows "马上重试".
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(notice.pause).count();
  // A request is only ever sent again for a link in hand.
  std::string text = at_link(where) + std::string(trouble(notice));
  if (notice.status != 0) text += "（HTTP " + std::to_string(notice.status) + "）";
  text += "，" + (seconds > 0 ? std::to_string(seconds) + " 秒后重试" : std::string("马上重试")) +
          "（第 " + std::to_string(notice.next_try) + " 次尝试，最多 " +
          std::to_string(notice.most_tries) + " 次）";
  return note{notice.status != 0 ? note::kind::busy : note::kind::retry, where.link,
              std::move(text), notice.pause};
}

drive::endpoint with_retry_notes(drive::endpoint service, const stop_point& where,
                                 note_sink notes) {
  // `where` is captured by reference, so each note reads the link and step current at retry time.
  service.on_retry = [&where, notes = std::move(notes),
                      before = std::move(service.on_retry)](const drive::retry_notice& notice) {
    if (before) before(notice);
    if (notes) notes(retry_note(where, notice));
  };
  return service;
}

}  // namespace vantorel::batch
