// The server's request handler: an optional delay on the connection, then decoding the
// request with the operator's settings of that moment and answering it, and, once the
// reply has left, the record of what was answered for the front end to show. It runs on
// the server's threads (the request's I/O thread, or a worker for a large body), several
// requests at once; no thread waits at any point (what the front end does once a reply
// has left may keep that connection from reading its next request, see TAfterReply).
#pragma once

#include "app/core/request_capture.h"
#include "app/core/request_pipeline.h"
#include "app/core/server_settings.h"
#include "http/device_request.h"
#include "http/server/server.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace portico::app {

// What a front end may show of an answered request.
struct TRequestRecord {
  std::chrono::system_clock::time_point Time_Received;
  http::TConnectionInfo Connection;
  unsigned Status = 200;
  // What handling produced (log lines, reply, JSON, notices); empty when handling failed.
  std::optional<THandledRequest> Handled;
  std::string Failure;  // the failure's message when Status is 500
  // Where the capture stored the request; none without a capture (or when it could not).
  std::optional<TCaptureSpot> Captured;
};
// What a front end does with an answered request once its whole reply has been handed to
// the system: runs on that connection's I/O thread, and never when the connection closes
// (or the server stops) before the reply has left, so that what is shown was answered.
// Must not block; where what it hands the record to is behind, it may hold the connection
// (Next_Read) until there is room: that connection reads no next request meanwhile.
using TAfterReply = http::TReplySent;
// Hears of each handled request on the thread that handled it (an I/O thread, or a worker
// for a large body), before it is answered, and gives what to do once the reply has left
// (nothing, when empty): the front end prepares its entry here, where the request's own
// work is done, and only hands it over then. Several threads may call it at once; it must
// not block.
using TRequestObserver = std::function<TAfterReply(TRequestRecord&& Record)>;

class TRequestHandler {
 public:
  // Keeps a reference to Settings, which must outlive the handler; the handler must
  // outlive the server that calls it.
  TRequestHandler(const TSettingsSnapshot& Settings, TRequestObserver On_Answered);

  // The request event; returns once the request is answered or waits for its delay.
  // With the delay on, waits for it on the connection first; a delay text that does not
  // convert is answered 500 with the conversion's message, recorded as a failure. Then
  // handles the request and answers: 200 with the prepared reply, or 500 with the
  // failure's message when handling fails.
  void IdHTTPServer1CommandGet(http::TDeviceRequest Request,
                               std::shared_ptr<http::TRequestContext> Context,
                               std::optional<TCaptureSpot> Captured = std::nullopt);

  // Decodes the request with the current settings and prepares its reply and log entry.
  // Throws what decoding throws.
  THandledRequest HandleWithSettings(http::TDeviceRequest Request) const;

 private:
  void Answer(http::TDeviceRequest Request, http::TRequestContext& Context,
              std::chrono::system_clock::time_point Received, std::optional<TCaptureSpot> Captured);

  const TSettingsSnapshot& FSettings;
  TRequestObserver FOn_Answered;
};

}  // namespace portico::app
