// The command line: what the program does with the values it was started with.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>

#include "batch/batch.h"
#include "batch/report.h"
#include "front/inputs.h"

namespace vantorel::front {

// The usage text, ending with a LF; it names the window only where the program has one.
std::string usage(bool has_window);

struct batch_outcome {
  int status = 0;             // 0: the batch ran to its end; 1: it stopped before
  bool cancelled = false;     // it was stopped from outside (status is 1 then too)
  batch::stop_report report;  // what stopped it and how to go on; never holds the cookie
  stop_point where;           // where it stopped
};

// Calls run(file_path, cookie, file_name) with the values found under their input names, and
// tells how the batch ended. Whatever escapes the batch ends up here: no exception leaves.
batch_outcome run_batch(const values& parsed, const batch::run_context& context = {});

// The value of COOKIE that means: read the cookie from standard input.
inline constexpr std::string_view COOKIE_FROM_STDIN = "-";
// The longest cookie read from standard input; a browser's are a few kilobytes.
inline constexpr std::size_t MAX_COOKIE_BYTES = std::size_t{64} << 10;

// Reads the first line of the descriptor, without its line end (LF or CR LF): nothing, with the
// reason in `error`, when the input holds no line at all, is too long or cannot be read, or when
// `stop` is set meanwhile (then `error` stays empty). On a terminal it asks for the cookie on
// standard error and does not echo what is typed.
std::optional<std::string> read_cookie(int fd, const std::atomic<bool>& stop, std::string& error);

// Makes sure descriptors 0, 1 and 2 are open, so that no socket or file of the program can take
// their number: a closed one is opened on /dev/null. Returns whether descriptor 1 was closed.
bool claim_standard_descriptors();

// The program with its command-line values (argv without the program name). With no values,
// `open_window` is called when there is one, and its result returned. The batch reaches the
// service as `context.service` says (the program: the real one). Returns the exit status, or
// ends the process with the signal that stopped the batch.
int command_line_main(std::span<const std::string> args,
                      const std::function<int()>& open_window = {},
                      const batch::run_context& context = {});

}  // namespace vantorel::front
