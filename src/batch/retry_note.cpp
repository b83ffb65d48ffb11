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
      return "无法解析服务器地址";
    case cause::connect:
      return "无法连接服务器";
    case cause::tls:
      return "无法建立加密连接";
    case cause::connect_timeout:
      return "没能及时与服务器建立连接";
    case cause::stalled:
      return "服务器长时间没有发来数据";
    case cause::timeout:
      return "请求没有在时限内完成";
    default:
      return "连接中断";
  }
}

}  // namespace

note retry_note(const stop_point& where, const drive::retry_notice& notice) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(notice.pause).count();
  std::string text = "第 " + std::to_string(where.link) + " 个链接在" +
                     std::string(step_words(where.step)) + "时" + std::string(trouble(notice));
  if (notice.status != 0) text += "（HTTP " + std::to_string(notice.status) + "）";
  text += "，" + (seconds > 0 ? std::to_string(seconds) + " 秒后重试" : std::string("马上重试")) +
          "（第 " + std::to_string(notice.next_try) + " 次尝试，最多 " +
          std::to_string(notice.most_tries) + " 次）";
  return note{notice.status != 0 ? note::kind::busy : note::kind::retry, where.link,
              std::move(text), notice.pause};
}

drive::endpoint with_retry_notes(drive::endpoint service, const stop_point& where,
                                 note_sink notes) {
  service.on_retry = [&where, notes = std::move(notes),
                      before = std::move(service.on_retry)](const drive::retry_notice& notice) {
    if (before) before(notice);
    if (notes) notes(retry_note(where, notice));
  };
  return service;
}

}  // namespace vantorel::batch
