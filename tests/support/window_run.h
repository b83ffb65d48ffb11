// What the window's tests share: a run's set-up (a drive on the local stand-in, a link file, the
// window filled in with it), and the window's parts found by their object names.
#pragma once

#include <string>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRect>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include "fake_drive.h"
#include "front/inputs.h"
#include "front/window/console_feed.h"
#include "front/window/form_window.h"
#include "front/window/text.h"
#include "temp_file.h"

namespace vantorel::test {

using front::text_of;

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

// Waits until the window has checked the link file its form names, as it does off the GUI
// thread as soon as one is named: 开始 then starts the run at once.
inline bool link_file_checked(const front::form_window& window) {
  if (!QTest::qWaitFor([&] { return window.link_file_ready(); }, 10'000)) return false;
  // What the check found is laid out beside the field.
  QCoreApplication::processEvents();
  return true;
}

// After the warning of the link file's lines, the button that goes on with them as they are.
inline void go_on_despite_warning(front::form_window& window) {
  QTest::mouseClick(button(window, "go_on"), Qt::LeftButton);
}

// Fills the form in, and waits for the check of the link file.
inline bool fill(front::form_window& window, const QString& folder, const std::string& path,
                 const QString& cookie = COOKIE_VALUE) {
  window.field(front::FILE_NAME)->setText(folder);
  window.field(front::FILE_PATH)->setText(QString::fromStdString(path));
  window.field(front::COOKIE)->setText(cookie);
  return link_file_checked(window);
}

// A button's text without its mnemonic: "停止并关闭" for "停止并关闭(&S)".
inline QString without_mnemonic(QString text) {
  return text.remove(QRegularExpression(QStringLiteral("\\(&.\\)")));
}

// "500 x 700 at 10, 20": a rectangle, for a test's message.
inline QString described(const QRect& where) {
  return QStringLiteral("%1 x %2 at %3, %4")
      .arg(where.width())
      .arg(where.height())
      .arg(where.x())
      .arg(where.y());
}

// Shows the window and makes it the active one, as a user's window is when keys reach it.
inline bool show_active(QWidget& window) {
  window.show();
  window.activateWindow();
  return QTest::qWaitForWindowActive(&window);
}

// What a question of the window asked, as answer_question found it.
struct asked_question {
  bool asked = false;
  QString text;
  QStringList buttons;  // their texts without mnemonics
  QString last_word;    // the message after a stop with a save in flight, when there was one
};

// Answers the window's question whose object name is `name`, once it is asked, with the button
// showing `answer` (empty: it is left open), and acknowledges the message that may follow a stop
// with a save in flight; `asked` says what was asked and said. `asked` must outlive the window's
// next questions.
inline void answer_question(QWidget* window, const QString& name, const QString& answer,
                            asked_question& asked) {
  auto* poll = new QTimer(window);
  poll->setInterval(10);
  QObject::connect(poll, &QTimer::timeout, window, [poll, name, answer, &asked] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    if (box->objectName() == QStringLiteral("save_in_flight")) {
      poll->stop();
      poll->deleteLater();
      asked.last_word = box->text() + u'\n' + box->informativeText();
      box->accept();
      return;
    }
    if (box->objectName() != name || asked.asked) return;
    asked.asked = true;
    asked.text = box->text();
    for (const QAbstractButton* each : box->buttons())
      asked.buttons << without_mnemonic(each->text());
    if (answer.isEmpty()) return;  // left open
    for (QAbstractButton* each : box->buttons()) {
      if (without_mnemonic(each->text()) == answer) {
        each->click();
        return;
      }
    }
    box->reject();
  });
  poll->start();
}

// The named scenarios of the window's tests, each a drive's answers.
//
// A partly failed run: the link whose line holds "bad" gets no token (the expiry line), the
// save of the one that holds "ccc" is not confirmed ("no"), every other link is saved.
inline void fail_bad_and_ccc(fake_drive& drive) {
  drive.on(TOKEN_PATH) = [](const received& r) {
    return json_reply(r.body.find("bad") != std::string::npos ? R"({"data":{}})"
                                                              : R"({"data":{"stoken":"T"}})");
  };
  drive.on(SAVE_PATH) = [](const received& r) {
    return json_reply(r.body.find("ccc") != std::string::npos ? R"({"message":"no"})"
                                                              : R"({"message":"ok"})");
  };
}
// A drive whose root holds no folder but "其他": the folder the form names is not found.
inline void list_another_folder(fake_drive& drive) {
  drive.on(SORT_PATH) = [](const received&) {
    return json_reply(R"({"status":200,"data":{"list":[{"file_name":"其他","fid":"X"}]}})");
  };
}

// One run's set-up: a drive (whose answers a test may replace before the run starts), a link
// file, the window pointed at the drive and, unless `filled` is false, filled in with the file,
// and a spy on the run's end.
struct window_run {
  window_run(const std::string& link_text, const QString& folder, bool filled = true)
      : links(link_text), window(drive.endpoint()), ended(&window, &front::form_window::run_ended) {
    // A link file not checked in time shows as a run that does not start.
    if (filled) fill(window, folder, links.path());
  }

  fake_drive drive;
  const temp_file links;
  front::form_window window;
  QSignalSpy ended;
};

}  // namespace vantorel::test
