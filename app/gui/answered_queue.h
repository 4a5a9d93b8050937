// The requests answered, refused and lost on the server's threads, on their way to the
// window's log. The server's threads push them; the GUI thread takes all that are queued
// at once, at most once a frame, so that a burst of requests costs one log update and one
// repaint per frame however many arrive.
#pragma once

#include "app/core/request_handler.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <variant>
#include <vector>

namespace portico::gui {

// A request the server refused or lost, as it was heard: when, and what the server said.
struct TRefusal {
  std::chrono::system_clock::time_point Time;
  http::TRejection Rejection;
};

class TAnsweredQueue final : public QObject {
 public:
  // One answered request, or one refused or lost.
  using TItem = std::variant<app::TRequestRecord, TRefusal>;
  struct TBatch {
    std::vector<TItem> Items;  // in the order they were pushed
    // Refusals left out since the last batch: a flood of them waits in bounded memory.
    std::uint64_t Refusals_Dropped = 0;
  };
  // The shortest time between two batches: about one frame.
  static constexpr int Frame_Ms = 16;
  // Refusals held between two batches at most; more are counted, not kept. A client
  // may have the server refuse far more requests than it can have answered.
  static constexpr std::size_t Max_Refusals = 4096;

  // On_Batch runs on the thread that creates the queue (the GUI thread).
  explicit TAnsweredQueue(std::function<void(TBatch)> On_Batch, QObject* Parent = nullptr);

  // From any thread; return at once.
  void Push(app::TRequestRecord Record);
  void PushRefusal(TRefusal Refusal);
  // On the GUI thread: hands what is queued to On_Batch now (when the server stops).
  void Flush();

 private:
  void Add(TItem Item);
  void OnWake();

  std::function<void(TBatch)> FOn_Batch;
  std::mutex FMutex;
  TBatch FQueue;              // guarded by FMutex
  std::size_t FRefusals = 0;  // guarded by FMutex: refusals in FQueue
  bool FWake_Posted = false;  // guarded by FMutex: a wake-up is on its way to the GUI thread
  QElapsedTimer FSince_Batch;
  QTimer FNext_Frame;
};

}  // namespace portico::gui
