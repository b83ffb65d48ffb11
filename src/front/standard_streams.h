// What the program writes to its standard streams: the batch's lines on standard output, and
// everything else the user must know on standard error, each line there starting with
// "vantorel: ". No Qt here.
#pragma once

#include <atomic>
#include <string_view>

#include "batch/batch.h"
#include "batch/report.h"

namespace vantorel::front {

// Writes one line to standard error, with "vantorel: " before it. Its control characters, and
// bytes that are no part of UTF-8 (standard error carries UTF-8), are shown escaped, and on a
// terminal the characters that would hide or reorder text too. Waits for a slow reader unless
// `stop` is set; with `patient` false (the last words of a stopped program) not for long.
// Whether it was written.
bool say(std::string_view text, const std::atomic<bool>* stop = nullptr, bool patient = true);

// Writes why a batch stopped, and how to go on, as the command line tells it: the headline with
// the HTTPS client's own words after it, then the resume hint, one line each.
void say_stop(const batch::stop_report& report, bool patient = true);

// Writes `line` and a LF to standard output in one write. On a terminal, its control and hiding
// characters are shown escaped (a link file must not be able to retitle, clear, recolour or
// reorder the terminal); a file or pipe gets the bytes as they are. Throws output_failure when
// the line cannot be written whole, or cancelled when `stop` is set while it waits.
void write_output_line(std::string_view line, const std::atomic<bool>* stop);
// The same, for a copy of the lines that must never stop or hold the run (the window's): what
// cannot be written is let go, and once a reader has left no room for a second, the copy ends.
void copy_output_line(std::string_view line);

// Writes "vantorel: 注意：" and the note's text as one line to standard error, what is no part of
// UTF-8 in it shown escaped. Throws cancelled when `stop` is set while it waits for a reader; a
// note that cannot be written otherwise changes nothing.
void write_note(const batch::note& said, const std::atomic<bool>* stop);

}  // namespace vantorel::front
