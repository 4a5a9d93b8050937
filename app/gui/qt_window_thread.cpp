#include "app/gui/qt_window_thread.h"

#include <QMetaObject>

#include <exception>
#include <utility>

namespace portico::gui {

void TQtWindowThread::Post(std::function<void()> Work) {
  QMetaObject::invokeMethod(
      this,
      [this, Work = std::move(Work)] {
        // Nothing may leave the event loop; what would is reported.
        try {
          Work();
        } catch (const std::exception& E) {
          if (FReport_Failure) FReport_Failure(E.what());
        } catch (...) {
          if (FReport_Failure) FReport_Failure("unknown failure");
        }
      },
      Qt::QueuedConnection);
}

}  // namespace portico::gui
