// The link file's text: the UTF-8 check, the split into lines and the grammar of one line.
//
// Input: the bytes of a link file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "batch/batch.h"
#include "batch/link_hints.h"
#include "drive/answers.h"
#include "drive/drive.h"
#include "fuzz_check.h"
#include "text/text.h"

namespace {

using namespace vantorel;

// A second, plainer reading of UTF-8: decode each sequence to its code point and refuse what
// is overlong, a surrogate or past U+10FFFF.
bool decodes_as_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t point = 0;
    if (lead < 0x80) {
      length = 1;
      point = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      point = lead & 0x1Fu;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      point = lead & 0x0Fu;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      point = lead & 0x07u;
    } else {
      return false;
    }
    if (text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      point = (point << 6) | (next & 0x3Fu);
    }
    static constexpr char32_t SMALLEST[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < SMALLEST[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

// The text with every line end (CR LF, lone CR, LF) written as one LF.
std::string with_lf_ends(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool utf8 = vantorel::is_utf8(text);
  FUZZ_CHECK(utf8 == decodes_as_utf8(text));

  // Checked in two pieces, as the link file's reader checks what arrives, the text reads the
  // same as in one.
  const vantorel::utf8_scan whole = vantorel::scan_utf8(text);
  FUZZ_CHECK(utf8 == (!whole.broken && whole.valid == text.size()));
  const vantorel::utf8_scan first = vantorel::scan_utf8(text.substr(0, text.size() / 2));
  if (first.broken) {
    FUZZ_CHECK(whole.broken && whole.valid == first.valid);
  } else {
    const vantorel::utf8_scan rest = vantorel::scan_utf8(text.substr(first.valid));
    FUZZ_CHECK(first.valid + rest.valid == whole.valid && rest.broken == whole.broken);
  }

  // Escaped, a line is safe to show on a terminal: no control character but TAB is left.
  for (const char c : vantorel::escape_controls(text, /*keep_tab=*/true)) {
    const auto byte = static_cast<unsigned char>(c);
    FUZZ_CHECK(byte >= 0x20 || byte == '\t');
    FUZZ_CHECK(byte != 0x7F);
  }
  FUZZ_CHECK(vantorel::escape_controls(text, true).find("\xC2\x9B") == std::string::npos);

  const auto lines = batch::split_link_lines(text);
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    // Only the last line may lack its LF, and no line is empty (an empty line is "\n").
    FUZZ_CHECK(!line.empty());
    FUZZ_CHECK(line.find('\r') == std::string::npos);
    const std::size_t lf = line.find('\n');
    FUZZ_CHECK(lf == std::string::npos || lf == line.size() - 1);
    FUZZ_CHECK(lf != std::string::npos || i + 1 == lines.size());
    joined += line;

    const batch::link parts = batch::parse_link_line(line);
    for (const std::string* value : {&parts.pwd_id, &parts.pwd}) {
      FUZZ_CHECK(value->find_first_of(" \n") == std::string::npos);
      FUZZ_CHECK(value->size() <= line.size());
    }
    if (utf8) {
      // Valid text stays valid through the grammar, so the token body can always be written.
      FUZZ_CHECK(vantorel::is_utf8(line));
      FUZZ_CHECK(vantorel::is_utf8(parts.pwd_id) && vantorel::is_utf8(parts.pwd));
      const auto body = drive::json::parse(drive::token_body(parts.pwd_id, parts.pwd));
      FUZZ_CHECK(body["pwd_id"] == parts.pwd_id && body["passcode"] == parts.pwd);
      // A hint is given exactly for a line with mistakes, and quotes nothing of it.
      const std::string hint = batch::line_hint(i + 1, line);
      FUZZ_CHECK(hint.empty() == batch::line_mistakes(line).empty());
      FUZZ_CHECK(vantorel::is_utf8(hint) && hint.find_first_of("\n\r") == std::string::npos);
      FUZZ_CHECK(line.find(batch::meant_share_id(line)) != std::string::npos);
    }
  }
  FUZZ_CHECK(joined == with_lf_ends(text));
  if (utf8) FUZZ_CHECK(vantorel::is_utf8(batch::link_file_warning(link_lines(std::string(text)))));
  return 0;
}
