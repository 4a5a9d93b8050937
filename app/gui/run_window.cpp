#include "app/gui/run_window.h"

#include "app/gui/form_main.h"
#include "app/gui/latency_probe.h"
#include "app/gui/qt_window_thread.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>

#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <ostream>

namespace portico::gui {
namespace {

// A variable set to an empty string counts as not set.
bool Set(const char* Name) {
  const char* Value = std::getenv(Name);
  return Value != nullptr && *Value != '\0';
}

// --screenshot: once the first request has been logged and painted, save the window's
// picture and close it.
void SaveAfterFirstRequest(TFormMain& Form, const QString& File, std::ostream& Err) {
  Form.SetOnHandled([&Form, File, &Err] {
    Form.SetOnHandled({});
    QTimer::singleShot(500, &Form, [&Form, File, &Err] {
      if (!Form.grab().save(File))
        Err << "portico-server: cannot save " << File.toStdString() << '\n';
      Form.close();
    });
  });
}

}  // namespace

bool DisplayAvailable() {
  return Set("DISPLAY") || Set("WAYLAND_DISPLAY") || Set("QT_QPA_PLATFORM");
}

int RunWindow(int& Argc, char** Argv, const app::TProgramOptions& Options, std::ostream& Err) {
  if (!DisplayAvailable()) {
    Err << "portico-server: no display (neither DISPLAY nor WAYLAND_DISPLAY is set) to show "
           "the window on; run it with --headless to log to standard output\n";
    return 2;
  }
  // Outlives the window, whose replies hold its commands until they have left.
  app::TCommandKeeping Commands(Options);
  // Outlives the page, which answers from it.
  app::TDeviceWatch Devices(Options);
  std::unique_ptr<app::TRecordKeeping> Records;
  try {
    Records = std::make_unique<app::TRecordKeeping>(
        Options,
        [&Err](const std::string& Message) {
          Err << ("portico-server: " + Message + '\n') << std::flush;
        },
        app::TWebHosted{&Commands, &Devices});
  } catch (const std::exception& E) {  // a store that cannot be opened, a page's port in use
    Err << "portico-server: " << E.what() << '\n';
    return 1;
  }
  for (const std::string& Line : Records->Started_Lines())
    Err << "portico-server: " << Line << '\n';
  QApplication App(Argc, Argv);
  TFormMain Form(Options, nullptr, Records.get(), &Commands, &Devices);
  if (!Options.Screenshot.empty())
    SaveAfterFirstRequest(Form, QString::fromStdString(Options.Screenshot), Err);
  std::optional<TLatencyProbe> Probe;
  if (Options.Report_Latency)
    Probe.emplace(Form.WindowThread(), [&Err](std::chrono::microseconds Max_Wait, int Calls) {
      Err << "portico-server: event loop: " << Calls << " queued calls, longest wait "
          << Max_Wait.count() / 1000.0 << " ms" << std::endl;
    });
  // Without a window manager (Xvfb) maximising does nothing: fill the screen first.
  if (const QScreen* Screen = Form.screen()) Form.setGeometry(Screen->availableGeometry());
  Form.showMaximized();
  if (Options.Listen) Form.Btn_ListenClick();
  const int Status = QApplication::exec();
  Form.close();
  if (const std::string Closing = Records->Close(); !Closing.empty())
    Err << "portico-server: " << Closing << '\n';
  return Status;
}

}  // namespace portico::gui
