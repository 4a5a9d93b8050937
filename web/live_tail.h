// The live tail's viewers and what they are sent, on the web thread: each batch of
// records becomes one Server-Sent Event, written once and shared by every viewer, the
// counters go along with it (and on their own when they change without a record), and a
// comment keeps a quiet stream open.
#pragma once

#include "records/record_book.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace portico::web {

using TEvent = std::shared_ptr<const std::string>;

// A connection that receives the live tail's events.
class IViewer {
 public:
  virtual ~IViewer() = default;
  // Queues Event's bytes for writing, or closes the viewer when it has too much unsent
  // (and the viewer then Leaves the tail).
  virtual void Send(const TEvent& Event) = 0;
};

class TLiveTail {
 public:
  using TClock = std::chrono::steady_clock;

  explicit TLiveTail(std::chrono::milliseconds Keep_Alive_Interval);

  // Adds a viewer, which is sent the reconnection delay and the counters at once. The
  // tail holds it weakly: a viewer whose connection is gone is forgotten.
  void Join(const std::shared_ptr<IViewer>& Viewer, const records::TRecordCounters& Counters);
  // Forgets Viewer (when its connection closes).
  void Leave(const IViewer* Viewer);
  // Viewers joined now; any thread.
  std::size_t Viewers() const { return FCount.load(std::memory_order_relaxed); }
  // Told(true) when the first viewer joins, Told(false) when the last is gone, on the web
  // thread: what feeds the tail may rest while nobody views. Set it before anyone joins.
  void OnWatched(std::function<void(bool Watched)> Told) { FOn_Watched = std::move(Told); }

  // One "records" event to every viewer: Records (oldest first; sent newest first), how
  // many of the batch were left out, the counters. Nothing is written when nobody views.
  void SendRecords(const std::vector<records::TRecordBook::TShared>& Records, std::size_t Skipped,
                   const records::TRecordCounters& Counters);
  // An event Name ("device", "command") with Data, one JSON line, to every viewer.
  void SendEvent(std::string_view Name, const std::string& Data);
  // A "counters" event, when they differ from those last sent.
  void SendCounters(const records::TRecordCounters& Counters);
  // A comment, when nothing was sent for the keep-alive interval before Now.
  void KeepAlive(TClock::time_point Now);

 private:
  void Broadcast(const TEvent& Event);
  void Counted();

  const std::chrono::milliseconds FKeep_Alive_Interval;
  const TEvent FKeep_Alive_Event;
  std::vector<std::pair<const IViewer*, std::weak_ptr<IViewer>>> FViewers;
  std::atomic<std::size_t> FCount{0};
  std::function<void(bool)> FOn_Watched;
  records::TRecordCounters FLast_Counters;
  TClock::time_point FLast_Sent = TClock::now();
};

}  // namespace portico::web
