#include "app/gui/qt_window_thread.h"

#include <QMetaObject>

#include <utility>

namespace portico::gui {

void TQtWindowThread::Post(std::function<void()> Work) {
  QMetaObject::invokeMethod(
      this,
      [Work = std::move(Work)] {
        try {
          Work();
        } catch (...) {
          // A hand-off answers its own failures; nothing may leave the event loop.
        }
      },
      Qt::QueuedConnection);
}

}  // namespace portico::gui
