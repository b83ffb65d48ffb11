#include "front/window/colors.h"

#include <algorithm>
#include <cmath>

#include <QLabel>

namespace vantorel::front {
namespace {

// A little over the least, so that rounding in the colour's 8-bit channels cannot take a colour
// under it.
constexpr double AIMED_CONTRAST = LEAST_CONTRAST + 0.2;
constexpr int STEPS = 100;

const QColor ERROR_HUE(0xc6, 0x28, 0x28);
const QColor DONE_HUE(0x2e, 0x7d, 0x32);
const QColor WARNING_HUE(0xff, 0xc1, 0x07);

double channel(double value) {
  return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& color) {
  const QColor rgb = color.toRgb();
  return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) +
         0.0722 * channel(rgb.blueF());
}

// `from` moved `part` (0 to 1) of the way to `to`.
QColor mixed(const QColor& from, const QColor& to, double part) {
  const QColor a = from.toRgb(), b = to.toRgb();
  const auto mix = [part](double x, double y) { return x + (y - x) * part; };
  return QColor::fromRgbF(static_cast<float>(mix(a.redF(), b.redF())),
                          static_cast<float>(mix(a.greenF(), b.greenF())),
                          static_cast<float>(mix(a.blueF(), b.blueF())));
}

// The palette's colour for `role` as painted: over `background` where it is see-through.
QColor opaque(const QPalette& palette, QPalette::ColorRole role, const QColor& background) {
  const QColor color = palette.color(role);
  return mixed(background, QColor(color.red(), color.green(), color.blue()), color.alphaF());
}

}  // namespace

double contrast_ratio(const QColor& one, const QColor& other) {
  const double a = luminance(one), b = luminance(other);
  return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor readable(const QColor& color, const QColor& background, const QColor& toward) {
  for (int step = 0; step < STEPS; ++step) {
    const QColor tried = mixed(color, toward, static_cast<double>(step) / STEPS);
    if (contrast_ratio(tried, background) >= AIMED_CONTRAST) return tried;
  }
  return toward;
}

QColor muted_text(const QPalette& palette, QPalette::ColorRole background) {
  const QColor ground = palette.color(background);
  const QColor text =
      palette.color(background == QPalette::Base ? QPalette::Text : QPalette::WindowText);
  // The palette's own placeholder grey where it reads; else the furthest from the text that does.
  const QColor placeholder = opaque(palette, QPalette::PlaceholderText, ground);
  if (contrast_ratio(placeholder, ground) >= AIMED_CONTRAST) return placeholder;
  for (int step = STEPS / 2; step > 0; --step) {
    const QColor tried = mixed(text, ground, static_cast<double>(step) / STEPS);
    if (contrast_ratio(tried, ground) >= AIMED_CONTRAST) return tried;
  }
  return text;
}

QColor error_text(const QPalette& palette) {
  return readable(ERROR_HUE, palette.color(QPalette::Window), palette.color(QPalette::WindowText));
}

QColor done_text(const QPalette& palette) {
  return readable(DONE_HUE, palette.color(QPalette::Window), palette.color(QPalette::WindowText));
}

QColor warning_background(const QPalette& palette) {
  const QColor window = palette.color(QPalette::Window);
  const QColor text = palette.color(QPalette::WindowText);
  // A tint of the window; less of it where the palette's text would not read on it.
  for (int percent = 25; percent > 0; percent -= 5) {
    const QColor tinted = mixed(window, WARNING_HUE, percent / 100.0);
    if (contrast_ratio(text, tinted) >= AIMED_CONTRAST) return tinted;
  }
  return window;
}

void set_text_color(QLabel* label, const QColor& color) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
}

}  // namespace vantorel::front
