// TDeviceWatch: the running server's roster of devices, for both front ends. It takes what
// each answered request tells of its device, and says each change of a device's state
// (late, offline, back online, forgotten) as a log line. A later change hands its roster
// to the web page.
#pragma once

#include "app/core/program_options.h"
#include "app/core/request_handler.h"
#include "devices/device_roster.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace portico::app {

class TDeviceWatch {
 public:
  // A roster with the options' Late_After and Offline_After and a thread of its own.
  explicit TDeviceWatch(const TProgramOptions& Options);
  // As above, with the roster's options as given (the tests': their own time).
  explicit TDeviceWatch(devices::TRosterOptions Roster_Options);
  ~TDeviceWatch();
  TDeviceWatch(const TDeviceWatch&) = delete;
  TDeviceWatch& operator=(const TDeviceWatch&) = delete;

  // Who hears of the events from now on (none: nobody). Any thread. The handler runs on
  // the roster's thread, one event at a time and with no lock held (see
  // devices::TDeviceEventHandler); a handler being replaced may still be running its last
  // event when this returns.
  void Listen(devices::TDeviceEventHandler On_Event);
  // A further listener beside Listen's (the web page's), heard after it, on the same
  // terms; it hears of devices seen for the first time too (TDeviceEvent::New), which
  // Listen's does not. Returns a number for RemoveListener.
  std::uint64_t AddListener(devices::TDeviceEventHandler On_Event);
  // Stops a listener AddListener gave; one running its last event may still finish.
  void RemoveListener(std::uint64_t Listener);

  // On the thread that handled Record's request: its device's observation, made whole with
  // when and from where the request came; none when the request's handling gave none
  // (Want_Device off, or it failed). A plain value, to be held by the after-reply hook.
  static std::optional<devices::TDeviceObservation> Prepare(const TRequestRecord& Record);
  // Once the reply has left: what Prepare gave goes to the roster. Any thread; takes no
  // lock another I/O thread takes.
  void Keep(const devices::TDeviceObservation& Seen) { FRoster->Observe(Seen); }

  devices::TDeviceRoster& Roster() { return *FRoster; }

 private:
  void Deliver(const devices::TDeviceEvent& Event);

  std::mutex FListener_Mutex;  // the handler's pointer only, never held while it runs
  std::shared_ptr<const devices::TDeviceEventHandler> FListener;
  using TOthers = std::vector<std::pair<std::uint64_t, devices::TDeviceEventHandler>>;
  std::shared_ptr<const TOthers> FOthers = std::make_shared<const TOthers>();
  std::uint64_t FLast_Listener = 0;
  std::unique_ptr<devices::TDeviceRoster> FRoster;  // last: its thread calls Deliver
};

// The event as a line of the text log: "<local time>  device 7 offline: nothing for 65 s
// (heartbeat every 20 s)", the time as the other lines' (LocalTimeText). UTF-8, without a
// line end.
std::string DeviceEventLine(const devices::TDeviceEvent& Event);

// The event as one JSON object, for the --json log: {"Event":"device_state","Time":
// "2027-01-04T10:02:11.480Z","Device":"7","Device_Id":7,"State":"offline","From":"late",
// "Nothing_For":65.0,"Heartbeat_Interval":20.0} (Heartbeat_Interval null before one is
// known; Device_Id 0 and a "peer:" Device for a device known by its address). A device
// forgotten to make room has State "forgotten" and Others, the devices forgotten with it
// and not said one by one.
std::string DeviceEventJson(const devices::TDeviceEvent& Event);

}  // namespace portico::app
