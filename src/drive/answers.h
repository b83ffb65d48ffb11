// Inside the drive client: the bodies the four requests send and the reading of their answers
// (the JSON text itself is drive/answer_json.h's), for requests.cpp and for the tests, fuzz
// targets and benchmarks that check them. The rest of the program knows only drive/drive.h,
// which brings no JSON library with it. No Qt here.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "drive/answer_json.h"
#include "drive/drive.h"

namespace vantorel::drive {

// The bodies the requests send.
std::string token_body(const std::string& pwd_id, const std::string& pwd);
std::string save_body(const std::string& stoken, const std::string& pwd_id, const json_text& fid,
                      const json_text& fidToken, const std::optional<json_text>& to_fid);
std::string save_body(const std::string& stoken, const std::string& pwd_id,
                      std::span<const json_text> fid_list,
                      std::span<const json_text> fid_token_list,
                      const std::optional<json_text>& to_fid);

// The readers of the four answers, given the decoded body text.
reading<std::string> read_stoken(std::string_view answer);
reading<share_item> read_share_item(std::string_view answer);
reading<share_entries> read_share_entries(std::string_view answer);
// Throws malformed_answer.
reading<json_text> read_folder_id(std::string_view answer, std::string_view file_name);
// Throws malformed_answer.
save_reading read_save_confirmed(std::string_view answer);

// The "message" of an answer that is_answer_json accepted, as the user may read it: its text
// when it is a string, as service_words makes it; "" otherwise.
std::string service_message(std::string_view answer);
// What the service wrote, on one line in UTF-8: control characters removed, what is not UTF-8
// as U+FFFD. It is of any length: the batch takes the cookie out of it before it cuts it for a
// note.
std::string service_words(std::string_view text);

}  // namespace vantorel::drive
