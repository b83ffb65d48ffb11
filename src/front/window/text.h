// The batch and the input declaration speak UTF-8; the window speaks QString.
#pragma once

#include <string_view>

#include <QString>

namespace vantorel::front {

inline QString text_of(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// `text` for a wrapped label: each hyphen between two letters or digits is shown as one that
// no line breaks after (U+2011), so that a host name such as drive-pc.quark.cn stays whole.
inline QString unbroken_at_hyphens(QString text) {
  for (qsizetype i = 1; i + 1 < text.size(); ++i) {
    if (text[i] == u'-' && text[i - 1].isLetterOrNumber() && text[i + 1].isLetterOrNumber()) {
      text[i] = QChar(0x2011);
    }
  }
  return text;
}

}  // namespace vantorel::front
