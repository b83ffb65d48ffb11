// What Qt's file dialog, the system's or its own, keeps in Qt's user settings as it goes (its
// history and last folder), put back as it was once the dialog has gone.
#pragma once

#include <QString>
#include <QVariantMap>

namespace vantorel::front {

// Where they are files, write_no_settings points them at nothing; on Windows they are in the
// registry (HKEY_CURRENT_USER\Software\QtProject\OrganizationDefaults\FileDialog), which it
// cannot. There, what was there before a dialog opened is kept here and put back once it has
// gone: the first key of the way there that was missing goes again, or the dialog's group gets
// its values back.
struct kept_qt_settings {
  QString parent;      // a registry key, as QSettings names it; empty: nothing to put back
  QString missing;     // the key under it that was not there; empty: `parent` is the group
  QVariantMap values;  // what the group held
};

// What is there now, before a dialog opens; nothing to keep where the settings are files.
kept_qt_settings keep_qt_settings();
// Puts back what was kept.
void put_back_qt_settings(const kept_qt_settings& kept);

}  // namespace vantorel::front
