// What a screen reader gets of the window: every control named, without mnemonic marks, every
// field described by its section and help and read whole (a cookie as its mask), the sections
// named; each state of a run announced as it appears; and every text readable against its
// background, in a light palette and a dark one.
#include <functional>
#include <utility>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QTextBlock>

#include "fake_drive.h"
#include "front/inputs.h"
#include "front/window/accessibility.h"
#include "front/window/colors.h"
#include "front/window/console_feed.h"
#include "front/window/form_window.h"
#include "front/window/open_window.h"
#include "temp_file.h"
#include "window_run.h"

using vantorel::front::announcer;
using vantorel::front::form_window;
using vantorel::test::json_reply;
using vantorel::test::received;
using vantorel::test::reply;
using vantorel::test::SAVE_PATH;
using vantorel::test::SORT_PATH;
using vantorel::test::text_of;
using vantorel::test::TOKEN_PATH;
namespace front = vantorel::front;

namespace {

// Every accessible object under `from`, `from` included.
void walk(QAccessibleInterface* from, const std::function<void(QAccessibleInterface*)>& visit) {
  if (from == nullptr) return;
  visit(from);
  for (int i = 0; i < from->childCount(); ++i)
    walk(from->child(i), visit);
}

// What a user reaches with the keyboard, or reads as a whole: what must be named.
bool is_control(QAccessibleInterface* object) {
  if (object->state().invisible) return false;
  const QAccessible::Role role = object->role();
  if (role == QAccessible::ProgressBar || role == QAccessible::Section) return true;
  const auto* widget = qobject_cast<const QWidget*>(object->object());
  return widget != nullptr && (widget->focusPolicy() & Qt::TabFocus);
}

// A mnemonic mark as Qt leaves it in a name: "开始(S)", or a stray "&".
const QRegularExpression MNEMONIC_MARK(QStringLiteral("\\([A-Za-z]\\)|&"));

// A link file of three: saved, no token, save refused; its folder not found.
struct failing_run : vantorel::test::window_run {
  failing_run()
      : window_run(
            "https://pan.quark.cn/s/aaa\nhttps://pan.quark.cn/s/bad\n"
            "https://pan.quark.cn/s/ccc\n",
            QStringLiteral("没有的目录")) {
    vantorel::test::fail_bad_and_ccc(drive);
    vantorel::test::list_another_folder(drive);
  }
};

// A dark palette, as a dark desktop theme gives one.
QPalette dark_palette() {
  QPalette dark(QColor(0x35, 0x35, 0x35), QColor(0x2b, 0x2b, 0x2b));
  dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
  dark.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
  dark.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
  dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
  dark.setColor(QPalette::PlaceholderText, QColor(0xee, 0xee, 0xee, 0x80));
  return dark;
}

// What `label`'s text is painted on: the nearest background filled in, up to the window's.
QColor background_of(const QLabel* label) {
  for (const QWidget* under = label; under != nullptr; under = under->parentWidget()) {
    if (under->autoFillBackground() || under->isWindow()) {
      return under->palette().color(under->backgroundRole());
    }
  }
  return label->palette().color(QPalette::Window);
}

}  // namespace

class accessibility_test : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { front::use_chinese(*QCoreApplication::instance()); }

  // The whole window, after a run that left everything it can show: every control has a name,
  // none with a mnemonic mark; every field is described by its help; the sections are
  // named by their titles, the console and the bar have names of their own.
  void every_control_is_named_without_mnemonic_marks() {
    failing_run run;
    auto& window = run.window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.start();
    QVERIFY(run.ended.wait(20'000));
    window.findChild<QPushButton*>(QStringLiteral("copy_unfinished"))->click();

    QStringList groups;
    QStringList fields;
    QString console_name;
    QString bar_name;
    walk(QAccessible::queryAccessibleInterface(&window), [&](QAccessibleInterface* object) {
      if (!is_control(object)) return;
      const QString name = object->text(QAccessible::Name);
      const QString what =
          object->object()->objectName() + QStringLiteral(" (role %1)").arg(object->role());
      QVERIFY2(!name.isEmpty(), qPrintable(what + QStringLiteral(" has no name")));
      QVERIFY2(!name.contains(MNEMONIC_MARK), qPrintable(what + QStringLiteral(": ") + name));
      if (object->role() == QAccessible::Section) groups << name;
      if (object->role() == QAccessible::ProgressBar) bar_name = name;
      if (object->object()->objectName() == QStringLiteral("console")) console_name = name;
      if (object->object()->objectName() == QStringLiteral("field")) {
        fields << name;
        QVERIFY2(!object->text(QAccessible::Description).isEmpty(),
                 qPrintable(name + QStringLiteral(" has no description")));
      }
    });
    QStringList titles;
    QStringList names;
    for (const front::input_group& group : front::INPUTS) {
      titles << text_of(group.title);
      names << text_of(group.item.name);
    }
    QCOMPARE(groups, titles);
    QCOMPARE(fields, names);
    QCOMPARE(console_name, QStringLiteral("输出"));
    QCOMPARE(bar_name, QStringLiteral("进度"));
    QCOMPARE(window.findChild<QPushButton*>(QStringLiteral("start"))->accessibleName(),
             QStringLiteral("开始"));
    // Each field is described by its section's title, which screen readers do not say of a
    // section, then by the help around it.
    QVERIFY(window.field(front::FILE_PATH)
                ->accessibleDescription()
                .startsWith(text_of(front::INPUTS[1].title) + u'\n' +
                            text_of(front::INPUTS[1].description) + u'\n' +
                            QStringLiteral("密码就是分享的提取码。")));
    QVERIFY(window.field(front::COOKIE)
                ->accessibleDescription()
                .startsWith(text_of(front::INPUTS[2].title) + u'\n'));
  }

  // A field's text reads whole to a screen reader, as one run of attributes (Qt's own gives one
  // per character, and Orca then leaves the last one out); a cookie reads as its mask only,
  // by offsets and by lines alike.
  void a_field_reads_whole_and_a_cookie_as_its_mask() {
    form_window window;
    window.field(front::FILE_NAME)->setText(QStringLiteral("我的转存"));
    window.field(front::COOKIE)->setText(QStringLiteral("a=1; b=2"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QAccessibleTextInterface* folder =
        QAccessible::queryAccessibleInterface(window.field(front::FILE_NAME))->textInterface();
    QVERIFY(folder != nullptr);
    int start = -1;
    int end = -1;
    QCOMPARE(folder->textAtOffset(0, QAccessible::LineBoundary, &start, &end),
             QStringLiteral("我的转存"));
    QCOMPARE(folder->attributes(2, &start, &end), QString());
    QCOMPARE(std::pair(start, end), std::pair(0, 4));

    QAccessibleInterface* cookie =
        QAccessible::queryAccessibleInterface(window.field(front::COOKIE));
    QVERIFY(cookie->state().passwordEdit);
    QVERIFY(!cookie->text(QAccessible::Value).contains(u'='));
    QVERIFY(!cookie->textInterface()->text(0, 8).contains(u'='));
    QCOMPARE(cookie->textInterface()->textAtOffset(0, QAccessible::LineBoundary, &start, &end),
             QString());
  }

  // A field reached by Tab, Shift+Tab or its key takes the focus with nothing selected, and its
  // text is selected after, with the caret at its start: Qt tells screen readers of the focus
  // only once the field has taken it, and a selection made while taking it comes first, so
  // that Orca says the text "selected" and not the field.
  void a_field_reached_by_key_takes_the_focus_before_its_selection() {
    form_window window;
    window.field(front::FILE_NAME)->setText(QStringLiteral("我的转存"));
    window.field(front::COOKIE)->setText(QStringLiteral("a=1"));
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.field(front::FILE_PATH)->setFocus();

    const struct {
      Qt::Key key;
      Qt::KeyboardModifiers modifiers;
      std::string_view input;
      QString text;
    } cases[] = {
        {Qt::Key_Tab, Qt::ShiftModifier, front::FILE_NAME, QStringLiteral("我的转存")},
        {Qt::Key_K, Qt::AltModifier, front::COOKIE, QStringLiteral("a=1")},
    };
    for (const auto& each : cases) {
      QLineEdit* field = window.field(each.input);
      QTest::keyClick(&window, each.key, each.modifiers);
      QVERIFY(field->hasFocus());
      QVERIFY(!field->hasSelectedText());
      QTRY_COMPARE(field->selectedText(), each.text);
      QCOMPARE(field->cursorPosition(), 0);
    }
  }

  // The announcer is a notification to screen readers, named by what it says.
  void the_announcer_is_a_notification() {
    QWidget window;
    auto* says = new announcer(&window);
    says->say(QStringLiteral("转存完成。"));
    QAccessibleInterface* seen = QAccessible::queryAccessibleInterface(says);
    QVERIFY(seen != nullptr);
    QCOMPARE(seen->role(), QAccessible::Notification);
    QCOMPARE(seen->text(QAccessible::Name), QStringLiteral("转存完成。"));
    QVERIFY(seen->valueInterface() != nullptr);
    QCOMPARE(seen->valueInterface()->currentValue().toString(), QStringLiteral("转存完成。"));
  }

  // A refusal, the start of a run and its links, the missing folder, the end of a run (also one
  // stopped with Esc) and a copy are said to screen readers as they appear, in the words the
  // window shows.
  void each_state_is_announced_as_it_appears() {
    failing_run run;
    auto& window = run.window;
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QSignalSpy spoken(&window.announcements(), &announcer::spoken);
    const auto said = [&spoken] {
      QStringList all;
      for (const QList<QVariant>& each : spoken)
        all << each.at(0).toString();
      spoken.clear();
      return all;
    };

    // Refused, the focus goes to the first refused field, whose description ends with its
    // refusal: screen readers read it with the field, and hear the others announced; all of
    // them when the focus was there already.
    const QString cookie_refusal =
        QStringLiteral("Cookie 以“Cookie:”开头，这是请求头的名字：请只复制它后面的值。");
    QLineEdit* link_file = window.field(front::FILE_PATH);
    const QString link_file_path = link_file->text();
    link_file->clear();
    window.field(front::COOKIE)->setText(QStringLiteral("Cookie: a=1"));
    window.field(front::FILE_NAME)->setFocus();
    window.start();
    QCOMPARE(QApplication::focusWidget(), link_file);
    QCOMPARE(said(), QStringList{cookie_refusal});
    const QString link_file_refusal = link_file->accessibleDescription().split(u'\n').last();
    QVERIFY(!link_file->accessibleDescription().startsWith(link_file_refusal));
    window.start();
    QCOMPARE(said(), QStringList{link_file_refusal + u'\n' + cookie_refusal});

    link_file->setText(link_file_path);
    window.start();
    QCOMPARE(QApplication::focusWidget(), window.field(front::COOKIE));
    QCOMPARE(said(), QStringList());
    QVERIFY(window.field(front::COOKIE)->accessibleDescription().endsWith(cookie_refusal));

    window.field(front::COOKIE)->setText(QStringLiteral("a=1"));
    window.start();
    QVERIFY(run.ended.wait(20'000));
    const QStringList run_said = said();
    QCOMPARE(run_said.size(), 3);
    QCOMPARE(run_said[0], QStringLiteral("开始转存，共 3 个链接。随时按 F2 可以听到转存进度。"));
    QCOMPARE(run_said[1], window.findChild<QLabel*>(QStringLiteral("folder_warning"))->toolTip());
    QCOMPARE(run_said[2], window.findChild<QLabel*>(QStringLiteral("summary"))->text());
    QVERIFY(run_said[2].startsWith(QStringLiteral("转存结束，但有 2 个链接没有转存成功")));

    window.findChild<QPushButton*>(QStringLiteral("copy_unfinished"))->click();
    QCOMPARE(said(), QStringList{QStringLiteral("已复制 2 个未完成的链接。")});

    // Stopped with Esc: the stop's summary. Link 1 was saved: asked first, it goes again.
    run.drive.on(SAVE_PATH) = [](const received&) {
      return reply{.fault_kind = vantorel::test::fault::stall};
    };
    vantorel::test::asked_question again;
    vantorel::test::answer_question(&window, QStringLiteral("save_again_question"),
                                    QStringLiteral("再转存一次"), again);
    const std::size_t saves_before = run.drive.requests_to(SAVE_PATH).size();
    window.start();
    QVERIFY(again.asked);
    QTRY_VERIFY_WITH_TIMEOUT(run.drive.requests_to(SAVE_PATH).size() > saves_before, 20'000);
    // The window is the active one again once the question has gone (offscreen, it is made so).
    QVERIFY(vantorel::test::show_active(window));
    said();
    QTest::keyClick(&window, Qt::Key_Escape);
    QVERIFY(run.ended.wait(10'000));
    const QStringList stop_said = said();
    QVERIFY(!stop_said.isEmpty());
    QVERIFY2(stop_said.back().startsWith(QStringLiteral("已停止转存：第 1 个链接")),
             qPrintable(stop_said.back()));
  }

  // Every text, the muted help and notes, the warning, refusals and summaries among them, reads
  // at least 4.5:1 against what it stands on, in a light palette and a dark one.
  void every_text_reads_against_its_background_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
  }
  void every_text_reads_against_its_background() {
    QFETCH(bool, dark);
    const QPalette before = QApplication::palette();
    QApplication::setPalette(dark ? dark_palette() : QApplication::style()->standardPalette());
    {
      failing_run run;
      auto& window = run.window;
      window.show();
      QVERIFY(QTest::qWaitForWindowExposed(&window));
      const auto every_label_reads = [&window](int least_count) {
        int checked = 0;
        for (const QLabel* label : window.findChildren<QLabel*>()) {
          if (!label->isVisible() || label->text().isEmpty()) continue;
          const QColor text = label->palette().color(label->foregroundRole());
          const QColor ground = background_of(label);
          const double ratio = front::contrast_ratio(text, ground);
          QVERIFY2(ratio >= front::LEAST_CONTRAST,
                   qPrintable(QStringLiteral("%1 (%2): %3 on %4, %5:1")
                                  .arg(label->objectName(), label->text().left(20), text.name(),
                                       ground.name())
                                  .arg(ratio, 0, 'f', 2)));
          ++checked;
        }
        QVERIFY2(checked >= least_count, qPrintable(QString::number(checked)));
      };
      // The end of a run with failed links and no folder: summary, warning, help, notes.
      window.start();
      QVERIFY(run.ended.wait(20'000));
      every_label_reads(11);
      // The notes in the console, on its own background.
      const auto* console = window.findChild<QPlainTextEdit*>(QStringLiteral("console"));
      const QColor note = front::console_feed::note_color(console->palette());
      QVERIFY(front::contrast_ratio(note, console->palette().color(QPalette::Base)) >=
              front::LEAST_CONTRAST);
      bool noted = false;
      for (QTextBlock block = console->document()->firstBlock(); block.isValid();
           block = block.next()) {
        if (!block.text().startsWith(front::console_feed::NOTE_PREFIX)) continue;
        QCOMPARE(block.begin().fragment().charFormat().foreground().color(), note);
        noted = true;
      }
      QVERIFY(noted);
      // Refusals beside their fields.
      window.field(front::FILE_PATH)->clear();
      window.field(front::COOKIE)->setText(QStringLiteral("Cookie: a=1"));
      window.start();
      every_label_reads(11);
      window.field(front::FILE_PATH)->setText(QString::fromStdString(run.links.path()));
      window.field(front::COOKIE)->setText(QStringLiteral("a=1"));
      QVERIFY(vantorel::test::link_file_checked(window));
      // A run that did all it was to do.
      window.field(front::FILE_NAME)->clear();
      run.drive.on(TOKEN_PATH) = vantorel::test::healthy_answer;
      run.drive.on(SAVE_PATH) = vantorel::test::healthy_answer;
      vantorel::test::asked_question again;
      vantorel::test::answer_question(&window, QStringLiteral("save_again_question"),
                                      QStringLiteral("再转存一次"), again);
      window.start();
      QVERIFY(again.asked);
      QCOMPARE(window.current_phase(), form_window::phase::running);
      QVERIFY(run.ended.wait(20'000));
      QVERIFY(window.findChild<QLabel*>(QStringLiteral("summary"))
                  ->text()
                  .startsWith(QStringLiteral("转存完成。")));
      every_label_reads(10);
    }
    QApplication::setPalette(before);
  }

  // The colours are as far from the background as the least asks and no further where they
  // stand back, and they come from the palette: the same hue reads on light and dark alike.
  void colours_come_from_the_palette() {
    for (const QPalette& palette : {QApplication::style()->standardPalette(), dark_palette()}) {
      const QColor window = palette.color(QPalette::Window);
      for (const QColor& color :
           {front::muted_text(palette), front::error_text(palette), front::done_text(palette)}) {
        QVERIFY(front::contrast_ratio(color, window) >= front::LEAST_CONTRAST);
      }
      QVERIFY(front::contrast_ratio(palette.color(QPalette::WindowText),
                                    front::warning_background(palette)) >= front::LEAST_CONTRAST);
      // Muted is muted: nearer the background than the text itself.
      QVERIFY(front::contrast_ratio(front::muted_text(palette), window) <
              front::contrast_ratio(palette.color(QPalette::WindowText), window));
    }
    QCOMPARE(front::contrast_ratio(Qt::black, Qt::white), 21.0);
    QCOMPARE(front::contrast_ratio(Qt::white, Qt::white), 1.0);
  }
};

QTEST_MAIN(accessibility_test)
#include "accessibility_test.moc"
