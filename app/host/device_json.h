// A device as the web API and the live tail show it (DEVICE), and seconds as a JSON
// number, for the device's JSON and the JSON log's device lines alike.
#pragma once

#include "devices/device_view.h"
#include "text/json_writer.h"

#include <cstddef>
#include <optional>
#include <string>

namespace portico::app {

// Seconds to the millisecond as a JSON number; null for none, or for what is not a
// number.
void WriteSeconds(TJsonWriter& W, std::optional<double> Seconds);

// {"Device":"7","Device_Id":7,"State":"online","First_Seen":...,"Last_Seen":...,
// "Peer_Address":...,"Peer_Since":...,"Requests":{"I_Am_Here":140},"Session_Id":...,
// "Undeciphered":0,"Last_Heartbeat":...|null,"Heartbeat_Interval":20.0|null,
// "Clock_Offset":90.2|null,"Queued_Commands":1}, in this order; times in UTC
// ("2027-01-04T10:02:11.480Z"). A Message_Type without a name is counted under its number.
std::string DeviceJson(const devices::TDeviceView& View, std::size_t Queued_Commands);

// {"Device":"7","Device_Id":7,"State":"forgotten"}: a device the roster let go, of which
// nothing more is known.
std::string ForgottenDeviceJson(const devices::TDeviceKey& Key);

}  // namespace portico::app
