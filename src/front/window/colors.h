// The colours of the window's texts, taken from its palette (light or dark) and made to read at
// least 4.5:1 against what they stand on, as WCAG 2 asks of text (level AA).
#pragma once

#include <QColor>
#include <QPalette>

class QLabel;

namespace vantorel::front {

inline constexpr double LEAST_CONTRAST = 4.5;

// The contrast ratio of two colours, from 1 (the same) to 21 (black and white).
double contrast_ratio(const QColor& one, const QColor& other);

// `color`, moved toward `toward` (a text colour of the palette) just as far as it must go to
// read against `background`.
QColor readable(const QColor& color, const QColor& background, const QColor& toward);

// Text that stands back, for help under a field, notes and the HTTPS client's words: as close
// to the background as it may be and still read, on `background` (Window, or Base for a field
// or the console).
QColor muted_text(const QPalette& palette, QPalette::ColorRole background = QPalette::Window);
// A refusal, a failure, a run that did not do all it was to do.
QColor error_text(const QPalette& palette);
// A run that did all it was to do.
QColor done_text(const QPalette& palette);
// The background of a warning; its text is the palette's own.
QColor warning_background(const QPalette& palette);

// Gives `label` this text colour, on the palette it has.
void set_text_color(QLabel* label, const QColor& color);

}  // namespace vantorel::front
