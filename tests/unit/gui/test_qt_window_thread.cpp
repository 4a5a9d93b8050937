// The event loop as the window's thread, and the program's refusal without a display.
#include "app/gui/qt_window_thread.h"
#include "app/gui/run_window.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace portico::gui {
namespace {

TEST(QtWindowThread, RunsHandOffsFromOtherThreadsInOrderOnTheGuiThread) {
  TQtWindowThread Window;
  // Ran and On_Gui_Thread need no lock: only the hand-offs write them, and those are expected on
  // this thread, after the poster has been joined.
  std::vector<int> Ran;
  bool On_Gui_Thread = true;
  const std::thread::id Gui_Thread = std::this_thread::get_id();
  std::thread Poster([&] {
    for (int i = 0; i < 100; ++i)
      Window.Post([&, i] {
        Ran.push_back(i);
        On_Gui_Thread = On_Gui_Thread && std::this_thread::get_id() == Gui_Thread;
      });
  });
  // Joining first means that the 100 hand-offs are queued before one of them may run, so the
  // emptiness check below does not depend on timing.
  Poster.join();
  EXPECT_TRUE(Ran.empty()) << "nothing runs before the event loop turns";
  // A single call has to run the whole queue; the count is checked right after it.
  QCoreApplication::processEvents();
  ASSERT_EQ(Ran.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(Ran[static_cast<std::size_t>(i)], i);
  EXPECT_TRUE(On_Gui_Thread);
}

TEST(QtWindowThread, AThrowingHandOffIsReportedAndDoesNotStopTheRest) {
  TQtWindowThread Window;
  std::vector<std::string> Reported;
  // The callback receives the exception's message. The failing hand-off stands between two good
  // ones, so the test sees both the report and the queue going on.
  Window.SetReportFailure([&](const std::string& What) { Reported.push_back(What); });
  std::vector<int> Ran;
  Window.Post([&] { Ran.push_back(1); });
  Window.Post([] { throw std::runtime_error("a failing hand-off"); });
  Window.Post([&] { Ran.push_back(2); });
  QCoreApplication::processEvents();
  EXPECT_EQ(Ran, (std::vector<int>{1, 2}));
  EXPECT_EQ(Reported, std::vector<std::string>{"a failing hand-off"});
}

TEST(RunWindow, WithoutADisplaySaysSoAndSuggestsHeadless) {
  // The environment belongs to the whole process, so the three values are saved here and put back
  // at the end for the tests that follow.
  const QByteArray Platform = qgetenv("QT_QPA_PLATFORM");
  const QByteArray Display = qgetenv("DISPLAY");
  const QByteArray Wayland = qgetenv("WAYLAND_DISPLAY");
  qunsetenv("QT_QPA_PLATFORM");
  qunsetenv("DISPLAY");
  qunsetenv("WAYLAND_DISPLAY");
  EXPECT_FALSE(DisplayAvailable());
  std::ostringstream Err;
  int Argc = 1;
  // A writable array, because argv entries are char* and not const.
  char Name[] = "portico-server";
  char* Argv[] = {Name, nullptr};
  // 2 is the exit code for a start without a display.
  EXPECT_EQ(RunWindow(Argc, Argv, {}, Err), 2);
  EXPECT_NE(Err.str().find("--headless"), std::string::npos) << Err.str();
  qputenv("QT_QPA_PLATFORM", Platform);
  // qgetenv gives an empty result for an unset variable too, so these two are set again only if
  // they held something.
  if (!Display.isEmpty()) qputenv("DISPLAY", Display);
  if (!Wayland.isEmpty()) qputenv("WAYLAND_DISPLAY", Wayland);
  EXPECT_TRUE(DisplayAvailable());
}

}  // namespace
}  // namespace portico::gui
