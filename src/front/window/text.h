// The batch and the input declaration speak UTF-8; the window speaks QString.
#pragma once

#include <string_view>

#include <QString>

namespace vantorel::front {

inline QString text_of(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

}  // namespace vantorel::front
