// The four requests of one link, the bodies they send and the reading of their answers.
#include <charconv>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "drive/answers.h"
#include "drive/drive.h"
#include "drive/retry.h"
#include "text/text.h"

namespace vantorel::drive {
namespace {

// The request targets as the service's web client sends them. The __dt and __t values are fixed
// numbers, one pair per request, not the current time or a measured duration: the service
// accepts them so, and a clock of ours would only add something to go wrong.
constexpr std::string_view TOKEN_PATH =
    "/1/clouddrive/share/sharepage/token?pr=ucpro&fr=pc&uc_param_str=&__dt=1012&__t=1709743806472";
constexpr std::string_view DETAIL_PATH = "/1/clouddrive/share/sharepage/detail";
constexpr std::string_view SORT_PATH =
    "/1/clouddrive/file/sort?pr=ucpro&fr=pc&uc_param_str=&pdir_fid=0&_page=1&_size=100"
    "&_fetch_total=false&_fetch_sub_dirs=1&_sort=&__dt=9337&__t=1709829051023";
static_assert(SORT_PATH.find("&_size=100&") != std::string_view::npos && LISTING_PAGE_SIZE == 100,
              "the notes name the listing's page size");
constexpr std::string_view SAVE_PATH =
    "/1/clouddrive/share/sharepage/save?pr=ucpro&fr=pc&uc_param_str=&__dt=36446&__t=1709744463367";

// Whether the text of a JSON value is a number that equals `wanted` (200, 200.0 and 2E2 for
// 200).
bool is_number(std::string_view value, double wanted) {
  double number = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  return error == std::errc{} && end == value.data() + value.size() && number == wanted;
}

// What the service said of an answer that says "not signed in": its message, or the status that
// says it.
std::string signed_out_words(std::string_view answer, long http_status) {
  if (is_answer_json(answer)) {
    if (std::string said = service_message(answer); !said.empty()) return said;
    const auto status = value_text(answer, {{"status"}});
    if (status && is_number(*status, 401)) return "status 401";
  }
  return "HTTP " + std::to_string(http_status);
}

[[noreturn]] void not_json() {
  throw malformed_answer(cause::not_json);
}

[[noreturn]] void missing(answer_member member) {
  throw malformed_answer(cause::missing_member, member);
}

// Whether the text of a JSON value is the string "ok".
bool is_ok(std::string_view value) {
  return value.starts_with('"') && decoded_string(value) == "ok";
}

request get(std::string_view path_and_query, const std::string* cookie = nullptr) {
  request r;
  r.path_and_query = path_and_query;
  r.cookie = cookie;
  return r;
}

request post(std::string_view path_and_query, std::string_view json_body,
             const std::string* cookie = nullptr) {
  request r = get(path_and_query, cookie);
  r.how = request::method::post;
  r.json_body = json_body;
  return r;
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

std::string service_message(std::string_view answer) {
  const auto message = value_text(answer, {{"message"}});
  if (!message || !message->starts_with('"')) return {};
  return service_words(decoded_string(*message));
}

std::string service_words(std::string_view given) {
  // Strings come decoded as UTF-8; the text of another value may hold anything.
  const std::string utf8 = is_utf8(given) ? std::string() : replace_invalid_utf8(given);
  const std::string_view text = utf8.empty() ? given : std::string_view(utf8);
  std::string clean;
  clean.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    // UTF-8 by now: the lead byte tells the length.
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = utf8_length(lead);
    if (!is_ascii_control(lead) && !is_c1_control_at(text, i)) clean.append(text.substr(i, length));
    i += length;
  }
  return clean;
}

bool not_signed_in(long http_status, std::string_view answer) {
  if (http_status == 401) return true;
  if (!is_answer_json(answer)) return false;
  const auto status = value_text(answer, {{"status"}});
  return status && is_number(*status, 401);
}

reading<std::string> read_stoken(std::string_view answer) {
  if (!is_answer_json(answer)) return {};
  reading<std::string> read{std::nullopt, service_message(answer)};
  const auto stoken = value_text(answer, {{"data"}, {"stoken"}});
  // The token goes back in the share-entry request's query and in the save body: one that cannot
  // go back as it came is none.
  if (stoken && stoken->starts_with('"')) read.value = exact_string(*stoken);
  return read;
}

reading<share_item> read_share_item(std::string_view answer) {
  if (!is_answer_json(answer)) return {};
  reading<share_item> read{std::nullopt, service_message(answer)};
  // One walk along the entries: the first gives its values, the others are counted.
  json_walker walk(answer);
  std::optional<std::string_view> fid, token, name;
  if (!walk.enter_member("data") || !walk.enter_member("list") || !walk.enter_array() ||
      walk.array_ended() ||
      !walk.read_members({{"fid", &fid}, {"share_fid_token", &token}, {"file_name", &name}}) ||
      !fid || !token) {
    return read;
  }
  share_item item;
  item.fid.text = *fid;
  item.share_fid_token.text = *token;
  if (name && name->starts_with('"')) item.file_name = service_words(decoded_string(*name));
  for (walk.next_element(); !walk.array_ended(); walk.next_element()) {
    walk.skip_value();
    ++item.entries;
  }
  read.value = std::move(item);
  return read;
}

reading<share_entries> read_share_entries(std::string_view answer) {
  if (!is_answer_json(answer)) return {};
  reading<share_entries> read{std::nullopt, service_message(answer)};
  json_walker walk(answer);
  if (!walk.enter_member("data") || !walk.enter_member("list") || !walk.enter_array()) return read;
  share_entries entries;
  for (; !walk.array_ended(); walk.next_element()) {
    ++entries.listed;
    std::optional<std::string_view> fid, token, name;
    if (!walk.read_members({{"fid", &fid}, {"share_fid_token", &token}, {"file_name", &name}}))
      walk.skip_value();
    if (fid && token) {
      entries.fid_list.push_back(json_text{std::string(*fid)});
      entries.fid_token_list.push_back(json_text{std::string(*token)});
      continue;
    }
    // Named, the first few; the others only counted, however many the answer holds.
    if (++entries.left_out <= MAX_NAMED_LEFT_OUT) {
      entries.named_left_out.push_back({entries.listed, name && name->starts_with('"')
                                                            ? service_words(decoded_string(*name))
                                                            : ""});
    }
  }
  if (entries.fid_list.empty()) return read;
  if (const auto total = value_text(answer, {{"metadata"}, {"_total"}})) {
    std::size_t number = 0;
    const auto [end, error] = std::from_chars(total->data(), total->data() + total->size(), number);
    if (error == std::errc{} && end == total->data() + total->size()) entries.total = number;
  }
  read.value = std::move(entries);
  return read;
}

// A malformed listing stops the batch, while a malformed token or entry answer only fails its
// link: a share that has expired answers with an error page, which is the share's own fault, but
// the listing and the save act on the user's drive, and an answer there that cannot be read most
// often means the cookie is no longer good, so every link after it would fail the same way.
reading<json_text> read_folder_id(std::string_view answer, std::string_view file_name) {
  if (!is_answer_json(answer)) not_json();
  const auto status = value_text(answer, {{"status"}});
  if (!status) missing(answer_member::status);
  if (!is_number(*status, 200)) {
    reading<json_text> refused{std::nullopt, service_message(answer)};
    // Its own text, which may be anything (a string of megabytes, with control characters):
    // cleaned like what the service says.
    if (refused.said.empty()) refused.said = "status " + service_words(*status);
    return refused;
  }
  // One walk along the entries, each read once for its name and its id.
  json_walker walk(answer);
  if (!walk.enter_member("data") || !walk.enter_member("list") || !walk.enter_array()) {
    missing(answer_member::list);
  }
  for (; !walk.array_ended(); walk.next_element()) {
    std::optional<std::string_view> name, fid;
    if (!walk.read_members({{"file_name", &name}, {"fid", &fid}}) || !name) {
      missing(answer_member::entry_file_name);
    }
    if (!name->starts_with('"') || decoded_string(*name) != file_name) continue;
    if (!fid) missing(answer_member::matching_entry_fid);
    return {json_text{std::string(*fid)}, ""};
  }
  return {};
}

save_reading read_save_confirmed(std::string_view answer) {
  if (!is_answer_json(answer)) not_json();
  const auto message = value_text(answer, {{"message"}});
  if (!message) missing(answer_member::message);
  return {is_ok(*message), service_message(answer)};
}

std::string token_body(const std::string& pwd_id, const std::string& pwd) {
  ordered_json body = ordered_json::object();
  body["pwd_id"] = pwd_id;
  body["passcode"] = pwd;
  return body.dump();
}

std::string save_body(const std::string& stoken, const std::string& pwd_id, const json_text& fid,
                      const json_text& fidToken, const std::optional<json_text>& to_fid) {
  return save_body(stoken, pwd_id, std::span(&fid, 1), std::span(&fidToken, 1), to_fid);
}

namespace {

// The texts of `values`, as the elements of a JSON array.
std::string elements(std::span<const json_text> values) {
  std::string text;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text += ',';
    text += values[i].text;
  }
  return text;
}

}  // namespace

// Written out by hand so that the values taken from the answers go in as the service wrote them.
std::string save_body(const std::string& stoken, const std::string& pwd_id,
                      std::span<const json_text> fid_list,
                      std::span<const json_text> fid_token_list,
                      const std::optional<json_text>& to_fid) {
  return R"({"fid_list":[)" + elements(fid_list) + R"(],"fid_token_list":[)" +
         elements(fid_token_list) + R"(],"to_pdir_fid":)" + (to_fid ? to_fid->text : "null") +
         R"(,"pwd_id":)" + json(pwd_id).dump() + R"(,"stoken":)" + json(stoken).dump() +
         R"(,"pdir_fid":"0","scene":"link"})";
}

namespace {

// A stop for a request that the service kept answering with "not now".
[[noreturn]] void still_busy_failure(const still_busy& busy) {
  stopping_failure failure(cause::busy);
  failure.http_status = busy.status;
  failure.tries = busy.tries;
  throw failure;
}

// The text of the last answer; "" when it could not be read as text.
std::string_view text_of(const sent& last) {
  return last.answer ? std::string_view(*last.answer) : std::string_view();
}

// A reader's result for the last answer of a request, with whether the service was still busy.
template <typename T>
reading<T> busy_or(reading<T> read, const sent& last) {
  read.busy = last.busy;
  return read;
}

// Whether a save answer confirms the save: then it is never sent again, whatever its status.
bool confirms_save(std::string_view answer) {
  if (!is_answer_json(answer)) return false;
  const auto message = value_text(answer, {{"message"}});
  return message && is_ok(*message);
}

}  // namespace

reading<std::string> get_stoken(connection& conn, const std::string& pwd_id,
                                const std::string& pwd) {
  const std::string body = token_body(pwd_id, pwd);
  const sent last = send_with_retries(conn, post(TOKEN_PATH, body));
  return busy_or(read_stoken(text_of(last)), last);
}

namespace {

// The share-entry request, and its last answer.
sent send_detail(connection& conn, const std::string& stoken, const std::string& pwd_id) {
  const std::string share_id = form_encode(pwd_id);
  const std::string token = form_encode(stoken);
  const std::string path = std::string(DETAIL_PATH) + "?pwd_id=" + share_id + "&stoken=" + token;
  sent last;
  try {
    last = send_with_retries(conn, get(path));
  } catch (transport_failure& failure) {
    // Too long to send: the share id comes from the user's line, the token from the service,
    // and what the user can do differs; the longer of the two made it so.
    if (failure.why == cause::request_too_long && token.size() > share_id.size()) {
      failure.why = cause::token_too_long;
    }
    throw;
  }
  return last;
}

}  // namespace

reading<share_item> get_fid_and_fidToken(connection& conn, const std::string& stoken,
                                         const std::string& pwd_id) {
  const sent last = send_detail(conn, stoken, pwd_id);
  return busy_or(read_share_item(text_of(last)), last);
}

reading<share_entries> get_share_entries(connection& conn, const std::string& stoken,
                                         const std::string& pwd_id) {
  const sent last = send_detail(conn, stoken, pwd_id);
  return busy_or(read_share_entries(text_of(last)), last);
}

reading<json_text> get_file_pid(connection& conn, const std::string& file_name,
                                const std::string& cookie) {
  if (file_name.empty()) return {};
  const sent last = send_with_retries(conn, get(SORT_PATH, &cookie));
  if (last.busy) still_busy_failure(*last.busy);
  const std::string_view answer = text_of(last);
  // Whatever else it holds, such an answer names no folder of the user's.
  if (not_signed_in(conn.status(), answer)) {
    reading<json_text> refused{std::nullopt, signed_out_words(answer, conn.status())};
    refused.signed_out = true;
    return refused;
  }
  return read_folder_id(answer, file_name);
}

save_reading to_save(connection& conn, const std::string& stoken, const std::string& pwd_id,
                     const json_text& fid, const json_text& fidToken, const std::string& cookie,
                     const std::optional<json_text>& to_fid) {
  return to_save(conn, stoken, pwd_id, std::span(&fid, 1), std::span(&fidToken, 1), cookie, to_fid);
}

save_reading to_save(connection& conn, const std::string& stoken, const std::string& pwd_id,
                     std::span<const json_text> fid_list, std::span<const json_text> fid_token_list,
                     const std::string& cookie, const std::optional<json_text>& to_fid) {
  const std::string body = save_body(stoken, pwd_id, fid_list, fid_token_list, to_fid);
  request save = post(SAVE_PATH, body, &cookie);
  save.repeatable = false;
  save.done_by = confirms_save;
  const sent last = send_with_retries(conn, save);
  if (last.busy) still_busy_failure(*last.busy);
  const std::string_view answer = text_of(last);
  if (not_signed_in(conn.status(), answer)) {
    return {
        .confirmed = false, .said = signed_out_words(answer, conn.status()), .signed_out = true};
  }
  return read_save_confirmed(answer);
}

}  // namespace vantorel::drive
