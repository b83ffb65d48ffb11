// The command line: what the program does with the values it was started with.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "drive/drive.h"
#include "front/inputs.h"

namespace vantorel::front {

// The usage text, ending with a LF; it names the window only where the program has one.
std::string usage(bool has_window);

// The value of COOKIE that means: read the cookie from standard input.
inline constexpr std::string_view COOKIE_FROM_STDIN = "-";
// Reads the first line of standard input, without its line end (LF or CR LF): nothing, with
// the reason in `error`, when the input holds no
// line at all, is longer than drive::MAX_COOKIE_BYTES or cannot be read, or when `stop` is set
// meanwhile (then `error` stays empty). On a terminal it asks for the cookie on that terminal
// and takes what is typed or pasted without showing it and without the terminal's own limit on
// the length of a line.
std::optional<std::string> read_cookie(const std::atomic<bool>& stop, std::string& error);

// The program with its command-line values (argv without the program name). With no values,
// `open_window` is called when there is one, and its result returned. The batch reaches the
// service at `service` (the program: the real one). Returns the exit status, or ends the process
// as the stop from outside that stopped the batch would.
int command_line_main(std::span<const std::string> args,
                      const std::function<int()>& open_window = {},
                      const drive::endpoint& service = {});

}  // namespace vantorel::front
