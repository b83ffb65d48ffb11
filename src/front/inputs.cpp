/*
 * Turns the arguments into values keyed by the input names, in the order of INPUTS;
 * parse_command_line strips the one option before parse_values takes the rest, and value_of reads
 * a value back by name.
 */
#include "front/inputs.h"

#include <stdexcept>
#include <utility>

namespace vantorel::front {

std::optional<values> parse_values(std::span<const std::string> args) {
  if (args.size() != INPUTS.size()) return std::nullopt;
  values parsed;
  for (std::size_t i = 0; i < INPUTS.size(); ++i) {
    parsed.emplace(INPUTS[i].item.name, args[i]);
  }
  return parsed;
}

std::optional<command_line> parse_command_line(std::span<const std::string> args) {
  // With three inputs, four arguments whose first is ALL_ENTRIES_OPTION give the option and the
  // other three as values; any other four fail in parse_values.
  const bool option = args.size() == INPUTS.size() + 1 && args.front() == ALL_ENTRIES_OPTION;
  auto parsed = parse_values(option ? args.subspan(1) : args);
  if (!parsed) return std::nullopt;
  return command_line{std::move(*parsed), option};
}

const std::string& value_of(const values& parsed, std::string_view name) {
  const auto it = parsed.find(name);
  if (it == parsed.end()) throw std::out_of_range("no value for an input");
  return it->second;
}

}  // namespace vantorel::front
