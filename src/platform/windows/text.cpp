// Text in other charsets on Windows, through the code pages it knows them by.
#include <algorithm>
#include <iterator>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "platform/windows/internal.h"

namespace vantorel::platform {

std::optional<std::string> to_utf8(std::string bytes, const std::string& charset) {
  std::string name;
  for (const char c : charset)
    name += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  // The charsets an answer may name, by the code page Windows knows them by.
  static const struct {
    const char* name;
    UINT code_page;
  } KNOWN[] = {
      {"gbk", 936},           {"gb2312", 936},        {"cp936", 936},
      {"x-gbk", 936},         {"windows-936", 936},   {"gb18030", 54936},
      {"big5", 950},          {"cp950", 950},         {"shift_jis", 932},
      {"shift-jis", 932},     {"sjis", 932},          {"windows-31j", 932},
      {"cp932", 932},         {"euc-jp", 20932},      {"euc-kr", 949},
      {"cp949", 949},         {"koi8-r", 20866},      {"koi8-u", 21866},
      {"iso-8859-1", 28591},  {"latin1", 28591},      {"iso-8859-2", 28592},
      {"iso-8859-3", 28593},  {"iso-8859-4", 28594},  {"iso-8859-5", 28595},
      {"iso-8859-6", 28596},  {"iso-8859-7", 28597},  {"iso-8859-8", 28598},
      {"iso-8859-9", 28599},  {"iso-8859-13", 28603}, {"iso-8859-15", 28605},
      {"windows-1250", 1250}, {"windows-1251", 1251}, {"windows-1252", 1252},
      {"windows-1253", 1253}, {"windows-1254", 1254}, {"windows-1255", 1255},
      {"windows-1256", 1256}, {"windows-1257", 1257}, {"windows-1258", 1258},
      {"utf-16le", 1200},     {"utf-16be", 1201},
  };
  if (name == "us-ascii" || name == "ascii") {
    if (std::any_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) != 0; })) {
      return std::nullopt;
    }
    return bytes;
  }
  const auto* known = std::find_if(std::begin(KNOWN), std::end(KNOWN),
                                   [&](const auto& k) { return name == k.name; });
  if (known == std::end(KNOWN)) return bytes;
  if (bytes.empty()) return std::string();
  std::wstring text;
  if (known->code_page == 1200 || known->code_page == 1201) {
    // UTF-16 is no code page MultiByteToWideChar reads.
    if (bytes.size() % 2 != 0) return std::nullopt;
    const bool big_endian = known->code_page == 1201;
    text.resize(bytes.size() / 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto first = static_cast<unsigned char>(bytes[2 * i]);
      const auto second = static_cast<unsigned char>(bytes[2 * i + 1]);
      text[i] = static_cast<wchar_t>(big_endian ? (first << 8) | second : (second << 8) | first);
    }
  } else {
    const int size = static_cast<int>(bytes.size());
    const auto decoded_size = [&](UINT code_page, DWORD& flags) {
      flags = MB_ERR_INVALID_CHARS;
      int n = ::MultiByteToWideChar(code_page, flags, bytes.data(), size, nullptr, 0);
      if (n == 0 && ::GetLastError() == ERROR_INVALID_FLAGS) {
        // Some code pages take no flags: their bytes are then read as well as they can be.
        flags = 0;
        n = ::MultiByteToWideChar(code_page, flags, bytes.data(), size, nullptr, 0);
      }
      return n;
    };
    UINT code_page = known->code_page;
    DWORD flags = 0;
    int n = decoded_size(code_page, flags);
    if (n <= 0 && ::GetLastError() == ERROR_INVALID_PARAMETER && code_page == 54936) {
      // A system without GB18030 still reads its two-byte part, which is GBK.
      code_page = 936;
      n = decoded_size(code_page, flags);
    }
    if (n <= 0) {
      // A code page this system does not have is no reason to refuse the answer.
      if (::GetLastError() == ERROR_INVALID_PARAMETER) return bytes;
      return std::nullopt;
    }
    text.resize(static_cast<std::size_t>(n));
    ::MultiByteToWideChar(code_page, flags, bytes.data(), size, text.data(), n);
  }
  const std::string out = windows::narrow(text, WC_ERR_INVALID_CHARS);
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace vantorel::platform
