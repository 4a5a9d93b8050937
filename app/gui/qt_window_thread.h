// The window's thread as the Qt event loop: each hand-off is a queued call into the loop
// of the thread that owns this object (the GUI thread), run in the order posted.
#pragma once

#include "app/core/window_thread.h"

#include <QObject>

#include <functional>
#include <string>
#include <utility>

namespace portico::gui {

class TQtWindowThread final : public QObject, public app::TWindowThread {
 public:
  // Create it on the GUI thread: hand-offs run in that thread's event loop. Hand-offs
  // still queued when it is destroyed are dropped.
  explicit TQtWindowThread(QObject* Parent = nullptr) : QObject(Parent) {}

  // From any thread; returns at once. An exception escaping Work does not end the event
  // loop: it is told to the failure report (when there is one).
  void Post(std::function<void()> Work) override;
  // Hears of a failure that escaped a hand-off; on this object's thread. Set it before
  // anything is posted.
  void SetReportFailure(std::function<void(const std::string& What)> Report) {
    FReport_Failure = std::move(Report);
  }

 private:
  std::function<void(const std::string& What)> FReport_Failure;
};

}  // namespace portico::gui
