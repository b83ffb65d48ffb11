// The progress rule, the reading of result lines and the time-left estimate.
#include <optional>

#include <QProgressBar>
#include <QTest>

#include "front/window/form_window.h"
#include "front/window/run_tracker.h"

using vantorel::front::form_window;
using vantorel::front::progress_mark;
using vantorel::front::run_tracker;
using vantorel::front::time_left_estimator;

class progress_test : public QObject {
  Q_OBJECT

 private slots:
  // Lines go through the window's own line path; the bar shows what the last matching line said.
  void bar_follows_progress_lines_data() {
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<double>("percent");  // 0: the bar never moved

    const QString first = QStringLiteral("当前进度: 1 / 3");
    const QString second = QStringLiteral("当前进度: 2 / 3");
    const QString third = QStringLiteral("当前进度: 3 / 3");
    QTest::newRow("1 of 3: a true division, not an integer one (33 or 0)")
        << QStringList{first} << 33.333;
    QTest::newRow("2 of 3") << QStringList{first, second} << 66.667;
    QTest::newRow("3 of 3: the last link has begun") << QStringList{first, second, third} << 100.0;
    QTest::newRow("7 of 9") << QStringList{QStringLiteral("当前进度: 7 / 9")} << 77.778;
    QTest::newRow("announcement") << QStringList{QStringLiteral("一共有 3 个链接，开始转存")}
                                  << 0.0;
    QTest::newRow("saved line leaves it")
        << QStringList{first, QStringLiteral("===========第 1 个转存成功===========")} << 33.333;
    QTest::newRow("failure lines leave it")
        << QStringList{second, QStringLiteral("保存失败，当前链接可能失效：abc"), QString(),
                       QStringLiteral("该链接转存失败，def")}
        << 66.667;
    QTest::newRow("empty line leaves it") << QStringList{first, QString()} << 33.333;
    QTest::newRow("trailing blank")
        << QStringList{first, QStringLiteral("当前进度: 2 / 3 ")} << 33.333;
    QTest::newRow("leading text") << QStringList{first, QStringLiteral("x当前进度: 2 / 3")}
                                  << 33.333;
    QTest::newRow("no blank after the colon")
        << QStringList{first, QStringLiteral("当前进度:2 / 3")} << 33.333;
    QTest::newRow("not a number") << QStringList{first, QStringLiteral("当前进度: a / 3")}
                                  << 33.333;
    QTest::newRow("total of 0") << QStringList{first, QStringLiteral("当前进度: 0 / 0")} << 33.333;
    QTest::newRow("empty batch") << QStringList{QStringLiteral("一共有 0 个链接，开始转存")} << 0.0;
  }
  void bar_follows_progress_lines() {
    QFETCH(QStringList, lines);
    QFETCH(double, percent);
    form_window window;
    for (const QString& line : lines) {
      window.feed().push(line.toStdString());
      window.feed().flush();  // one lot per line: each line is taken on its own
    }
    QVERIFY2(qAbs(window.progress_percent() - percent) < 0.001,
             qPrintable(QString::number(window.progress_percent())));
    const auto* bar = window.findChild<QProgressBar*>(QStringLiteral("progress"));
    QCOMPARE(bar->value(), qRound(percent * 10));
    QCOMPARE(bar->text(), QString::number(percent, 'f', 1) + QStringLiteral(" %"));
  }

  void results_are_counted_data() {
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("saved");
    QTest::addColumn<QStringList>("failed_links");
    QTest::newRow("saved") << QStringList{QStringLiteral("===========第 1 个转存成功==========="),
                                          QStringLiteral("===========第 12 个转存成功===========")}
                           << 2 << QStringList{};
    QTest::newRow("failures quote their link, in order")
        << QStringList{QStringLiteral("保存失败，当前链接可能失效：https://pan.quark.cn/s/a 1234"),
                       QString(), QStringLiteral("该链接转存失败，b"), QString(),
                       QStringLiteral("保存失败，当前链接可能失效：c")}
        << 0 << QStringList{"https://pan.quark.cn/s/a 1234", "b", "c"};
    QTest::newRow("an empty link line failed")
        << QStringList{QStringLiteral("保存失败，当前链接可能失效："), QString()} << 0
        << QStringList{QString()};
    QTest::newRow("other lines") << QStringList{QStringLiteral("一共有 2 个链接，开始转存"),
                                                QStringLiteral("当前进度: 1 / 2"),
                                                QStringLiteral("第 1 个转存成功"),
                                                QStringLiteral(" 保存失败，当前链接可能失效：x"),
                                                QStringLiteral(
                                                    "===========第 1 个转存成功=========== ")}
                                 << 0 << QStringList{};
  }
  void results_are_counted() {
    QFETCH(QStringList, lines);
    QFETCH(int, saved);
    QFETCH(QStringList, failed_links);
    run_tracker tracker;
    for (const QString& line : lines)
      tracker.take(line);
    QCOMPARE(tracker.saved(), saved);
    QCOMPARE(tracker.failed(), failed_links.size());
    QCOMPARE(tracker.failed_links(), failed_links);
  }

  void time_left_data() {
    QTest::addColumn<double>("current");
    QTest::addColumn<double>("total");
    QTest::addColumn<double>("at_s");    // when the progress line came
    QTest::addColumn<double>("now_s");   // when the estimate is asked for
    QTest::addColumn<double>("left_s");  // < 0: no estimate yet
    QTest::newRow("first link: nothing done yet") << 1.0 << 4.0 << 3.0 << 4.0 << -1.0;
    QTest::newRow("second of 4 after 10 s") << 2.0 << 4.0 << 10.0 << 10.0 << 30.0;
    QTest::newRow("counting down between lines") << 2.0 << 4.0 << 10.0 << 15.0 << 25.0;
    QTest::newRow("last of 4 after 30 s") << 4.0 << 4.0 << 30.0 << 30.0 << 10.0;
    QTest::newRow("overdue") << 4.0 << 4.0 << 30.0 << 45.0 << 0.0;
  }
  void time_left() {
    QFETCH(double, current);
    QFETCH(double, total);
    QFETCH(double, at_s);
    QFETCH(double, now_s);
    QFETCH(double, left_s);
    time_left_estimator estimator;
    QVERIFY(!estimator.seconds_left(0).has_value());
    estimator.mark(progress_mark{current, total}, at_s);
    const std::optional<double> left = estimator.seconds_left(now_s);
    if (left_s < 0) {
      QVERIFY(!left.has_value());
    } else {
      QVERIFY(left.has_value());
      QCOMPARE(*left, left_s);
    }
  }
};

QTEST_MAIN(progress_test)
#include "progress_test.moc"
