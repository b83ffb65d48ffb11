// Text as the core checks and shows it: whether bytes are UTF-8, and text with its control
// characters (and, for a terminal, what a terminal would not show) escaped. A helper below the
// drive client and the batch, which both use it; it knows nothing of a transfer or a link. No Qt
// here.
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

// `text` with its control characters (C0 but TAB when `keep_tab`, DEL, C1) shown escaped as
// \xNN, or \u00NN for C1, so that it can be shown on a terminal as it is.
std::string escape_controls(std::string_view text, bool keep_tab = false);
// The same, and the characters that a terminal shows as nothing or that reorder what follows
// them (every format character, general category Cf, and every default-ignorable one: the
// bidirectional controls, zero-width characters, the byte order mark, the soft hyphen, fillers,
// variation selectors and tags, and the line and paragraph separators) shown as \uNNNN, or
// \UNNNNNNNN past U+FFFF, so that a line on a terminal cannot pass for another.
std::string escape_for_terminal(std::string_view text, bool keep_tab = false);

}  // namespace vantorel
