// The readers of the four answers, and what the batch does next with what they read: the values
// taken from the answers go back to the service in the save body.
//
// Input: the folder name up to the first LF, then the answer text (no LF: an empty folder name and
// the whole input as the answer).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "drive/drive.h"
#include "fuzz_check.h"

namespace {

using namespace vantorel::drive;

// How deeply arrays and objects nest in `value` (a scalar: 0), without recursing.
int depth_of(const json& value) {
  int deepest = 0;
  std::vector<std::pair<const json*, int>> pending{{&value, 0}};
  while (!pending.empty()) {
    const auto [v, above] = pending.back();
    pending.pop_back();
    if (!v->is_structured()) continue;
    deepest = std::max(deepest, above + 1);
    for (const json& child : *v)
      pending.emplace_back(&child, above + 1);
  }
  return deepest;
}

// The save body built from these values reads back with the same values.
void check_save_body(const json& fid, const json& token, const std::optional<json>& folder) {
  const json body = json::parse(save_body("stoken", "id", fid, token, folder));
  FUZZ_CHECK(body["fid_list"].size() == 1 && body["fid_list"][0] == fid);
  FUZZ_CHECK(body["fid_token_list"].size() == 1 && body["fid_token_list"][0] == token);
  FUZZ_CHECK(body["to_pdir_fid"] == (folder ? *folder : json(nullptr)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t lf = input.find('\n');
  const std::string_view folder = lf == std::string_view::npos ? "" : input.substr(0, lf);
  const std::string_view answer = lf == std::string_view::npos ? input : input.substr(lf + 1);

  // The depth cap holds, and refuses nothing else: the answer is read exactly when it is JSON
  // (which holds no NUL byte; the parser alone would stop at one) and nests no deeper than the
  // cap.
  const auto doc = parse_answer(answer);
  const bool has_nul = answer.find('\0') != std::string_view::npos;
  const json unbounded = json::parse(answer, nullptr, /*allow_exceptions=*/false);
  if (doc) {
    FUZZ_CHECK(!has_nul);
    FUZZ_CHECK(depth_of(*doc) <= MAX_ANSWER_DEPTH);
    FUZZ_CHECK(*doc == unbounded);
  } else {
    FUZZ_CHECK(has_nul || unbounded.is_discarded() || depth_of(unbounded) > MAX_ANSWER_DEPTH);
  }

  if (const auto stoken = read_stoken(answer)) {
    FUZZ_CHECK(doc && (*doc)["data"]["stoken"] == *stoken);
    FUZZ_CHECK(!form_encode(*stoken).empty() || stoken->empty());
    check_save_body("F", "T", std::nullopt);
    FUZZ_CHECK(json::parse(save_body(*stoken, "id", "F", "T", std::nullopt))["stoken"] == *stoken);
  }
  if (const auto item = read_share_item(answer)) {
    FUZZ_CHECK(doc);
    check_save_body(item->fid, item->share_fid_token, std::nullopt);
  }
  try {
    if (const auto folder_id = read_folder_id(answer, folder)) {
      FUZZ_CHECK(doc);
      check_save_body("F", "T", folder_id);
    }
  } catch (const malformed_answer&) {
  }
  try {
    if (read_save_confirmed(answer)) FUZZ_CHECK(doc && (*doc)["message"] == "ok");
  } catch (const malformed_answer&) {
  }
  return 0;
}
