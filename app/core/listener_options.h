// What the listener is started with: the HTTP server's own options and the capture.
// Each default is the one in the type it belongs to.
#pragma once

#include "app/core/request_capture.h"
#include "http/server/server.h"

namespace portico::app {

struct TListenerOptions {
  // Limits, time-outs, backlog, threads; the port is the one Start is given.
  http::TServerOptions Server;
  // Every request that reaches the request handler is stored here first; an empty path:
  // no capture.
  TCaptureOptions Capture;
};

}  // namespace portico::app
