// Reading portico-device's message arguments: the --form name and the NAME=VALUE pairs.
#pragma once

#include "tools/device/device_request_builder.h"

#include <optional>
#include <string>
#include <string_view>

namespace portico::tools {

// "query", "block", "form", "form-block", "multipart", "multipart-block"; empty otherwise.
std::optional<TDeviceForm> ParseDeviceForm(std::string_view Name);
std::string_view DeviceFormName(TDeviceForm Form);
// The form names as a reader chooses among them: "query, block, ... or multipart-block".
std::string DeviceFormChoices();

// Splits "NAME=VALUE" (UTF-8) at its first "="; throws TMessageError without one or with
// an empty name.
TMessageField ParseMessageField(std::string_view Argument);

}  // namespace portico::tools
