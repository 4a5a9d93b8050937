#include "app/host/device_watch.h"

#include "app/core/entry_header.h"
#include "app/host/device_json.h"
#include "text/json_writer.h"
#include "text/time_text.h"

#include <utility>

namespace portico::app {

namespace {

devices::TRosterOptions RosterOptionsOf(const TProgramOptions& Options) {
  devices::TRosterOptions Roster;
  Roster.Limits.Late_After = Options.Late_After;
  Roster.Limits.Offline_After = Options.Offline_After;
  return Roster;
}

}  // namespace

TDeviceWatch::TDeviceWatch(const TProgramOptions& Options)
    : TDeviceWatch(RosterOptionsOf(Options)) {}

namespace {

// The page shows every device, the log only changes of state (Deliver tells them apart).
devices::TRosterOptions TellingNew(devices::TRosterOptions Options) {
  Options.Tell_New = true;
  return Options;
}

}  // namespace

TDeviceWatch::TDeviceWatch(devices::TRosterOptions Roster_Options)
    : FRoster(std::make_unique<devices::TDeviceRoster>(
          TellingNew(std::move(Roster_Options)),
          [this](const devices::TDeviceEvent& Event) { Deliver(Event); })) {}

// The roster (and its thread) goes first, while the handler it calls still exists.
TDeviceWatch::~TDeviceWatch() { FRoster.reset(); }

void TDeviceWatch::Listen(devices::TDeviceEventHandler On_Event) {
  auto Listener = On_Event
                      ? std::make_shared<const devices::TDeviceEventHandler>(std::move(On_Event))
                      : nullptr;
  std::lock_guard Lock(FListener_Mutex);
  FListener = std::move(Listener);
}

std::uint64_t TDeviceWatch::AddListener(devices::TDeviceEventHandler On_Event) {
  std::lock_guard Lock(FListener_Mutex);
  auto Others = std::make_shared<TOthers>(*FOthers);
  Others->emplace_back(++FLast_Listener, std::move(On_Event));
  FOthers = std::move(Others);
  return FLast_Listener;
}

void TDeviceWatch::RemoveListener(std::uint64_t Listener) {
  std::lock_guard Lock(FListener_Mutex);
  auto Others = std::make_shared<TOthers>(*FOthers);
  std::erase_if(*Others, [Listener](const auto& Entry) { return Entry.first == Listener; });
  FOthers = std::move(Others);
}

void TDeviceWatch::Deliver(const devices::TDeviceEvent& Event) {
  std::shared_ptr<const devices::TDeviceEventHandler> Listener;
  std::shared_ptr<const TOthers> Others;
  {
    std::lock_guard Lock(FListener_Mutex);
    Listener = FListener;
    Others = FOthers;
  }
  // A device seen for the first time is no change of state: the log does not say it.
  if (Listener && !Event.New) (*Listener)(Event);
  for (const auto& [Number, Handler] : *Others)
    if (Handler) Handler(Event);
}

std::optional<devices::TDeviceObservation> TDeviceWatch::Prepare(const TRequestRecord& Record) {
  if (!Record.Handled || !Record.Handled->Device) return std::nullopt;
  std::optional<devices::TDeviceObservation> Seen = Record.Handled->Device;
  Seen->Peer_Address = Record.Connection.Peer_Address;
  Seen->Time_Received = Record.Time_Received;
  return Seen;
}

std::string DeviceEventLine(const devices::TDeviceEvent& Event) {
  // The key's text is a number or the server's own text of a peer's address: nothing of it
  // comes from what a device wrote.
  return LocalTimeText(Event.Time) + "  " + devices::DeviceEventText(Event);
}

std::string DeviceEventJson(const devices::TDeviceEvent& Event) {
  std::string Text;
  TJsonWriter W(Text);
  W.BeginObject();
  W.Key("Event").Value("device_state");
  W.Key("Time").Value(IsoTimeUtc(Event.Time));
  W.Key("Device").Value(Event.Key.Text());
  W.Key("Device_Id").Value(Event.Key.Device_Id());
  W.Key("State").Value(devices::StateName(Event.To));
  W.Key("From").Value(devices::StateName(Event.From));
  W.Key("Nothing_For");
  WriteSeconds(W, Event.Since_Last);
  W.Key("Heartbeat_Interval");
  WriteSeconds(W, Event.Heartbeat_Interval);
  if (Event.To == devices::TDeviceState::Forgotten) W.Key("Others").Value(Event.Others);
  W.EndObject();
  return Text;
}

}  // namespace portico::app
