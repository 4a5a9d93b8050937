// TDeviceRoster: the devices the server has heard from, with their figures and their
// state (online, late, offline), kept from the answered requests the server's threads
// observe. The request's road takes no lock shared between threads: Observe appends to a
// shard of the calling thread's own (observation_shards.h), which the roster merges into
// its devices on its own thread about every 100 ms and on every read.
#pragma once

#include "devices/device_figures.h"
#include "devices/device_key.h"
#include "devices/device_observation.h"
#include "devices/device_view.h"
#include "devices/observation_shards.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace portico::devices {

struct TRosterOptions {
  // The devices kept at most: one more forgets the least recently seen.
  std::size_t Max_Devices = 10000;
  TStateLimits Limits;
  // How far the server's local time is ahead of UTC at a time (for the clock offset);
  // empty: the machine's zone (localtime_r).
  std::function<std::chrono::seconds(std::chrono::system_clock::time_point)> Utc_Offset;
  // A thread of the roster's own merges about every 100 ms and ticks with the system clock
  // about every second. Off, time passes only by Tick (the tests').
  bool Own_Thread = true;
  // Whether a device seen for the first time is an event too (TDeviceEvent::New), for
  // those who show every device (the web page); the log says only changes of state.
  bool Tell_New = false;
};

// How many devices forgotten to make room are said one by one in one delivery (about
// every 100 ms); the rest are counted in the last one said (TDeviceEvent::Others).
inline constexpr std::size_t Forgotten_Said_Per_Delivery = 10;
// How many devices seen for the first time are told in one delivery (with Tell_New); a
// flood of new Device_Ids beyond it is not told one by one (a reader asks the roster).
inline constexpr std::size_t New_Said_Per_Delivery = 200;

// Hears each change of a device's state, one at a time, in order: on the roster's thread,
// or with Own_Thread off on the thread calling Tick. Called with no lock held; it may read
// the roster (Snapshot, Find) and Forget, but not Tick. It must not block for long: the
// roster's merging waits for it.
using TDeviceEventHandler = std::function<void(const TDeviceEvent& Event)>;

// The devices whose figures changed since it was last called (a request merged; not a
// device restored, which is as its teller has it) as they are now, and the keys of those let go
// (forgotten to make room or by Forget): each device once, however often it changed meanwhile. On
// the roster's thread (with Own_Thread off, on the thread calling Tick) after a merge that changed
// anything, with no lock held; it may read the roster, and must not block for long.
using TDeviceChangesHandler =
    std::function<void(std::vector<TDeviceView> Changed, std::vector<TDeviceKey> Forgotten)>;

class TDeviceRoster {
 public:
  TDeviceRoster(TRosterOptions Options, TDeviceEventHandler On_Event);
  // Stops and joins the roster's thread; events not yet delivered are dropped, but the
  // changes since the last merge are told (OnChanges) on the destroying thread.
  ~TDeviceRoster();
  TDeviceRoster(const TDeviceRoster&) = delete;
  TDeviceRoster& operator=(const TDeviceRoster&) = delete;

  // What one answered request tells of its device. Any thread, many at once; takes no
  // lock another I/O thread takes.
  void Observe(const TDeviceObservation& Seen) { FShards.Append(Seen); }

  // Merges what was observed, then moves each device that has been silent long enough to
  // late or offline as of Now (a device never goes back to online but by a request), and
  // delivers the events. With Own_Thread on, the roster's thread calls it: call it only
  // with Own_Thread off.
  void Tick(std::chrono::system_clock::time_point Now);

  // Every device, the most recently seen first, with what was observed until now.
  std::vector<TDeviceView> Snapshot();
  // One device; none when not known.
  std::optional<TDeviceView> Find(const TDeviceKey& Key);
  // Lets a device go (no event); false when it was not known. A later request of it makes
  // it known anew.
  bool Forget(const TDeviceKey& Key);
  // Takes devices as Snapshot gave them (a store's, when the server starts again): each
  // replaces the device of its key, and is not a change told to OnChanges. Beyond
  // Max_Devices the least recently seen are forgotten, with their events, and told as
  // forgotten.
  void Restore(std::vector<TDeviceView> Views);

  // Who hears of the changed and forgotten devices from now on (none: nobody); what changed
  // before is told at the next merge. Any thread; a handler being replaced may still be
  // running its last call when this returns. For the record store, which keeps them.
  void OnChanges(TDeviceChangesHandler On_Changes);
  // Merges, and takes the changes not yet told, as OnChanges's handler would hear them,
  // on the calling thread: what a keeper of the devices takes last, before it stops
  // listening. A handler may meanwhile still be hearing an earlier change of a device
  // (its figures count fewer requests).
  void TakeChanges(std::vector<TDeviceView>& Changed, std::vector<TDeviceKey>& Forgotten);

  // Devices known now, and those of them online.
  std::size_t Size();
  std::size_t Online();
  // Observations lost because the roster did not take them in time (see
  // TObservationShards).
  std::uint64_t Dropped() const { return FShards.Dropped(); }

 private:
  struct TEntry {
    TDeviceView View;
    std::list<TDeviceKey>::iterator Place;  // in FRecency
  };

  void Merge();
  // Adds Seen to its device's figures, made known when it is not; Last, the entry of the
  // observation merged just before in the same batch (none for the first). Gives Seen's.
  TEntry& Apply(const TDeviceObservation& Seen, std::chrono::seconds Utc_Offset, TEntry* Last);
  TEntry& EntryOf(const TDeviceObservation& Seen, TEntry* Last);
  void Insert(TDeviceView View);
  void MakeRoom(std::chrono::system_clock::time_point Now);
  // Lets the least recently seen device go, with its event (said as of Now).
  void ForgetLeastRecentlySeen(std::chrono::system_clock::time_point Now);
  void Deliver();
  void DeliverChanges();
  void TakeTold(std::vector<TDeviceView>& Changed, std::vector<TDeviceKey>& Forgotten);
  // Under FMutex: the device of Key changed, or was let go.
  void Changed(const TDeviceKey& Key) {
    FGone.erase(Key);
    FChanged.insert(Key);
  }
  void Gone(const TDeviceKey& Key) {
    FChanged.erase(Key);
    FGone.insert(Key);
  }
  std::chrono::seconds UtcOffsetAt(std::chrono::system_clock::time_point Time) const;
  void Run();

  const TRosterOptions FOptions;
  const TDeviceEventHandler FOn_Event;
  TObservationShards FShards;

  std::mutex FMutex;  // the devices, their order and the events not yet delivered
  std::unordered_map<TDeviceKey, TEntry, TDeviceKeyHash> FDevices;
  std::list<TDeviceKey> FRecency;  // the most recently seen first
  std::vector<TDeviceEvent> FEvents;
  // Changed or let go since the changes were last told (each key in one of the two).
  std::unordered_set<TDeviceKey, TDeviceKeyHash> FChanged;
  std::unordered_set<TDeviceKey, TDeviceKeyHash> FGone;

  std::mutex FChanges_Mutex;  // the handler's pointer only, never held while it runs
  std::shared_ptr<const TDeviceChangesHandler> FOn_Changes;

  std::mutex FStop_Mutex;
  std::condition_variable FStop_Wake;
  bool FStop = false;
  std::thread FThread;  // last: starts once everything above exists
};

}  // namespace portico::devices
