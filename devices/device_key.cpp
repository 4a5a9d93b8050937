#include "devices/device_key.h"

#include "text/decimal_text.h"

#include <algorithm>

namespace portico::devices {

namespace {

constexpr std::string_view Peer_Prefix = "peer:";

bool IsAddressCharacter(char C) { return C > ' ' && C < 0x7F; }

}  // namespace

TDeviceKey TDeviceKey::Of(std::uint32_t Device_Id, std::string_view Peer_Address) {
  TDeviceKey Key;
  if (Device_Id != 0) {
    Key.FDevice_Id = Device_Id;
  } else {
    // The server's own peer text: never longer than an address, cut all the same so that
    // a key is always one Parse reads back.
    Key.FPeer_Address = std::string(Peer_Address.substr(0, Max_Peer_Address));
  }
  return Key;
}

std::optional<TDeviceKey> TDeviceKey::Parse(std::string_view Text) {
  if (Text.starts_with(Peer_Prefix)) {
    const std::string_view Address = Text.substr(Peer_Prefix.size());
    if (Address.empty() || Address.size() > Max_Peer_Address ||
        !std::all_of(Address.begin(), Address.end(), IsAddressCharacter))
      return std::nullopt;
    TDeviceKey Key;
    Key.FPeer_Address = std::string(Address);
    return Key;
  }
  if (Text.size() > 1 && Text.front() == '0') return std::nullopt;
  const auto Id = ParseDecimal<std::uint32_t>(Text);
  if (!Id || *Id == 0) return std::nullopt;
  TDeviceKey Key;
  Key.FDevice_Id = *Id;
  return Key;
}

std::string TDeviceKey::Text() const {
  if (FDevice_Id != 0) return std::to_string(FDevice_Id);
  return std::string(Peer_Prefix) + FPeer_Address;
}

}  // namespace portico::devices
