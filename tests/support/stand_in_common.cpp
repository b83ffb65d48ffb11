#include "stand_in_common.h"

#include <exception>

namespace vantorel::test {

using common::iequals;
using common::trim;

// The first header whose name matches wins, even when the name repeats; header_count says how many
// there are.
std::optional<std::string> received::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (iequals(n, name)) return std::string(trim(v));
  }
  return std::nullopt;
}

int received::header_count(std::string_view name) const {
  int count = 0;
  for (const auto& h : headers) {
    if (iequals(h.first, name)) ++count;
  }
  return count;
}

std::string received::path() const {
  // With no '?', find gives npos and substr keeps the whole target: "/a?b" gives "/a", "/a" stays
  // "/a".
  return target.substr(0, target.find('?'));
}

std::string stand_in::base() const {
  return "https://localhost:" + std::to_string(port());
}

reply common::handled(const stand_in::handler& serve, const received& r) {
  if (!serve) return reply{.status = 404, .body = "{}"};
  try {
    return serve(r);
  } catch (const std::exception& e) {
    return reply{.status = 500,
                 .body = std::string("stand-in handler threw: ") + e.what(),
                 .content_type = "text/plain"};
  } catch (...) {
    return reply{.status = 500, .body = "stand-in handler threw", .content_type = "text/plain"};
  }
}

}  // namespace vantorel::test
