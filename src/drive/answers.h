// Inside the drive client: the bodies the four requests send and the reading of their answers,
// for requests.cpp and for the tests, fuzz targets and benchmarks that check them. The rest of
// the program knows only drive/drive.h, which brings no JSON library with it. No Qt here.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "drive/drive.h"

namespace vantorel::drive {

// Answers are parsed into `json`; bodies are built as `ordered_json`, so that their members go out
// in the order the service expects.
using nlohmann::json;
using nlohmann::ordered_json;

// The bodies the requests send.
std::string token_body(const std::string& pwd_id, const std::string& pwd);
std::string save_body(const std::string& stoken, const std::string& pwd_id, const json_text& fid,
                      const json_text& fidToken, const std::optional<json_text>& to_fid);

// The readers of the four answers, given the decoded body text.
reading<std::string> read_stoken(std::string_view answer);
reading<share_item> read_share_item(std::string_view answer);
// Throws malformed_answer.
reading<json_text> read_folder_id(std::string_view answer, std::string_view file_name);
// Throws malformed_answer.
save_reading read_save_confirmed(std::string_view answer);

// Whether an answer is JSON as the readers read it: not so for text that is not JSON (a NUL
// byte anywhere included) or that nests deeper than the readers allow. A number too large for a
// double is JSON all the same, and the values passed on keep their own text (value_text). The
// readers build no value of the whole answer: they walk its text to the members they read, so
// that reading an answer costs a few times its size at most, however many values it holds.
bool is_answer_json(std::string_view answer);
inline constexpr int MAX_ANSWER_DEPTH = 128;
// The whole of an answer that is_answer_json accepts, as a value (a number too large for a
// double as 0), to check the readers against; nothing for any other.
std::optional<json> parse_answer(std::string_view answer);

// The text of one value in an answer that is_answer_json accepted, found by member names and
// array indexes the way `json` finds them (of repeated member names, the last counts); nothing
// when it is not there.
struct json_step {
  std::string_view key;   // a member of an object, when not empty
  std::size_t index = 0;  // else an element of an array
};
std::optional<std::string_view> value_text(std::string_view answer,
                                           std::initializer_list<json_step> path);

// The "message" of an answer that is_answer_json accepted, as the user may read it: its text
// when it is a string, as service_words makes it; "" otherwise.
std::string service_message(std::string_view answer);
// What the service wrote (valid UTF-8), on one line: control characters removed. It is of any
// length: the batch takes the cookie out of it before it cuts it for a note.
std::string service_words(std::string_view text);

}  // namespace vantorel::drive
