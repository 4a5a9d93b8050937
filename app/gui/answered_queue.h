// The requests answered on the server's threads, on their way to the window's log. The
// server's threads push their records; the GUI thread takes all that are queued at once,
// at most once a frame, so that a burst of requests costs one log update and one repaint
// per frame however many arrive.
#pragma once

#include "app/core/request_handler.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>
#include <mutex>
#include <vector>

namespace portico::gui {

class TAnsweredQueue final : public QObject {
 public:
  using TBatch = std::vector<app::TRequestRecord>;
  // The shortest time between two batches: about one frame.
  static constexpr int Frame_Ms = 16;

  // On_Batch runs on the thread that creates the queue (the GUI thread) with the records
  // in the order they were pushed.
  explicit TAnsweredQueue(std::function<void(TBatch)> On_Batch, QObject* Parent = nullptr);

  // From any thread; returns at once.
  void Push(app::TRequestRecord Record);
  // On the GUI thread: hands what is queued to On_Batch now (when the server stops).
  void Flush();

 private:
  void OnWake();

  std::function<void(TBatch)> FOn_Batch;
  std::mutex FMutex;
  TBatch FQueue;              // guarded by FMutex
  bool FWake_Posted = false;  // guarded by FMutex: a wake-up is on its way to the GUI thread
  QElapsedTimer FSince_Batch;
  QTimer FNext_Frame;
};

}  // namespace portico::gui
