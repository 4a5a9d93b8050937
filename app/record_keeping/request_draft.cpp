#include "app/record_keeping/request_draft.h"

#include "app/core/stored_record_of.h"

#include <utility>

namespace portico::app {

TRequestDraft::TRequestDraft(TRequestRecord&& Record)
    : FTime_Received(Record.Time_Received),
      FConnection(std::move(Record.Connection)),
      FStatus(Record.Status),
      FCaptured(std::move(Record.Captured)),
      FRequest(std::move(Record.Handled->Request)),
      FSummary(std::move(Record.Handled->Summary)),
      FNotices(std::move(Record.Handled->Notices)),
      FReply(std::move(Record.Handled->Reply.ContentText)),
      FShow_Password(Record.Handled->Show_Password),
      FParams(std::move(*Record.Handled->Params)) {
  // About the bytes the row takes once made, its texts as UTF-8 and the record's JSON,
  // which repeats the fields under their names (about 1 KB of names and fixed members):
  // the ring takes the made record's own measure when it is made.
  std::size_t Chars = FParams.Session_Id.size() + FReply.size() + FRequest.Method.size() +
                      FRequest.Path.size() + FRequest.Content_Type.size();
  for (std::size_t Index = 0; Index < FParams.User_Params.Count(); ++Index)
    Chars += FParams.User_Params[Index].size();
  for (const std::string& Notice : FNotices) Chars += Notice.size();
  // Data is kept as bytes and written as hexadecimal digits.
  SetSize(sizeof(records::TStoredRecord) + 1024 + 2 * Chars + 3 * FParams.Data.size());
}

records::TStoredRecord TRequestDraft::Make() {
  // The record and its handling as the row's makers read them, rebuilt from the parts.
  TRequestRecord Record;
  Record.Time_Received = FTime_Received;
  Record.Connection = std::move(FConnection);
  Record.Status = FStatus;
  Record.Captured = std::move(FCaptured);
  THandledRequest& Handled = Record.Handled.emplace();
  Handled.Request = std::move(FRequest);
  Handled.Summary = std::move(FSummary);
  Handled.Notices = std::move(FNotices);
  Handled.Reply.ContentText = std::move(FReply);
  Handled.Show_Password = FShow_Password;
  Handled.Params = std::move(FParams);
  Handled.Stored = StoredColumnsOf(Handled);
  // The parts are let go with Record: the row is all that is kept.
  FParams = {};
  return StoredRecordOf(Record);
}

}  // namespace portico::app
