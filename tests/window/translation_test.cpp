// The window's translation: the installed copy is preferred, the built-in one stands in for a
// missing or broken installed copy.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

#include "front/window/open_window.h"

namespace front = vantorel::front;

namespace {

const QString EMBEDDED = QStringLiteral(":/i18n/vantorel_zh_CN.qm");
const QString FILE_NAME = QStringLiteral("vantorel_zh_CN.qm");

}  // namespace

class translation_test : public QObject {
  Q_OBJECT

 private slots:
  void installed_copy_is_preferred_data() {
    QTest::addColumn<QString>("installed");  // what the installed directory holds
    QTest::addColumn<bool>("from_installed");
    QTest::newRow("a copy of the translation") << QStringLiteral("copy") << true;
    QTest::newRow("no directory") << QStringLiteral("none") << false;
    QTest::newRow("an empty directory") << QStringLiteral("empty") << false;
    QTest::newRow("a file that is no translation") << QStringLiteral("garbage") << false;
  }

  void installed_copy_is_preferred() {
    QFETCH(QString, installed);
    QFETCH(bool, from_installed);

    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString dir = scratch.filePath(QStringLiteral("share/vantorel/translations"));
    const QString installed_file = dir + QLatin1Char('/') + FILE_NAME;
    if (installed != QLatin1String("none")) QVERIFY(QDir().mkpath(dir));
    if (installed == QLatin1String("copy")) QVERIFY(QFile::copy(EMBEDDED, installed_file));
    if (installed == QLatin1String("garbage")) {
      QFile file(installed_file);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write("not a translation");
    }

    QTranslator translator;
    QVERIFY(
        front::load_window_translation(translator, QLocale(QLocale::Chinese, QLocale::China), dir));
    QCOMPARE(QDir::cleanPath(translator.filePath()),
             from_installed ? QDir::cleanPath(installed_file) : EMBEDDED);
    QCOMPARE(translator.translate("vantorel::front::form_window", "&Start"),
             QStringLiteral("开始(&S)"));
  }

  // Run from the installed window program's folder (the install check copies this test there,
  // and names in VANTOREL_TEST_INSTALLED where it put the translation), the window finds the
  // translation the install put in place rather than its built-in copy.
  void installed_program_finds_the_installed_translation() {
    const QString installed = qEnvironmentVariable("VANTOREL_TEST_INSTALLED");
    if (installed.isEmpty()) QSKIP("run by the install check, from the installed program's folder");
    QTranslator translator;
    QVERIFY(front::load_window_translation(translator, QLocale(QLocale::Chinese, QLocale::China),
                                           front::installed_translations_dir()));
    QVERIFY2(translator.filePath() != EMBEDDED, qPrintable(translator.filePath()));
    QCOMPARE(QFileInfo(translator.filePath()).canonicalFilePath(),
             QFileInfo(installed).canonicalFilePath());
  }

  // Run by the Windows install check from the installed window program's folder (it names in
  // VANTOREL_TEST_QT_INSTALLED where it put Qt's own translation): Qt finds its own Chinese texts,
  // such as its dialogs' buttons, there, through the qt.conf beside the program.
  void installed_program_finds_qts_translation() {
    const QString installed = qEnvironmentVariable("VANTOREL_TEST_QT_INSTALLED");
    if (installed.isEmpty()) QSKIP("run by the Windows install check, from the installed folder");
    QCOMPARE(QFileInfo(QLibraryInfo::path(QLibraryInfo::TranslationsPath)).canonicalFilePath(),
             QFileInfo(installed).canonicalPath());
    front::use_chinese(*QCoreApplication::instance());
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
  }
};

QTEST_GUILESS_MAIN(translation_test)
#include "translation_test.moc"
