// The share link of one line of a link file, and the share id and passcode it names. No Qt here.
#pragma once

#include <string>
#include <string_view>

namespace vantorel::batch {

// Every share link starts with this; it is removed wherever it stands in a line.
inline constexpr std::string_view SHARE_LINK_PREFIX = "https://pan.quark.cn/s/";

struct link {
  std::string pwd_id;
  std::string pwd;
};

// The share id and passcode of one link line.
link parse_link_line(std::string_view line);

}  // namespace vantorel::batch
