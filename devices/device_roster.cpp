#include "devices/device_roster.h"

#include <algorithm>
#include <ctime>
#include <iterator>
#include <utility>

namespace portico::devices {

namespace {

constexpr std::chrono::milliseconds Merge_Every{100};
constexpr std::chrono::seconds Tick_Every{1};

// Whether Seen's device is the one of Key: as TDeviceKey::Of would name it, without making
// the key.
bool IsKeyOf(const TDeviceKey& Key, const TDeviceObservation& Seen) {
  if (Seen.Device_Id != 0) return Key.Device_Id() == Seen.Device_Id;
  return Key.Device_Id() == 0 &&
         Key.Peer_Address() == Seen.Peer_Address.View().substr(0, TDeviceKey::Max_Peer_Address);
}

// A state further from online than another: the order of the enumeration.
bool Worse(TDeviceState A, TDeviceState B) { return static_cast<int>(A) > static_cast<int>(B); }

}  // namespace

TDeviceRoster::TDeviceRoster(TRosterOptions Options, TDeviceEventHandler On_Event)
    : FOptions(std::move(Options)), FOn_Event(std::move(On_Event)) {
  if (FOptions.Own_Thread) FThread = std::thread([this] { Run(); });
}

TDeviceRoster::~TDeviceRoster() {
  {
    std::lock_guard Lock(FStop_Mutex);
    FStop = true;
  }
  FStop_Wake.notify_all();
  if (FThread.joinable()) FThread.join();
  // What was observed since the last merge still reaches whoever keeps the devices.
  Merge();
  DeliverChanges();
}

std::chrono::seconds TDeviceRoster::UtcOffsetAt(std::chrono::system_clock::time_point Time) const {
  if (FOptions.Utc_Offset) return FOptions.Utc_Offset(Time);
  const std::time_t Seconds = std::chrono::system_clock::to_time_t(Time);
  std::tm Local{};
  if (localtime_r(&Seconds, &Local) == nullptr) return std::chrono::seconds(0);
  return std::chrono::seconds(Local.tm_gmtoff);
}

void TDeviceRoster::Merge() {
  std::vector<TDeviceObservation> Batch;
  FShards.TakeAll(Batch);
  if (Batch.empty()) return;
  const auto Earlier = [](const TDeviceObservation& A, const TDeviceObservation& B) {
    return A.Time_Received < B.Time_Received;
  };
  // One look at the zone per batch (a tenth of a second): the zone's offset does not
  // change within it but at a change of summer time, by a batch's width at most.
  const std::chrono::seconds Utc_Offset =
      UtcOffsetAt(std::max_element(Batch.begin(), Batch.end(), Earlier)->Time_Received);
  TEntry* Last = nullptr;
  // Threads handed theirs in turn: in time order, a device's requests count as they came.
  // A batch of one thread is in order already; else the order is sorted by time and place
  // (small pairs, a stable order for equal times), not the observations themselves.
  if (std::is_sorted(Batch.begin(), Batch.end(), Earlier)) {
    std::lock_guard Lock(FMutex);
    for (const TDeviceObservation& Seen : Batch) Last = &Apply(Seen, Utc_Offset, Last);
    return;
  }
  std::vector<std::pair<std::chrono::system_clock::time_point, std::uint32_t>> Order;
  Order.reserve(Batch.size());
  for (std::size_t i = 0; i < Batch.size(); ++i)
    Order.emplace_back(Batch[i].Time_Received, static_cast<std::uint32_t>(i));
  std::sort(Order.begin(), Order.end());
  std::lock_guard Lock(FMutex);
  for (const auto& [Time, Index] : Order) Last = &Apply(Batch[Index], Utc_Offset, Last);
}

TDeviceRoster::TEntry& TDeviceRoster::EntryOf(const TDeviceObservation& Seen, TEntry* Last) {
  // A device's requests often come one after another: the one before is the first place
  // to look, and is the most recent already.
  if (Last != nullptr && IsKeyOf(Last->View.Key, Seen)) return *Last;
  const TDeviceKey Key = TDeviceKey::Of(Seen.Device_Id, Seen.Peer_Address.View());
  auto Found = FDevices.find(Key);
  const bool New = Found == FDevices.end();
  if (New) {
    MakeRoom(Seen.Time_Received);
    FRecency.push_front(Key);
    Found = FDevices.emplace(Key, TEntry{TDeviceView{}, FRecency.begin()}).first;
    Found->second.View.Key = Key;
  } else {
    FRecency.splice(FRecency.begin(), FRecency, Found->second.Place);
  }
  return Found->second;
}

TDeviceRoster::TEntry& TDeviceRoster::Apply(const TDeviceObservation& Seen,
                                            std::chrono::seconds Utc_Offset, TEntry* Last) {
  TEntry& Entry = EntryOf(Seen, Last);
  TDeviceView& View = Entry.View;
  const bool New = View.Requests.empty();
  if (View.State != TDeviceState::Online) {
    FEvents.push_back({View.Key, View.State, TDeviceState::Online,
                       SecondsBetween(View.Last_Seen, Seen.Time_Received), View.Heartbeat_Interval,
                       Seen.Time_Received});
    View.State = TDeviceState::Online;
  }
  AddObservation(View, Seen, Utc_Offset);
  if (New && FOptions.Tell_New) {
    TDeviceEvent Event{View.Key, TDeviceState::Online, TDeviceState::Online,
                       0,        std::nullopt,         Seen.Time_Received};
    Event.New = true;
    FEvents.push_back(std::move(Event));
  }
  // The device before in this batch was marked changed already.
  if (&Entry != Last) Changed(View.Key);
  return Entry;
}

void TDeviceRoster::MakeRoom(std::chrono::system_clock::time_point Now) {
  while (!FRecency.empty() && FDevices.size() >= std::max<std::size_t>(FOptions.Max_Devices, 1))
    ForgetLeastRecentlySeen(Now);
}

void TDeviceRoster::ForgetLeastRecentlySeen(std::chrono::system_clock::time_point Now) {
  const auto Oldest = FDevices.find(FRecency.back());
  const TDeviceView& View = Oldest->second.View;
  FEvents.push_back({View.Key, View.State, TDeviceState::Forgotten,
                     SecondsBetween(View.Last_Seen, Now), View.Heartbeat_Interval, Now});
  Gone(View.Key);
  FDevices.erase(Oldest);
  FRecency.pop_back();
}

void TDeviceRoster::OnChanges(TDeviceChangesHandler On_Changes) {
  auto Handler =
      On_Changes ? std::make_shared<const TDeviceChangesHandler>(std::move(On_Changes)) : nullptr;
  std::lock_guard Lock(FChanges_Mutex);
  FOn_Changes = std::move(Handler);
}

void TDeviceRoster::DeliverChanges() {
  std::shared_ptr<const TDeviceChangesHandler> Handler;
  {
    std::lock_guard Lock(FChanges_Mutex);
    Handler = FOn_Changes;
  }
  if (!Handler) return;
  std::vector<TDeviceView> Changed_Views;
  std::vector<TDeviceKey> Forgotten;
  TakeTold(Changed_Views, Forgotten);
  if (Changed_Views.empty() && Forgotten.empty()) return;
  (*Handler)(std::move(Changed_Views), std::move(Forgotten));
}

void TDeviceRoster::TakeTold(std::vector<TDeviceView>& Changed_Views,
                             std::vector<TDeviceKey>& Forgotten) {
  std::lock_guard Lock(FMutex);
  Changed_Views.reserve(Changed_Views.size() + FChanged.size());
  for (const TDeviceKey& Key : FChanged) Changed_Views.push_back(FDevices.find(Key)->second.View);
  Forgotten.insert(Forgotten.end(), FGone.begin(), FGone.end());
  FChanged.clear();
  FGone.clear();
}

void TDeviceRoster::TakeChanges(std::vector<TDeviceView>& Changed,
                                std::vector<TDeviceKey>& Forgotten) {
  Merge();
  TakeTold(Changed, Forgotten);
}

void TDeviceRoster::Deliver() {
  DeliverChanges();
  std::vector<TDeviceEvent> Events;
  {
    std::lock_guard Lock(FMutex);
    Events.swap(FEvents);
  }
  if (!FOn_Event) return;
  // Forgotten devices beyond the first few are counted, not said: each new Device_Id of a
  // flood would otherwise forget one and be a line of its own.
  std::size_t Forgotten = 0;
  std::size_t New = 0;
  TDeviceEvent* Last_Said = nullptr;
  std::vector<TDeviceEvent> Said;
  Said.reserve(Events.size());
  for (TDeviceEvent& Event : Events) {
    if (Event.New && ++New > New_Said_Per_Delivery) continue;
    if (Event.To == TDeviceState::Forgotten && ++Forgotten > Forgotten_Said_Per_Delivery) {
      ++Last_Said->Others;
      continue;
    }
    Said.push_back(std::move(Event));
    if (Said.back().To == TDeviceState::Forgotten) Last_Said = &Said.back();
  }
  for (const TDeviceEvent& Event : Said) FOn_Event(Event);
}

void TDeviceRoster::Tick(std::chrono::system_clock::time_point Now) {
  Merge();
  {
    std::lock_guard Lock(FMutex);
    // Every device, each a comparison: at most Max_Devices of them once a second.
    for (const TDeviceKey& Key : FRecency) {
      TDeviceView& View = FDevices.find(Key)->second.View;
      const TDeviceState Now_State = StateAt(View, Now, FOptions.Limits);
      if (!Worse(Now_State, View.State)) continue;
      FEvents.push_back({Key, View.State, Now_State, SecondsBetween(View.Last_Seen, Now),
                         View.Heartbeat_Interval, Now});
      View.State = Now_State;
    }
  }
  Deliver();
}

std::vector<TDeviceView> TDeviceRoster::Snapshot() {
  Merge();
  std::vector<TDeviceView> Views;
  {
    std::lock_guard Lock(FMutex);
    Views.reserve(FDevices.size());
    for (const TDeviceKey& Key : FRecency) Views.push_back(FDevices.find(Key)->second.View);
  }
  // The recency order is the order requests were merged in; a request handled late may
  // have been merged after a later one of another device.
  std::stable_sort(Views.begin(), Views.end(),
                   [](const auto& A, const auto& B) { return A.Last_Seen > B.Last_Seen; });
  return Views;
}

std::optional<TDeviceView> TDeviceRoster::Find(const TDeviceKey& Key) {
  Merge();
  std::lock_guard Lock(FMutex);
  const auto Found = FDevices.find(Key);
  if (Found == FDevices.end()) return std::nullopt;
  return Found->second.View;
}

bool TDeviceRoster::Forget(const TDeviceKey& Key) {
  Merge();
  std::lock_guard Lock(FMutex);
  const auto Found = FDevices.find(Key);
  if (Found == FDevices.end()) return false;
  Gone(Key);
  FRecency.erase(Found->second.Place);
  FDevices.erase(Found);
  return true;
}

void TDeviceRoster::Insert(TDeviceView View) {
  const TDeviceKey Key = View.Key;
  if (View.State == TDeviceState::Forgotten) View.State = TDeviceState::Offline;
  const auto Found = FDevices.find(Key);
  if (Found != FDevices.end()) {
    FRecency.erase(Found->second.Place);
    FDevices.erase(Found);
  }
  // In the order of last seen, the most recent first: behind the last one seen as late
  // or later, looked for from the back.
  auto After = FRecency.end();
  while (After != FRecency.begin() &&
         FDevices.find(*std::prev(After))->second.View.Last_Seen < View.Last_Seen)
    --After;
  const auto Place = FRecency.insert(After, Key);
  // Not a change to tell: a restored device is as its teller (the store) has it.
  FDevices.emplace(Key, TEntry{std::move(View), Place});
}

void TDeviceRoster::Restore(std::vector<TDeviceView> Views) {
  Merge();
  // The most recent first, so that each finds its place at the back of those before it.
  std::stable_sort(Views.begin(), Views.end(),
                   [](const auto& A, const auto& B) { return A.Last_Seen > B.Last_Seen; });
  std::lock_guard Lock(FMutex);
  for (TDeviceView& View : Views) Insert(std::move(View));
  const std::size_t Max = std::max<std::size_t>(FOptions.Max_Devices, 1);
  if (FDevices.size() > Max) {
    const auto Newest = FDevices.find(FRecency.front())->second.View.Last_Seen;
    while (FDevices.size() > Max) ForgetLeastRecentlySeen(Newest);
  }
}

std::size_t TDeviceRoster::Size() {
  Merge();
  std::lock_guard Lock(FMutex);
  return FDevices.size();
}

std::size_t TDeviceRoster::Online() {
  Merge();
  std::lock_guard Lock(FMutex);
  return static_cast<std::size_t>(
      std::count_if(FDevices.begin(), FDevices.end(),
                    [](const auto& D) { return D.second.View.State == TDeviceState::Online; }));
}

void TDeviceRoster::Run() {
  auto Next_Tick = std::chrono::steady_clock::now() + Tick_Every;
  std::unique_lock Lock(FStop_Mutex);
  while (!FStop) {
    FStop_Wake.wait_for(Lock, Merge_Every, [this] { return FStop; });
    if (FStop) break;
    Lock.unlock();
    if (std::chrono::steady_clock::now() >= Next_Tick) {
      Next_Tick = std::chrono::steady_clock::now() + Tick_Every;
      Tick(std::chrono::system_clock::now());
    } else {
      Merge();
      Deliver();
    }
    Lock.lock();
  }
}

}  // namespace portico::devices
