// The window's tests share one QApplication on the offscreen platform.
#include <QApplication>
#include <gtest/gtest.h>

// Read by ThreadSanitizer alone (the tsan build): Qt from Debian is not instrumented, so
// the hand-over of work to its own painting thread pool looks like races inside Qt. Only
// races with a frame in Qt's libraries are suppressed; ours are still reported.
extern "C" const char* __tsan_default_suppressions() {
  return "race:libQt6Core.so\n"
         "race:libQt6Gui.so\n";
}

int main(int argc, char** argv) {
  // Also when the test list is read without ctest's environment.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication App(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
