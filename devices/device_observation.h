// TDeviceObservation: what the roster learns from one answered request, built on the
// thread that handled it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace portico::devices {

// A calendar date and time with no zone, as a device's own clock gives it.
using TLocalTime = std::chrono::local_time<std::chrono::milliseconds>;

// The bytes of a Session_Id the roster keeps: a device may send megabytes of one.
inline constexpr std::size_t Max_Session_Id_Bytes = 128;

struct TDeviceObservation {
  std::uint32_t Device_Id = 0;  // 0: the device is known by Peer_Address
  std::string Peer_Address;     // "127.0.0.1", "::1"
  std::chrono::system_clock::time_point Time_Received;
  std::uint8_t Message_Type = 0;   // the protocol's THttpMessageType, by its number
  std::string Session_Id;          // UTF-8, as sent (the roster keeps its first bytes only)
  std::uint32_t Undeciphered = 0;  // enciphered blocks or parts that deciphered to nothing
  // The device's clock, only when the request carried Log_Time.
  std::optional<TLocalTime> Log_Time;
};

}  // namespace portico::devices
