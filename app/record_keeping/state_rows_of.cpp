#include "app/record_keeping/state_rows_of.h"

#include "devices/device_observation.h"
#include "text/json_writer.h"
#include "text/time_text.h"
#include "text/utf8.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

namespace portico::app {
namespace {

using TTime = std::chrono::system_clock::time_point;

std::optional<std::string> TimeText(const std::optional<TTime>& Time) {
  if (!Time) return std::nullopt;
  return IsoTimeUtc(*Time);
}

// A row's optional time: none stays none; a text that does not read fails the row.
bool ReadTime(const std::optional<std::string>& Text, std::optional<TTime>& Time) {
  Time.reset();
  if (!Text) return true;
  Time = ParseIsoTimeUtc(*Text);
  return Time.has_value();
}

// A double as the shortest text that reads back to it exactly; a value JSON cannot hold
// (infinite, not a number) as 0.
std::string ExactNumber(double Value) {
  if (!std::isfinite(Value)) return "0";
  char Text[32];
  const auto Result = std::to_chars(Text, Text + sizeof Text, Value);
  return std::string(Text, Result.ptr);
}

std::string RequestsJson(const devices::TDeviceView& View) {
  std::string Json;
  TJsonWriter W(Json);
  W.BeginObject();
  for (const auto& [Type, Count] : View.Requests) W.Key(std::to_string(Type)).Value(Count);
  W.EndObject();
  return Json;
}

std::string IntervalsJson(const devices::TDeviceView& View) {
  std::string Json;
  TJsonWriter W(Json);
  W.BeginArray();
  for (const double Interval : View.Recent_Intervals) W.Raw(ExactNumber(Interval));
  W.EndArray();
  return Json;
}

// {"1":20,"3":4}: each key a Message_Type from 0 to 255, once, each count unsigned.
bool ReadRequests(const std::string& Text, devices::TDeviceView& View) {
  const nlohmann::json Json = nlohmann::json::parse(Text, nullptr, false);
  if (!Json.is_object()) return false;
  View.Requests.clear();
  for (const auto& [Key, Count] : Json.items()) {
    unsigned Type = 0;
    const auto Read = std::from_chars(Key.data(), Key.data() + Key.size(), Type);
    if (Read.ec != std::errc() || Read.ptr != Key.data() + Key.size() || Type > 255 ||
        !Count.is_number_unsigned())
      return false;
    View.Requests.emplace_back(static_cast<std::uint8_t>(Type), Count.get<std::uint64_t>());
  }
  // nlohmann orders an object's keys as text: "10" before "2".
  std::sort(View.Requests.begin(), View.Requests.end());
  return true;
}

bool ReadIntervals(const std::string& Text, devices::TDeviceView& View) {
  const nlohmann::json Json = nlohmann::json::parse(Text, nullptr, false);
  if (!Json.is_array()) return false;
  View.Recent_Intervals.clear();
  for (const auto& Interval : Json) {
    if (!Interval.is_number()) return false;
    View.Recent_Intervals.push_back(Interval.get<double>());
  }
  const std::size_t Kept = devices::Heartbeat_Intervals_Kept;
  if (View.Recent_Intervals.size() > Kept)
    View.Recent_Intervals.erase(View.Recent_Intervals.begin(),
                                View.Recent_Intervals.end() - static_cast<std::ptrdiff_t>(Kept));
  View.Heartbeat_Interval = devices::Median(View.Recent_Intervals);
  return true;
}

std::optional<commands::TCommandState> StateNamed(std::string_view Name) {
  using S = commands::TCommandState;
  for (const S State : {S::csQueued, S::csSending, S::csSent, S::csCompleted, S::csFailed,
                        S::csExpired, S::csCancelled})
    if (commands::CommandStateName(State) == Name) return State;
  return std::nullopt;
}

template <typename T>
bool Fits(std::int64_t Value) {
  return Value >= static_cast<std::int64_t>(std::numeric_limits<T>::min()) &&
         static_cast<std::uint64_t>(Value) <= std::numeric_limits<T>::max();
}

}  // namespace

records::TDeviceRow DeviceRowOf(const devices::TDeviceView& View) {
  records::TDeviceRow Row;
  Row.Device = View.Key.Text();
  Row.First_Seen = IsoTimeUtc(View.First_Seen);
  Row.Last_Seen = IsoTimeUtc(View.Last_Seen);
  Row.Peer_Address = View.Peer_Address;
  Row.Peer_Since = IsoTimeUtc(View.Peer_Since);
  Row.Requests = RequestsJson(View);
  Row.Session_Id = View.Session_Id;
  Row.Undeciphered = static_cast<std::int64_t>(
      std::min<std::uint64_t>(View.Undeciphered, std::numeric_limits<std::int64_t>::max()));
  Row.Last_Heartbeat = TimeText(View.Last_Heartbeat);
  Row.Recent_Intervals = IntervalsJson(View);
  if (View.Clock_Offset && std::isfinite(*View.Clock_Offset)) Row.Clock_Offset = View.Clock_Offset;
  // Each request counts one: the count orders two rows of the device.
  for (const auto& [Type, Count] : View.Requests) Row.Changes += Count;
  return Row;
}

std::optional<devices::TDeviceView> DeviceViewOf(const records::TDeviceRow& Row, TTime Now,
                                                 const devices::TStateLimits& Limits) {
  const std::optional<devices::TDeviceKey> Key = devices::TDeviceKey::Parse(Row.Device);
  if (!Key) return std::nullopt;
  devices::TDeviceView View;
  View.Key = *Key;
  const auto First = ParseIsoTimeUtc(Row.First_Seen);
  const auto Last = ParseIsoTimeUtc(Row.Last_Seen);
  const auto Since = ParseIsoTimeUtc(Row.Peer_Since);
  if (!First || !Last || !Since) return std::nullopt;
  View.First_Seen = *First;
  View.Last_Seen = *Last;
  View.Peer_Since = *Since;
  View.Peer_Address = Row.Peer_Address;
  View.Session_Id = std::string(CutUtf8(Row.Session_Id, devices::Max_Session_Id_Bytes));
  View.Undeciphered = Row.Undeciphered < 0 ? 0 : static_cast<std::uint64_t>(Row.Undeciphered);
  if (!ReadTime(Row.Last_Heartbeat, View.Last_Heartbeat)) return std::nullopt;
  if (!ReadRequests(Row.Requests, View) || !ReadIntervals(Row.Recent_Intervals, View))
    return std::nullopt;
  if (Row.Clock_Offset && std::isfinite(*Row.Clock_Offset)) View.Clock_Offset = Row.Clock_Offset;
  View.State = devices::StateAt(View, Now, Limits);
  return View;
}

records::TCommandRow CommandRowOf(const commands::TCommandView& View) {
  records::TCommandRow Row;
  Row.Id = static_cast<std::int64_t>(View.Id);
  Row.Device_Id = View.Device_Id;
  Row.Command = View.Command;
  if (View.Process_Id) Row.Process_Id = *View.Process_Id;
  Row.Timeout = View.Timeout;
  Row.Resends = View.Resends;
  Row.Resends_Left = View.Resends_Left;
  Row.State = std::string(commands::CommandStateName(View.State));
  Row.Queued_By = View.Queued_By;
  Row.Queued = IsoTimeUtc(View.Queued);
  Row.Sent = TimeText(View.Sent);
  Row.Sent_In = View.Sent_In;
  Row.Completed = TimeText(View.Completed);
  Row.Completed_By = View.Completed_By;
  Row.Completed_Type = View.Completed_Type;
  Row.Cancelled = TimeText(View.Cancelled);
  Row.Expired = TimeText(View.Expired);
  Row.Changes = View.Changes;
  return Row;
}

std::optional<commands::TCommandView> CommandViewOf(const records::TCommandRow& Row) {
  commands::TCommandView View;
  const std::optional<commands::TCommandState> State = StateNamed(Row.State);
  const std::optional<TTime> Queued = ParseIsoTimeUtc(Row.Queued);
  if (!State || !Queued || Row.Id <= 0 || !Fits<std::uint32_t>(Row.Device_Id) ||
      (Row.Process_Id && !Fits<std::uint32_t>(*Row.Process_Id)))
    return std::nullopt;
  View.Id = static_cast<std::uint64_t>(Row.Id);
  View.Device_Id = static_cast<std::uint32_t>(Row.Device_Id);
  View.Command = Row.Command;
  if (Row.Process_Id) View.Process_Id = static_cast<std::uint32_t>(*Row.Process_Id);
  View.Timeout = Row.Timeout;
  View.Resends = Row.Resends;
  View.Resends_Left = Row.Resends_Left;
  View.State = *State;
  View.Queued_By = Row.Queued_By;
  View.Queued = *Queued;
  if (!ReadTime(Row.Sent, View.Sent) || !ReadTime(Row.Completed, View.Completed) ||
      !ReadTime(Row.Cancelled, View.Cancelled) || !ReadTime(Row.Expired, View.Expired))
    return std::nullopt;
  View.Sent_In = Row.Sent_In;
  View.Completed_By = Row.Completed_By;
  View.Completed_Type = Row.Completed_Type;
  return View;
}

}  // namespace portico::app
