#include "app/console/request_json.h"

#include "app/core/record_json.h"
#include "text/shown_text.h"

#include <nlohmann/json.hpp>

namespace portico::console {

namespace {

// Time_Received, Peer_Address, Peer_Port and Status (and Failure when there is no record),
// as a JSON object.
std::string RecordHead(const app::TRequestRecord& Record) {
  nlohmann::ordered_json Line;
  Line["Time_Received"] = app::IsoTimeUtc(Record.Time_Received);
  Line["Peer_Address"] = Record.Connection.Peer_Address;
  Line["Peer_Port"] = Record.Connection.Peer_Port;
  Line["Status"] = Record.Status;
  if (!(Record.Handled && Record.Handled->Json) && !Record.Failure.empty())
    Line["Failure"] = Record.Failure;
  return EscapeInvisibleInJson(Line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

bool HasRecord(const app::TRequestRecord& Record) {
  return Record.Handled && Record.Handled->Json && Record.Handled->Json->size() > 2;
}

}  // namespace

std::string RejectionJson(std::chrono::system_clock::time_point Time,
                          const http::TRejection& Rejection) {
  nlohmann::ordered_json Line;
  Line["Time_Received"] = app::IsoTimeUtc(Time);
  Line["Peer_Address"] = Rejection.Connection.Peer_Address;
  Line["Peer_Port"] = Rejection.Connection.Peer_Port;
  Line["Status"] = Rejection.Status;
  Line["Reason"] = Rejection.Reason;
  return EscapeInvisibleInJson(Line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::string RequestRecordJson(const app::TRequestRecord& Record) {
  std::string Text = RecordHead(Record);
  if (HasRecord(Record)) {
    // The record's own keys follow, spliced in as written: "{...}" + "{k:v...}".
    Text.back() = ',';
    Text.append(*Record.Handled->Json, 1, std::string::npos);
  }
  return Text;
}

std::string RequestRecordJson(app::TRequestRecord&& Record) {
  if (!HasRecord(Record)) return RequestRecordJson(Record);
  std::string Head = RecordHead(Record);
  Head.back() = ',';
  std::string Text = std::move(*Record.Handled->Json);
  Text.replace(0, 1, Head);  // in place when the text has the room (it is made with some)
  return Text;
}

}  // namespace portico::console
