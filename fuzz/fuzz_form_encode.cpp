// The form-encoding of query values.
//
// Input: the value to encode.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "drive/drive.h"
#include "fuzz_check.h"

namespace {

bool unreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.' || c == '-' || c == '~';
}

int upper_hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view value(reinterpret_cast<const char*>(data), size);
  const std::string encoded = vantorel::drive::form_encode(value);

  // Only unreserved characters, '+' and %XX with uppercase hex digits; decoding gives the value
  // back, and an unreserved byte is never escaped.
  std::string decoded;
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    const char c = encoded[i];
    if (c == '+') {
      decoded += ' ';
    } else if (c == '%') {
      FUZZ_CHECK(i + 2 < encoded.size());
      const int high = upper_hex_value(encoded[i + 1]);
      const int low = upper_hex_value(encoded[i + 2]);
      FUZZ_CHECK(high >= 0 && low >= 0);
      const char byte = static_cast<char>(high * 16 + low);
      FUZZ_CHECK(!unreserved(byte) && byte != ' ');
      decoded += byte;
      i += 2;
    } else {
      FUZZ_CHECK(unreserved(c));
      decoded += c;
    }
  }
  FUZZ_CHECK(decoded == value);
  return 0;
}
