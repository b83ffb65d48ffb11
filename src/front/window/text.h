// The batch and the input declaration speak UTF-8; the window speaks QString. With the small
// helpers the form and the window share for their texts.
#pragma once

#include <string_view>

#include <QString>
#include <QWidget>

namespace vantorel::front {

inline QString text_of(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// A value of nothing but blanks is no value.
inline bool blank(const QString& text) {
  return text.trimmed().isEmpty();
}

// Keeps a widget's place in the layout while it is hidden, so that nothing moves when it shows.
inline void keep_place_when_hidden(QWidget* widget) {
  QSizePolicy policy = widget->sizePolicy();
  policy.setRetainSizeWhenHidden(true);
  widget->setSizePolicy(policy);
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
