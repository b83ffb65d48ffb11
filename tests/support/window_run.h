// What the window's tests share: a run's set-up (a drive on the local stand-in, a link file, the
// window filled in with it), and the window's parts found by their object names.
#pragma once

#include <string>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <QTest>

#include "fake_drive.h"
#include "front/inputs.h"
#include "front/window/console_feed.h"
#include "front/window/form_window.h"
#include "temp_file.h"

namespace vantorel::test {

// The cookie a window run is filled in with: two values long enough to be hidden wherever the
// service quotes them.
inline const QString COOKIE_VALUE = QStringLiteral("kps=secret-4c7e91; sign=also-secret");

inline QPushButton* button(const front::form_window& window, const char* name) {
  return window.findChild<QPushButton*>(QString::fromLatin1(name));
}

inline QLabel* label(const front::form_window& window, const char* name) {
  return window.findChild<QLabel*>(QString::fromLatin1(name));
}

inline QString console_text(const front::form_window& window) {
  return window.findChild<QPlainTextEdit*>(QStringLiteral("console"))->toPlainText();
}

// The console's text without its notes: the output lines as they were shown.
inline QString console_lines(const front::form_window& window) {
  QStringList lines = console_text(window).split(u'\n');
  lines.removeIf(
      [](const QString& line) { return line.startsWith(front::console_feed::NOTE_PREFIX); });
  return lines.join(u'\n');
}

inline void fill(front::form_window& window, const QString& folder, const std::string& path,
                 const QString& cookie = COOKIE_VALUE) {
  window.field(front::FILE_NAME)->setText(folder);
  window.field(front::FILE_PATH)->setText(QString::fromStdString(path));
  window.field(front::COOKIE)->setText(cookie);
}

// A button's text without its mnemonic: "停止并关闭" for "停止并关闭(&S)".
inline QString without_mnemonic(QString text) {
  return text.remove(QRegularExpression(QStringLiteral("\\(&.\\)")));
}

// Shows the window and makes it the active one, as a user's window is when keys reach it.
inline bool show_active(QWidget& window) {
  window.show();
  window.activateWindow();
  return QTest::qWaitForWindowActive(&window);
}

// One run's set-up: a drive (whose answers a test may replace before the run starts), a link
// file, the window pointed at the drive and filled in with the file, and a spy on the run's end.
struct window_run {
  window_run(const std::string& link_text, const QString& folder)
      : links(link_text), window(drive.endpoint()), ended(&window, &front::form_window::run_ended) {
    fill(window, folder, links.path());
  }

  fake_drive drive;
  const temp_file links;
  front::form_window window;
  QSignalSpy ended;
};

}  // namespace vantorel::test
