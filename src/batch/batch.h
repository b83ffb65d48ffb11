// The batch run: reads the link file and takes every line through token, share entry, folder
// lookup and save, writing its announcement, progress and result lines, with notes beside them.
// Its parts have files of their own, which this header includes for its callers: the link
// file (batch/link_file.h), the share link of a line (batch/share_link.h) and the output lines
// (batch/output_lines.h). No Qt here.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/link_file.h"
#include "batch/link_lines.h"
#include "batch/output_lines.h"
#include "batch/report.h"
#include "batch/share_link.h"
#include "batch/stop.h"
#include "drive/drive.h"

namespace vantorel::batch {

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
    // with every entry asked for (run_context::all_entries): a link was saved whose share lists
    // more than one entry at its first level, and every one of them was saved
    all_entries_saved,
    // ... a link was saved of whose share's first level some entries were not: listed without
    // the values a save takes, or not listed (the share holds more than its listing gives)
    entries_left_out,
    // the service no longer takes the cookie: the save of this link was refused, and the batch
    // waits for another cookie before it sends it again (run_context::renew_cookie)
    signed_out,
    cookie_renewed,  // ... and goes on with the cookie it was given, from this link's folder lookup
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

// The service refused the save of link `link` as "not signed in", in these words (as a note
// quotes them).
struct cookie_refusal {
  std::size_t link = 0;
  std::string said;
};
// Asked for another cookie: blocks until the user gives one, or gives up (nothing). It may throw
// cancelled.
using cookie_source = std::function<std::optional<std::string>(const cookie_refusal&)>;

// What became of one link, as data, for a caller that keeps count of a run (the window): given
// right after the link's result line.
struct link_result {
  std::size_t number = 0;  // 1-based, among the lines of the run
  std::size_t total = 0;   // the lines of the run
  enum class outcome {
    saved,               // the service confirmed the save
    link_unusable,       // no token or no entry: the expiry line
    save_not_confirmed,  // the service did not confirm the save: the save-failure line
  } what = outcome::saved;
  std::string line;           // the link line as read, with its LF when it had one
  std::vector<note> notices;  // the notes made of this link, in order (not that of a pause)
};
// Receives each link's result; like line_sink, it may throw.
using result_sink = std::function<void(const link_result&)>;

// How the report of a run stopped from outside begins, unless run_context::stop_words says
// otherwise.
inline constexpr std::string_view STOPPED = "已停止转存";

// How a run reaches the world: where its lines and notes go (the command line: standard output
// and error; the window: its console), whether it is to stop, and where the service is (the
// real one; the tests' stand-in).
struct run_context {
  drive::endpoint service{};
  line_sink out;
  note_sink notes;                          // may be empty: no notes
  result_sink results;                      // may be empty: no results
  const std::atomic<bool>* stop = nullptr;  // set: the run ends, cancelled
  // Says what stopped it, when `stop` did: the words the report of the stop begins with
  // (STOPPED when empty).
  std::function<std::string()> stop_words{};
  // Set: the run waits before its next link, with a note that it does, until it is cleared
  // again; a stop still ends it.
  const std::atomic<bool>* pause = nullptr;
  // For a run over lines held from an earlier run of the user's link file (run_lines): the line
  // of that file each of them is, so that a stop names it. Empty: the lines are the file's own.
  std::vector<std::size_t> line_numbers{};
  // Where the service no longer takes the cookie: asked for another one, with which the link's
  // folder is looked up and its save sent again; the cookie it replaces is never sent again.
  // Empty, or when it gives nothing: the batch stops there (cause::not_signed_in).
  cookie_source renew_cookie{};
  // Every entry of a share's first level that its listing gives is saved, in one save, rather
  // than its first entry alone: the user's choice, off unless asked for.
  bool all_entries = false;
};

// Runs the whole batch, and tells how it ended: a failure that stopped it or a stop from outside
// (run_context::stop) comes out as facts, with where it was and the words of its report. Nothing
// it raises leaves it.
run_outcome run(const std::string& file_path, const std::string& cookie,
                const std::string& file_name, const run_context& context);
// The same batch over lines already in hand rather than a link file: its lines are those of a
// run over a file that holds them.
run_outcome run_lines(link_lines link_list, const std::string& cookie, const std::string& file_name,
                      const run_context& context);

}  // namespace vantorel::batch
