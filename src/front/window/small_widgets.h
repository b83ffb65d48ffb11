// The window's small pieces: a scroll area as tall as what it holds, passages of text that come
// and go, and the height of a few lines of Chinese text.
#pragma once

#include <QScrollArea>
#include <QSize>
#include <QString>

class QLabel;
class QResizeEvent;

namespace vantorel::front {

// The window's first size: `wanted`, made to fit the screen's `available` area where that is
// smaller.
QSize first_size(QSize wanted, QSize available);

// Makes `window`, with its frame, fit the available area of the screen it shows on (panels
// left out), never below its least size, and centres it there when `centred`, or else moves it
// back onto that area where it stands out of it. For a window on the screen, its frame known.
void fit_on_screen(QWidget* window, bool centred);

// The height of `lines` lines of Chinese text in `label`, margins included: the glyphs may come
// from a font other than the label's own, and be taller.
int text_height(const QLabel* label, int lines);

// A label for a passage the window shows after a run or during one: wrapped, selectable so that
// it can be copied, hidden until there is something to say.
QLabel* passage(QWidget* parent, const QString& name);

// A scroll area as tall as what it holds at its width, up to `most_lines` lines of text (0: no
// limit), and in a small window no less than `least_lines` or what it holds, when that is less:
// what it holds then scrolls rather than being squeezed into what is below it.
class fitted_area : public QScrollArea {
 public:
  fitted_area(QWidget* content, int least_lines, int most_lines, QWidget* parent);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // The least height it takes for what it may come to hold: its least lines.
  int least_height() const { return lines(least_lines_); }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  int lines(int count) const;
  int bar_width() const;
  int content_width() const;
  // The height of what it holds at the width it has, leaving room for the scroll bar.
  int content_height() const;

  int least_lines_;
  int most_lines_;
};

}  // namespace vantorel::front
