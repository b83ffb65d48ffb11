// Small helpers shared by the window tests.
#pragma once

#include <string_view>

#include <QString>

namespace vantorel::test {

inline QString text_of(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace vantorel::test
