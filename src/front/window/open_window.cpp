#include "front/window/open_window.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <string_view>

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "batch/batch.h"
#include "front/cli.h"
#include "front/window/form_window.h"

namespace vantorel::front {

QString installed_translations_dir() {
  return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                         QStringLiteral("/" VANTOREL_TRANSLATIONS_FROM_PROGRAM));
}

bool load_window_translation(QTranslator& translator, const QLocale& locale,
                             const QString& installed_dir) {
  const QString name = QStringLiteral("vantorel");
  const QString prefix = QStringLiteral("_");
  return translator.load(locale, name, prefix, installed_dir) ||
         translator.load(locale, name, prefix, QStringLiteral(":/i18n"));
}

void use_chinese(QCoreApplication& app) {
  const QLocale chinese(QLocale::Chinese, QLocale::China);
  QLocale::setDefault(chinese);

  auto* own = new QTranslator(&app);
  if (load_window_translation(*own, chinese, installed_translations_dir())) {
    QCoreApplication::installTranslator(own);
  }
  auto* qt = new QTranslator(&app);
  if (qt->load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"),
               QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(qt);
  }
}

bool display_available(int argc, char** argv) {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-platform" || arg == "--platform" || arg.starts_with("-platform=") ||
        arg.starts_with("--platform=")) {
      return true;
    }
  }
  return false;
}

int open_window(int& argc, char** argv) {
  // Standard output is only a copy of the console here: a closed one is opened on /dev/null, as
  // are the others, so that no socket of a run takes its number and receives the lines.
  claim_standard_descriptors();
  // Qt would abort, with a message of its own about reinstalling, where there is no display.
  if (!display_available(argc, argv)) {
    const std::string message =
        "vantorel: 没有可用的图形显示（没有设置 DISPLAY 或 WAYLAND_DISPLAY），无法打开窗口。\n"
        "vantorel: 不用窗口时，请给出三个值在命令行上运行：vantorel 保存的目录名 文件名路径 "
        "Cookie，例如 vantorel 我的转存 links.txt - < ~/quark-cookie.txt；"
        "通过 SSH 登录时，也可以用 ssh -X 把窗口转发过来。\n";
    batch::write_all(STDERR_FILENO, message);
    return 1;
  }
  // The window copies the batch's lines to standard output too; when whatever read them has gone
  // away, writing there must fail quietly rather than end the window.
  std::signal(SIGPIPE, SIG_IGN);
  QApplication app(argc, argv);
  // The installed menu entry and icon (share/applications/vantorel.desktop, hicolor "vantorel").
  QGuiApplication::setDesktopFileName(QStringLiteral("org.vantorel.vantorel"));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("vantorel")));
  use_chinese(app);
  form_window window;
  window.setLocale(QLocale());
  window.show();
  return QApplication::exec();
}

}  // namespace vantorel::front
