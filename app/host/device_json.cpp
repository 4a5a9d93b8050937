/*
 * Writes a device's state as JSON text for the web API, the live page and the JSON log. DeviceJson
 * and ForgottenDeviceJson each fill one object, key by key in a fixed order, and WriteSeconds
 * supplies the value after a key its caller has already written.
 */
#include "app/host/device_json.h"

#include "app/core/request_summary.h"
#include "text/time_text.h"

#include <cmath>
#include <cstdio>

namespace portico::app {

void WriteSeconds(TJsonWriter& W, std::optional<double> Seconds) {
  // JSON has no NaN or infinity, so those become null just as a missing value does.
  if (!Seconds || !std::isfinite(*Seconds)) {
    W.Null();
    return;
  }
  char Text[48];
  std::snprintf(Text, sizeof Text, "%.3f", *Seconds);
  // Goes in unquoted, with three decimals: 90.2 becomes 90.200.
  W.Raw(Text);
}

std::string DeviceJson(const devices::TDeviceView& View, std::size_t Queued_Commands) {
  std::string Text;
  // The writer appends to Text, which must therefore outlive it and is complete only after the
  // last EndObject.
  TJsonWriter W(Text);
  W.BeginObject();
  W.Key("Device").Value(View.Key.Text());
  W.Key("Device_Id").Value(View.Key.Device_Id());
  W.Key("State").Value(devices::StateName(View.State));
  W.Key("First_Seen").Value(IsoTimeUtc(View.First_Seen));
  W.Key("Last_Seen").Value(IsoTimeUtc(View.Last_Seen));
  W.Key("Peer_Address").Value(View.Peer_Address);
  W.Key("Peer_Since").Value(IsoTimeUtc(View.Peer_Since));
  W.Key("Requests").BeginObject();
  for (const auto& [Type, Count] : View.Requests) {
    const std::string_view Name = MessageTypeName(static_cast<THttpMessageType>(Type));
    // The temporary string lives until the end of this statement, long enough for the view of it.
    W.Key(Name.empty() ? std::string_view(std::to_string(Type)) : Name).Value(Count);
  }
  W.EndObject();
  W.Key("Session_Id").Value(View.Session_Id);
  W.Key("Undeciphered").Value(View.Undeciphered);
  W.Key("Last_Heartbeat");
  if (View.Last_Heartbeat)
    W.Value(IsoTimeUtc(*View.Last_Heartbeat));
  else
    W.Null();
  W.Key("Heartbeat_Interval");
  WriteSeconds(W, View.Heartbeat_Interval);
  W.Key("Clock_Offset");
  WriteSeconds(W, View.Clock_Offset);
  W.Key("Queued_Commands").Value(Queued_Commands);
  W.EndObject();
  return Text;
}

std::string ForgottenDeviceJson(const devices::TDeviceKey& Key) {
  std::string Text;
  TJsonWriter W(Text);
  W.BeginObject();
  W.Key("Device").Value(Key.Text());
  W.Key("Device_Id").Value(Key.Device_Id());
  W.Key("State").Value(devices::StateName(devices::TDeviceState::Forgotten));
  W.EndObject();
  return Text;
}

}  // namespace portico::app
