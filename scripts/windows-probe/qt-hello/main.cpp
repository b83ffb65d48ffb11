// One window with Chinese text; ends by itself after the number of seconds given (default 20).
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral(u"Vantorel 批量转存 — Windows 检查"));
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(new QLabel(QStringLiteral(u"你好！这一行中文由 Qt 在 Wine 下显示。")));
  auto* edit = new QLineEdit;
  edit->setPlaceholderText(QStringLiteral(u"保存到的文件夹"));
  layout->addWidget(edit);
  layout->addWidget(new QPushButton(QStringLiteral(u"开始转存")));
  window.resize(520, 180);
  window.move(40, 40);
  window.show();
  // An argument that is not a number gives 0 from toInt, so the quit below fires as soon as the
  // event loop starts; "5" gives 5000 ms.
  int seconds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 20;
  QTimer::singleShot(seconds * 1000, &app, &QApplication::quit);
  // Fires only if the window lives past half a second; the flush sends the line at once even when
  // standard output is a pipe.
  QTimer::singleShot(500, [] {
    std::printf("shown: platform %s\n", qPrintable(QGuiApplication::platformName()));
    std::fflush(stdout);
  });
  return app.exec();
}
