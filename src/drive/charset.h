// Inside the drive client: an answer's body as UTF-8 text, decoded from the charset its
// Content-Type declares. No Qt here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantorel::drive {

// The charset parameter of a Content-Type value, or "" when there is none.
std::string charset_of(std::string_view content_type);

// Turns the answer bytes into UTF-8 text. Nothing when the bytes are not valid in the charset the
// answer declares; a charset the system does not know is read as UTF-8.
std::optional<std::string> to_utf8(std::string bytes, const std::string& charset);

}  // namespace vantorel::drive
