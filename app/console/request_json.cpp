#include "app/console/request_json.h"

#include "text/json_writer.h"
#include "text/time_text.h"

namespace portico::console {

namespace {

bool HasRecord(const app::TRequestRecord& Record) { return Record.Handled && Record.Handled->Json; }

// Time_Received, Peer_Address, Peer_Port and Status (and Failure when there is no record)
// as the first members of the object W has open.
void WriteHead(TJsonWriter& W, const app::TRequestRecord& Record) {
  W.Key(TJsonKey("Time_Received")).Value(IsoTimeUtc(Record.Time_Received));
  W.Key(TJsonKey("Peer_Address")).Value(Record.Connection.Peer_Address);
  W.Key(TJsonKey("Peer_Port")).Value(Record.Connection.Peer_Port);
  W.Key(TJsonKey("Status")).Value(Record.Status);
  if (!HasRecord(Record) && !Record.Failure.empty())
    W.Key(TJsonKey("Failure")).Value(Record.Failure);
}

}  // namespace

std::string RejectionJson(std::chrono::system_clock::time_point Time,
                          const http::TRejection& Rejection) {
  std::string Text;
  TJsonWriter W(Text);
  W.BeginObject();
  W.Key(TJsonKey("Time_Received")).Value(IsoTimeUtc(Time));
  W.Key(TJsonKey("Peer_Address")).Value(Rejection.Connection.Peer_Address);
  W.Key(TJsonKey("Peer_Port")).Value(Rejection.Connection.Peer_Port);
  W.Key(TJsonKey("Status")).Value(Rejection.Status);
  W.Key(TJsonKey("Reason")).Value(Rejection.Reason);
  W.EndObject();
  return Text;
}

std::string RequestRecordJson(const app::TRequestRecord& Record) {
  std::string Text;
  TJsonWriter W(Text);
  W.BeginObject();
  WriteHead(W, Record);
  // The record's own members follow the head's, in one object.
  if (HasRecord(Record)) W.Members(*Record.Handled->Json);
  W.EndObject();
  return Text;
}

std::string RequestRecordJson(app::TRequestRecord&& Record) {
  if (!HasRecord(Record)) return RequestRecordJson(Record);
  std::string Head;
  TJsonWriter W(Head);
  W.BeginObject();
  WriteHead(W, Record);
  std::string Text = std::move(*Record.Handled->Json);
  PrependMembers(Text, Head);
  return Text;
}

}  // namespace portico::console
