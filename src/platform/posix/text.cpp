// Text in other charsets on POSIX systems, through iconv.
#include <iconv.h>

#include <cerrno>

#include "platform/platform.h"

namespace vantorel::platform {

// When iconv cannot open the charset, the bytes come back unchanged; nothing comes back only when
// the input holds an invalid or cut-off sequence, or the closing flush fails.
std::optional<std::string> to_utf8(std::string bytes, const std::string& charset) {
  iconv_t cd = iconv_open("UTF-8", charset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return bytes;
  // A first guess of four output bytes per input byte plus 16; E2BIG doubles it and keeps what was
  // written, so 10 input bytes start at 56 and then grow to 112.
  std::string out(bytes.size() * 4 + 16, '\0');
  char* in_ptr = bytes.data();
  std::size_t in_left = bytes.size();
  char* out_ptr = out.data();
  std::size_t out_left = out.size();
  bool ok = true;
  while (in_left > 0) {
    if (iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) != static_cast<std::size_t>(-1)) continue;
    if (errno != E2BIG) {
      ok = false;
      break;
    }
    const std::size_t used = out.size() - out_left;
    out.resize(out.size() * 2);
    out_ptr = out.data() + used;
    out_left = out.size() - used;
  }
  // The flush writes any shift sequence that a stateful charset still owes at the end.
  if (ok && iconv(cd, nullptr, nullptr, &out_ptr, &out_left) == static_cast<std::size_t>(-1)) {
    ok = false;
  }
  iconv_close(cd);
  if (!ok) return std::nullopt;
  out.resize(out.size() - out_left);
  return out;
}

}  // namespace vantorel::platform
