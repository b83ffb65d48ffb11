// The link file chooser leaves Qt's user settings as it found them, where they are in Windows'
// registry (HKEY_CURRENT_USER\Software\QtProject), which the settings cannot be pointed away from:
// Qt's dialog writes its history and last folder there as it goes, and another Qt program's
// dialog keeps its own there too. (Where the settings are files, form_test checks that none is
// written.)
#include <QFileDialog>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QStringList>
#include <QTest>

#include "front/window/input_form.h"
#include "front/window/open_window.h"

namespace front = vantorel::front;

namespace {

const QString SOFTWARE = QStringLiteral("HKEY_CURRENT_USER\\Software");
const QString QT_PROJECT = QStringLiteral("QtProject");

bool registry_has_qt_project() {
  return QSettings(SOFTWARE, QSettings::NativeFormat)
      .childGroups()
      .contains(QT_PROJECT, Qt::CaseInsensitive);
}

// What Qt's own dialogs keep, as QSettings reads it (which makes their key if it is missing).
QStringList qt_settings() {
  QSettings settings(QSettings::UserScope, QT_PROJECT);
  QStringList all;
  for (const QString& key : settings.allKeys())
    all << key + QLatin1Char('=') + settings.value(key).toString();
  return all;
}

void choose_nothing() {
  front::input_form form;
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  auto* browse = form.findChild<QPushButton*>(QStringLiteral("browse"));
  QVERIFY(browse != nullptr);
  QTest::mouseClick(browse, Qt::LeftButton);
  QPointer<QFileDialog> dialog = form.findChild<QFileDialog*>();
  QVERIFY(dialog != nullptr);
  dialog->reject();
  QTRY_VERIFY(dialog.isNull());
}

}  // namespace

class chooser_test : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
#ifndef Q_OS_WIN
    QSKIP("Qt's settings are files here, which the program points at nothing (form_test)");
#endif
    front::write_no_settings();  // as the program does
  }

  // Nothing of Qt's there before: nothing there after, not even an empty key.
  void no_key_is_left() {
    if (registry_has_qt_project()) QSKIP("HKEY_CURRENT_USER\\Software\\QtProject is there already");
    choose_nothing();
    QVERIFY(!registry_has_qt_project());
  }

  // Another Qt program's dialog settings stay as they were, none added. (Run where there are
  // none, so that they can be made up and taken away again.)
  void what_was_there_stays() {
    if (registry_has_qt_project()) QSKIP("HKEY_CURRENT_USER\\Software\\QtProject is there already");
    {
      QSettings other(QSettings::UserScope, QT_PROJECT);
      other.setValue(QStringLiteral("FileDialog/lastVisited"),
                     QStringLiteral("file:///C:/Users/someone/Documents"));
      other.setValue(QStringLiteral("FileDialog/history"),
                     QStringList{QStringLiteral("file:///C:/Users/someone/Documents")});
    }
    const QStringList before = qt_settings();
    choose_nothing();
    const QStringList after = qt_settings();
    QSettings(SOFTWARE, QSettings::NativeFormat).remove(QT_PROJECT);
    QCOMPARE(after, before);
  }
};

QTEST_MAIN(chooser_test)
#include "chooser_test.moc"
