// The batch run: reads the link file and takes every line through token, share entry, folder
// lookup and save, writing its announcement, progress and result lines. No Qt here.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "drive/drive.h"
#include "failure.h"

namespace vantorel::batch {

// Every share link starts with this; it is removed wherever it stands in a line.
inline constexpr std::string_view SHARE_LINK_PREFIX = "https://pan.quark.cn/s/";

// The output lines, the batch's contract with whoever reads its standard output. The window
// reads them back with the readers below; its progress pattern matches progress_line.
std::string announcement_line(std::size_t size);
std::string progress_line(std::size_t current, std::size_t total);
std::string saved_line(std::size_t index);
// The two failure lines are these followed by the link line as read, line end included.
inline constexpr std::string_view LINK_UNUSABLE = "保存失败，当前链接可能失效：";
inline constexpr std::string_view SAVE_NOT_CONFIRMED = "该链接转存失败，";

// Whether `line` (without its LF) is a success line.
bool is_saved_line(std::string_view line);
// The link line a failure line quotes, without its LF; nothing for any other line.
std::optional<std::string_view> quoted_link(std::string_view line);

// Receives each output line, without its LF, the moment it is written.
using line_sink = std::function<void(std::string_view line)>;

// Writes `line` and a LF to standard output in one write. When standard output is a terminal,
// control characters in the line are shown escaped (a link file must not be able to retitle,
// clear or recolour the terminal); a file or pipe gets the bytes as they are. Throws
// output_failure when the line cannot be written whole, or cancelled when `stop` is set while
// the write waits for a slow reader.
void write_to_stdout(std::string_view line, const std::atomic<bool>* stop = nullptr);
// Writes all of `bytes` to the descriptor; false, with errno saying why, when it cannot. A write
// that a signal interrupts is taken up again, unless `stop` is set.
bool write_all(int fd, std::string_view bytes, const std::atomic<bool>* stop = nullptr);
// The same, for a copy of the lines that must never stop the run (the window's): what cannot be
// written is let go.
void copy_to_stdout(std::string_view line);

// The one way the batch writes: `message` and its LF become one or more lines (a message that
// quotes a link line ends with that line's LF, so an empty line follows it).
void print1(const line_sink& out, std::string_view message);

// What the output lines cannot say, for the user, beside them: on standard error on the command
// line, in the window beside the console.
struct note {
  enum class kind {
    folder_not_found,    // the folder was not found: saves go to the drive's default place
    link_unusable,       // a link gave no token or no entry
    save_not_confirmed,  // the service did not confirm a save
    retry,               // a request is sent again after a pause: the connection failed
    busy,                // ... the service asked to be asked again later
  } what = kind::link_unusable;
  std::size_t link = 0;  // 1-based number of the link it is about
  std::string text;      // one line, in Chinese; never the cookie
  // For a retry or busy note: the pause before the request is sent again.
  std::chrono::milliseconds pause{0};
};
using note_sink = std::function<void(const note&)>;

// Writes "vantorel: 注意：" and the note's text as one line to standard error.
void write_note_to_stderr(const note& said);

// Words for the user for a system error number (errno), in Chinese where they are common.
std::string error_text(int error);

// `text` with its control characters (C0 but TAB when `keep_tab`, DEL, C1) shown escaped as
// \xNN, or \u00NN for C1, so that it can be shown on a terminal as it is.
std::string escape_controls(std::string_view text, bool keep_tab = false);

// The largest link file the batch reads.
inline constexpr std::size_t MAX_LINK_FILE_BYTES = std::size_t{64} << 20;

// The lines of a link file's text, in order, each ending with a single LF whatever its line end
// was (LF, CR LF or a lone CR); a last line without a line end keeps none.
std::vector<std::string> split_link_lines(std::string_view text);

// Why the path cannot be read as a link file (it is missing, not a regular file or a pipe, too
// large, or not readable), in the words the batch stops with; nothing when it can. Opens nothing.
std::optional<std::string> link_file_problem(const std::string& file_path);

// Reads the link file whole, a regular file or a pipe: its lines as split_link_lines gives
// them. Throws link_file_failure, or cancelled when `stop` is set while it waits for a pipe.
std::vector<std::string> read_link_file(const std::string& file_path,
                                        const std::atomic<bool>* stop = nullptr);

// How much of `text` is whole, valid UTF-8 sequences (no overlong forms, no surrogates, nothing
// past U+10FFFF), and whether what follows is a sequence that is not valid, rather than the end
// or a last sequence that is valid as far as it goes but cut short.
struct utf8_scan {
  std::size_t valid = 0;
  bool broken = false;
};
utf8_scan scan_utf8(std::string_view text);
// Whether `text` is valid UTF-8.
bool is_utf8(std::string_view text);

struct link {
  std::string pwd_id;
  std::string pwd;
};

// The share id and passcode of one link line.
link parse_link_line(std::string_view line);

// How a run reaches the world. The program uses the defaults; the window sends the lines and
// notes to its console and can stop the run; the tests point it at their stand-in of the service.
struct run_context {
  drive::endpoint service{};
  line_sink out = [](std::string_view line) { write_to_stdout(line); };
  note_sink notes = write_note_to_stderr;
  const std::atomic<bool>* stop = nullptr;  // set: the run ends with cancelled
};

// Runs the whole batch. Throws stopping_failure (and its kinds) on a failure that ends the
// batch, cancelled when stopped; either says where the batch was then.
void run(const std::string& file_path, const std::string& cookie, const std::string& file_name,
         const run_context& context = {});

}  // namespace vantorel::batch
