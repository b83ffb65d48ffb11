// The four requests of one link, the bodies they send and the reading of their answers.
#include <string>
#include <string_view>

#include "drive/drive.h"

namespace vantorel::drive {
namespace {

constexpr std::string_view TOKEN_PATH =
    "/1/clouddrive/share/sharepage/token?pr=ucpro&fr=pc&uc_param_str=&__dt=1012&__t=1709743806472";
constexpr std::string_view DETAIL_PATH = "/1/clouddrive/share/sharepage/detail";
constexpr std::string_view SORT_PATH =
    "/1/clouddrive/file/sort?pr=ucpro&fr=pc&uc_param_str=&pdir_fid=0&_page=1&_size=100"
    "&_fetch_total=false&_fetch_sub_dirs=1&_sort=&__dt=9337&__t=1709829051023";
constexpr std::string_view SAVE_PATH =
    "/1/clouddrive/share/sharepage/save?pr=ucpro&fr=pc&uc_param_str=&__dt=36446&__t=1709744463367";

// What the diagnostics call each request.
constexpr std::string_view TOKEN_REQUEST = "分享令牌请求（token）";
constexpr std::string_view DETAIL_REQUEST = "分享内容请求（detail）";
constexpr std::string_view SORT_REQUEST = "根目录列表请求（sort）";
constexpr std::string_view SAVE_REQUEST = "转存请求（save）";

// The member `key` of `value` when `value` is an object that has it.
const json* member(const json& value, const char* key) {
  if (!value.is_object()) return nullptr;
  const auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

[[noreturn]] void malformed(std::string_view request, std::string_view what) {
  throw malformed_answer(std::string(request) + "的回应" + std::string(what));
}

// Whether the text nests arrays and objects no deeper than MAX_ANSWER_DEPTH. The parser itself
// copes with any depth, but copying and printing a value recurse once per level.
bool shallow_enough(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > MAX_ANSWER_DEPTH) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

}  // namespace

std::string form_encode(std::string_view value) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size() * 3);
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
        c == '.' || c == '-' || c == '~') {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 0x0F];
    }
  }
  return out;
}

std::optional<json> parse_answer(std::string_view answer) {
  // JSON text never holds a NUL byte, but the parser stops reading at one as at the end of its
  // input: `{"message":"ok"}` followed by a NUL and anything would read as a confirmed save.
  if (answer.find('\0') != std::string_view::npos) return std::nullopt;
  if (!shallow_enough(answer)) return std::nullopt;
  json doc = json::parse(answer, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return std::nullopt;
  return doc;
}

std::optional<std::string> read_stoken(std::string_view answer) {
  const auto doc = parse_answer(answer);
  if (!doc) return std::nullopt;
  const json* data = member(*doc, "data");
  const json* stoken = data != nullptr ? member(*data, "stoken") : nullptr;
  if (stoken == nullptr || !stoken->is_string()) return std::nullopt;
  return stoken->get<std::string>();
}

std::optional<share_item> read_share_item(std::string_view answer) {
  const auto doc = parse_answer(answer);
  if (!doc) return std::nullopt;
  const json* data = member(*doc, "data");
  const json* list = data != nullptr ? member(*data, "list") : nullptr;
  if (list == nullptr || !list->is_array() || list->empty()) return std::nullopt;
  const json& first = list->front();
  const json* fid = member(first, "fid");
  const json* token = member(first, "share_fid_token");
  if (fid == nullptr || token == nullptr) return std::nullopt;
  return share_item{*fid, *token};
}

std::optional<json> read_folder_id(std::string_view answer, std::string_view file_name) {
  const auto doc = parse_answer(answer);
  if (!doc) malformed(SORT_REQUEST, "不是 JSON");
  const json* status = member(*doc, "status");
  if (status == nullptr) malformed(SORT_REQUEST, "缺少 \"status\"");
  if (!status->is_number() || *status != 200) return std::nullopt;
  const json* data = member(*doc, "data");
  const json* list = data != nullptr ? member(*data, "list") : nullptr;
  if (list == nullptr || !list->is_array()) malformed(SORT_REQUEST, "缺少 \"data\".\"list\"");
  for (const json& entry : *list) {
    const json* name = member(entry, "file_name");
    if (name == nullptr) malformed(SORT_REQUEST, "中有条目缺少 \"file_name\"");
    if (!name->is_string() || name->get_ref<const std::string&>() != file_name) continue;
    const json* fid = member(entry, "fid");
    if (fid == nullptr) malformed(SORT_REQUEST, "中同名的条目缺少 \"fid\"");
    return *fid;
  }
  return std::nullopt;
}

bool read_save_confirmed(std::string_view answer) {
  const auto doc = parse_answer(answer);
  if (!doc) malformed(SAVE_REQUEST, "不是 JSON");
  const json* message = member(*doc, "message");
  if (message == nullptr) malformed(SAVE_REQUEST, "缺少 \"message\"");
  return message->is_string() && message->get_ref<const std::string&>() == "ok";
}

std::string token_body(const std::string& pwd_id, const std::string& pwd) {
  ordered_json body = ordered_json::object();
  body["pwd_id"] = pwd_id;
  body["passcode"] = pwd;
  return body.dump();
}

std::string save_body(const std::string& stoken, const std::string& pwd_id, const json& fid,
                      const json& fidToken, const std::optional<json>& to_fid) {
  ordered_json body = ordered_json::object();
  body["fid_list"] = ordered_json::array({ordered_json(fid)});
  body["fid_token_list"] = ordered_json::array({ordered_json(fidToken)});
  body["to_pdir_fid"] = to_fid ? ordered_json(*to_fid) : ordered_json(nullptr);
  body["pwd_id"] = pwd_id;
  body["stoken"] = stoken;
  body["pdir_fid"] = "0";
  body["scene"] = "link";
  return body.dump();
}

std::optional<std::string> get_stoken(connection& conn, const std::string& pwd_id,
                                      const std::string& pwd) {
  const auto answer = conn.send(connection::method::post, TOKEN_PATH, nullptr,
                                token_body(pwd_id, pwd), TOKEN_REQUEST);
  return read_stoken(answer.value_or(""));
}

std::optional<share_item> get_fid_and_fidToken(connection& conn, const std::string& stoken,
                                               const std::string& pwd_id) {
  const std::string path = std::string(DETAIL_PATH) + "?pwd_id=" + form_encode(pwd_id) +
                           "&stoken=" + form_encode(stoken);
  const auto answer = conn.send(connection::method::get, path, nullptr, {}, DETAIL_REQUEST);
  return read_share_item(answer.value_or(""));
}

std::optional<json> get_file_pid(connection& conn, const std::string& file_name,
                                 const std::string& cookie) {
  if (file_name.empty()) return std::nullopt;
  const auto answer = conn.send(connection::method::get, SORT_PATH, &cookie, {}, SORT_REQUEST);
  return read_folder_id(answer.value_or(""), file_name);
}

bool to_save(connection& conn, const std::string& stoken, const std::string& pwd_id,
             const json& fid, const json& fidToken, const std::string& cookie,
             const std::optional<json>& to_fid) {
  const auto answer = conn.send(connection::method::post, SAVE_PATH, &cookie,
                                save_body(stoken, pwd_id, fid, fidToken, to_fid), SAVE_REQUEST,
                                /*repeatable=*/false);
  return read_save_confirmed(answer.value_or(""));
}

}  // namespace vantorel::drive
