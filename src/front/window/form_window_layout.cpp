// The window's room: its size on the screen, and what stands above the console giving it room or
// taking it, so that the console's last line stays where the reader has it.
#include <algorithm>
#include <functional>

#include <QLayout>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>

#include "front/window/form_window.h"
#include "front/window/run_panel.h"
#include "front/window/small_widgets.h"

namespace vantorel::front {

void form_window::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shown_) return;
  shown_ = true;
  // The frame is known once the window is on the screen.
  QTimer::singleShot(0, this, [this] { fit_on_screen(this); });
}

void form_window::settle_layout() {
  QLayout* own = layout();
  own->activate();
  own->activate();
}

void form_window::keep_console_end(const std::function<void()>& change) {
  // Whether the reader is at the end is asked before anything is shown or hidden: showing a
  // widget lays the window out again at once.
  QScrollBar* bar = console_->verticalScrollBar();
  const bool at_end = bar->value() == bar->maximum();
  change();
  settle_layout();
  if (at_end) bar->setValue(bar->maximum());
}

void form_window::keep_console_in_place(const std::function<void()>& change) {
  settle_layout();
  const int before = console_->height();
  change();
  settle_layout();
  form_gives_up(before - console_->height());
}

void form_window::form_gives_up(int height) {
  if (height <= 0) return;
  const int least = form_area_->minimumSizeHint().height();
  form_area_->setMaximumHeight(std::max(least, form_area_->height() - height));
  settle_layout();
}

void form_window::give_panel_room() {
  form_area_->setMaximumHeight(QWIDGETSIZE_MAX);
  settle_layout();
  form_gives_up(panel_->sizeHint().height() - panel_->height());
}

void form_window::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (phase_ == phase::ended) give_panel_room();
}

}  // namespace vantorel::front
