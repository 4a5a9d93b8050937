#include "app/record_keeping/request_draft.h"

#include "app/core/stored_record_of.h"

#include <utility>

namespace portico::app {
namespace {

// About the bytes a request's texts take once its row is made: the texts as UTF-8, and
// the record's JSON, which repeats the fields with their names.
std::size_t TextBytes(const TRequestRecord& Record) {
  const THandledRequest& Handled = *Record.Handled;
  const THttpParams& Params = *Handled.Params;
  std::size_t Chars = Params.Session_Id.size() + Handled.Reply.ContentText.size();
  for (std::size_t Index = 0; Index < Params.User_Params.Count(); ++Index)
    Chars += Params.User_Params[Index].size();
  for (const std::string& Notice : Handled.Notices) Chars += Notice.size();
  Chars += Handled.Request.Method.size() + Handled.Request.Path.size() +
           Handled.Request.Content_Type.size() + Record.Connection.Peer_Address.size();
  // Data is kept as bytes and written as hexadecimal digits.
  return 2 * Chars + 3 * Params.Data.size();
}

}  // namespace

TRequestDraft::TRequestDraft(TRequestRecord&& Record) : FRecord(std::move(Record)) {
  THandledRequest& Handled = *FRecord.Handled;
  Handled.Entry_Lines = {};
  Handled.Json.reset();
  FUndeciphered = static_cast<std::uint32_t>(Handled.Summary.Undeciphered);
  // The JSON's names and fixed members: about 1 KB a record.
  constexpr std::size_t Json_Overhead = 1024;
  FSize = sizeof(TRequestDraft) + Json_Overhead + TextBytes(FRecord);
}

records::TStoredRecord TRequestDraft::Make() {
  FRecord.Handled->Stored = StoredColumnsOf(*FRecord.Handled);
  records::TStoredRecord Row = StoredRecordOf(FRecord);
  // What the row was made from is no longer needed.
  FRecord = {};
  return Row;
}

}  // namespace portico::app
