// A blocking loopback client for the server fuzz target: sends bytes on a fresh
// connection, ends its side and collects everything the server sends until it closes.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace portico::fuzz {

// Connects to 127.0.0.1:Port, writes Bytes (as much as the server takes before closing),
// shuts the sending side and reads until the server closes. Gives what was read, or
// nothing when the server neither closed nor sent anything for Patience. The connection
// is reset at the end so that a long run leaves no sockets in TIME_WAIT behind.
std::optional<std::string> Exchange(std::uint16_t Port, std::string_view Bytes,
                                    std::chrono::milliseconds Patience);

}  // namespace portico::fuzz
