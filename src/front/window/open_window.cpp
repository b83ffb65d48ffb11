#include "front/window/open_window.h"

#include <csignal>

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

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

int open_window(int& argc, char** argv) {
  // The window copies the batch's lines to standard output too; when whatever read them has gone
  // away, writing there must fail quietly rather than end the window.
  std::signal(SIGPIPE, SIG_IGN);
  QApplication app(argc, argv);
  // The installed menu entry and icon (share/applications/vantorel.desktop, hicolor "vantorel").
  QGuiApplication::setDesktopFileName(QStringLiteral("vantorel"));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("vantorel")));
  use_chinese(app);
  form_window window;
  window.setLocale(QLocale());
  window.show();
  return QApplication::exec();
}

}  // namespace vantorel::front
