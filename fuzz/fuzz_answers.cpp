// The readers of the four answers, and what the batch does next with what they read: the values
// taken from the answers go back to the service in the save body.
//
// Input: the folder name up to the first LF, then the answer text (no LF: an empty folder name and
// the whole input as the answer).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "batch/batch.h"
#include "drive/answers.h"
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

// A value taken from an answer is its text there, which reads as the value the parser found, and
// goes into the save body as that very text.
void check_taken(const json_text& taken, const json& parsed) {
  const auto read = parse_answer(taken.text);
  FUZZ_CHECK(read && *read == parsed);
}

// JSON as the readers read it: a number past the range of a double included.
json read(std::string_view text) {
  const auto doc = parse_answer(text);
  FUZZ_CHECK(doc);
  return *doc;
}

void check_save_body(const json_text& fid, const json_text& token,
                     const std::optional<json_text>& folder) {
  const std::string text = save_body("stoken", "id", fid, token, folder);
  FUZZ_CHECK(text.find("[" + fid.text + "]") != std::string::npos);
  FUZZ_CHECK(text.find("[" + token.text + "]") != std::string::npos);
  const json body = read(text);
  FUZZ_CHECK(body["fid_list"].size() == 1 && body["fid_list"][0] == read(fid.text));
  FUZZ_CHECK(body["fid_token_list"].size() == 1 && body["fid_token_list"][0] == read(token.text));
  FUZZ_CHECK(body["to_pdir_fid"] == (folder ? read(folder->text) : json(nullptr)));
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
    // The parser alone refuses a number past the range of a double, which is JSON all the same.
    if (!unbounded.is_discarded()) FUZZ_CHECK(*doc == unbounded);
  } else {
    FUZZ_CHECK(has_nul || unbounded.is_discarded() || depth_of(unbounded) > MAX_ANSWER_DEPTH);
  }

  // What the notes quote of the service is one line, of at most MAX_MESSAGE_CHARS characters
  // once the batch has cut it.
  const auto stoken = read_stoken(answer);
  const std::string& said = stoken.said;
  FUZZ_CHECK(said.find_first_of("\n\r\x1b") == std::string::npos);
  FUZZ_CHECK(vantorel::batch::quoted_service_words(said, "k=secret").size() <=
             4 * vantorel::batch::MAX_MESSAGE_CHARS);
  const json_text plain{R"("F")"};
  if (stoken) {
    FUZZ_CHECK(doc && (*doc)["data"]["stoken"] == *stoken);
    FUZZ_CHECK(!form_encode(*stoken).empty() || stoken->empty());
    FUZZ_CHECK(json::parse(save_body(*stoken, "id", plain, plain, std::nullopt))["stoken"] ==
               *stoken);
  }
  if (const auto item = read_share_item(answer)) {
    FUZZ_CHECK(doc);
    const json& first = (*doc)["data"]["list"][0];
    check_taken(item->fid, first["fid"]);
    check_taken(item->share_fid_token, first["share_fid_token"]);
    check_save_body(item->fid, item->share_fid_token, std::nullopt);
  }
  // Every entry asked for: those with both values, in the listing's order, each as its own text;
  // the others counted, the first of them named by their place in the listing.
  if (const auto entries = read_share_entries(answer)) {
    FUZZ_CHECK(doc);
    const json& list = (*doc)["data"]["list"];
    FUZZ_CHECK(list.is_array() && entries->listed == list.size());
    std::size_t taken = 0;
    std::size_t left_out = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
      const json& entry = list[i];
      if (entry.is_object() && entry.contains("fid") && entry.contains("share_fid_token")) {
        FUZZ_CHECK(taken < entries->fid_list.size());
        check_taken(entries->fid_list[taken], entry["fid"]);
        check_taken(entries->fid_token_list[taken], entry["share_fid_token"]);
        ++taken;
      } else {
        if (left_out < entries->named_left_out.size())
          FUZZ_CHECK(entries->named_left_out[left_out].place == i + 1);
        ++left_out;
      }
    }
    FUZZ_CHECK(taken > 0 && taken == entries->fid_list.size() &&
               taken == entries->fid_token_list.size());
    FUZZ_CHECK(left_out == entries->left_out &&
               entries->named_left_out.size() == std::min(left_out, MAX_NAMED_LEFT_OUT));
    const json body =
        read(save_body("stoken", "id", entries->fid_list, entries->fid_token_list, std::nullopt));
    FUZZ_CHECK(body["fid_list"].size() == taken && body["fid_token_list"].size() == taken);
  }
  try {
    if (const auto folder_id = read_folder_id(answer, folder)) {
      FUZZ_CHECK(doc);
      const json* match = nullptr;
      for (const json& entry : (*doc)["data"]["list"]) {
        if (entry.is_object() && entry.contains("file_name") && entry["file_name"] == folder) {
          match = &entry;
          break;
        }
      }
      FUZZ_CHECK(match != nullptr);
      check_taken(*folder_id, (*match)["fid"]);
      check_save_body(plain, plain, folder_id.value);
    }
  } catch (const vantorel::malformed_answer&) {
  }
  try {
    if (read_save_confirmed(answer)) FUZZ_CHECK(doc && (*doc)["message"] == "ok");
  } catch (const vantorel::malformed_answer&) {
  }
  return 0;
}
