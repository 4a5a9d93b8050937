// The --json form of a handled request: one line per request.
#pragma once

#include "app/core/request_handler.h"

#include <chrono>
#include <string>

namespace portico::console {

// Time_Received, Peer_Address, Peer_Port and Status, then the decoded record's keys
// (portico-decode --json's object), or Failure with the message when handling failed.
// One line, without the line end.
std::string RequestRecordJson(const app::TRequestRecord& Record);
// The same, taking the record's JSON text over instead of copying it (a large request's
// record is not held twice).
std::string RequestRecordJson(app::TRequestRecord&& Record);

// A request the server refused or lost: Time_Received (Time), Peer_Address, Peer_Port,
// Status (0: closed without a reply) and Reason. One line, without the line end.
std::string RejectionJson(std::chrono::system_clock::time_point Time,
                          const http::TRejection& Rejection);

}  // namespace portico::console
