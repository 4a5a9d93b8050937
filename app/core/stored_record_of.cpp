#include "app/core/stored_record_of.h"

#include "app/core/record_json.h"
#include "app/core/request_pipeline.h"
#include "protocol/date_time.h"
#include "protocol/vocabulary.h"
#include "text/time_text.h"
#include "text/utf8.h"

#include <algorithm>
#include <string_view>

namespace portico::app {

records::TStoredRecord StoredColumns(const THandledRequest& Handled, const THttpParams& Params) {
  records::TStoredRecord Row;
  Row.Method = Latin1ToUtf8(Handled.Request.Method);
  Row.Path = Latin1ToUtf8(Handled.Request.Path);
  Row.Form = FormName(Handled.Summary.Form);
  Row.Block = BlockName(Handled.Summary.Block);
  Row.Enciphered = Handled.Summary.Enciphered;
  Row.Undeciphered = static_cast<std::uint32_t>(Handled.Summary.Undeciphered);
  Row.Message_Type = static_cast<std::uint32_t>(Params.Message_Type);
  Row.Device_Id = Params.Device_Id;
  Row.Session_Id = ToUtf8(Params.Session_Id);
  Row.Card_Id = std::to_string(Params.Card_Id);
  Row.Reader_Num = Params.Reader_Num;
  Row.Log_Time = IsoLogTime(Params.Log_Time);
  Row.Log_Event = static_cast<std::uint32_t>(Params.Log_Event);
  Row.Notice = JoinedNotices(Handled.Notices);
  Row.Carried = CarriedNamesText(Params.Carried);
  Row.Reply = ToUtf8(Handled.Reply.ContentText);
  return Row;
}

records::TStoredRecord StoredColumnsOf(const THandledRequest& Handled) {
  const THttpParams& Params = *Handled.Params;
  const std::string Notice = JoinedNotices(Handled.Notices);
  const TRequestKeys Keys{Handled.Request, Handled.Summary, Notice};
  TRecordJson Json = RecordToJson(Params, Handled.Show_Password, &Keys);
  records::TStoredRecord Row = StoredColumns(Handled, Params);
  Row.User_Params = Json.User_Params();
  Row.Record = std::move(Json.Text);
  return Row;
}

records::TStoredRecord StoredRecordOf(TRequestRecord& Record) {
  records::TStoredRecord Row;
  // The move leaves Stored engaged but its contents spent, so a record can give its columns only
  // once.
  if (Record.Handled && Record.Handled->Stored) Row = std::move(*Record.Handled->Stored);
  Row.Time_Received = IsoTimeUtc(Record.Time_Received);
  Row.Peer_Address = Record.Connection.Peer_Address;
  Row.Peer_Port = Record.Connection.Peer_Port;
  Row.Status = Record.Status;
  // Must follow the move above, which would otherwise overwrite the failure's message with the
  // reply from handling.
  if (!Record.Failure.empty()) Row.Reply = Record.Failure;
  if (Record.Captured) {
    Row.Capture_File = *Record.Captured->File;
    Row.Capture_Offset = static_cast<std::int64_t>(Record.Captured->Offset);
  }
  return Row;
}

}  // namespace portico::app
