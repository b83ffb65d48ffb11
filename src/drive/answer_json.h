// Inside the drive client: the answers as JSON text. Whether an answer is JSON as the readers
// read it, and the walk through its text to the values they read, without building a value of
// the whole answer. Nothing here knows which request an answer is for. No Qt here.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vantorel::drive {

// Answers are parsed into `json`; bodies are built as `ordered_json`, so that their members go out
// in the order the service expects.
using nlohmann::json;
using nlohmann::ordered_json;

// Whether an answer is JSON as the readers read it: not so for text that is not JSON (a NUL
// byte anywhere included) or that nests deeper than the readers allow. A number too large for a
// double, and a lone surrogate escape or a byte that is not UTF-8 in a string, are JSON all the
// same, and the values passed on keep their own text (value_text). The readers build no value of
// the whole answer: they walk its text to the members they read, so that reading an answer costs a
// few times its size at most, however many values it holds.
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

// Reads a JSON string value from its text (quotes included), as it is shown or compared, in
// UTF-8: a lone surrogate escape, which UTF-8 cannot carry, and a byte that is not UTF-8 as
// U+FFFD.
std::string decoded_string(std::string_view text);
// The same for a value that is passed back to the service: nothing where it holds either, which
// it could only be passed back altered.
std::optional<std::string> exact_string(std::string_view text);
// `text` with each stretch that is not UTF-8 (a byte that starts no character, or the start of
// one that goes no further) as U+FFFD.
std::string replace_invalid_utf8(std::string_view text);

// Walks the text of a JSON document that is_answer_json has accepted, without building values.
class json_walker {
 public:
  explicit json_walker(std::string_view text);

  // Moves to the value of member `key` of the object here (the last, when it is repeated).
  bool enter_member(std::string_view key);

  // The text of the members of the object here that are named in `wanted` (of repeated ones, the
  // last), each into its place; false when there is no object here.
  struct wanted_member {
    std::string_view key;
    std::optional<std::string_view>* text;
  };
  bool read_members(std::initializer_list<wanted_member> wanted);

  // Moves into the array here, to its first element; false when there is no array here.
  bool enter_array();
  // Whether the array entered has no element left.
  bool array_ended() const { return peek() == ']'; }
  // Past the element just read, to the next one.
  void next_element() { skip_separator(); }

  // Moves to element `index` of the array here.
  bool enter_element(std::size_t index);

  // The text of the value here, and moves past it.
  std::string_view skip_value();

 private:
  char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  void skip_space();
  // Past the blanks and the comma that may follow a member or an element, and the blanks after.
  void skip_separator();

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace vantorel::drive
