// The console: every line the batch writes, in order, empty ones included, decoded from UTF-8,
// taken off the worker thread in lots rather than one by one.
#include <string>
#include <thread>

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>

#include "front/window/console_feed.h"

using vantorel::front::console_feed;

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
      for (const QString& line : lot)
        feed->push(line.toStdString());
      feed->flush();
      all += lot;
    }
    QCOMPARE(console.toPlainText(), all.join(u'\n'));
    QCOMPARE(console.blockCount(), all.size());
    QCOMPARE(feed->lines_shown(), all.size());
  }

  // A line with nothing after it shows within a frame or so, not when more lines come or at
  // some later tick.
  void a_lone_line_shows_without_waiting_for_more() {
    QPlainTextEdit console;
    auto* feed = new console_feed(&console);
    QSignalSpy shown(feed, &console_feed::lines_shown_changed);
    std::thread worker([feed] { feed->push("一共有 1 个链接，开始转存"); });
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
    auto* feed = new console_feed(&console);
    QSignalSpy lots(feed, &console_feed::lines_shown_changed);

    std::thread worker([feed] {
      for (int i = 0; i < LINES; ++i)
        feed->push(i % 10 == 9 ? std::string() : std::to_string(i));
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
