/*
 * Sizes and places the window and its parts. first_size and fit_on_screen keep a window and its
 * frame within the screen's available area, text_height measures sample lines in a label's font,
 * and passage makes the hidden, wrapped labels the window fills later. fitted_area reports a size
 * from its content's height at its current width, so a layout grows it with the content up to
 * most_lines and squeezes it no lower than least_lines; each change of width makes the layout ask
 * again.
 */
#include "front/window/small_widgets.h"

#include <algorithm>
#include <cmath>

#include <QLabel>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QStringList>

namespace vantorel::front {

QSize first_size(QSize wanted, QSize available) {
  // An invalid or empty area, as when no screen is known, leaves `wanted` as it is rather than
  // shrinking it to nothing.
  if (!available.isValid() || available.isEmpty()) return wanted;
  return wanted.boundedTo(available);
}

void fit_on_screen(QWidget* window, bool centred) {
  const QScreen* where = window->screen();
  if (where == nullptr || window->isMaximized() || window->isFullScreen()) return;
  const QRect available = where->availableGeometry();
  // At a scale such as 150 %, each side of the frame is rounded to whole units of the window's
  // own: up to half a unit short each, which would leave the frame a pixel past the screen.
  const qreal scale = window->devicePixelRatioF();
  // At 1.5 the floor is 1, so rounding is 1 and the frame is taken a unit larger each way; at 1.0
  // or 2.0 it is 0.
  const int rounding = scale == std::floor(scale) ? 0 : 1;
  const QSize frame = window->frameGeometry().size() - window->size() + QSize(rounding, rounding);
  // The minimum size is applied last, so it wins: a window whose least size exceeds the area stays
  // that large.
  const QSize fitted =
      window->size().boundedTo(available.size() - frame).expandedTo(window->minimumSize());
  if (fitted != window->size()) window->resize(fitted);
  // The frame's outline at the new size, from where the frame stands now.
  QRect outline(window->frameGeometry().topLeft(), fitted + frame);
  if (centred) {
    outline.moveCenter(available.center());
    // Kept a unit in, the frame's rounded sides cannot take it past the screen's edge either.
    outline.moveTopLeft(QPoint(std::max(outline.left(), available.left() + rounding),
                               std::max(outline.top(), available.top() + rounding)));
    window->move(outline.topLeft());
    return;
  }
  // A frame already wholly on the area is not moved.
  if (available.contains(outline)) return;
  // The upper bound never falls below the area's left, so clamp's bounds never cross: area 0 to
  // 1919 and a frame 2000 wide gives max(0, -80) = 0, and the frame's left edge shows.
  outline.moveLeft(std::clamp(outline.left(), available.left(),
                              std::max(available.left(), available.right() + 1 - outline.width())));
  outline.moveTop(std::clamp(outline.top(), available.top(),
                             std::max(available.top(), available.bottom() + 1 - outline.height())));
  window->move(outline.topLeft());
}

int text_height(const QLabel* label, int lines) {
  // The sample lives in a label of its own, so measuring leaves the given label's text alone.
  QStringList sample;
  for (int i = 0; i < lines; ++i)
    sample << QStringLiteral("注意");
  QLabel measure(sample.join(u'\n'));
  measure.setFont(label->font());
  measure.setMargin(label->margin());
  return measure.sizeHint().height();
}

QLabel* passage(QWidget* parent, const QString& name) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  label->hide();
  return label;
}

fitted_area::fitted_area(QWidget* content, int least_lines, int most_lines, QWidget* parent)
    : QScrollArea(parent), least_lines_(least_lines), most_lines_(most_lines) {
  setWidget(content);
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::NoFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

QSize fitted_area::sizeHint() const {
  const int height = content_height();
  // most_lines 0 means no cap, so the hint is the whole content height.
  return {content_width(), most_lines_ > 0 ? std::min(height, lines(most_lines_)) : height};
}

QSize fitted_area::minimumSizeHint() const {
  // The content's height when it is under least_lines, else least_lines: content of 2 lines with
  // least_lines 4 gives 2 lines.
  return {content_width(), std::min(content_height(), lines(least_lines_))};
}

void fitted_area::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  // What it holds is taller at a smaller width, and shorter at a larger one.
  if (event->size().width() != event->oldSize().width()) updateGeometry();
}

int fitted_area::lines(int count) const {
  return count * fontMetrics().lineSpacing();
}

int fitted_area::bar_width() const {
  return verticalScrollBar()->sizeHint().width();
}

int fitted_area::content_width() const {
  // The scroll bar's width is always counted, since the vertical bar may show at any time.
  return widget()->minimumSizeHint().width() + bar_width();
}

int fitted_area::content_height() const {
  const QWidget* content = widget();
  // The content's width beside the bar, never below its least width, so the height asked for is at
  // the width the content will really take.
  const int width = std::max(this->width() - bar_width(), content->minimumSizeHint().width());
  return content->hasHeightForWidth() ? content->heightForWidth(width)
                                      : content->sizeHint().height();
}

}  // namespace vantorel::front
