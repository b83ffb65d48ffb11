#include "front/window/open_window.h"

#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QSettings>
#include <QTranslator>

#include "front/inputs.h"
#include "front/standard_streams.h"
#include "front/window/form_window.h"
#include "platform/platform.h"
#include "text/text.h"

namespace vantorel::front {
namespace {

// Says that there is no display, why, and how to go on without a window.
void tell_no_display(const std::string& why) {
  say("没有可用的图形显示（" + why + "），无法打开窗口。");
  say("不用窗口时，请给出三个值在命令行上运行：vantorel 保存的目录名 文件名路径 Cookie，例如 " +
      std::string(EXAMPLE_COMMAND) + "；通过 SSH 登录时，也可以用 ssh -X 把窗口转发过来。");
}

[[noreturn]] void end_without_display(const std::string& why) {
  tell_no_display(why);
  std::_Exit(1);
}

// The display settings Qt was given, for the user: "DISPLAY=:99".
std::string display_settings() {
  std::string named;
  for (const platform::setting& s : platform::display_settings()) {
    if (!named.empty()) named += "、";
    named += s.name + "=" + vantorel::escape_controls(s.value);
  }
  return named;
}

// While Qt opens its display (the only time this handler is installed): what it says is held
// back, and a fatal message, its abort where no display can be opened (one that does not answer, a
// platform plugin that cannot be loaded), ends the program with words of its own and status 1
// instead.
std::mutex held_mutex;
QStringList held_messages;

void on_qt_message(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) {
    const std::string named = display_settings();
    end_without_display(named.empty() ? "无法打开图形显示"
                                      : "无法打开 " + named + " 所指的图形显示");
  }
  const std::lock_guard lock(held_mutex);
  held_messages << qFormatLogMessage(type, context, text);
}

}  // namespace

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

void write_no_settings() {
  for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
    QSettings::setPath(format, QSettings::UserScope, QString::fromUtf8(platform::NULL_DEVICE));
  }
}

bool display_available(int argc, char** argv) {
  if (platform::display_named()) return true;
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
  // The cookie will be typed into this process.
  platform::keep_out_of_crash_dumps();
  // Standard output is only a copy of the console here: a closed one is opened on the null
  // device, as are the others, so that no socket of a run takes its number and receives the lines.
  platform::claim_standard_streams();
  // Qt would abort, with a message of its own about reinstalling, where there is no display.
  if (!display_available(argc, argv)) {
    tell_no_display("没有设置 DISPLAY 或 WAYLAND_DISPLAY");
    return 1;
  }
  // The window copies the batch's lines to standard output too; when whatever read them has gone
  // away, or the file they go to has reached its size limit, writing there must fail quietly
  // rather than end the window.
  platform::ignore_broken_pipes();
  platform::ignore_file_size_limit_signal();
  const QtMessageHandler qt_handler = qInstallMessageHandler(on_qt_message);
  QApplication app(argc, argv);
  qInstallMessageHandler(qt_handler);
  {
    const std::lock_guard lock(held_mutex);
    for (const QString& held : std::as_const(held_messages))
      platform::write_all(platform::stream::err, held.toStdString() + "\n");
    held_messages.clear();
  }
  // The installed menu entry and icon (share/applications/org.vantorel.vantorel.desktop, hicolor
  // "vantorel").
  QGuiApplication::setDesktopFileName(QStringLiteral("org.vantorel.vantorel"));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("vantorel")));
  use_chinese(app);
  write_no_settings();
  form_window window;
  window.setLocale(QLocale());
  window.show();
  const int status = QApplication::exec();
  return status != 0 ? status : window.exit_status();
}

}  // namespace vantorel::front
