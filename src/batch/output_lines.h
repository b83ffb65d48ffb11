// The output lines, the batch's contract with whoever reads its standard output: how each is
// written. A caller that keeps count of a run reads the links' results (batch.h), not these.
// No Qt here.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace vantorel::batch {

// Each line as the batch writes it, without its LF. The window's progress pattern matches
// progress_line.
std::string announcement_line(std::size_t size);
std::string progress_line(std::size_t current, std::size_t total);
std::string saved_line(std::size_t index);
// The two failure lines are these followed by the link line as read, line end included.
inline constexpr std::string_view LINK_UNUSABLE = "保存失败，当前链接可能失效：";
inline constexpr std::string_view SAVE_NOT_CONFIRMED = "该链接转存失败，";

// Receives each output line, without its LF, the moment it is written. It may throw
// output_failure, or cancelled when a stop ends its wait for a slow reader.
using line_sink = std::function<void(std::string_view line)>;

// The one way the batch writes: `message` and its LF become one or more lines (a message that
// quotes a link line ends with that line's LF, so an empty line follows it).
void print1(const line_sink& out, std::string_view message);

}  // namespace vantorel::batch
