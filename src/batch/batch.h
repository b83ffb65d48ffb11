// The batch run: reads the link file and takes every line through token, share entry, folder
// lookup and save, writing its announcement, progress and result lines. No Qt here.
#pragma once

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "drive/drive.h"

namespace vantorel::batch {

// Every share link starts with this; it is removed wherever it stands in a line.
inline constexpr std::string_view SHARE_LINK_PREFIX = "https://pan.quark.cn/s/";

// Receives each output line, without its LF, the moment it is written.
using line_sink = std::function<void(std::string_view line)>;

// Writes each line to standard output as UTF-8 with a single LF, flushing after every line.
void write_to_stdout(std::string_view line);

// The one way the batch writes: `message` and its LF become one or more lines (a message that
// quotes a link line ends with that line's LF, so an empty line follows it).
void print1(const line_sink& out, std::string_view message);

// The link file could not be read: missing, a directory, unreadable or not UTF-8.
struct link_file_failure : drive::stopping_failure {
  using drive::stopping_failure::stopping_failure;
};

// The lines of a link file's text, in order, each ending with a single LF whatever its line end
// was (LF, CR LF or a lone CR); a last line without a line end keeps none.
std::vector<std::string> split_link_lines(std::string_view text);

// Reads the link file whole: its lines as split_link_lines gives them. Throws link_file_failure.
std::vector<std::string> read_link_file(const std::string& file_path);

// Whether `text` is valid UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
bool is_utf8(std::string_view text);

struct link {
  std::string pwd_id;
  std::string pwd;
};

// The share id and passcode of one link line.
link parse_link_line(std::string_view line);

// How a run reaches the world. The program uses the defaults; the window sends the lines to its
// console and can stop the run; the tests point it at their stand-in of the service.
struct run_context {
  drive::endpoint service{};
  line_sink out = write_to_stdout;
  const std::atomic<bool>* stop = nullptr;  // set: the run ends with drive::cancelled
};

// Runs the whole batch. Throws drive::stopping_failure (and its kinds) on a failure that ends
// the batch, drive::cancelled when stopped.
void run(const std::string& file_path, const std::string& cookie, const std::string& file_name,
         const run_context& context = {});

}  // namespace vantorel::batch
