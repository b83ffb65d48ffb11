// Whether the window program finds a display to open: on X11 and Wayland desktops only one that
// the environment names, or a platform chosen; on Windows always, where nothing names one.
#include <string>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QTest>

#include "front/window/open_window.h"
#include "platform/platform.h"

namespace front = vantorel::front;

namespace {

const QList<QByteArray> NAMES = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};

// Puts the display variables back as they were when it goes.
class kept_environment {
 public:
  kept_environment() {
    for (const QByteArray& name : NAMES) {
      kept_.push_back({name, qEnvironmentVariableIsSet(name.constData()), qgetenv(name)});
    }
  }
  ~kept_environment() {
    for (const auto& [name, was_set, value] : kept_) {
      if (was_set) {
        qputenv(name.constData(), value);
      } else {
        qunsetenv(name.constData());
      }
    }
  }
  kept_environment(const kept_environment&) = delete;
  kept_environment& operator=(const kept_environment&) = delete;

 private:
  struct variable {
    QByteArray name;
    bool was_set;
    QByteArray value;
  };
  std::vector<variable> kept_;
};

}  // namespace

class display_test : public QObject {
  Q_OBJECT

 private slots:
  void display_is_found_data() {
    QTest::addColumn<QStringList>("variables");  // NAME=VALUE, the others unset
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("on_x11_and_wayland");
    QTest::newRow("nothing named") << QStringList() << QStringList() << false;
    QTest::newRow("DISPLAY empty") << QStringList{"DISPLAY="} << QStringList() << false;
    QTest::newRow("DISPLAY") << QStringList{"DISPLAY=:0"} << QStringList() << true;
    QTest::newRow("WAYLAND_DISPLAY")
        << QStringList{"WAYLAND_DISPLAY=wayland-0"} << QStringList() << true;
    QTest::newRow("QT_QPA_PLATFORM")
        << QStringList{"QT_QPA_PLATFORM=offscreen"} << QStringList() << true;
    QTest::newRow("-platform") << QStringList() << QStringList{"-platform", "offscreen"} << true;
  }

  void display_is_found() {
    QFETCH(QStringList, variables);
    QFETCH(QStringList, arguments);
    QFETCH(bool, on_x11_and_wayland);

    const kept_environment kept;
    for (const QByteArray& name : NAMES)
      qunsetenv(name.constData());
    for (const QString& variable : variables) {
      const qsizetype equals = variable.indexOf(QLatin1Char('='));
      qputenv(variable.left(equals).toUtf8().constData(), variable.mid(equals + 1).toUtf8());
    }
    std::vector<QByteArray> held{QByteArrayLiteral("vantorel-window")};
    for (const QString& argument : arguments)
      held.push_back(argument.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& argument : held)
      argv.push_back(argument.data());
    argv.push_back(nullptr);

#ifdef Q_OS_WIN
    // Windows' desktop is always there: no variable names it, none is needed.
    Q_UNUSED(on_x11_and_wayland);
    const bool expected = true;
#else
    const bool expected = on_x11_and_wayland;
#endif
    QCOMPARE(front::display_available(static_cast<int>(held.size()), argv.data()), expected);
  }

  // What the user is told Qt was given when it cannot open a display: the settings that are
  // set, Qt's own first, and no empty one.
  void display_settings_are_those_set() {
    const kept_environment kept;
    qputenv("DISPLAY", QByteArrayLiteral(":99"));
    qputenv("WAYLAND_DISPLAY", QByteArray());
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("xcb"));
    std::vector<std::pair<std::string, std::string>> found;
    for (const auto& s : vantorel::platform::display_settings())
      found.emplace_back(s.name, s.value);
    const std::vector<std::pair<std::string, std::string>> expected{{"QT_QPA_PLATFORM", "xcb"},
                                                                    {"DISPLAY", ":99"}};
    QVERIFY(found == expected);
  }
};

QTEST_GUILESS_MAIN(display_test)
#include "display_test.moc"
