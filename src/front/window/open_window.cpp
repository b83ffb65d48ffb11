#include "front/window/open_window.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "front/window/form_window.h"

namespace vantorel::front {

void use_chinese(QCoreApplication& app) {
  const QLocale chinese(QLocale::Chinese, QLocale::China);
  QLocale::setDefault(chinese);

  auto* own = new QTranslator(&app);
  if (own->load(chinese, QStringLiteral("vantorel"), QStringLiteral("_"),
                QStringLiteral(":/i18n"))) {
    QCoreApplication::installTranslator(own);
  }
  auto* qt = new QTranslator(&app);
  if (qt->load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"),
               QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(qt);
  }
}

int open_window(int& argc, char** argv) {
  QApplication app(argc, argv);
  use_chinese(app);
  form_window window;
  window.setLocale(QLocale());
  window.show();
  return QApplication::exec();
}

}  // namespace vantorel::front
