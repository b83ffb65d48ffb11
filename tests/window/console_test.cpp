// The console: every line the batch writes, in order, empty ones included, decoded from UTF-8,
// taken off the worker thread in lots rather than one by one, and the notes beside them.
#include <memory>
#include <string>
#include <thread>

#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>

#include "front/window/batch_runner.h"
#include "front/window/console_feed.h"

using vantorel::front::batch_runner;
using vantorel::front::console_feed;
using vantorel::front::run_entry;

namespace {

run_entry line(const QString& text) {
  return {text, nullptr};
}

run_entry note(const QString& text) {
  return {text, std::make_shared<vantorel::batch::note>()};
}

// A run's output, queued from any thread, taken to the feed on the GUI thread, as the window
// does.
struct wired_feed {
  explicit wired_feed(QPlainTextEdit& console) : feed(new console_feed(&console)) {
    QObject::connect(&runner, &batch_runner::output_waiting, feed,
                     [this] { feed->add(runner.take_output()); });
  }
  batch_runner runner;
  console_feed* feed;
};

}  // namespace

Q_DECLARE_METATYPE(QList<QStringList>)

class console_test : public QObject {
  Q_OBJECT

 private slots:
  void lines_are_shown_as_written_data() {
    QTest::addColumn<QList<QStringList>>("lots");  // each lot is pushed, then flushed
    QTest::newRow("one line") << QList<QStringList>{{"一共有 3 个链接，开始转存"}};
    QTest::newRow("empty lines inside")
        << QList<QStringList>{{"保存失败，当前链接可能失效：abc", "", "当前进度: 2 / 3"}};
    QTest::newRow("empty first line") << QList<QStringList>{{""}, {"a"}};
    QTest::newRow("empty last line") << QList<QStringList>{{"a"}, {""}};
    QTest::newRow("only empty lines") << QList<QStringList>{{"", ""}, {""}};
    QTest::newRow("several lots") << QList<QStringList>{{"a", "b"}, {"c"}, {"", "d"}};
    QTest::newRow("not only Chinese")
        << QList<QStringList>{{"该链接转存失败，https://pan.quark.cn/s/x 密码 ✓ 𝄞"}};
  }
  void lines_are_shown_as_written() {
    QFETCH(QList<QStringList>, lots);
    QPlainTextEdit console;
    auto* feed = new console_feed(&console);
    QStringList all;
    for (const QStringList& lot : lots) {
      QList<run_entry> entries;
      for (const QString& each : lot)
        entries << line(each);
      feed->add(entries);
      feed->flush();
      all += lot;
    }
    QCOMPARE(console.toPlainText(), all.join(u'\n'));
    QCOMPARE(console.blockCount(), all.size());
    QCOMPARE(feed->lines_shown(), all.size());
  }

  // A note (why a link failed) shows on a line of its own after the lines it follows, marked and
  // muted; the output lines around it stay exactly as written, and only they are handed on as
  // lines, to the bar and the counts.
  void notes_are_set_apart_from_the_lines_data() {
    QTest::addColumn<QStringList>("entries");  // "#…": a note
    QTest::newRow("a note after the lines it is about")
        << QStringList{"当前进度: 1 / 2",
                       "保存失败，当前链接可能失效：abc",
                       "",
                       "#第 1 个链接：没有取得分享的访问令牌，服务回应“分享不存在”",
                       "当前进度: 2 / 2",
                       "===========第 2 个转存成功==========="};
    QTest::newRow("a note first") << QStringList{"#第 1 个链接：服务没有确认转存", "a"};
    QTest::newRow("a note last") << QStringList{"a", "", "#第 1 个链接：服务没有确认转存"};
    QTest::newRow("notes in a row") << QStringList{"a", "#一", "#二", "b"};
    QTest::newRow("an empty line after a note") << QStringList{"a", "#一", "", "b"};
    QTest::newRow("a note that reads like a progress line")
        << QStringList{"当前进度: 1 / 4", "#当前进度: 3 / 4"};
  }
  void notes_are_set_apart_from_the_lines() {
    QFETCH(QStringList, entries);
    for (const bool lot_each : {false, true}) {
      QPlainTextEdit console;
      auto* feed = new console_feed(&console);
      QStringList handed_on;
      connect(feed, &console_feed::lines_arrived,
              [&handed_on](const QStringList& lines) { handed_on += lines; });
      QStringList lines;
      QStringList shown;
      for (const QString& entry : entries) {
        if (entry.startsWith(u'#')) {
          feed->add({note(entry.mid(1))});
          shown << console_feed::NOTE_PREFIX + entry.mid(1);
        } else {
          feed->add({line(entry)});
          lines << entry;
          shown << entry;
        }
        if (lot_each) feed->flush();
      }
      feed->flush();

      QCOMPARE(console.toPlainText(), shown.join(u'\n'));
      QCOMPARE(handed_on, lines);
      QCOMPARE(feed->lines_shown(), lines.size());
      const QColor muted = console_feed::note_color(console.palette());
      QTextBlock block = console.document()->firstBlock();
      for (const QString& entry : entries) {
        QVERIFY(block.isValid());
        const bool note = entry.startsWith(u'#');
        for (auto part = block.begin(); !part.atEnd(); ++part) {
          const QTextCharFormat format = part.fragment().charFormat();
          const bool in_muted = format.hasProperty(QTextFormat::ForegroundBrush) &&
                                format.foreground().color() == muted;
          QVERIFY2(in_muted == note, qPrintable(block.text()));
        }
        block = block.next();
      }

      // Nor does the reader's cursor, put in a note, make the next lines muted.
      const qsizetype note_at = entries.indexOf(QRegularExpression(QStringLiteral("^#")));
      QTextCursor in_note(console.document()->findBlockByNumber(static_cast<int>(note_at)));
      in_note.movePosition(QTextCursor::EndOfBlock);
      console.setTextCursor(in_note);
      feed->add({line(QStringLiteral("当前进度: 9 / 9"))});
      feed->flush();
      const QTextBlock last = console.document()->lastBlock();
      QCOMPARE(last.text(), QStringLiteral("当前进度: 9 / 9"));
      QVERIFY(!last.begin().fragment().charFormat().hasProperty(QTextFormat::ForegroundBrush));
    }
  }

  // A line with nothing after it shows within a frame or so, not when more lines come or at
  // some later tick.
  void a_lone_line_shows_without_waiting_for_more() {
    QPlainTextEdit console;
    wired_feed wired(console);
    console_feed* feed = wired.feed;
    QSignalSpy shown(feed, &console_feed::lines_shown_changed);
    std::thread worker([&wired] { wired.runner.queue_line("一共有 1 个链接，开始转存"); });
    worker.join();
    QVERIFY2(shown.wait(200), "the line did not show within 200 ms");
    QCOMPARE(feed->lines_shown(), 1);
    QCOMPARE(console.toPlainText(), QStringLiteral("一共有 1 个链接，开始转存"));
  }

  void a_flood_of_lines_is_shown_whole_in_few_insertions() {
    constexpr int LINES = 100'000;
    QPlainTextEdit console;
    console.resize(480, 400);
    console.show();
    QVERIFY(QTest::qWaitForWindowExposed(&console));
    wired_feed wired(console);
    console_feed* feed = wired.feed;
    QSignalSpy lots(feed, &console_feed::lines_shown_changed);

    std::thread worker([&wired] {
      for (int i = 0; i < LINES; ++i)
        wired.runner.queue_line(i % 10 == 9 ? std::string() : std::to_string(i));
    });
    QTRY_COMPARE_WITH_TIMEOUT(feed->lines_shown(), LINES, 60'000);
    worker.join();

    QCOMPARE(console.blockCount(), LINES);
    QCOMPARE(console.document()->findBlockByNumber(0).text(), QStringLiteral("0"));
    QCOMPARE(console.document()->findBlockByNumber(9).text(), QString());
    QCOMPARE(console.document()->findBlockByNumber(LINES - 2).text(), QString::number(LINES - 2));
    QVERIFY2(lots.count() < LINES / 10, qPrintable(QString::number(lots.count())));
    // The reader was at the end, so the console followed it.
    QCOMPARE(console.verticalScrollBar()->value(), console.verticalScrollBar()->maximum());
  }
};

QTEST_MAIN(console_test)
#include "console_test.moc"
