// TDeviceObservation: what the roster learns from one answered request, built on the
// thread that handled it. A small value with no heap behind it: it is made, carried to the
// after-reply hook and appended to the roster's shards for every request, so each of
// those steps is a plain copy of its bytes; what takes work (the device's clock as a
// local time, the text of a view) is done on the roster's thread when it merges.
#pragma once

#include "text/text.h"
#include "text/utf8.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <ostream>
#include <string_view>
#include <type_traits>

namespace portico::devices {

// A calendar date and time with no zone, as a device's own clock gives it.
using TLocalTime = std::chrono::local_time<std::chrono::milliseconds>;

// UTF-8 text of at most Capacity bytes, held inline. Longer text is cut before the
// character that would not fit whole (CutUtf8), so that what is kept stays UTF-8.
template <std::size_t Capacity>
class TInlineText {
  static_assert(Capacity < 256, "the size is one byte");

 public:
  // Not explicit: it is set and read as the string it stands for.
  TInlineText() = default;
  TInlineText(std::string_view Value) { *this = Value; }
  TInlineText& operator=(std::string_view Value) {
    const std::string_view Kept = CutUtf8(Value, Capacity);
    std::memcpy(FBytes, Kept.data(), Kept.size());
    FSize = static_cast<std::uint8_t>(Kept.size());
    return *this;
  }

  std::string_view View() const { return {FBytes, FSize}; }
  operator std::string_view() const { return View(); }
  bool empty() const { return FSize == 0; }
  std::size_t size() const { return FSize; }

  friend bool operator==(const TInlineText& A, std::string_view B) { return A.View() == B; }
  friend std::ostream& operator<<(std::ostream& Out, const TInlineText& T) {
    return Out << T.View();
  }

 private:
  // Only the first FSize bytes are ever read: the rest is left as it is, not cleared for
  // each observation made.
  char FBytes[Capacity];
  std::uint8_t FSize = 0;
};

// The bytes of a Session_Id the roster keeps: a device may send megabytes of one, and a
// session is told apart by its first few dozen characters.
inline constexpr std::size_t Max_Session_Id_Bytes = 64;
// The longest peer address kept: an IPv6 address with a zone index fits (as in a key).
inline constexpr std::size_t Max_Peer_Address_Bytes = 64;

struct TDeviceObservation {
  std::uint32_t Device_Id = 0;                       // 0: the device is known by Peer_Address
  TInlineText<Max_Peer_Address_Bytes> Peer_Address;  // "127.0.0.1", "::1"
  std::chrono::system_clock::time_point Time_Received;
  std::uint8_t Message_Type = 0;   // the protocol's THttpMessageType, by its number
  std::uint32_t Undeciphered = 0;  // enciphered blocks or parts that deciphered to nothing
  // UTF-8, as sent: its first Max_Session_Id_Bytes at most.
  TInlineText<Max_Session_Id_Bytes> Session_Id;
  // The device's clock as the request carried it (days since 1899-12-30, the record's
  // Log_Time), only when it did; read as a local time by LocalTimeOf.
  std::optional<TDateTime> Log_Time;
};

static_assert(std::is_trivially_copyable_v<TDeviceObservation>,
              "an observation is copied as its bytes");

// A Log_Time (the device's clock) as a calendar time, as the record's parts read it
// (rounded to the millisecond; before 1899-12-30 the fraction is the time of day); none
// for a value outside the years 1 to 9999 or not a number.
std::optional<TLocalTime> LocalTimeOf(TDateTime Value);

}  // namespace portico::devices
