// The link file: what may be read as one, reading it whole and checking that it is UTF-8 text,
// and its text as lines. No Qt here.
#pragma once

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/link_lines.h"

namespace vantorel::batch {

// The largest link file the batch reads.
inline constexpr std::size_t MAX_LINK_FILE_BYTES = std::size_t{64} << 20;

// The lines of a link file's text, in order, each ending with a single LF whatever its line end
// was (LF, CR LF or a lone CR); a last line without a line end keeps none.
std::vector<std::string> split_link_lines(std::string_view text);

// Why the path cannot be read as a link file (it is missing, not a regular file or a pipe, too
// large, or not readable), in the words the batch stops with; nothing when it can. Opens nothing.
std::optional<std::string> link_file_problem(const std::string& file_path);

// The number of the line of a link file's text that holds the byte at `offset`; LF, CR LF and a
// lone CR end lines.
std::size_t line_number_at(std::string_view text, std::size_t offset);

// Reads the link file whole, a regular file or a pipe. Throws link_file_failure, or cancelled
// when `stop` is set while it waits for a pipe.
link_lines read_link_file(const std::string& file_path, const std::atomic<bool>* stop = nullptr);

}  // namespace vantorel::batch
