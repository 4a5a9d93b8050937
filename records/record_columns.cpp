#include "records/record_columns.h"

#include <array>
#include <string_view>

namespace portico::records {
namespace {

// The table's columns in the order of TStoredRecord's fields, which is also the order of
// the insert's parameters and of a selected row.
constexpr std::array<std::string_view, 24> Column_Names = {
    "Id",          "Time_Received", "Peer_Address", "Peer_Port",  "Method",       "Path",
    "Status",      "Form",          "Block",        "Enciphered", "Undeciphered", "Message_Type",
    "Device_Id",   "Session_Id",    "Card_Id",      "Reader_Num", "Log_Time",     "Log_Event",
    "User_Params", "Notice",        "Record",       "Reply",      "Capture_File", "Capture_Offset"};

bool OnlyInWhole(std::string_view Name) { return Name == "Record" || Name == "Reply"; }

}  // namespace

std::string InsertRecordSql() {
  std::string Names;
  std::string Parameters;
  for (std::size_t i = 0; i < Column_Names.size(); ++i) {
    const char* Separator = i == 0 ? "" : ", ";
    Names.append(Separator).append(Column_Names[i]);
    Parameters.append(Separator).append("?").append(std::to_string(i + 1));
  }
  return "INSERT INTO records (" + Names + ") VALUES (" + Parameters + ")";
}

void BindRecord(TSqliteStatement& Insert, const TStoredRecord& Record) {
  int P = 1;
  Insert.Bind(P++, Record.Id);
  Insert.BindText(P++, Record.Time_Received);
  Insert.BindText(P++, Record.Peer_Address);
  Insert.Bind(P++, Record.Peer_Port);
  Insert.BindText(P++, Record.Method);
  Insert.BindText(P++, Record.Path);
  Insert.Bind(P++, Record.Status);
  Insert.BindText(P++, Record.Form);
  Insert.BindText(P++, Record.Block);
  Insert.Bind(P++, Record.Enciphered ? 1 : 0);
  Insert.Bind(P++, Record.Undeciphered);
  Insert.Bind(P++, Record.Message_Type);
  Insert.Bind(P++, Record.Device_Id);
  Insert.BindText(P++, Record.Session_Id);
  Insert.BindText(P++, Record.Card_Id);
  Insert.Bind(P++, Record.Reader_Num);
  Insert.BindText(P++, Record.Log_Time);
  Insert.Bind(P++, Record.Log_Event);
  Insert.BindText(P++, Record.User_Params);
  Insert.BindText(P++, Record.Notice);
  Insert.BindText(P++, Record.Record);
  Insert.BindText(P++, Record.Reply);
  Insert.BindText(P++, Record.Capture_File);
  if (Record.Capture_Offset)
    Insert.Bind(P++, *Record.Capture_Offset);
  else
    Insert.BindNull(P++);
}

std::string SelectedColumns(TRowColumns Columns) {
  std::string Names;
  for (const std::string_view Name : Column_Names) {
    if (Columns == TRowColumns::Page && OnlyInWhole(Name)) continue;
    if (!Names.empty()) Names += ", ";
    Names += Name;
  }
  return Names;
}

TStoredRecord ReadRecord(const TSqliteStatement& Row, TRowColumns Columns) {
  TStoredRecord Record;
  int C = 0;
  const auto U32 = [&] { return static_cast<std::uint32_t>(Row.Int64(C++)); };
  Record.Id = Row.Int64(C++);
  Record.Time_Received = Row.Text(C++);
  Record.Peer_Address = Row.Text(C++);
  Record.Peer_Port = static_cast<std::uint16_t>(Row.Int64(C++));
  Record.Method = Row.Text(C++);
  Record.Path = Row.Text(C++);
  Record.Status = U32();
  Record.Form = Row.Text(C++);
  Record.Block = Row.Text(C++);
  Record.Enciphered = Row.Int64(C++) != 0;
  Record.Undeciphered = U32();
  Record.Message_Type = U32();
  Record.Device_Id = U32();
  Record.Session_Id = Row.Text(C++);
  Record.Card_Id = Row.Text(C++);
  Record.Reader_Num = U32();
  Record.Log_Time = Row.Text(C++);
  Record.Log_Event = U32();
  Record.User_Params = Row.Text(C++);
  Record.Notice = Row.Text(C++);
  if (Columns == TRowColumns::All) {
    Record.Record = Row.Text(C++);
    Record.Reply = Row.Text(C++);
  }
  Record.Capture_File = Row.Text(C++);
  if (!Row.IsNull(C)) Record.Capture_Offset = Row.Int64(C);
  return Record;
}

}  // namespace portico::records
