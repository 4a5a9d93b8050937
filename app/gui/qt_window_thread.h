// The window's thread as the Qt event loop: each hand-off is a queued call into the loop
// of the thread that owns this object (the GUI thread), run in the order posted.
#pragma once

#include "app/core/window_thread.h"

#include <QObject>

#include <functional>

namespace portico::gui {

class TQtWindowThread final : public QObject, public app::TWindowThread {
 public:
  // Create it on the GUI thread: hand-offs run in that thread's event loop. Hand-offs
  // still queued when it is destroyed are dropped.
  explicit TQtWindowThread(QObject* Parent = nullptr) : QObject(Parent) {}

  // From any thread; returns at once. An exception escaping Work is swallowed, so that
  // one bad hand-off cannot end the event loop.
  void Post(std::function<void()> Work) override;
};

}  // namespace portico::gui
