// Sending one request: portico-device's normal mode. The request arrives already serialized;
// this file only moves its bytes and reads the reply.
#pragma once

#include "tools/device/net/net_support.h"

#include <chrono>
#include <string>

namespace portico::tools::net {

// Connects to Endpoint, writes Raw_Request (one complete HTTP/1.1 request) exactly as it is, and
// reads the final reply with Beast's parser (Content-Length, chunked, or ended by the close;
// interim 1xx replies are skipped). Timeout bounds connecting, and then again sending the request
// and receiving the whole reply; zero or less means no time-out. Name resolution is left to the
// system resolver's own time-out.
// Throws TNetError with a user-facing message: "cannot resolve host X: why", "connection refused
// by X:P", "cannot connect to X:P within N s (time-out)", "no reply from X:P within N s
// (time-out)", "X:P closed the connection without replying", "the reply from X:P is not valid
// HTTP (why)", ...
TReply SendOnce(const TEndpoint& Endpoint, const std::string& Raw_Request,
                std::chrono::milliseconds Timeout);

}  // namespace portico::tools::net
