#include "app/record_keeping/state_keeping.h"

#include "app/record_keeping/state_rows_of.h"

#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace portico::app {

// Where the roster's and the queue's changes go: the store until Close. Shared with the
// handlers, which may outlive the keeping (a roster destroyed after it).
struct TStateKeeping::TSink {
  void Keep(records::TStateChanges Changes) {
    std::lock_guard Lock(Mutex);
    // Keep only queues the rows under the store's own lock: it never waits for the disk.
    if (Store != nullptr) Store->Keep(std::move(Changes));
  }
  void Close() {
    std::lock_guard Lock(Mutex);
    Store = nullptr;
  }

  std::mutex Mutex;
  records::TRecordStore* Store = nullptr;
};

namespace {

records::TStateChanges DeviceChanges(const std::vector<devices::TDeviceView>& Changed,
                                     const std::vector<devices::TDeviceKey>& Forgotten) {
  records::TStateChanges Changes;
  for (const devices::TDeviceView& View : Changed) Changes.Device(DeviceRowOf(View));
  for (const devices::TDeviceKey& Key : Forgotten) Changes.ForgetDevice(Key.Text());
  return Changes;
}

std::string Count(std::int64_t N, const char* One, const char* Many) {
  return std::to_string(N) + " " + (N == 1 ? One : Many);
}

}  // namespace

TStateKeeping::TStateKeeping(records::TRecordStore& Store, devices::TDeviceRoster& Roster,
                             const devices::TStateLimits& Limits, commands::TCommandQueue& Queue,
                             const TReport& Report)
    : FSink(std::make_shared<TSink>()), FRoster(&Roster), FQueue(&Queue) {
  const records::TKeptState Kept = Store.ReadKept(Max_Kept_Devices, Max_Kept_Commands);
  const auto Now = std::chrono::system_clock::now();
  std::vector<devices::TDeviceView> Devices;
  Devices.reserve(Kept.Devices.size());
  std::size_t Unread = 0;
  for (const records::TDeviceRow& Row : Kept.Devices) {
    if (auto View = DeviceViewOf(Row, Now, Limits))
      Devices.push_back(std::move(*View));
    else
      ++Unread;
  }
  std::vector<commands::TCommandView> Commands;
  Commands.reserve(Kept.Commands.size());
  for (const records::TCommandRow& Row : Kept.Commands) {
    if (auto View = CommandViewOf(Row))
      Commands.push_back(std::move(*View));
    else
      ++Unread;
  }
  Roster.Restore(std::move(Devices));
  Queue.Restore(std::move(Commands));
  if (Report) {
    const std::string& Path = Store.Path();
    if (Kept.Devices_In_File > static_cast<std::int64_t>(Kept.Devices.size()))
      Report("records: " + Path + " holds " + Count(Kept.Devices_In_File, "device", "devices") +
             "; the " + std::to_string(Kept.Devices.size()) + " most recently seen are taken back");
    if (Kept.Commands_In_File > static_cast<std::int64_t>(Kept.Commands.size()))
      Report("records: " + Path + " holds " + Count(Kept.Commands_In_File, "command", "commands") +
             "; the " + std::to_string(Kept.Commands.size()) + " newest are taken back");
    if (Unread > 0)
      Report("records: " + Count(static_cast<std::int64_t>(Unread), "row", "rows") + " of " + Path +
             "'s devices and commands could not be read and are left out");
  }

  FSink->Store = &Store;
  Roster.OnChanges([Sink = FSink](const std::vector<devices::TDeviceView>& Changed,
                                  const std::vector<devices::TDeviceKey>& Forgotten) {
    // On the roster's thread: the rows are made here, off the answering threads.
    Sink->Keep(DeviceChanges(Changed, Forgotten));
  });
  FListener = Queue.OnChange([Sink = FSink](const commands::TCommandView& View) {
    // A command changes on the thread that changed it (the API's, a reply's, the ticker's):
    // one row, queued under the store's lock. A server with no command never comes here.
    records::TStateChanges Changes;
    Changes.Command(CommandRowOf(View));
    Sink->Keep(std::move(Changes));
  });
}

TStateKeeping::~TStateKeeping() { Close(); }

void TStateKeeping::Close() {
  if (FQueue != nullptr) std::exchange(FQueue, nullptr)->ForgetOnChange(FListener);
  if (FRoster != nullptr) {
    std::vector<devices::TDeviceView> Changed;
    std::vector<devices::TDeviceKey> Forgotten;
    FRoster->TakeChanges(Changed, Forgotten);
    FSink->Keep(DeviceChanges(Changed, Forgotten));
    FRoster = nullptr;
  }
  FSink->Close();
}

}  // namespace portico::app
