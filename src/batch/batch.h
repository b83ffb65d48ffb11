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

#include "batch/link_lines.h"
#include "batch/output_lines.h"
#include "batch/stop.h"
#include "drive/drive.h"
#include "drive/text.h"

namespace vantorel::batch {

// The core's text helpers (drive/text.h), where the batch's callers have always found them.
using vantorel::escape_controls;
using vantorel::escape_for_terminal;
using vantorel::is_utf8;
using vantorel::scan_utf8;
using vantorel::utf8_scan;

// Every share link starts with this; it is removed wherever it stands in a line.
inline constexpr std::string_view SHARE_LINK_PREFIX = "https://pan.quark.cn/s/";

// What the output lines cannot say, for the user, beside them: on standard error on the command
// line, in the window beside the console.
struct note {
  enum class kind {
    folder_not_found,    // the folder was not found: saves go to the drive's default place
    link_unusable,       // a link gave no token or no entry
    save_not_confirmed,  // the service did not confirm a save
    retry,               // a request is sent again after a pause: the connection failed
    busy,                // ... the service asked to be asked again later
    paused,              // the batch waits before this link until its pause flag is cleared
    // a link was saved whose share lists more than one entry at its first level: only the first
    // one was saved
    several_entries,
  } what = kind::link_unusable;
  std::size_t link = 0;  // 1-based number of the link it is about
  std::string text;      // one line, in Chinese; never the cookie
  // For a retry or busy note: the pause before the request is sent again.
  std::chrono::milliseconds pause{0};
};
// Receives each note; like line_sink, it may throw cancelled when a stop ends its wait.
using note_sink = std::function<void(const note&)>;

// What the service wrote (on one line, as drive::service_words makes it) as a note quotes it:
// the cookie taken out, whole and each of its values of MIN_HIDDEN_VALUE_BYTES bytes or more,
// wherever they stand (a service may quote the request it refused), each replaced by
// HIDDEN_COOKIE; then cut to MAX_MESSAGE_CHARS characters. Every note quotes the service so.
std::string quoted_service_words(std::string_view said, std::string_view cookie);
inline constexpr std::size_t MIN_HIDDEN_VALUE_BYTES = 6;
inline constexpr std::string_view HIDDEN_COOKIE = "***";
inline constexpr std::size_t MAX_MESSAGE_CHARS = 200;

// The largest link file the batch reads.
inline constexpr std::size_t MAX_LINK_FILE_BYTES = std::size_t{64} << 20;

// The lines of a link file's text, in order, each ending with a single LF whatever its line end
// was (LF, CR LF or a lone CR); a last line without a line end keeps none.
std::vector<std::string> split_link_lines(std::string_view text);

// Why the path cannot be read as a link file (it is missing, not a regular file or a pipe, too
// large, or not readable), in the words the batch stops with; nothing when it can. Opens nothing.
std::optional<std::string> link_file_problem(const std::string& file_path);

// Reads the link file whole, a regular file or a pipe. Throws link_file_failure, or cancelled
// when `stop` is set while it waits for a pipe.
link_lines read_link_file(const std::string& file_path, const std::atomic<bool>* stop = nullptr);

struct link {
  std::string pwd_id;
  std::string pwd;
};

// The share id and passcode of one link line.
link parse_link_line(std::string_view line);

// How a run reaches the world: where its lines and notes go (the command line: standard output
// and error; the window: its console), whether it is to stop, and where the service is (the
// real one; the tests' stand-in).
struct run_context {
  drive::endpoint service{};
  line_sink out;
  note_sink notes;                          // may be empty: no notes
  const std::atomic<bool>* stop = nullptr;  // set: the run ends with cancelled
  // Set: the run waits before its next link, with a note that it does, until it is cleared
  // again; a stop still ends it.
  const std::atomic<bool>* pause = nullptr;
};

// Runs the whole batch. Throws stopping_failure (and its kinds) on a failure that ends the
// batch, cancelled when stopped; where_of either says where the batch was then.
void run(const std::string& file_path, const std::string& cookie, const std::string& file_name,
         const run_context& context);
// The same batch over lines already in hand rather than a link file: its lines are those of a
// run over a file that holds them.
void run_lines(link_lines link_list, const std::string& cookie, const std::string& file_name,
               const run_context& context);

}  // namespace vantorel::batch
