// portico-ctl's side of the web API: where the server is (--url), the bytes of one call
// (its token among the headers) and the exchange over one connection.
#pragma once

#include "tools/device/net/net_support.h"

#include <chrono>
#include <string>
#include <string_view>

namespace portico::tools::ctl {

// The server's web port as portico-server's --web option opens it.
inline constexpr std::string_view Default_Server_Url = "http://127.0.0.1:8081";

struct TApiServer {
  net::TEndpoint Endpoint;
  std::string Host_Header;  // "127.0.0.1:8081", "[::1]:8081"
  std::string Base_Path;    // "" or the URL's path without its last "/" ("/portico")
  std::string Token;        // empty: no Authorization header
};

// Reads --url: "http://host[:port][/path]" (or the same without "http://"), the port 80
// when absent; the API's paths go under the path. Throws TMessageError naming the fault for
// another scheme (https:// among them), a query, user information, a malformed host or
// port.
TApiServer ParseServerUrl(std::string_view Url);

// Id percent-encoded as one segment of a path: letters, digits, "-._~" and ":" ("peer:::1")
// as they are, every other byte (a "/", a "?", a blank, a control) as %XX.
std::string PathSegment(std::string_view Id);

// The bytes of one call: Method Target (under the server's base path) as HTTP/1.1, with
// Host, Accept: application/json, "Authorization: Bearer TOKEN" when Server has a token,
// Connection: close, and when Body is not empty, the body as application/json.
std::string ApiRequestBytes(const TApiServer& Server, std::string_view Method,
                            std::string_view Target, std::string_view Body);

// Sends one call and reads its whole answer. Timeout bounds connecting, and then again the
// call and its answer. Throws net::TNetError with what failed: "cannot connect to
// 127.0.0.1:8081: Connection refused", "no reply from 127.0.0.1:8081 within 40 s
// (time-out)", ...
net::TReply CallApi(const TApiServer& Server, std::string_view Method, std::string_view Target,
                    std::string_view Body, std::chrono::milliseconds Timeout);

}  // namespace portico::tools::ctl
