#include "front/inputs.h"

#include <algorithm>
#include <stdexcept>

namespace vantorel::front {

std::optional<values> parse_values(std::span<const std::string> args) {
  if (args.size() != INPUTS.size()) return std::nullopt;
  values parsed;
  for (std::size_t i = 0; i < INPUTS.size(); ++i) {
    parsed.emplace(INPUTS[i].item.name, args[i]);
  }
  return parsed;
}

bool starts_with_header_name(std::string_view cookie) {
  const auto skip_blanks = [&] {
    while (!cookie.empty() &&
           std::string_view(" \t\r\n\v\f").find(cookie.front()) != std::string_view::npos)
      cookie.remove_prefix(1);
  };
  skip_blanks();
  constexpr std::string_view NAME = "cookie";
  if (cookie.size() < NAME.size() ||
      !std::equal(NAME.begin(), NAME.end(), cookie.begin(), [](char name, char c) {
        return name == (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
      })) {
    return false;
  }
  cookie.remove_prefix(NAME.size());
  skip_blanks();
  return cookie.starts_with(':');
}

const std::string& value_of(const values& parsed, std::string_view name) {
  const auto it = parsed.find(name);
  if (it == parsed.end()) throw std::out_of_range("no value for an input");
  return it->second;
}

}  // namespace vantorel::front
