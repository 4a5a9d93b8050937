// Warnings about arguments that portico-device uses as given but that are probably not
// what its user meant. They change nothing that is sent, nor the exit status.
#pragma once

#include "tools/device/device_options.h"
#include "tools/device/device_request_builder.h"

#include <cstddef>
#include <string>
#include <vector>

namespace portico::tools {

// The most characters the password field of the server's window holds; the headless server
// takes a password of any length.
inline constexpr std::size_t WindowPasswordMaxLength = 8;

// One text per warning, to follow "portico-device: warning: ": --password (or
// --password-file) without --crypto, --crypto without any password, --crypto with a form
// that carries no block (query, form: sent plain), and a password longer than the window's
// field.
std::vector<std::string> OptionWarnings(const TDeviceOptions& Options);

// One text per field whose name is close to a field name without being one (see
// NearFieldName), in the order of Fields.
std::vector<std::string> FieldNameWarnings(const std::vector<TMessageField>& Fields);

}  // namespace portico::tools
