// The program's window, opened when it is started with no values.
#pragma once

class QCoreApplication;
class QLocale;
class QString;
class QTranslator;

namespace vantorel::front {

// Where the installed window program (in LIBEXECDIR/vantorel) finds the window's translations:
// share/vantorel/translations under the same prefix.
QString installed_translations_dir();

// Loads the window's translation for `locale` into `translator`: the one in `installed_dir` when
// it is there and readable, else the copy built into the program. Whether one was loaded.
bool load_window_translation(QTranslator& translator, const QLocale& locale,
                             const QString& installed_dir);

// Makes Chinese the language of the window and of Qt's own dialogs: installs the window's
// translation and, where it is installed, Qt's, and sets the default locale to zh_CN.
void use_chinese(QCoreApplication& app);

// Points Qt's user settings (where its file dialog keeps its history) where nothing can be
// written or read: the program keeps no settings.
void write_no_settings();

// Whether Qt has a display to open: DISPLAY or WAYLAND_DISPLAY is set, or a platform is chosen
// (QT_QPA_PLATFORM, -platform); always on Windows, whose desktop is always there.
bool display_available(int argc, char** argv);

// Shows the form window and runs until it is closed. Returns the exit status; 1, after saying
// why and how to run the batch without a window, when there is no display to open.
int open_window(int& argc, char** argv);

}  // namespace vantorel::front
