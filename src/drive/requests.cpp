// The four requests of one link, the bodies they send and the reading of their answers.
#include <charconv>
#include <string>
#include <string_view>
#include <utility>

#include "drive/answers.h"
#include "drive/drive.h"
#include "drive/retry.h"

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

// Whether the text of a JSON value is a number that equals 200 (200, 200.0, 2E2).
bool is_200(std::string_view value) {
  double number = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  return error == std::errc{} && end == value.data() + value.size() && number == 200;
}

[[noreturn]] void not_json() {
  throw malformed_answer(cause::not_json, "回应不是 JSON");
}

[[noreturn]] void missing(std::string_view what) {
  throw malformed_answer(cause::missing_member, std::string(what));
}

// Reads a JSON string value from its text (quotes included).
std::string decoded_string(std::string_view text) {
  if (text.find('\\') == std::string_view::npos)
    return std::string(text.substr(1, text.size() - 2));
  return json::parse(text).get<std::string>();
}

// Whether the text of a JSON value is the string "ok".
bool is_ok(std::string_view value) {
  return value.starts_with('"') && decoded_string(value) == "ok";
}

// Walks the text of a JSON document that the parser has accepted, without building values.
class json_walker {
 public:
  explicit json_walker(std::string_view text) : text_(text) {
    // The parser skips a byte order mark in front of the document; so does the walk.
    if (text_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
    skip_space();
  }

  // Moves to the value of member `key` of the object here (the last, when it is repeated).
  bool enter_member(std::string_view key) {
    if (peek() != '{') return false;
    std::optional<std::size_t> found;
    ++pos_;
    skip_space();
    while (peek() == '"') {
      const std::string_view name = skip_value();
      skip_space();
      ++pos_;  // ':'
      skip_space();
      if (decoded_string(name) == key) found = pos_;
      skip_value();
      skip_separator();
    }
    if (!found) return false;
    pos_ = *found;
    return true;
  }

  // The text of the members of the object here that are named in `wanted` (of repeated ones, the
  // last), each into its place; false when there is no object here.
  struct wanted_member {
    std::string_view key;
    std::optional<std::string_view>* text;
  };
  bool read_members(std::initializer_list<wanted_member> wanted) {
    if (peek() != '{') return false;
    ++pos_;
    skip_space();
    while (peek() == '"') {
      const std::string name = decoded_string(skip_value());
      skip_space();
      ++pos_;  // ':'
      skip_space();
      const std::string_view value = skip_value();
      for (const wanted_member& w : wanted) {
        if (w.key == name) *w.text = value;
      }
      skip_separator();
    }
    ++pos_;  // '}'
    return true;
  }

  // Moves into the array here, to its first element; false when there is no array here.
  bool enter_array() {
    if (peek() != '[') return false;
    ++pos_;
    skip_space();
    return true;
  }
  // Whether the array entered has no element left.
  bool array_ended() const { return peek() == ']'; }
  // Past the element just read, to the next one.
  void next_element() { skip_separator(); }

  // Moves to element `index` of the array here.
  bool enter_element(std::size_t index) {
    if (peek() != '[') return false;
    ++pos_;
    skip_space();
    for (std::size_t i = 0; i < index; ++i) {
      if (peek() == ']') return false;
      skip_value();
      skip_separator();
    }
    return peek() != ']';
  }

  // The text of the value here, and moves past it.
  std::string_view skip_value() {
    const std::size_t start = pos_;
    const char first = peek();
    if (first == '"') {
      skip_string();
    } else if (first == '{' || first == '[') {
      for (int depth = 0;;) {
        const char c = peek();
        if (c == '"') {
          skip_string();
          continue;
        }
        ++pos_;
        if (c == '{' || c == '[') ++depth;
        if ((c == '}' || c == ']') && --depth == 0) break;
      }
    } else {
      while (pos_ < text_.size() && !is_space(text_[pos_]) && text_[pos_] != ',' &&
             text_[pos_] != '}' && text_[pos_] != ']') {
        ++pos_;
      }
    }
    return text_.substr(start, pos_ - start);
  }

 private:
  static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
  char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  void skip_space() {
    while (pos_ < text_.size() && is_space(text_[pos_]))
      ++pos_;
  }
  // Past the blanks and the comma that may follow a member or an element, and the blanks after.
  void skip_separator() {
    skip_space();
    if (peek() == ',') ++pos_;
    skip_space();
  }
  void skip_string() {
    for (++pos_; pos_ < text_.size() && text_[pos_] != '"'; ++pos_) {
      if (text_[pos_] == '\\') ++pos_;
    }
    ++pos_;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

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

// Whether `token` is a JSON number, whole.
bool is_json_number(std::string_view token) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t start = i;
    while (i < token.size() && token[i] >= '0' && token[i] <= '9')
      ++i;
    return i > start;
  };
  if (i < token.size() && token[i] == '-') ++i;
  if (i < token.size() && token[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < token.size() && token[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
    ++i;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == token.size();
}

// Whether a JSON number is too large in magnitude for a double (not merely too small: that
// reads as 0 and the parser takes it).
bool overflows_double(std::string_view number) {
  double ignored = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), ignored);
  if (error != std::errc::result_out_of_range) return false;
  // Out of range one way or the other: the place of the first digit that is not 0, and the
  // exponent, tell which.
  long long place = 0;  // the power of ten of the first significant digit
  bool seen_point = false, significant = false;
  std::size_t i = number.front() == '-' ? 1 : 0;
  long long leading = 0;
  for (; i < number.size() && number[i] != 'e' && number[i] != 'E'; ++i) {
    if (number[i] == '.') {
      seen_point = true;
      continue;
    }
    if (!significant && number[i] == '0') {
      if (seen_point) --place;
      continue;
    }
    if (!significant) {
      significant = true;
      if (seen_point) --place;
    }
    if (!seen_point) ++leading;
  }
  if (leading > 0) place = leading - 1;
  long long exponent = 0;
  if (i < number.size()) {
    ++i;
    bool negative = false;
    if (number[i] == '+' || number[i] == '-') negative = number[i++] == '-';
    for (; i < number.size(); ++i) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (number[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  return place + exponent > 0;
}

// The text with every number that is too large for a double replaced by 0; nothing when it has
// none.
std::optional<std::string> without_huge_numbers(std::string_view text) {
  std::string out;
  bool changed = false;
  std::size_t copied = 0;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '"') {
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\') ++i;
      }
      ++i;
      continue;
    }
    if (c != '-' && (c < '0' || c > '9')) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() &&
           std::string_view("+-.0123456789eE").find(text[end]) != std::string_view::npos) {
      ++end;
    }
    const std::string_view token = text.substr(i, end - i);
    if (is_json_number(token) && overflows_double(token)) {
      out.append(text, copied, i - copied);
      out += '0';
      copied = end;
      changed = true;
    }
    i = end;
  }
  if (!changed) return std::nullopt;
  out.append(text, copied);
  return out;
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

bool is_answer_json(std::string_view answer) {
  // JSON text never holds a NUL byte, but the parser stops reading at one as at the end of its
  // input: `{"message":"ok"}` followed by a NUL and anything would read as a confirmed save.
  if (answer.find('\0') != std::string_view::npos) return false;
  if (!shallow_enough(answer)) return false;
  // Checked without building a value: a value of every element costs tens of times the text.
  if (json::accept(answer)) return true;
  // The parser refuses a number that a double cannot hold (1e400, a 400-digit integer), which
  // JSON allows; such answers are read with those numbers as 0, which the readers never pass on.
  const auto tamed = without_huge_numbers(answer);
  return tamed && json::accept(*tamed);
}

std::optional<json> parse_answer(std::string_view answer) {
  if (!is_answer_json(answer)) return std::nullopt;
  json doc = json::parse(answer, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) doc = json::parse(*without_huge_numbers(answer));
  return doc;
}

std::optional<std::string_view> value_text(std::string_view answer,
                                           std::initializer_list<json_step> path) {
  json_walker walk(answer);
  for (const json_step& step : path) {
    if (!(step.key.empty() ? walk.enter_element(step.index) : walk.enter_member(step.key))) {
      return std::nullopt;
    }
  }
  return walk.skip_value();
}

std::string service_message(std::string_view answer) {
  const auto message = value_text(answer, {{"message"}});
  if (!message || !message->starts_with('"')) return {};
  return service_words(decoded_string(*message));
}

std::string service_words(std::string_view text) {
  std::string clean;
  clean.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    // The parser has checked that strings are UTF-8: the lead byte tells the length.
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    const bool c0 = lead < 0x20 || lead == 0x7F;
    const bool c1 = lead == 0xC2 && i + 1 < text.size() &&
                    static_cast<unsigned char>(text[i + 1]) < 0xA0;  // U+0080 to U+009F
    if (!c0 && !c1) clean.append(text.substr(i, length));
    i += length;
  }
  return clean;
}

reading<std::string> read_stoken(std::string_view answer) {
  if (!is_answer_json(answer)) return {};
  reading<std::string> read{std::nullopt, service_message(answer)};
  const auto stoken = value_text(answer, {{"data"}, {"stoken"}});
  if (stoken && stoken->starts_with('"')) read.value = decoded_string(*stoken);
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

// A malformed listing stops the batch, while a malformed token or entry answer only fails its
// link: a share that has expired answers with an error page, which is the share's own fault, but
// the listing and the save act on the user's drive, and an answer there that cannot be read most
// often means the cookie is no longer good, so every link after it would fail the same way.
reading<json_text> read_folder_id(std::string_view answer, std::string_view file_name) {
  if (!is_answer_json(answer)) not_json();
  const auto status = value_text(answer, {{"status"}});
  if (!status) missing("\"status\"");
  if (!is_200(*status)) {
    reading<json_text> refused{std::nullopt, service_message(answer)};
    // Its own text, which may be anything (a string of megabytes, with control characters):
    // cleaned like what the service says.
    if (refused.said.empty()) refused.said = "status " + service_words(*status);
    return refused;
  }
  // One walk along the entries, each read once for its name and its id.
  json_walker walk(answer);
  if (!walk.enter_member("data") || !walk.enter_member("list") || !walk.enter_array()) {
    missing("\"data\".\"list\"");
  }
  for (; !walk.array_ended(); walk.next_element()) {
    std::optional<std::string_view> name, fid;
    if (!walk.read_members({{"file_name", &name}, {"fid", &fid}}) || !name) {
      missing("条目的 \"file_name\"");
    }
    if (!name->starts_with('"') || decoded_string(*name) != file_name) continue;
    if (!fid) missing("同名条目的 \"fid\"");
    return {json_text{std::string(*fid)}, ""};
  }
  return {};
}

save_reading read_save_confirmed(std::string_view answer) {
  if (!is_answer_json(answer)) not_json();
  const auto message = value_text(answer, {{"message"}});
  if (!message) missing("\"message\"");
  return {is_ok(*message), service_message(answer)};
}

std::string token_body(const std::string& pwd_id, const std::string& pwd) {
  ordered_json body = ordered_json::object();
  body["pwd_id"] = pwd_id;
  body["passcode"] = pwd;
  return body.dump();
}

// Written out by hand so that the values taken from the answers go in as the service wrote them.
std::string save_body(const std::string& stoken, const std::string& pwd_id, const json_text& fid,
                      const json_text& fidToken, const std::optional<json_text>& to_fid) {
  return R"({"fid_list":[)" + fid.text + R"(],"fid_token_list":[)" + fidToken.text +
         R"(],"to_pdir_fid":)" + (to_fid ? to_fid->text : "null") + R"(,"pwd_id":)" +
         json(pwd_id).dump() + R"(,"stoken":)" + json(stoken).dump() +
         R"(,"pdir_fid":"0","scene":"link"})";
}

namespace {

// A stop for a request that the service kept answering with "not now".
[[noreturn]] void still_busy_failure(const still_busy& busy) {
  stopping_failure failure(cause::busy, "HTTP " + std::to_string(busy.status));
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

reading<share_item> get_fid_and_fidToken(connection& conn, const std::string& stoken,
                                         const std::string& pwd_id) {
  const std::string path = std::string(DETAIL_PATH) + "?pwd_id=" + form_encode(pwd_id) +
                           "&stoken=" + form_encode(stoken);
  const sent last = send_with_retries(conn, get(path));
  return busy_or(read_share_item(text_of(last)), last);
}

reading<json_text> get_file_pid(connection& conn, const std::string& file_name,
                                const std::string& cookie) {
  if (file_name.empty()) return {};
  const sent last = send_with_retries(conn, get(SORT_PATH, &cookie));
  if (last.busy) still_busy_failure(*last.busy);
  return read_folder_id(text_of(last), file_name);
}

save_reading to_save(connection& conn, const std::string& stoken, const std::string& pwd_id,
                     const json_text& fid, const json_text& fidToken, const std::string& cookie,
                     const std::optional<json_text>& to_fid) {
  const std::string body = save_body(stoken, pwd_id, fid, fidToken, to_fid);
  request save = post(SAVE_PATH, body, &cookie);
  save.repeatable = false;
  save.done_by = confirms_save;
  const sent last = send_with_retries(conn, save);
  if (last.busy) still_busy_failure(*last.busy);
  return read_save_confirmed(text_of(last));
}

}  // namespace vantorel::drive
