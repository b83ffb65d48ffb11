// The window program where there is no display to open: it says so in Chinese, with the way to
// run the batch without a window, and exits with status 1, before Qt can abort.
#include <chrono>
#include <string>
#include <vector>

#include <QTest>

#include "child_process.h"

Q_DECLARE_METATYPE(std::vector<std::string>)

class no_display_test : public QObject {
  Q_OBJECT

 private slots:
  void the_window_program_says_there_is_no_display_data() {
    QTest::addColumn<std::vector<std::string>>("environment");  // beside LANG, LC_ALL, PATH
    QTest::newRow("nothing set") << std::vector<std::string>{};
    QTest::newRow("empty DISPLAY and WAYLAND_DISPLAY")
        << std::vector<std::string>{"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="};
  }
  void the_window_program_says_there_is_no_display() {
    QFETCH(std::vector<std::string>, environment);
    const auto ended = vantorel::test::run_child(
        {.program = VANTOREL_WINDOW_BINARY, .extra_environment = environment},
        std::chrono::seconds(30));
    QCOMPARE(ended.signal, 0);
    QVERIFY(ended.exit_code.has_value());
    QCOMPARE(*ended.exit_code, 1);
    QCOMPARE(QString::fromStdString(ended.out), QString());
    const QString said = QString::fromStdString(ended.err);
    QVERIFY2(said.contains(QStringLiteral("没有可用的图形显示")), qPrintable(said));
    QVERIFY2(said.contains(QStringLiteral("vantorel 保存的目录名 文件名路径 Cookie")),
             qPrintable(said));
    QVERIFY2(!said.contains(QStringLiteral("Reinstalling")), qPrintable(said));
  }
};

QTEST_GUILESS_MAIN(no_display_test)
#include "no_display_test.moc"
