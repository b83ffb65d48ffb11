#include "front/standard_streams.h"

#include <string>

#include "batch/system_words.h"
#include "platform/platform.h"
#include "text/text.h"

namespace vantorel::front {
namespace {

// `text` with each byte that is no part of a UTF-8 character shown as \xNN: standard error
// carries UTF-8, whatever a value or a name of the system held that a message quotes.
std::string as_utf8(std::string_view text) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  while (!text.empty()) {
    const std::size_t valid = vantorel::scan_utf8(text).valid;
    out.append(text.substr(0, valid));
    text.remove_prefix(valid);
    if (text.empty()) break;
    const auto c = static_cast<unsigned char>(text.front());
    out += "\\x";
    out += HEX[c >> 4];
    out += HEX[c & 0x0F];
    text.remove_prefix(1);
  }
  return out;
}

// `text` as it may be shown on the stream: escaped where it is a terminal.
std::string shown_on(platform::stream to, std::string_view text, bool keep_tab) {
  static const bool terminal[] = {false, platform::is_terminal(platform::stream::out),
                                  platform::is_terminal(platform::stream::err)};
  return terminal[static_cast<int>(to)] ? vantorel::escape_for_terminal(text, keep_tab)
                                        : std::string(text);
}

}  // namespace

bool say(std::string_view text, const std::atomic<bool>* stop, bool patient) {
  const std::string line =
      "vantorel: " +
      shown_on(platform::stream::err, vantorel::escape_controls(as_utf8(text)), false) + "\n";
  return platform::write_all(platform::stream::err, line, stop, patient).ok;
}

void say_stop(const batch::stop_report& report, bool patient) {
  say(report.headline + (report.detail.empty() ? "" : "（详细信息：" + report.detail + "）"),
      nullptr, patient);
  if (!report.resume.empty()) say(report.resume, nullptr, patient);
}

void write_output_line(std::string_view line, const std::atomic<bool>* stop) {
  const platform::io_result written = platform::write_all(
      platform::stream::out, shown_on(platform::stream::out, line, /*keep_tab=*/true) + "\n", stop);
  if (written.ok) return;
  if (written.stopped) throw cancelled();
  throw output_failure(batch::system_error_words(written.error));
}

void copy_output_line(std::string_view line) {
  // A reader that has stopped reading must not hold the run: after a second without room the
  // copy is given up for the rest of the program's life.
  static std::atomic<bool> given_up{false};
  if (given_up.load()) return;
  const platform::io_result written = platform::write_all(
      platform::stream::out, shown_on(platform::stream::out, line, /*keep_tab=*/true) + "\n",
      nullptr, /*patient=*/false);
  if (!written.ok) given_up.store(true);
}

void write_note(const batch::note& said, const std::atomic<bool>* stop) {
  const std::string line =
      "vantorel: 注意：" + shown_on(platform::stream::err, as_utf8(said.text), false) + "\n";
  if (platform::write_all(platform::stream::err, line, stop).stopped) throw cancelled();
}

}  // namespace vantorel::front
