// Text as the whole program checks and shows it: whether bytes are UTF-8, and text with its
// control characters (and, for a terminal, what a terminal would not show) escaped. A library of
// its own below the drive client, which the drive client, the batch and the front end all use;
// it knows nothing of a transfer, a link or a batch, and makes no words. No Qt here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vantorel {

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
// The length of the sequence that `lead`, the first byte of a sequence of valid UTF-8, starts.
constexpr std::size_t utf8_length(unsigned char lead) {
  return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// The control characters, as every check of the core tells them: those of one byte, C0
// (U+0000 to U+001F) and DEL (U+007F), and the C1 controls (U+0080 to U+009F), in UTF-8 the two
// bytes C2 80 to C2 9F.
constexpr bool is_ascii_control(unsigned char c) {
  return c < 0x20 || c == 0x7F;
}
// Whether the character at `text[at]` is a C1 control.
bool is_c1_control_at(std::string_view text, std::size_t at);

// `text` with its control characters (C0 but TAB when `keep_tab`, DEL, C1) shown escaped as
// \xNN, or \u00NN for C1, so that it can be shown on a terminal as it is.
std::string escape_controls(std::string_view text, bool keep_tab = false);
// The same, and the characters that a terminal shows as nothing or that reorder what follows
// them (every format character, general category Cf, and every default-ignorable one: the
// bidirectional controls, zero-width characters, the byte order mark, the soft hyphen, fillers,
// variation selectors and tags, and the line and paragraph separators) shown as \uNNNN, or
// \UNNNNNNNN past U+FFFF, so that a line on a terminal cannot pass for another.
std::string escape_for_terminal(std::string_view text, bool keep_tab = false);

// A count or a line number as the program writes it for people: as it is below 10 000, and
// from there in groups of three digits split by commas ("1,864,136"), which is read at a glance.
std::string grouped_count(std::size_t n);

}  // namespace vantorel
