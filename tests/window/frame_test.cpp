// The window as a window manager frames it: openbox on a virtual X screen whose panels keep room
// at its top and bottom (under_window_manager.sh), at the scale QT_SCALE_FACTOR gives. Once
// framed, the window's whole frame is on the screen's available area and centred there; a size
// the user gives it is never changed, through the start of a run and its end; so too where the
// window manager starts after the window has shown (under_window_manager.sh --late). The
// offscreen platform has no frame, hence these tests of their own.
#include <cstdlib>

#include <QApplication>
#include <QScreen>
#include <QTest>

#include "front/window/form_window.h"
#include "front/window/open_window.h"
#include "window_run.h"

using vantorel::front::form_window;
using vantorel::test::described;
using vantorel::test::show_active;
using vantorel::test::window_run;
namespace front = vantorel::front;

namespace {

// Waits for the window manager's frame around `window`, and for what the window manager makes
// of it to come back: whether the frame came. A window manager held still (the *_late cases)
// frames it seconds later; a loaded machine adds to that.
bool framed(const QWidget& window) {
  const bool came =
      QTest::qWaitFor([&] { return window.frameGeometry().height() > window.height(); }, 15'000);
  QTest::qWait(300);
  return came;
}

// Whether `size` is `given`, but for a unit of rounding at a scale such as 150 %, where a size
// goes to the window manager in pixels and comes back from it in units of the window's own.
bool kept(const QSize& size, const QSize& given) {
  return std::abs(size.width() - given.width()) <= 1 &&
         std::abs(size.height() - given.height()) <= 1;
}

}  // namespace

class frame_test : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    front::use_chinese(*QCoreApplication::instance());
    QVERIFY2(QGuiApplication::platformName() == QStringLiteral("xcb"),
             "run on X11, under a window manager: tests/window/under_window_manager.sh");
  }

  // The whole frame, title bar and borders, on the available area, in its middle; at its first
  // size where that has room for it. So too where the frame comes only after the window has
  // placed itself without it.
  void opens_whole_and_centred_once_framed() {
    form_window window;
    window.show();
    QVERIFY2(framed(window), qPrintable(described(window.frameGeometry())));
    // A unit either way, for the rounding of a scale such as 150 %.
    const auto centred = [](int before, int after) { return std::abs(before - after) <= 2; };
    const auto placed = [&] {
      const QRect available = window.screen()->availableGeometry();
      const QRect frame = window.frameGeometry();
      return available.contains(frame) &&
             centred(frame.left() - available.left(), available.right() - frame.right()) &&
             centred(frame.top() - available.top(), available.bottom() - frame.bottom());
    };
    // The window looks for its frame a few times a second; a busy machine answers late.
    const bool in_place = QTest::qWaitFor(placed, 3'000);
    const QRect available = window.screen()->availableGeometry();
    const QRect frame = window.frameGeometry();
    QVERIFY2(
        available.height() < window.screen()->geometry().height(),
        qPrintable(QStringLiteral("no panel's room kept on the screen: ") + described(available)));
    QVERIFY2(in_place,
             qPrintable(described(frame) + QStringLiteral(" on ") + described(available)));
    const QSize around = frame.size() - window.size();
    if (available.height() >= 700 + around.height() && available.width() >= 500 + around.width()) {
      QCOMPARE(window.size(), QSize(500, 700));
    }
  }

  // Made as small as it goes (and so, by its user), the window keeps that size as a run begins,
  // shows its time left, and ends with a summary; and its frame stays on the screen.
  void a_size_the_user_gave_is_kept_through_a_run() {
    window_run run("https://pan.quark.cn/s/aaa\nhttps://pan.quark.cn/s/bbb\n", QString());
    auto& window = run.window;
    QVERIFY(show_active(window));
    QVERIFY(framed(window));
    window.resize(window.minimumSize());
    QTRY_COMPARE(window.size(), window.minimumSize());
    const QSize given = window.size();

    window.start();
    QCoreApplication::processEvents();
    QVERIFY2(kept(window.size(), given), qPrintable(described(window.geometry())));
    QVERIFY(!run.ended.isEmpty() || run.ended.wait(20'000));
    QCOMPARE(window.outcome().status, 0);
    // What the window manager makes of a change of size comes back a moment later.
    QTest::qWait(300);
    QVERIFY2(kept(window.size(), given), qPrintable(described(window.geometry())));
    const QRect available = window.screen()->availableGeometry();
    QVERIFY2(available.contains(window.frameGeometry()),
             qPrintable(described(window.frameGeometry()) + QStringLiteral(" on ") +
                        described(available)));
  }
};

QTEST_MAIN(frame_test)
#include "frame_test.moc"
