// The message types as portico-ctl's --type takes them: the protocol's names, read the way
// people type them, turned into the number the records API filters on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace portico::tools::ctl {

// The number of the message type Name names: one of the protocol's names ("Read_Card",
// "I_Am_Here", ...) in any letter case, with or without the enumeration's "hmt" prefix
// ("hmtRead_Card", "read_card", "READ_CARD"), or a decimal number from 0 to 255 (a device
// may send a type beyond the named ones). nullopt for anything else.
std::optional<std::uint32_t> MessageTypeFromName(std::string_view Name);

// The names MessageTypeFromName takes, for a message: "None, Read_Card, ...".
std::string MessageTypeNames();

// The name of message type Number for a row of output ("Read_Card"), or the number itself
// for a type without a name.
std::string MessageTypeText(std::uint32_t Number);

}  // namespace portico::tools::ctl
