// The form: built from the input declaration, in Chinese, with a masked cookie, a link file that
// can be chosen or dropped, values refused beside their field before a run starts, and the size
// and keys of a desktop window.
#include <utility>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDirIterator>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "fake_drive.h"
#include "front/inputs.h"
#include "front/window/accessibility.h"
#include "front/window/form_window.h"
#include "front/window/input_form.h"
#include "front/window/open_window.h"
#include "temp_file.h"
#include "window_run.h"

using vantorel::front::field_kind;
using vantorel::front::form_window;
using vantorel::front::input_group;
using vantorel::front::INPUTS;
using vantorel::test::answer_question;
using vantorel::test::asked_question;
using vantorel::test::button;
using vantorel::test::fill;
using vantorel::test::link_file_checked;
using vantorel::test::show_active;
using vantorel::test::text_of;
using vantorel::test::without_mnemonic;
namespace front = vantorel::front;

namespace {

// Finds a section by the group id it was given as its object name. It returns null when no child
// has that name, and no caller here checks for that, so every id passed in must be one the form
// declares.
QWidget* section_of(const form_window& window, const char* group_id) {
  return window.findChild<QWidget*>(QString::fromLatin1(group_id));
}

// findChild searches every level under the section, so this is the first label named "message"
// anywhere in it. That label is where refusals, warnings and paste notices are shown for that
// field.
const QLabel* message_of(const form_window& window, const char* group_id) {
  return section_of(window, group_id)->findChild<QLabel*>(QStringLiteral("message"));
}

// Where the form's sections, their parts, the buttons and the console are in the window, once
// the layout has settled.
QList<QRect> form_geometry(form_window& window) {
  // Pending layout requests are run first. A refusal label that has just been shown or hidden has
  // then already moved whatever it moves before any position is read.
  QCoreApplication::processEvents();
  // Each section box is collected together with all of its descendants, except the "message"
  // labels. Those appear and disappear, while everything else must keep its place.
  QList<QWidget*> parts;
  // The list follows the order of INPUTS, then the order of findChildren. Two calls on the same
  // window therefore give lists that QCOMPARE can match element by element.
  for (const input_group& group : INPUTS) {
    QWidget* box = window.findChild<QWidget*>(text_of(group.id));
    parts << box;
    for (QWidget* part : box->findChildren<QWidget*>()) {
      if (part->objectName() != QStringLiteral("message")) parts << part;
    }
  }
  // The start button and the console are added as well, so a refusal that pushed them down would
  // also show up as a changed rectangle.
  parts << button(window, "start") << window.findChild<QPlainTextEdit*>(QStringLiteral("console"));
  QList<QRect> where;
  // Each part's origin is mapped into the window's coordinates. Widgets nested in different
  // layouts then compare as rectangles in one frame.
  for (const QWidget* part : parts)
    where << QRect(part->mapTo(&window, QPoint(0, 0)), part->size());
  return where;
}

}  // namespace

// QtTest runs private slots in the order they are declared. That order is what lets the file
// chooser test below run before anything else has touched Qt's settings.
class form_test : public QObject {
  Q_OBJECT

 private slots:
  // Runs once before every test function. Every string compared below is the Chinese one, and
  // settings writing is off for the whole run.
  void initTestCase() {
    front::use_chinese(*QCoreApplication::instance());
    front::write_no_settings();  // as the program does
  }

  // First, before any other test has used Qt's settings: the chooser must leave the user's home
  // as it found it (Qt's own dialog keeps a history in ~/.config/QtProject.conf).
  void the_file_chooser_writes_no_file() {
    // An empty temporary directory stands in as HOME. Anything written into it during the test is
    // found by the scan at the end.
    const QTemporaryDir home;
    QVERIFY(home.isValid());
    const QByteArray saved_home = qgetenv("HOME");
    const QByteArray saved_config = qgetenv("XDG_CONFIG_HOME");
    const bool had_config = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    // The guard restores HOME, and XDG_CONFIG_HOME if it was set, even when a QVERIFY returns
    // early from the function.
    const auto restore = qScopeGuard([&] {
      qputenv("HOME", saved_home);
      if (had_config) qputenv("XDG_CONFIG_HOME", saved_config);
    });
    qputenv("HOME", home.path().toLocal8Bit());
    // With XDG_CONFIG_HOME unset, configuration paths are resolved under the temporary HOME.
    qunsetenv("XDG_CONFIG_HOME");

    // The link file only has to exist and be selectable; its content is never checked here.
    const vantorel::test::temp_file links("abc\n");
    const QString file = QString::fromStdString(links.path());
    {
      form_window window;
      window.show();
      QVERIFY(QTest::qWaitForWindowExposed(&window));
      // After the click, the chooser must be a QFileDialog among the window's children. Finding it
      // by findChild is what lets the test drive it directly.
      QTest::mouseClick(button(window, "browse"), Qt::LeftButton);

      // QPointer turns null once the dialog is deleted. The check after accept relies on that.
      QPointer<QFileDialog> dialog = window.findChild<QFileDialog*>();
      QVERIFY(dialog != nullptr);
      QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
      QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptOpen);
      QCOMPARE(dialog->windowTitle(), QStringLiteral("选择链接文件"));
      const QStringList filters = dialog->nameFilters();
      // Exactly two filters are expected: text files first, then all files. Only their patterns
      // are compared, not the label before them.
      QCOMPARE(filters.size(), 2);
      QVERIFY2(filters[0].endsWith(QStringLiteral("(*.txt)")), qPrintable(filters[0]));
      QVERIFY2(filters[1].endsWith(QStringLiteral("(*)")), qPrintable(filters[1]));

      dialog->selectFile(file);
      // QFileDialog declares its accept override protected. It is called through the QDialog base,
      // where accept is public and virtual, so the dialog's own accept still runs.
      static_cast<QDialog*>(dialog.data())->accept();  // the way its Open button does
      // Accepting the chosen file must put its path, unchanged, into the link file field.
      QCOMPARE(window.field(front::FILE_PATH)->text(), file);
      // The dialog goes when it is closed; it keeps its history as it goes.
      QTRY_VERIFY(dialog.isNull());
    }

    // Hidden and system entries are listed too, down through every subdirectory. A dotfile such as
    // a settings file cannot slip past.
    QStringList written;
    QDirIterator all(home.path(),
                     QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                     QDirIterator::Subdirectories);
    // Fontconfig keeps a cache of the system's fonts under ~/.cache/fontconfig when the system's
    // own is missing or older than a font folder (as on a system whose fonts came after its
    // cache): the library's, for every program that draws text, and no setting of the window's.
    const QString fontconfig = home.filePath(QStringLiteral(".cache/fontconfig"));
    while (all.hasNext()) {
      const QString path = all.next();
      // Only the .cache directory entry itself is skipped, together with the fontconfig subtree.
      // Any other file under .cache still counts as written.
      if (path == home.filePath(QStringLiteral(".cache")) || path == fontconfig ||
          path.startsWith(fontconfig + u'/'))
        continue;
      written << path;
    }
    // On failure, every written path is printed on one line.
    QVERIFY2(written.isEmpty(), qPrintable(written.join(u' ')));
  }

  // The first size is the wanted 500×700, bounded by the screen's available area. boundedTo takes
  // the smaller value in each dimension.
  void window_has_its_title_and_size() {
    form_window window;
    QCOMPARE(window.windowTitle(), QStringLiteral("Vantorel"));
    const QSize available = window.screen()->availableSize();
    QCOMPARE(window.size(), QSize(500, 700).boundedTo(available));
  }

  // Each row traces one clamp. For example, 1024×600 available keeps width 500 and cuts the height
  // to 600, and 480×900 cuts only the width, to 480.
  void first_size_fits_the_screen_data() {
    QTest::addColumn<QSize>("available");
    QTest::addColumn<QSize>("size");
    QTest::newRow("a large screen") << QSize(1920, 1040) << QSize(500, 700);
    QTest::newRow("just the size") << QSize(500, 700) << QSize(500, 700);
    QTest::newRow("a short screen") << QSize(1024, 600) << QSize(500, 600);
    QTest::newRow("a narrow screen") << QSize(480, 900) << QSize(480, 700);
    QTest::newRow("a small screen") << QSize(400, 560) << QSize(400, 560);
    // A default QSize is invalid. This row expects the wanted size unchanged rather than a size
    // bounded by it.
    QTest::newRow("no screen known") << QSize() << QSize(500, 700);
  }
  void first_size_fits_the_screen() {
    QFETCH(QSize, available);
    QFETCH(QSize, size);
    // first_size is called on its own, with no window, so these rows do not depend on the screen
    // the tests run on.
    QCOMPARE(front::first_size(QSize(500, 700), available), size);
  }

  // The window is shown and exposed first, so geometry comes from a real layout and not from unset
  // sizes.
  void sections_follow_the_declaration() {
    form_window window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Starting at -1 lets the first box sit at the very top. Each later box must start below the
    // previous box's bottom, which proves the declaration's order is kept.
    int previous_bottom = -1;
    for (const input_group& group : INPUTS) {
      const QString id = text_of(group.id);
      auto* box = window.findChild<QWidget*>(id);
      QVERIFY2(box != nullptr, qPrintable(id));
      QVERIFY2(box->geometry().top() > previous_bottom, qPrintable(id));
      previous_bottom = box->geometry().bottom();

      auto* title = box->findChild<QLabel*>(QStringLiteral("title"));
      auto* description = box->findChild<QLabel*>(QStringLiteral("description"));
      auto* name = box->findChild<QLabel*>(QStringLiteral("name"));
      auto* field = box->findChild<QLineEdit*>(QStringLiteral("field"));
      QVERIFY(title != nullptr && name != nullptr && field != nullptr);
      QCOMPARE(title->text(), text_of(group.title));
      // The name label carries a mnemonic mark, so it is stripped before comparing with the
      // declared name.
      QCOMPARE(without_mnemonic(name->text()), text_of(group.item.name));
      // The buddy link is what sends the label's Alt key to the field.
      QCOMPARE(name->buddy(), field);
      // Lookup by name must give the very same widget that sits in the section.
      QCOMPARE(window.field(group.item.name), field);
      // A description label exists only when the declaration has one. When it does, it lies
      // between the title and the field.
      if (group.description.empty()) {
        QVERIFY(description == nullptr);
      } else {
        QVERIFY(description != nullptr);
        QCOMPARE(description->text(), text_of(group.description));
        QVERIFY(title->y() < description->y() && description->y() < field->y());
      }
      QVERIFY(title->y() < field->y());

      // The field kind decides three things together: a secret field is masked and has a reveal
      // box, and a file chooser field has a browse button.
      const bool secret = group.item.field == field_kind::secret_text;
      const bool chooser = group.item.field == field_kind::file_chooser;
      QCOMPARE(field->echoMode(), secret ? QLineEdit::Password : QLineEdit::Normal);
      QCOMPARE(box->findChild<QCheckBox*>(QStringLiteral("reveal")) != nullptr, secret);
      QCOMPARE(box->findChild<QPushButton*>(QStringLiteral("browse")) != nullptr, chooser);
    }
  }

  void the_three_inputs_in_their_order() {
    form_window window;
    const QStringList expected{QStringLiteral("保存的目录名"), QStringLiteral("文件名路径"),
                               QStringLiteral("Cookie")};
    QStringList names;
    for (const input_group& group : INPUTS) {
      // The regular expression removes a "(&X)" mnemonic suffix from a name. The names then
      // compare as the declaration writes them, in declaration order.
      names << window.findChild<QWidget*>(text_of(group.id))
                   ->findChild<QLabel*>(QStringLiteral("name"))
                   ->text()
                   .remove(QRegularExpression(QStringLiteral("\\(&.\\)")));
    }
    QCOMPARE(names, expected);
    QCOMPARE(window.field(front::COOKIE)->echoMode(), QLineEdit::Password);
  }

  // The hint explaining that an empty folder name is allowed must appear once, under the folder
  // field only.
  void empty_folder_name_is_explained_under_its_field() {
    form_window window;
    const auto* folder = window.findChild<QWidget*>(QStringLiteral("file_name_group"));
    const auto* hint = folder->findChild<QLabel*>(QStringLiteral("hint"));
    QVERIFY(hint != nullptr);
    QVERIFY(hint->text().contains(QStringLiteral("留空则不指定目录")));
    QCOMPARE(folder->findChildren<QLabel*>(QStringLiteral("hint")).size(), 1);
  }

  void every_text_is_chinese() {
    form_window window;
    window.show();
    // The range is the CJK unified ideographs block. One such character anywhere in a text is
    // enough.
    const QRegularExpression chinese(QStringLiteral("[\\x{4e00}-\\x{9fff}]"));
    QStringList input_names;
    for (const input_group& group : INPUTS)
      input_names << text_of(group.item.name);

    QStringList texts;
    for (const QLabel* label : window.findChildren<QLabel*>())
      texts << label->text();
    for (const QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
      texts << button->text();
    }
    for (const QString& text : texts) {
      // Empty texts and the inputs' own names are exempt. A name such as "Cookie" has no Chinese
      // in it, and every other text still must.
      if (text.isEmpty() || input_names.contains(without_mnemonic(text))) continue;
      QVERIFY2(text.contains(chinese), qPrintable(text));
    }
    // Exact texts, including each mnemonic, for every button the window has. A button missing from
    // the window fails in button().
    const std::pair<const char*, QString> buttons[] = {
        {"start", QStringLiteral("开始(&S)")},
        {"stop", QStringLiteral("停止(&T)")},
        {"again", QStringLiteral("再次运行(&R)")},
        {"pause", QStringLiteral("暂停(&A)")},
        {"resume", QStringLiteral("继续未完成的链接(&U)")},
        {"close", QStringLiteral("关闭(&L)")},
        {"copy_unfinished", QStringLiteral("复制未完成的链接(&C)")},
        {"details", QStringLiteral("详细信息(&D)")},
        {"browse", QStringLiteral("浏览(&B)…")},
    };
    for (const auto& [name, text] : buttons)
      QCOMPARE(button(window, name)->text(), text);
  }

  // Every button and every field can be reached with Alt and a key of its own.
  void every_button_has_a_mnemonic_of_its_own() {
    form_window window;
    // Only the first "&" followed by a word character counts. The key is upper-cased, so "&s" on
    // one button and "&S" on another would clash.
    const QRegularExpression mnemonic(QStringLiteral("&(\\w)"));
    QStringList texts;
    for (const QAbstractButton* each : window.findChildren<QAbstractButton*>())
      texts << each->text();
    // Each name label must have a buddy, or its Alt key would reach nothing.
    for (const QLabel* name : window.findChildren<QLabel*>(QStringLiteral("name"))) {
      QVERIFY(name->buddy() != nullptr);
      texts << name->text();
    }
    QStringList keys;
    for (const QString& text : texts) {
      const QRegularExpressionMatch found = mnemonic.match(text);
      QVERIFY2(found.hasMatch(), qPrintable(text));
      const QString key = found.captured(1).toUpper();
      QVERIFY2(!keys.contains(key), qPrintable(text));
      keys << key;
    }
    // Nine buttons alone give nine keys. The check asks for at least thirteen keys in all across
    // buttons, check boxes and name labels.
    QVERIFY(keys.size() >= 13);
  }

  // The option of saving every entry of a share: a check box under the link file, off, named
  // without its mnemonic mark and described by the help under it, as the fields are.
  void every_entry_is_a_check_box_under_the_link_file() {
    form_window window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QWidget* file_group = section_of(window, "file_group");
    auto* box = file_group->findChild<QCheckBox*>(QStringLiteral("all_entries"));
    QVERIFY(box != nullptr);
    QCOMPARE(box->text(), QStringLiteral("转存分享里的全部条目(&W)"));
    // The accessible name is the option's plain name, without the mnemonic mark that the visible
    // text carries.
    QCOMPARE(box->accessibleName(), text_of(front::ALL_ENTRIES));
    QVERIFY(!box->isChecked());
    const auto* hint = file_group->findChild<QLabel*>(QStringLiteral("all_entries_hint"));
    QVERIFY(hint != nullptr);
    QVERIFY2(hint->text().startsWith(QStringLiteral("转存每个分享第一层的所有文件和文件夹")),
             qPrintable(hint->text()));
    // Screen readers get the help text as the box's description.
    QCOMPARE(box->accessibleDescription(), hint->text());
    // Under the link file's field, the help under the box, all above the cookie.
    const auto top = [&window](const QWidget* part) { return part->mapTo(&window, QPoint()).y(); };
    QVERIFY(top(window.field(front::FILE_PATH)) < top(box));
    QVERIFY(top(box) < top(hint));
    QVERIFY(top(hint) < top(section_of(window, "cookie_group")));
    // The values are the three inputs', as ever.
    QCOMPARE(window.findChild<front::input_form*>(QStringLiteral("form"))->entered().size(),
             INPUTS.size());
  }

  void cookie_can_be_shown_and_masked_again() {
    form_window window;
    QLineEdit* cookie = window.field(front::COOKIE);
    auto* reveal = window.findChild<QCheckBox*>(QStringLiteral("reveal"));
    QCOMPARE(reveal->text(), QStringLiteral("显示(&O)"));
    // Masked by default. Two clicks must go from shown back to masked, not only one way.
    QVERIFY(!reveal->isChecked());
    reveal->click();
    QCOMPARE(cookie->echoMode(), QLineEdit::Normal);
    reveal->click();
    QCOMPARE(cookie->echoMode(), QLineEdit::Password);
  }

  // What cannot make a run is refused beside its field when 开始 is pressed: no run starts and no
  // request goes out, and the form keeps its place while the refusals come and go.
  void unfit_values_are_refused_beside_their_field_data() {
    // The path column holds either a code, which the test turns into a real path, or a literal
    // path used as it is.
    QTest::addColumn<QString>("path");    // "file": a link file; "missing"; "directory"; or as is
    QTest::addColumn<QString>("cookie");  // as is
    QTest::addColumn<QString>("path_refusal");    // empty: none
    QTest::addColumn<QString>("cookie_refusal");  // empty: none
    const QString choose = QStringLiteral("请先选择链接文件。");
    const QString fill = QStringLiteral("请先填写 Cookie。");
    const QString fine = QStringLiteral("a=1");
    QTest::newRow("neither") << QString() << QString() << choose << fill;
    QTest::newRow("no path") << QString() << fine << choose << QString();
    QTest::newRow("no cookie") << "file" << QString() << QString() << fill;
    QTest::newRow("a path of spaces") << "   " << fine << choose << QString();
    QTest::newRow("a cookie of spaces") << "file"
                                        << "  " << QString() << fill;
    QTest::newRow("a missing link file")
        << "missing" << fine << QStringLiteral("找不到这个文件。") << QString();
    QTest::newRow("a directory") << "directory" << fine
                                 << QStringLiteral("这是一个目录，请选择目录中的链接文件。")
                                 << QString();
#ifdef _WIN32
    // Each platform has a path that names a device rather than a file, and both must get the same
    // refusal.
    const QString device = QStringLiteral("NUL");
#else
    const QString device = QStringLiteral("/dev/zero");
#endif
    QTest::newRow("a device")
        << device << fine
        << QStringLiteral("它不是普通文件或管道（而是设备、套接字之类），不能作为链接文件。")
        << QString();
    QTest::newRow("a line feed in the cookie")
        << "file"
        << "a=1\nb=2" << QString() << QStringLiteral("Cookie 中含有换行符，请重新复制。");
    QTest::newRow("a carriage return in the cookie")
        << "file"
        << "a=1\rb=2" << QString() << QStringLiteral("Cookie 中含有换行符，请重新复制。");
    // \x01 is a C0 control other than CR or LF. It gets the general control-character refusal, not
    // the line-end one.
    QTest::newRow("another control character in the cookie")
        << "file" << QStringLiteral("a=1\x01; b=2") << QString()
        << QStringLiteral("Cookie 中含有控制字符，请重新复制。");
    const QString control = QStringLiteral("Cookie 中含有控制字符，请重新复制。");
    QTest::newRow("a C1 control in the cookie")
        << "file" << QStringLiteral("a=1\u0085b=2") << QString() << control;
    QTest::newRow("a line separator in the cookie")
        << "file" << QStringLiteral("a=1\u2028b=2") << QString() << control;
    QTest::newRow("a paragraph separator in the cookie")
        << "file" << QStringLiteral("a=1\u2029b=2") << QString() << control;
    // Copied with the header's name: refused with the remedy, in any case, with or without a
    // space after the colon.
    const QString header =
        QStringLiteral("Cookie 以“Cookie:”开头，这是请求头的名字：请只复制它后面的值。");
    // The three rows cover upper, lower and mixed case, and a space before or after the colon. All
    // must give the same remedy text.
    QTest::newRow("Cookie: and a space") << "file"
                                         << "Cookie: a=1" << QString() << header;
    QTest::newRow("cookie: without a space") << "file"
                                             << "cookie:a=1" << QString() << header;
    QTest::newRow("COOKIE :") << "file"
                              << "COOKIE : a=1" << QString() << header;
    // Longer than any cookie: a paste longer still is cut one past the limit, and refused.
    QTest::newRow("a cookie too long")
        << "file" << QString(64 * 1024 + 1, u'a') << QString()
        << QStringLiteral("Cookie 长于 64 KiB，不会是 Cookie：请重新复制。");
    QTest::newRow("a link file that is not UTF-8")
        << "not utf-8" << fine
        << QStringLiteral("第 3 行不是有效的 UTF-8 文本，请把文件以 UTF-8 编码另存。") << QString();
    // Both fields refused at once. Focus must then go to the path field, the first in the form.
    QTest::newRow("both refused") << "directory"
                                  << "a=1\x7f"
                                  << QStringLiteral("这是一个目录，请选择目录中的链接文件。")
                                  << QStringLiteral("Cookie 中含有控制字符，请重新复制。");
  }
  void unfit_values_are_refused_beside_their_field() {
    QFETCH(QString, path);
    QFETCH(QString, cookie);
    QFETCH(QString, path_refusal);
    QFETCH(QString, cookie_refusal);
    // Two real files are made for every row, even rows that use neither, so the path codes can be
    // resolved.
    const vantorel::test::temp_file links("https://pan.quark.cn/s/aaa\n");
    const vantorel::test::temp_file not_utf8("https://pan.quark.cn/s/a\r\nb\r\xff\n");
    const QString file = QString::fromStdString(links.path());
    const QString dir = QFileInfo(file).absolutePath();
    // Only the four codes are replaced. Spaces or a device path pass to the field as they are.
    if (path == "file") path = file;
    if (path == "not utf-8") path = QString::fromStdString(not_utf8.path());
    if (path == "missing") path = dir + QStringLiteral("/missing.txt");
    if (path == "directory") path = dir;

    vantorel::test::fake_drive drive;
    // The window talks only to the fake drive, so any request a refused run sent would be recorded
    // there.
    form_window window(drive.endpoint());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // A valid folder name, so its section's message must stay hidden whatever else is refused.
    window.field(front::FILE_NAME)->setText(QStringLiteral("目录"));
    window.field(front::FILE_PATH)->setText(path);
    window.field(front::COOKIE)->setText(cookie);
    QSignalSpy started(&window, &form_window::run_started);
    // The link file is checked as soon as it is named: what only reading it tells (text that is
    // not UTF-8) is known once it has been read; 开始 waits for that.
    QVERIFY(vantorel::test::link_file_checked(window));
    // Taken after the asynchronous check, so a message shown by the check itself is already part
    // of the layout.
    const QList<QRect> before = form_geometry(window);

    QTest::mouseClick(button(window, "start"), Qt::LeftButton);

    QCOMPARE(started.count(), 0);
    QCOMPARE(window.current_phase(), form_window::phase::form);
    const QLabel* path_message = message_of(window, "file_group");
    const QLabel* cookie_message = message_of(window, "cookie_group");
    // Each field's message is visible exactly when a refusal is expected for it, and shows that
    // exact text.
    QCOMPARE(path_message->isVisible(), !path_refusal.isEmpty());
    QCOMPARE(cookie_message->isVisible(), !cookie_refusal.isEmpty());
    if (!path_refusal.isEmpty()) QCOMPARE(path_message->text(), path_refusal);
    if (!cookie_refusal.isEmpty()) QCOMPARE(cookie_message->text(), cookie_refusal);
    QVERIFY(!message_of(window, "file_name_group")->isVisible());
    // Focus goes to the first refused field: the path when it is refused, otherwise the cookie.
    QCOMPARE(window.focusWidget(),
             window.field(path_refusal.isEmpty() ? front::COOKIE : front::FILE_PATH));
    QCOMPARE(form_geometry(window), before);

    // Putting the value right takes its refusal away, and the form still stays where it is.
    if (!cookie_refusal.isEmpty()) {
      // Typed key by key, so the field's edit signals fire as they do for a user, and the refusal
      // is taken away by editing, not by pressing 开始 again.
      window.field(front::COOKIE)->clear();
      QTest::keyClicks(window.field(front::COOKIE), QStringLiteral("a=1"));
      QVERIFY(!cookie_message->isVisible());
    }
    if (!path_refusal.isEmpty()) {
      window.field(front::FILE_PATH)->clear();
      QTest::keyClicks(window.field(front::FILE_PATH), file);
      QVERIFY(!path_message->isVisible());
    }
    QCOMPARE(form_geometry(window), before);

    // A short wait gives any stray request time to arrive before the drive is asked for none.
    QTest::qWait(100);
    QVERIFY(drive.requests().empty());
  }

  // Lines that will fail for how they are written, and lines that name a share again, are said
  // beside the link file as soon as it is checked, before a run; the warning's own button runs
  // the file as it stands, 开始 does not. The summary counts the links of which only the first
  // entry was saved.
  void lines_as_people_write_them_are_warned_of_before_a_run() {
    using namespace vantorel::test;
    fake_drive drive;
    // The token route answers with the helper from window_run.h. The detail route returns two list
    // entries, the second empty, so any saved link's share has more than one entry.
    drive.on(TOKEN_PATH) = token_of_shares_as_written;
    drive.on(DETAIL_PATH) = [](const received&) {
      return json_reply(R"({"data":{"list":[{"fid":"F","share_fid_token":"FT"},{}]}})");
    };
    const temp_file links{std::string(LINKS_AS_WRITTEN)};
    form_window window(drive.endpoint());
    QVERIFY(show_active(window));
    QSignalSpy started(&window, &form_window::run_started);
    QSignalSpy ended(&window, &form_window::run_ended);
    QVERIFY(fill(window, QStringLiteral("目录"), links.path(), QStringLiteral("a=1")));
    const QString warning = QStringLiteral(
        "第 1、2、3、4、5 行不像分享链接的写法，转存时会失败；第 6 行与第 2 行是同一个分享，会再转存一次。按“照样转存”就按原样转存这些行，或者先改好链接文件。");
    const QLabel* message = message_of(window, "file_group");
    QPushButton* go_on = button(window, "go_on");
    QVERIFY(message->isVisible());
    QCOMPARE(message->text(), warning);
    QVERIFY(go_on->isVisible());
    QCOMPARE(go_on->accessibleName(), QStringLiteral("照样转存"));
    QCOMPARE(go_on->accessibleDescription(), warning);
    // The warning is also announced, so it is read out even though focus does not move to it.
    QCOMPARE(window.announcements().said(), warning);
    // Shown whole, over the lines it takes, and read as the field's description.
    QVERIFY(message->height() >= 2 * message->fontMetrics().lineSpacing());
    // The field's description ends with the warning, so a screen reader on the field reads it too.
    QVERIFY(window.field(front::FILE_PATH)->accessibleDescription().endsWith(warning));

    // 开始, pressed once or again, does not run it: the warning's button does.
    for (int i = 0; i < 2; ++i) {
      QTest::mouseClick(button(window, "start"), Qt::LeftButton);
      QCOMPARE(started.count(), 0);
      QCOMPARE(window.current_phase(), form_window::phase::form);
      QCOMPARE(window.focusWidget(), go_on);
    }
    QTest::qWait(100);
    QVERIFY(drive.requests().empty());
    // The warning's button runs the file as it stands and then hides.
    QTest::mouseClick(go_on, Qt::LeftButton);
    QCOMPARE(started.count(), 1);
    QVERIFY(!go_on->isVisible());
    QVERIFY(ended.wait(20'000));
    // Status 0 even with five failed lines; failures are counted, not turned into an error status.
    QCOMPARE(window.outcome().status, 0);
    QCOMPARE(window.tracker().saved(), 1);
    QCOMPARE(window.tracker().failed(), 5);
    QCOMPARE(drive.requests_to(TOKEN_PATH).size(), std::size_t{6});
    const QString summary = window.findChild<QLabel*>(QStringLiteral("summary"))->text();
    QVERIFY2(summary.contains(
                 QStringLiteral("已转存的链接中有 1 个的分享有多个条目，每个只转存了第一个")),
             qPrintable(summary));

    // 再次运行 reads the file anew and, unchanged, goes on with the warning given; another file
    // is checked anew and warned of, a tidy one runs.
    asked_question again;
    // Arranges for the save-again question to be answered with the given button and records in
    // "again" whether it was asked.
    answer_question(&window, QStringLiteral("save_again_question"), QStringLiteral("再转存一次"),
                    again);
    QTest::mouseClick(button(window, "again"), Qt::LeftButton);
    QVERIFY(again.asked);  // line 6 was saved
    QCOMPARE(started.count(), 2);
    QVERIFY(ended.wait(20'000));
    const temp_file twice("https://pan.quark.cn/s/abc\nhttps://pan.quark.cn/s/abc\n");
    // A file with only a duplicate gets a warning without the malformed-line part. 开始 then leaves
    // the run count at 2.
    window.field(front::FILE_PATH)->setText(QString::fromStdString(twice.path()));
    QVERIFY(link_file_checked(window));
    QTest::mouseClick(button(window, "start"), Qt::LeftButton);
    QCOMPARE(started.count(), 2);
    QCOMPARE(
        message->text(),
        QStringLiteral(
            "第 2 行与第 1 行是同一个分享，会再转存一次。按“照样转存”就按原样转存这些行，或者先改好链接文件。"));
    const temp_file tidy("https://pan.quark.cn/s/abc\n");
    // A file with no problems runs on the first press of 开始 (count 3), and the old warning is
    // gone.
    window.field(front::FILE_PATH)->setText(QString::fromStdString(tidy.path()));
    QVERIFY(link_file_checked(window));
    QTest::mouseClick(button(window, "start"), Qt::LeftButton);
    QCOMPARE(started.count(), 3);
    QVERIFY(!message->isVisible());
    QVERIFY(ended.wait(20'000));
  }

  // Text copied from a browser or an editor often ends with a line end: a paste leaves it out,
  // and the field says so.
  void a_line_end_at_the_end_of_a_paste_is_removed_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<bool>("said");
    // Rows cover LF, CR LF, repeated line ends and a leading byte order mark. Every one is
    // removed. The only row with nothing to remove says nothing.
    QTest::newRow("a cookie and LF") << "Cookie"
                                     << "a=1; b=2\n"
                                     << "a=1; b=2" << true;
    QTest::newRow("a cookie and CR LF") << "Cookie"
                                        << "a=1; b=2\r\n"
                                        << "a=1; b=2" << true;
    QTest::newRow("a path and LF") << "文件名路径"
                                   << "/tmp/links.txt\n"
                                   << "/tmp/links.txt" << true;
    QTest::newRow("a folder and LF") << "保存的目录名"
                                     << "目录\n"
                                     << "目录" << true;
    QTest::newRow("a cookie and two line ends") << "Cookie"
                                                << "a=1; b=2\n\n"
                                                << "a=1; b=2" << true;
    QTest::newRow("a cookie and two CR LF") << "Cookie"
                                            << "a=1; b=2\r\n\r\n"
                                            << "a=1; b=2" << true;
    QTest::newRow("no line end") << "Cookie"
                                 << "a=1; b=2"
                                 << "a=1; b=2" << false;
    QTest::newRow("a cookie with a byte order mark in front")
        << "Cookie" << QStringLiteral("\ufeffa=1; b=2") << "a=1; b=2" << true;
    QTest::newRow("a cookie with a byte order mark and LF")
        << "Cookie" << QStringLiteral("\ufeffa=1\n") << "a=1" << true;
  }
  void a_line_end_at_the_end_of_a_paste_is_removed() {
    QFETCH(QString, input);
    QFETCH(QString, pasted);
    QFETCH(QString, kept);
    QFETCH(bool, said);
    form_window window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The input's display name from the row selects the field, so every field is tested with the
    // same paste handling.
    QLineEdit* field = window.field(input.toStdString());
    // The system clipboard is shared, so each row sets its own text before pasting.
    QGuiApplication::clipboard()->setText(pasted);

    field->setFocus();
    field->paste();
    // Events are processed so the trimming and its message have taken effect before they are
    // checked.
    QCoreApplication::processEvents();

    QCOMPARE(field->text(), kept);
    const QLabel* message = field->parentWidget()->findChild<QLabel*>(QStringLiteral("message"));
    QCOMPARE(message->isVisible(), said);
    if (said) {
      const bool mark = pasted.startsWith(QChar(0xFEFF));
      const bool line_end = pasted.endsWith(u'\n');
      QCOMPARE(message->text(),
               !mark ? QStringLiteral("已去掉粘贴内容末尾的换行符。")
               : line_end ? QStringLiteral("已去掉粘贴内容开头的字节顺序标记和末尾的换行符。")
                          : QStringLiteral("已去掉粘贴内容开头的字节顺序标记。"));
    }
  }

  void empty_folder_name_is_allowed() {
    // An empty link file is valid. Together with an empty folder name, it must still start a run.
    const vantorel::test::temp_file links("");
    form_window window;
    window.show();
    window.field(front::FILE_PATH)->setText(QString::fromStdString(links.path()));
    window.field(front::COOKIE)->setText(QStringLiteral("a=1"));
    QVERIFY(link_file_checked(window));
    QSignalSpy ended(&window, &form_window::run_ended);

    // start() is called directly instead of clicking, so the run begins without a focus or click
    // path.
    window.start();

    QCOMPARE(window.current_phase(), form_window::phase::running);
    QVERIFY(ended.wait());
    QCOMPARE(window.outcome().status, 0);
    QVERIFY(!message_of(window, "file_name_group")->isVisible());
    // With no links there is nothing to count, and the bar stays at 0 instead of jumping to full.
    QCOMPARE(window.progress_percent(), 0.0);  // an empty batch never moves the bar
  }

  // A refusal beside a field takes away what the last run said: that was about other values.
  void a_refusal_takes_the_last_summary_away() {
    const vantorel::test::temp_file links("");
    form_window window;
    window.show();
    window.field(front::FILE_PATH)->setText(QString::fromStdString(links.path()));
    window.field(front::COOKIE)->setText(QStringLiteral("a=1"));
    QVERIFY(link_file_checked(window));
    QSignalSpy ended(&window, &form_window::run_ended);
    window.start();
    QVERIFY(ended.wait());
    const auto* summary = window.findChild<QLabel*>(QStringLiteral("summary"));
    QVERIFY(summary->isVisible());
    QVERIFY(button(window, "again")->isEnabled());

    // A header-prefixed cookie is refused, which must hide the previous run's summary and disable
    // 再次运行, because that run used other values.
    window.field(front::COOKIE)->setText(QStringLiteral("Cookie: a=1"));
    QTest::mouseClick(button(window, "start"), Qt::LeftButton);
    QVERIFY(message_of(window, "cookie_group")->isVisible());
    QVERIFY(!summary->isVisible());
    QCOMPARE(window.current_phase(), form_window::phase::form);
    QVERIFY(!button(window, "again")->isEnabled());
    // Still one ended run, so the refusal started nothing.
    QCOMPARE(ended.count(), 1);
  }

  void ctrl_w_and_ctrl_q_close_the_window_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Ctrl+W") << int(Qt::Key_W);
    QTest::newRow("Ctrl+Q") << int(Qt::Key_Q);
  }
  void ctrl_w_and_ctrl_q_close_the_window() {
    QFETCH(int, key);
    form_window window;
    window.show();
    // The window must be active for its shortcuts to reach it from a focused field.
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.field(front::COOKIE)->setFocus();
    // The key is sent to the window while focus is in the cookie field. The field must not take
    // Ctrl+W or Ctrl+Q for itself.
    QTest::keyClick(&window, static_cast<Qt::Key>(key), Qt::ControlModifier);
    QVERIFY(!window.isVisible());
  }

  void a_dropped_file_fills_the_path_data() {
    QTest::addColumn<QString>("target");  // object name of the widget dropped on; empty: window
    QTest::addColumn<QString>("payload");
    QTest::addColumn<int>("actions");  // what the source offers
    QTest::addColumn<bool>("taken");
    // The actions are kept as ints so they fit a data column; they are cast back to
    // Qt::DropActions when used.
    const int copy = Qt::CopyAction;
    const int copy_or_move = Qt::CopyAction | Qt::MoveAction;
    const int move = Qt::MoveAction;
    QTest::newRow("file on the window") << QString() << "file" << copy << true;
    QTest::newRow("file on the cookie field") << "cookie_group"
                                              << "file" << copy << true;
    QTest::newRow("file on the path field") << "file_group"
                                            << "file" << copy << true;
    QTest::newRow("folder") << QString() << "folder" << copy << false;
    QTest::newRow("two files") << QString() << "two files" << copy << false;
    QTest::newRow("web address") << QString() << "web address" << copy << false;
    // A file manager deletes the original of a file taken as a move.
    QTest::newRow("a move offered: taken as a copy") << QString() << "file" << copy_or_move << true;
    QTest::newRow("a move offered on a field: taken as a copy") << "file_group"
                                                                << "file" << copy_or_move << true;
    QTest::newRow("only a move") << QString() << "file" << move << false;
    QTest::newRow("only a move, on a field") << "cookie_group"
                                             << "file" << move << false;
  }
  void a_dropped_file_fills_the_path() {
    QFETCH(QString, target);
    QFETCH(QString, payload);
    QFETCH(int, actions);
    QFETCH(bool, taken);
    const vantorel::test::temp_file links("abc\n");
    const QString file = QString::fromStdString(links.path());
    form_window window;
    window.show();
    window.field(front::COOKIE)->setText(QStringLiteral("a=1"));

    QMimeData mime;
    // A web address is not a local file, a folder is not a file, and two files are one too many:
    // only a single local file is taken.
    if (payload == "file") mime.setUrls({QUrl::fromLocalFile(file)});
    if (payload == "folder") mime.setUrls({QUrl::fromLocalFile(QFileInfo(file).absolutePath())});
    if (payload == "two files") {
      mime.setUrls({QUrl::fromLocalFile(file), QUrl::fromLocalFile(file)});
    }
    if (payload == "web address") mime.setUrls({QUrl(QStringLiteral("https://example.com/a"))});
    // The drop goes to the window itself or to the line edit named "field" inside the section.
    // Dropping on a field must fill the path field, not the field dropped on.
    QWidget* on =
        target.isEmpty()
            ? static_cast<QWidget*>(&window)
            : window.findChild<QWidget*>(target)->findChild<QLineEdit*>(QStringLiteral("field"));
    const auto offered = static_cast<Qt::DropActions>(actions);
    // Shift asks for a move where one is offered, as a file manager's drag does.
    const Qt::KeyboardModifiers keys =
        offered & Qt::MoveAction ? Qt::ShiftModifier : Qt::NoModifier;

    QDragEnterEvent enter(QPoint(5, 5), offered, &mime, Qt::LeftButton, keys);
    // With Shift held and a move on offer, the event proposes a move. The window must still answer
    // with a copy, so a file manager never deletes the original.
    if (offered & Qt::MoveAction) QCOMPARE(enter.proposedAction(), Qt::MoveAction);
    QCoreApplication::sendEvent(on, &enter);
    QCOMPARE(enter.isAccepted(), taken);
    if (taken) QCOMPARE(enter.dropAction(), Qt::CopyAction);
    // The move event must get the same answer as the enter event, or the drag could be refused
    // midway.
    QDragMoveEvent over(QPoint(6, 6), offered, &mime, Qt::LeftButton, keys);
    QCoreApplication::sendEvent(on, &over);
    QCOMPARE(over.isAccepted(), taken);
    if (taken) QCOMPARE(over.dropAction(), Qt::CopyAction);

    QDropEvent drop(QPointF(5, 5), offered, &mime, Qt::LeftButton, keys);
    QCoreApplication::sendEvent(on, &drop);
    QCOMPARE(drop.isAccepted(), taken);
    if (taken) QCOMPARE(drop.dropAction(), Qt::CopyAction);
    // The path is filled only when the drop is taken; a refused drop leaves the field empty.
    QCOMPARE(window.field(front::FILE_PATH)->text(), taken ? file : QString());
    // The cookie field keeps its text even when the file was dropped on it.
    QCOMPARE(window.field(front::COOKIE)->text(), QStringLiteral("a=1"));
  }
};

// QTEST_MAIN builds a full QApplication, which these tests need because they show widgets and use
// the clipboard and dialogs.
QTEST_MAIN(form_test)
#include "form_test.moc"
