// A healthy drive service on the local stand-in, for the tests, benchmarks and the screenshot
// demo that run batches through the core: its answers can be replaced one request kind at a
// time, its requests are kept, and it gives the run context that points a batch at it.
//
// Usage:
//   vantorel::test::fake_drive drive;
//   drive.on(vantorel::test::SAVE_PATH) = [](const vantorel::test::received&) {
//     return vantorel::test::reply{.fault_kind = vantorel::test::fault::stall};
//   };
//   vantorel::batch::run(file, cookie, folder, drive.context());
//   // drive.output(), drive.requests_to(vantorel::test::SAVE_PATH), ...
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "batch/batch.h"
#include "stand_in.h"

namespace vantorel::test {

// The paths and targets of the four requests as the service expects them. They are written out
// here rather than taken from the core, so that a change there shows in the tests.
inline constexpr const char* TOKEN_PATH = "/1/clouddrive/share/sharepage/token";
inline constexpr const char* DETAIL_PATH = "/1/clouddrive/share/sharepage/detail";
inline constexpr const char* SORT_PATH = "/1/clouddrive/file/sort";
inline constexpr const char* SAVE_PATH = "/1/clouddrive/share/sharepage/save";
inline constexpr const char* TOKEN_TARGET =
    "/1/clouddrive/share/sharepage/token?pr=ucpro&fr=pc&uc_param_str=&__dt=1012&__t=1709743806472";
inline constexpr const char* SORT_TARGET =
    "/1/clouddrive/file/sort?pr=ucpro&fr=pc&uc_param_str=&pdir_fid=0&_page=1&_size=100"
    "&_fetch_total=false&_fetch_sub_dirs=1&_sort=&__dt=9337&__t=1709829051023";
inline constexpr const char* SAVE_TARGET =
    "/1/clouddrive/share/sharepage/save?pr=ucpro&fr=pc&uc_param_str=&__dt=36446&__t=1709744463367";
// The detail request's target; both values come form-encoded.
std::string detail_target(std::string_view pwd_id, std::string_view stoken);

// The folder the healthy listing has, beside another one, and its id.
inline constexpr std::string_view FOLDER = "目录";
inline constexpr std::string_view FOLDER_FID = "D";

// The pauses between tries in a run through context(): a thousandth of their length (1 ms for
// a pause of 1 s), so that a batch that tries again does not wait.
inline constexpr double TEST_PAUSE_SCALE = 0.001;

// An answer of 200 with this JSON body.
reply json_reply(std::string body);

// The healthy answer to a request: every link has a token (T) and one entry (F, FT), the
// listing has FOLDER and every save is confirmed. Anything else gets a 404.
reply healthy_answer(const received& r);

// A link file as people write them (the README's example): a title line, "链接：" in front and
// "提取码：" before the passcode, the passcode in the URL, a tab and an ideographic space before
// the passcode, and the share of line 2 again, written right.
inline constexpr std::string_view LINKS_AS_WRITTEN =
    "【资料合集】2025 年考研英语\n"
    "链接：https://pan.quark.cn/s/1a2b3c4d5e6f 提取码：8xYz\n"
    "https://pan.quark.cn/s/0f9e8d7c6b5a?pwd=Q7rt#/list/share\n"
    "https://pan.quark.cn/s/9e8d7c6b5a4f\tabcd\n"
    "https://pan.quark.cn/s/77aa88bb99cc\u3000k3Lm\n"
    "https://pan.quark.cn/s/1a2b3c4d5e6f 8xYz\n";
// The token answer of a drive that has the shares of LINKS_AS_WRITTEN: a token for a share id
// and passcode of one of them, else "分享不存在".
reply token_of_shares_as_written(const received& r);

class fake_drive {
 public:
  using answer = std::function<reply(const received&)>;

  explicit fake_drive(cert_kind cert = cert_kind::good, key_kind keys = DEFAULT_KEYS);
  fake_drive(const fake_drive&) = delete;
  fake_drive& operator=(const fake_drive&) = delete;

  // The answer to the requests to `path`, one of the four: assign to it to replace it (before
  // the run, not during it). Throws std::out_of_range for any other path.
  answer& on(std::string_view path);

  // Where this drive is and whom to trust for it, with the pauses between tries shortened.
  drive::endpoint endpoint() const;
  // A run context for this drive: the stand-in's address and authority, short pauses between
  // tries (TEST_PAUSE_SCALE), and sinks that keep every line, note and result the batch gives.
  batch::run_context context(const std::atomic<bool>* stop = nullptr);
  // Runs a batch through context() over a link file holding `links`, and tells how it ended.
  batch::run_outcome run(const std::string& links, const std::string& cookie = "k=v",
                         const std::string& folder = std::string(FOLDER),
                         const std::atomic<bool>* stop = nullptr);

  // The lines written through context() so far, without their LF.
  std::vector<std::string> output() const;
  // The notes written through context() so far.
  std::vector<batch::note> notes() const;
  // The results of the links given through context() so far.
  std::vector<batch::link_result> results() const;
  // For every request so far, how many lines had been written when it arrived.
  std::vector<std::size_t> lines_before_requests() const;
  // Every request so far, in arrival order; those to one path; the path of each.
  std::vector<received> requests() const;
  std::vector<received> requests_to(std::string_view path) const;
  std::vector<std::string> paths() const;

  stand_in& server() { return server_; }
  const stand_in& server() const { return server_; }

 private:
  reply respond(const received& r);

  std::map<std::string, answer, std::less<>> answers_;
  mutable std::mutex mutex_;
  std::vector<std::string> written_;                // guarded by mutex_
  std::vector<batch::note> notes_;                  // guarded by mutex_
  std::vector<batch::link_result> results_;         // guarded by mutex_
  std::vector<std::size_t> lines_before_requests_;  // guarded by mutex_
  stand_in server_;                                 // last: it calls respond() until it is gone
};

}  // namespace vantorel::test
