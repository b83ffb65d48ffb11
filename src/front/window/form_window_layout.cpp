// The window's room: its size on the screen, and what stands above the console giving it room or
// taking it, so that the console's last line stays where the reader has it.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>

#include <QElapsedTimer>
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
namespace {

// How often the window manager's frame is looked for after the window is first shown, and for
// how long before the window is placed without it. A window manager slowed by a busy machine
// may frame it later still: the frame is then looked for less often, for a while longer, and
// the window placed again when it comes.
constexpr int FRAME_LOOK_MS = 25;
constexpr qint64 FRAME_WAIT_MS = 1'000;
constexpr int LATE_FRAME_LOOK_MS = 100;
constexpr qint64 LATE_FRAME_WAIT_MS = 20'000;

}  // namespace

void form_window::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shown_) return;
  shown_ = true;
  // The least size is what the window needs when it shows the most: the panel's status area
  // showing a run's summary. Without that room kept, a window made as small as it goes would
  // grow by itself as a run begins and again as it ends.
  settle_layout();
  setMinimumSize(layout()->totalMinimumSize() + QSize(0, panel_->least_growth()));
  place_once_framed();
}

void form_window::place_once_framed() {
  // On X11 the window manager puts its frame around the window a moment after it is shown, and
  // Qt says nothing when it does: the frame is looked for until it is there, for a while (a
  // window manager may give none). On Windows it is there at once.
  auto* framing = new QTimer(this);
  framing->setInterval(FRAME_LOOK_MS);
  struct looking {
    QElapsedTimer since;
    std::optional<bool> centred;  // once placed: whether the window was centred
  };
  const auto state = std::make_shared<looking>();
  state->since.start();
  const auto place = [this, state] {
    // A size the user gave the window meanwhile is theirs: then it is only kept on the screen.
    // The size made may come back a unit off at a scale such as 175 %, from rounding. Until the
    // window manager frames the window, no user can move or size it: a late frame places it
    // again as it was placed first.
    if (!state->centred) {
      const QSize off = size() - made_size_;
      state->centred = std::abs(off.width()) <= 1 && std::abs(off.height()) <= 1 &&
                       !isMaximized() && !isFullScreen();
    }
    fit_on_screen(this, *state->centred);
  };
  const auto look = [this, framing, state, place] {
    const bool framed = frameGeometry().size() != size();
    const qint64 waited = state->since.elapsed();
    if (!framed && waited < FRAME_WAIT_MS) return;
    if (!framed && !state->centred) {
      place();
      framing->setInterval(LATE_FRAME_LOOK_MS);
    }
    if (!framed && waited < LATE_FRAME_WAIT_MS) return;
    framing->stop();
    framing->deleteLater();
    if (framed) place();
  };
  connect(framing, &QTimer::timeout, this, look);
  QTimer::singleShot(0, framing, look);
  framing->start();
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
  // A console near its least height gives up less than the change takes, and what else was
  // squeezed for it takes its room back once the form has given up: the form gives up that too,
  // as long as it has room to give.
  for (int form_was = -1; console_->height() < before && form_area_->height() != form_was;) {
    form_was = form_area_->height();
    form_gives_up(before - console_->height());
  }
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
