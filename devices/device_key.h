// TDeviceKey: the name a device is known by. A device that sends a Device_Id other than 0
// is that number; one that does not is grouped by the address its requests come from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace portico::devices {

class TDeviceKey {
 public:
  // The longest peer address a key holds: an IPv6 address with a zone index fits.
  static constexpr std::size_t Max_Peer_Address = 64;

  // The device of Device_Id when it is not 0, else the one of Peer_Address.
  static TDeviceKey Of(std::uint32_t Device_Id, std::string_view Peer_Address);

  // A key from its text: decimal digits naming a Device_Id from 1 to 4294967295 ("7";
  // leading zeros are refused, so that one device has one name), or "peer:" and an
  // address of 1 to Max_Peer_Address printable ASCII characters without blanks
  // ("peer:127.0.0.1", "peer:::1"). nullopt for any other text.
  static std::optional<TDeviceKey> Parse(std::string_view Text);

  // "7" or "peer:127.0.0.1": what Parse reads back to this key.
  std::string Text() const;

  // 0 for a device grouped by its address.
  std::uint32_t Device_Id() const { return FDevice_Id; }
  // Empty for a device known by its Device_Id.
  const std::string& Peer_Address() const { return FPeer_Address; }

  friend bool operator==(const TDeviceKey&, const TDeviceKey&) = default;

 private:
  std::uint32_t FDevice_Id = 0;
  std::string FPeer_Address;
};

struct TDeviceKeyHash {
  std::size_t operator()(const TDeviceKey& Key) const {
    return Key.Device_Id() != 0 ? std::hash<std::uint32_t>()(Key.Device_Id())
                                : std::hash<std::string>()(Key.Peer_Address());
  }
};

}  // namespace portico::devices
