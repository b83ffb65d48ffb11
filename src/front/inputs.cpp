#include "front/inputs.h"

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

const std::string& value_of(const values& parsed, std::string_view name) {
  const auto it = parsed.find(name);
  if (it == parsed.end()) throw std::out_of_range("no value for an input");
  return it->second;
}

}  // namespace vantorel::front
