// Built into every window test for Windows. Wine hands a program none of the environment's
// variables whose names begin with QT_, so the Qt settings a test is run with come as
// VANTOREL_TEST_QT_… and are made Qt's here, before Qt starts (QTEST_MAIN makes the application
// in main): the scale, and the folder the offscreen platform reads its fonts from (on Linux they
// come from fontconfig; on Windows that platform finds none of its own).
#include <QByteArray>
#include <QtGlobal>

namespace {

[[maybe_unused]] const bool settings_taken = [] {
  for (const char* name : {"QT_SCALE_FACTOR", "QT_QPA_FONTDIR"}) {
    const QByteArray value = qgetenv((QByteArray("VANTOREL_TEST_") + name).constData());
    if (!value.isEmpty()) qputenv(name, value);
  }
  return true;
}();

}  // namespace
