// A line of a link file read as a share link: its share id and passcode.
#include "batch/share_link.h"

namespace vantorel::batch {

link parse_link_line(std::string_view line) {
  std::string rest;
  rest.reserve(line.size());
  for (std::size_t i = 0; i < line.size();) {
    if (line.substr(i, SHARE_LINK_PREFIX.size()) == SHARE_LINK_PREFIX) {
      i += SHARE_LINK_PREFIX.size();
    } else {
      if (line[i] != '\n') rest += line[i];
      ++i;
    }
  }
  link result;
  const std::size_t first = rest.find(' ');
  result.pwd_id = rest.substr(0, first);
  if (first != std::string::npos) {
    const std::size_t second = rest.find(' ', first + 1);
    result.pwd = rest.substr(first + 1, second == std::string::npos ? second : second - first - 1);
  }
  return result;
}

}  // namespace vantorel::batch
