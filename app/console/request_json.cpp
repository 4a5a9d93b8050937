#include "app/console/request_json.h"

#include "text/json_writer.h"
#include "text/time_text.h"

namespace portico::console {

namespace {

bool HasRecord(const app::TRequestRecord& Record) { return Record.Handled && Record.Handled->Json; }

// Time_Received, Peer_Address, Peer_Port and Status (and Failure when there is no record)
// as the first members of the object W has open.
void WriteHead(TJsonWriter& W, const app::TRequestRecord& Record) {
  W.Member(TJsonKey("Time_Received"), IsoTimeUtc(Record.Time_Received));
  W.Member(TJsonKey("Peer_Address"), Record.Connection.Peer_Address);
  W.Member(TJsonKey("Peer_Port"), Record.Connection.Peer_Port);
  W.Member(TJsonKey("Status"), Record.Status);
  if (!HasRecord(Record) && !Record.Failure.empty()) W.Member(TJsonKey("Failure"), Record.Failure);
}

}  // namespace

std::string RejectionJson(std::chrono::system_clock::time_point Time,
                          const http::TRejection& Rejection) {
  std::string Text;
  TJsonWriter W(Text);
  W.BeginObject();
  W.Member(TJsonKey("Time_Received"), IsoTimeUtc(Time));
  W.Member(TJsonKey("Peer_Address"), Rejection.Connection.Peer_Address);
  W.Member(TJsonKey("Peer_Port"), Rejection.Connection.Peer_Port);
  W.Member(TJsonKey("Status"), Rejection.Status);
  W.Member(TJsonKey("Reason"), Rejection.Reason);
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
  // The head is written into this thread's own buffer, kept from one request to the next,
  // and copied into the record's text: no allocation for it.
  thread_local std::string Head;
  Head.clear();
  TJsonWriter W(Head);
  W.BeginObject();
  WriteHead(W, Record);
  std::string Text = std::move(*Record.Handled->Json);
  PrependMembers(Text, Head);
  return Text;
}

}  // namespace portico::console
