// What the two ways of serving a stand-in (stand_in.cpp in the test's own process,
// stand_in_client.cpp through vantorel_stand_in_host) share. (The stand-in keeps its own helpers
// rather than the client's, so that it stays independent of the code it tests.)
#pragma once

#include <cstddef>
#include <string_view>

#include "stand_in.h"

namespace vantorel::test::common {

inline char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Equal but for the case of ASCII letters, as header names compare.
inline bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The value without the blanks around it.
inline std::string_view trim(std::string_view s) {
  const std::size_t first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// The handler's reply to `r`: a 404 when there is no handler, a 500 with the exception's message
// as text/plain when it throws.
reply handled(const stand_in::handler& serve, const received& r);

}  // namespace vantorel::test::common
