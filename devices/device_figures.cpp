#include "devices/device_figures.h"

#include "protocol/http_params.h"
#include "text/utf8.h"

#include <algorithm>

namespace portico::devices {

namespace {

constexpr double Min_Interval = 1.0;

void CountRequest(TDeviceView& View, std::uint8_t Message_Type) {
  auto& Requests = View.Requests;
  const auto At =
      std::lower_bound(Requests.begin(), Requests.end(), Message_Type,
                       [](const auto& Entry, std::uint8_t Type) { return Entry.first < Type; });
  if (At != Requests.end() && At->first == Message_Type)
    ++At->second;
  else
    Requests.insert(At, {Message_Type, 1});
}

void AddHeartbeat(TDeviceView& View, std::chrono::system_clock::time_point Time) {
  if (View.Last_Heartbeat && Time <= *View.Last_Heartbeat) return;
  if (View.Last_Heartbeat) {
    auto& Intervals = View.Recent_Intervals;
    Intervals.push_back(SecondsBetween(*View.Last_Heartbeat, Time));
    if (Intervals.size() > Heartbeat_Intervals_Kept)
      Intervals.erase(Intervals.begin(),
                      Intervals.end() - static_cast<std::ptrdiff_t>(Heartbeat_Intervals_Kept));
    View.Heartbeat_Interval = Median(Intervals);
  }
  View.Last_Heartbeat = Time;
}

}  // namespace

double SecondsBetween(std::chrono::system_clock::time_point From,
                      std::chrono::system_clock::time_point To) {
  return std::chrono::duration<double>(To - From).count();
}

std::optional<double> Median(std::vector<double> Values) {
  if (Values.empty()) return std::nullopt;
  const std::size_t Middle = Values.size() / 2;
  std::nth_element(Values.begin(), Values.begin() + static_cast<std::ptrdiff_t>(Middle),
                   Values.end());
  const double Upper = Values[Middle];
  if (Values.size() % 2 == 1) return Upper;
  const double Lower =
      *std::max_element(Values.begin(), Values.begin() + static_cast<std::ptrdiff_t>(Middle));
  return (Lower + Upper) / 2;
}

void AddObservation(TDeviceView& View, const TDeviceObservation& Seen,
                    std::chrono::seconds Utc_Offset) {
  const auto Time = Seen.Time_Received;
  const bool First = View.Requests.empty();
  if (First) {
    View.First_Seen = View.Last_Seen = View.Peer_Since = Time;
    View.Peer_Address = Seen.Peer_Address.View();
  }
  View.First_Seen = std::min(View.First_Seen, Time);
  const bool Latest = Time >= View.Last_Seen;
  if (Latest) {
    View.Last_Seen = Time;
    if (Seen.Peer_Address.View() != View.Peer_Address) {
      View.Peer_Address = Seen.Peer_Address.View();
      View.Peer_Since = Time;
    }
    // Cut already (TInlineText); a device keeps its session for many requests.
    if (View.Session_Id != Seen.Session_Id.View()) View.Session_Id.assign(Seen.Session_Id.View());
  }
  CountRequest(View, Seen.Message_Type);
  View.Undeciphered += Seen.Undeciphered;
  if (Seen.Message_Type == hmtI_Am_Here) AddHeartbeat(View, Time);
  if (Seen.Log_Time && Latest) {
    // The device's clock has no zone: it is compared with the server's wall clock as the
    // server shows it, its local time at that moment. A value that names no time keeps the
    // offset the device had.
    const std::optional<TLocalTime> Device_Time = LocalTimeOf(*Seen.Log_Time);
    if (Device_Time) {
      const auto Local_Received = std::chrono::local_time<std::chrono::system_clock::duration>(
          Time.time_since_epoch() + Utc_Offset);
      View.Clock_Offset = std::chrono::duration<double>(*Device_Time - Local_Received).count();
    }
  }
}

TDeviceState StateAt(const TDeviceView& View, std::chrono::system_clock::time_point Now,
                     const TStateLimits& Limits) {
  const double Silent = SecondsBetween(View.Last_Seen, Now);
  // Time is looked at about once a second: a device beating faster than that would
  // otherwise turn late and online again between two looks.
  const auto Interval =
      View.Heartbeat_Interval
          ? std::optional<double>(std::max(*View.Heartbeat_Interval, Min_Interval))
          : std::nullopt;
  const double Late =
      Interval ? 2 * *Interval : std::chrono::duration<double>(Limits.Late_After).count();
  const double Offline =
      Interval ? 3 * *Interval : std::chrono::duration<double>(Limits.Offline_After).count();
  if (Silent >= Offline) return TDeviceState::Offline;
  if (Silent >= Late) return TDeviceState::Late;
  return TDeviceState::Online;
}

}  // namespace portico::devices
