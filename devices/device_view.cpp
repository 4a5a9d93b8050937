/*
 * Builds the one-line text of a device event from left to right: the key, the state's name from
 * StateName, then durations that all go through Seconds.
 */
#include "devices/device_view.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace portico::devices {

std::string_view StateName(TDeviceState State) {
  switch (State) {
    case TDeviceState::Online:
      return "online";
    case TDeviceState::Late:
      return "late";
    case TDeviceState::Offline:
      return "offline";
    case TDeviceState::Forgotten:
      return "forgotten";
  }
  // Reached only by a value outside the enumerators, such as a cast integer.
  return "online";
}

namespace {

std::string Seconds(double Value) {
  if (!std::isfinite(Value) || Value < 0) Value = 0;
  char Text[32];
  // Cut to tenths before printing, as "%.1f" would round: 9.99 gives 99 tenths and "9.9", not
  // "10.0"; 2.04 gives 20 and prints "2".
  const double Tenths = std::floor(Value * 10);
  if (Value < 10 && std::fmod(Tenths, 10) != 0)
    std::snprintf(Text, sizeof Text, "%.1f", Tenths / 10);
  else
    std::snprintf(Text, sizeof Text, "%.0f", std::floor(Value));
  return Text;
}

}  // namespace

std::string DeviceEventText(const TDeviceEvent& Event) {
  std::string Line = "device " + Event.Key.Text() + " ";
  // Tested before To, which is Online here too and would read as a return.
  if (Event.New) return Line + "first seen";
  if (Event.To == TDeviceState::Online)
    return Line + "back online after " + Seconds(Event.Since_Last) + " s";
  Line += StateName(Event.To);
  if (Event.To == TDeviceState::Forgotten) Line += " to make room";
  Line += ": nothing for " + Seconds(Event.Since_Last) + " s";
  // Returns before the heartbeat note, which a forgotten device never gets.
  if (Event.To == TDeviceState::Forgotten) {
    if (Event.Others > 0) Line += " (and " + std::to_string(Event.Others) + " others)";
    return Line;
  }
  if (Event.Heartbeat_Interval)
    Line += " (heartbeat every " + Seconds(*Event.Heartbeat_Interval) + " s)";
  else
    Line += " (no heartbeat interval yet)";
  return Line;
}

}  // namespace portico::devices
