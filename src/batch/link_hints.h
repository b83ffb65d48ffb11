// How people write link files that the batch does not read as they meant: a title line, "链接："
// in front of the link, "提取码：" before the passcode, the passcode in the URL, a tab between the
// link and the passcode. The batch still reads every line as it stands; these tell the user what
// is wrong with a line and how to write it. The words are all here. No Qt here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "batch/link_lines.h"

namespace vantorel::batch {

// One way a line is written that the batch does not read as its writer meant.
enum class line_mistake {
  empty,             // nothing but blanks: it still counts as a link, with an empty share id
  byte_order_mark,   // a byte order mark in front, which becomes part of the share id
  not_a_link,        // no share link, and not an id either: a title or a note
  text_before_link,  // other text before the link, such as "链接："
  two_links,         // more than one link on the line
  other_link,        // a link of another form than SHARE_LINK_PREFIX and the id
  not_ascii_id,      // Chinese or full-width characters in the share id
  url_in_id,         // "?pwd=", "?passcode=", "#/" and the like after the id
  passcode_label,    // the passcode begins with "提取码", "密码" or "访问码"
  odd_separator,     // a tab, an ideographic or a no-break space between the link and passcode
  extra_space,       // a space before the link, or two between the link and the passcode
};

// The mistakes of one link line (with or without its LF), in the order of line_mistake; none for
// a line that the batch reads as it is meant.
std::vector<line_mistake> line_mistakes(std::string_view line);

// The share a line names as its writer meant it: the letters, digits, '-' and '_' right after
// the first SHARE_LINK_PREFIX, or a line's share id made of those alone; "" when it names none.
std::string_view meant_share_id(std::string_view line);

// What the note of link `number`, which failed, adds when its line has mistakes: what is wrong
// with line `number` and how to write it; "" when it has none.
std::string line_hint(std::size_t number, std::string_view line);

// What the window says of a link file before a run: its lines with mistakes and those that name
// a share an earlier line names, by their numbers; "" when there are none.
std::string link_file_warning(const link_lines& lines);

}  // namespace vantorel::batch
