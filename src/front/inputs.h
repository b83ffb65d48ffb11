// The program's three inputs, declared once: the command line is parsed from this declaration
// and the form window is built from it.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vantorel::front {

// The input names: each is the field's label and the key of its parsed value.
inline constexpr std::string_view FILE_NAME = "保存的目录名";
inline constexpr std::string_view FILE_PATH = "文件名路径";
inline constexpr std::string_view COOKIE = "Cookie";

enum class field_kind {
  text,         // one line of text
  secret_text,  // one line of text, masked by default
  file_chooser  // a path field with a way to pick an existing file
};

struct input {
  std::string_view name;
  field_kind field;
};

struct input_group {
  std::string_view id;
  std::string_view title;
  std::string_view description;  // empty: none
  input item;
};

// Declaration order: the order of the form's sections and of the command-line values.
inline constexpr std::array<input_group, 3> INPUTS{{
    {"file_name_group", "保存文件到哪个云目录：", "", {FILE_NAME, field_kind::text}},
    {"file_group",
     "选择需要批量转存的链接文件：",
     "用utf-8编码格式的文件，如果有密码，则用空格隔开链接和密码",
     {FILE_PATH, field_kind::file_chooser}},
    {"cookie_group", "需要转存的Cookie：", "", {COOKIE, field_kind::secret_text}},
}};

// The one option, off unless asked for: every entry of a share's first level that its listing
// gives is saved, rather than its first entry alone (batch::run_context::all_entries). On the
// command line it comes before the three values; in the form it is a check box under the link
// file, named so. Like the values, it is not kept from one run of the program to the next.
inline constexpr std::string_view ALL_ENTRIES_OPTION = "--all-entries";
inline constexpr std::string_view ALL_ENTRIES = "转存分享里的全部条目";

// A command line to copy, for the messages that tell how to run the batch.
inline constexpr std::string_view EXAMPLE_COMMAND =
    "vantorel 我的转存 links.txt - < ~/quark-cookie.txt";

// What the window beside its field and the command line alike say of a cookie copied with the
// header's name in front of it (drive::cookie_fault::header_name), a common slip.
inline constexpr std::string_view COOKIE_WITH_HEADER_NAME =
    "Cookie 以“Cookie:”开头，这是请求头的名字：请只复制它后面的值。";

// The parsed values, found under the input names.
using values = std::map<std::string, std::string, std::less<>>;

// Takes exactly one value per input, in declaration order, unchanged. Nothing when the count is
// wrong. Nothing is read as an option.
std::optional<values> parse_values(std::span<const std::string> args);

// A command line of the batch: its values, and whether the option came before them.
struct command_line {
  values parsed;
  bool all_entries = false;
};
// Three values as parse_values takes them, or ALL_ENTRIES_OPTION and three values after it: the
// option is read only as the first of four, so that every other command line means what it
// meant before there was one (three values that look like options are values). Nothing for any
// other count.
std::optional<command_line> parse_command_line(std::span<const std::string> args);

// The value found under `name`.
const std::string& value_of(const values& parsed, std::string_view name);

}  // namespace vantorel::front
