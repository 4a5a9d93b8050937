// What the roster tells of a device: its state, its figures (TDeviceView) and the changes
// of its state (TDeviceEvent).
#pragma once

#include "devices/device_key.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace portico::devices {

// Online until nothing has come for twice its heartbeat interval (late), then three
// times (offline); any request makes it online again. Forgotten is only an event's To: the
// roster let the device go to make room for another.
enum class TDeviceState : std::uint8_t { Online, Late, Offline, Forgotten };

// "online", "late", "offline", "forgotten".
std::string_view StateName(TDeviceState State);

// How many of the last heartbeat intervals the observed interval is the median of.
inline constexpr std::size_t Heartbeat_Intervals_Kept = 20;

struct TDeviceView {
  TDeviceKey Key;
  TDeviceState State = TDeviceState::Online;
  std::chrono::system_clock::time_point First_Seen;
  std::chrono::system_clock::time_point Last_Seen;
  std::string Peer_Address;                          // where its last request came from
  std::chrono::system_clock::time_point Peer_Since;  // since when it comes from there
  // Requests by Message_Type number, in rising order of the number; each number once.
  std::vector<std::pair<std::uint8_t, std::uint64_t>> Requests;
  std::string Session_Id;          // of its last request (its first bytes, UTF-8)
  std::uint64_t Undeciphered = 0;  // blocks and parts that deciphered to nothing, in all
  std::optional<std::chrono::system_clock::time_point> Last_Heartbeat;
  // The seconds between its last heartbeats, oldest first, at most
  // Heartbeat_Intervals_Kept.
  std::vector<double> Recent_Intervals;
  // Seconds: the median of Recent_Intervals; none before two heartbeats.
  std::optional<double> Heartbeat_Interval;
  // Seconds its clock (Log_Time) is ahead of the server's local time at receipt, from its
  // last request that carried Log_Time; none before one did.
  std::optional<double> Clock_Offset;
};

// A device's state changed, at Time: From and To, the seconds since its last request
// (for a device back online, since the request before the one that brought it back), and
// its heartbeat interval when one is known.
struct TDeviceEvent {
  TDeviceKey Key;
  TDeviceState From = TDeviceState::Online;
  TDeviceState To = TDeviceState::Online;
  double Since_Last = 0;
  std::optional<double> Heartbeat_Interval;
  std::chrono::system_clock::time_point Time;
  // For a Forgotten event: how many more devices were forgotten with it and are not said
  // one by one (a flood of new Device_Ids would otherwise be a line each).
  std::uint64_t Others = 0;
  // The device was seen for the first time (From and To are Online): told only when the
  // roster is asked to (TRosterOptions::Tell_New).
  bool New = false;
};

// The event as a sentence, without a time: "device 7 offline: nothing for 65 s (heartbeat
// every 20 s)", "device 7 late: nothing for 61 s (no heartbeat interval yet)", "device 7
// back online after 70 s", "device peer:::1 forgotten to make room: nothing for 900 s"
// (with " (and 12 others)" when Others is not 0), "device 7 first seen".
// Seconds are whole (rounded down), below 10 to a tenth ("2.5 s", "2 s"). Only the key's text
// comes from outside, and a key holds no blank nor control character.
std::string DeviceEventText(const TDeviceEvent& Event);

}  // namespace portico::devices
