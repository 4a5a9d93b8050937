// The page's listening socket: accepts connections on the web thread and hands each to an
// HTTP session while there is room for it.
#pragma once

#include "web/web_server.h"

#include <cstdint>

namespace boost::asio {
class io_context;
}

namespace portico::web {

struct TSite;

// Binds Address and accepts connections on Io's thread until Io stops; a connection
// beyond Site's Max_Connections closes the longest-idle one, or is closed at once when
// none is idle. Returns the port bound (the one chosen
// when Address.Port is 0). Throws std::system_error naming the address and port when it
// cannot listen.
std::uint16_t StartListener(boost::asio::io_context& Io, const TWebAddress& Address, TSite& Site);

}  // namespace portico::web
