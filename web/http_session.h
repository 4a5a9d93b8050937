// One connection to the page: its requests one after the other (kept alive between them),
// each answered as web_routes says with the security headers added (the body of a POST
// read first when the routes want it; a response that waits sent when it comes, the
// connection meanwhile watched for the client going), and, once it asks for /events, the
// live tail's events until either side closes. Limits: a request head of 8 KiB, a body of
// the options' Max_Body_Bytes, the options' timeout for a request to arrive and for a
// reply or event to be taken, the options' cap on waiting requests and bound on a
// viewer's unsent bytes.
#pragma once

namespace boost::asio {
class io_context;
}

namespace portico::web {

struct TSite;

// Serves the connection whose descriptor is Socket (just accepted; the session owns it
// from now on, Ipv6 telling its family) on Io's thread, from which it is called, until it
// closes or Io is stopped. Counted in Site.Connections while it is open.
void ServeConnection(boost::asio::io_context& Io, int Socket, bool Ipv6, TSite& Site);

}  // namespace portico::web
