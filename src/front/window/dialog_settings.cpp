/*
 * Snapshots Qt's file-dialog group in the registry before a dialog opens and restores it after.
 * keep_qt_settings walks the key path one level at a time and records either the first missing key
 * or the group's values. put_back_qt_settings then removes that key or rewrites the group, so it
 * must be called after the dialog has gone.
 */
#include "front/window/dialog_settings.h"

#include <QSettings>
#include <QStringList>

#include "platform/platform.h"

namespace vantorel::front {

kept_qt_settings keep_qt_settings() {
  kept_qt_settings kept;
  if (!platform::USER_SETTINGS_IN_REGISTRY) return kept;
  // Opening Qt's settings would make their key: each step is only looked at from the one before.
  QString parent = QStringLiteral("HKEY_CURRENT_USER\\Software");
  for (const char* key : {"QtProject", "OrganizationDefaults", "FileDialog"}) {
    const QString name = QString::fromLatin1(key);
    if (!QSettings(parent, QSettings::NativeFormat)
             .childGroups()
             .contains(name, Qt::CaseInsensitive)) {
      // E.g. with OrganizationDefaults absent, put-back removes that whole subtree under
      // QtProject.
      kept.parent = parent;
      kept.missing = name;
      return kept;
    }
    parent += QLatin1Char('\\') + name;
  }
  kept.parent = parent;
  const QSettings group(parent, QSettings::NativeFormat);
  for (const QString& name : group.allKeys())
    kept.values.insert(name, group.value(name));
  return kept;
}

void put_back_qt_settings(const kept_qt_settings& kept) {
  if (kept.parent.isEmpty()) return;
  QSettings settings(kept.parent, QSettings::NativeFormat);
  if (!kept.missing.isEmpty()) {
    settings.remove(kept.missing);
    return;
  }
  // An empty name empties the whole group, so keys the dialog added go before the kept ones
  // return.
  settings.remove(QString());
  for (auto it = kept.values.cbegin(); it != kept.values.cend(); ++it) {
    settings.setValue(it.key(), it.value());
  }
}

}  // namespace vantorel::front
