// The program's window, opened when it is started with no values.
#pragma once

class QCoreApplication;

namespace vantorel::front {

// Makes Chinese the language of the window and of Qt's own dialogs: installs the window's
// translation and, where it is installed, Qt's, and sets the default locale to zh_CN.
void use_chinese(QCoreApplication& app);

// Shows the form window and runs until it is closed. Returns the exit status.
int open_window(int& argc, char** argv);

}  // namespace vantorel::front
