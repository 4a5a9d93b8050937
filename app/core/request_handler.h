// The server's request handler and the steps it runs on the window's thread: an optional
// delay on the connection, the hand-off to the window's thread, decoding and logging
// there, and the reply. No thread waits at any point: the delay is a timer on the
// connection and the reply is sent from the window's thread when the hand-off has run.
#pragma once

#include "app/core/request_log.h"
#include "app/core/request_pipeline.h"
#include "app/core/server_settings.h"
#include "app/core/window_thread.h"
#include "http/device_request.h"
#include "http/server/server.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace portico::app {

// What a front end may show of a handled request besides the log.
struct TRequestRecord {
  std::chrono::system_clock::time_point Time_Received;
  http::TConnectionInfo Connection;
  unsigned Status = 200;
  // What handling produced (JSON, notices); null when handling failed.
  const THandledRequest* Handled = nullptr;
  std::string Failure;  // the failure's message when Status is 500
};
using TRequestObserver = std::function<void(const TRequestRecord&)>;

// The media type of a 500 reply, whose body is the failure's message in UTF-8.
inline constexpr const char* Failure_Content_Type = "text/plain; charset=UTF-8";

class TRequestHandler {
 public:
  // The handler keeps references to all three; they, and the handler, must outlive the
  // server that calls it and every hand-off posted to Window. On_Handled runs on the
  // window's thread after each handled request (also a failed one).
  TRequestHandler(TWindowThread& Window, TLog& Log, const TSettingsSnapshot& Settings,
                  TRequestObserver On_Handled = {});

  // The request event, on an I/O thread; returns at once. With the delay on, waits for
  // it on the connection first; a delay text that does not convert is answered 500 with
  // the conversion's message, and nothing is logged. Then hands the request to the
  // window's thread, which handles it and answers: 200 with the prepared reply, or 500
  // with the failure's message when handling fails.
  void IdHTTPServer1CommandGet(http::TDeviceRequest Request,
                               std::shared_ptr<http::TRequestContext> Context);

  // On the window's thread: decodes the request with the current settings, prepares the
  // reply and writes the log entry and the reply text in one update of the log. Throws
  // what decoding or the log throws; the log keeps what was written before.
  THandledRequest HandleRequest(const http::TDeviceRequest& Request);

  // The log entry of a handled request: empties the log first when the clear switch was
  // on, then adds the entry's lines (all of Log_Lines but the trailing empty line and
  // reply text, which ShowReply adds).
  void ShowParams(const THandledRequest& Handled);

  // Appends an empty line and the reply text. The same lines as replacing the log's text
  // by its CR LF-joined lines, a CR and the reply text, at a cost that does not grow with
  // the log.
  void ShowReply(const TReply& Reply);

 private:
  void HandOff(http::TDeviceRequest Request, std::shared_ptr<http::TRequestContext> Context,
               std::chrono::system_clock::time_point Received);
  void Answer(const http::TDeviceRequest& Request, http::TRequestContext& Context,
              std::chrono::system_clock::time_point Received);

  TWindowThread& FWindow;
  TLog& FLog;
  const TSettingsSnapshot& FSettings;
  TRequestObserver FOn_Handled;
};

}  // namespace portico::app
