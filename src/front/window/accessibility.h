// What a screen reader gets of the window beyond what Qt gives it: names without mnemonic marks,
// sections that are named groups, and passages announced as they appear.
//
// Qt 6.4 has no announcement of its own (QAccessibleAnnouncementEvent came with Qt 6.8). An
// announcer is an object of the window that screen readers take for a notification: saying a
// text makes it the announcer's name and sends two events, each read by one platform and left
// alone by the other. Qt's AT-SPI bridge turns the first, ObjectShow, into
// state-changed:showing, which Orca speaks at once for an object whose role is notification,
// whatever has the focus; Qt's UI Automation bridge turns the second, a value change to a text,
// into a UIA notification event, which Narrator and NVDA speak.
#pragma once

#include <QString>
#include <QWidget>

class QAbstractButton;
class QLineEdit;

namespace vantorel::front {

// `text` as a screen reader should say it: without its mnemonic mark and a closing ellipsis,
// "开始" for "开始(&S)" and "浏览" for "浏览(&B)…".
QString without_mnemonic(QString text);

// Gives `button` its text, and that text without its mnemonic mark as its accessible name.
void set_button_text(QAbstractButton* button, const QString& text);

// Makes `field` one whose text screen readers read whole (Qt's own line edit leaves out the
// last character of a line for Orca). Before it is first shown.
void make_field(QLineEdit* field);

// Makes `section` a group named `title` for screen readers.
void make_group(QWidget* section, const QString& title);

// Says passages to screen readers as they appear. Not shown: the passage itself is on screen.
class announcer : public QWidget {
  Q_OBJECT

 public:
  explicit announcer(QWidget* parent);

  // Announces `text` now, even when it is the same as the last one.
  void say(const QString& text);
  // What was last said; empty before anything was.
  const QString& said() const { return said_; }

 signals:
  void spoken(const QString& text);

 private:
  QString said_;
};

}  // namespace vantorel::front
