#include "app/gui/qt_window_thread.h"

#include <QMetaObject>

#include <utility>

namespace portico::gui {

void TQtWindowThread::Post(std::function<void()> Work) {
  const std::uint64_t Generation = FGeneration.load();
  QMetaObject::invokeMethod(
      this,
      [this, Generation, Work = std::move(Work)] {
        if (Generation != FGeneration.load()) return;  // posted before a DropPending
        try {
          Work();
        } catch (...) {
          // A hand-off answers its own failures; nothing may leave the event loop.
        }
      },
      Qt::QueuedConnection);
}

}  // namespace portico::gui
