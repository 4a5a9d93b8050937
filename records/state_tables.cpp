#include "records/state_tables.h"

#include "records/column_values.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <tuple>

namespace portico::records {
namespace {

template <typename Columns, typename F>
void ForEachColumn(const Columns& Table, F&& Do) {
  std::apply([&](const auto&... Column) { (Do(Column), ...); }, Table);
}

template <typename Columns>
std::string UpsertSql(const char* Table, const Columns& Table_Columns) {
  std::string Names;
  std::string Parameters;
  int Index = 0;
  ForEachColumn(Table_Columns, [&](const auto& Column) {
    const char* Separator = Index == 0 ? "" : ", ";
    Names.append(Separator).append(Column.Name);
    Parameters.append(Separator).append("?").append(std::to_string(++Index));
  });
  return std::string("INSERT OR REPLACE INTO ") + Table + " (" + Names + ") VALUES (" + Parameters +
         ")";
}

template <typename Columns>
std::string SelectSql(const char* Table, const Columns& Table_Columns, const char* Order) {
  std::string Names;
  ForEachColumn(Table_Columns, [&](const auto& Column) {
    if (!Names.empty()) Names += ", ";
    Names += Column.Name;
  });
  return std::string("SELECT ") + Names + " FROM " + Table + " ORDER BY " + Order + " LIMIT ?";
}

template <typename Row, typename Columns>
void BindRow(TSqliteStatement& Upsert, const Row& Values, const Columns& Table_Columns) {
  int Index = 1;
  ForEachColumn(Table_Columns,
                [&](const auto& Column) { BindValue(Upsert, Index++, Values.*Column.Member); });
}

template <typename Row, typename Columns>
Row ReadRow(const TSqliteStatement& Select, const Columns& Table_Columns) {
  Row Values;
  int Column_Index = 0;
  ForEachColumn(Table_Columns, [&](const auto& Column) {
    ReadValue(Select, Column_Index++, Values.*Column.Member);
  });
  return Values;
}

// Failures that belong to one row, not to the file (see record_writer.cpp).
bool RefusesRow(int Code) {
  return Code == SQLITE_CONSTRAINT || Code == SQLITE_TOOBIG || Code == SQLITE_MISMATCH ||
         Code == SQLITE_RANGE;
}

// Runs Statement once, its binds made by Bind; a row the file refuses counts in Refused.
template <typename F>
void RunOnce(TSqliteStatement& Statement, F&& Bind, std::size_t& Refused) {
  try {
    Bind();
    Statement.Step();
    Statement.Reset();
  } catch (const TSqliteError& Error) {
    Statement.Reset();
    if (!RefusesRow(Error.Code())) throw;
    ++Refused;
  }
}

template <typename Row, typename Columns>
std::vector<Row> ReadRows(TSqliteConnection& Connection, const char* Table,
                          const Columns& Table_Columns, const char* Order, std::size_t Max) {
  TSqliteStatement Select = Connection.Prepare(SelectSql(Table, Table_Columns, Order));
  Select.Bind(1, static_cast<std::int64_t>(
                     std::min<std::size_t>(Max, std::numeric_limits<std::int64_t>::max())));
  std::vector<Row> Rows;
  while (Select.Step()) Rows.push_back(ReadRow<Row>(Select, Table_Columns));
  return Rows;
}

}  // namespace

TStateWriter::TStateWriter(TSqliteConnection& Connection)
    : FUpsert_Device(Connection.Prepare(UpsertSql("devices", Device_Columns), true)),
      FDelete_Device(Connection.Prepare("DELETE FROM devices WHERE Device = ?1", true)),
      FUpsert_Command(Connection.Prepare(UpsertSql("commands", Command_Columns), true)) {}

std::size_t TStateWriter::Write(const TStateChanges& Changes) {
  std::size_t Refused = 0;
  // Named apart: a lambda may not capture a structured binding before C++20, in clang.
  for (const auto& Entry : Changes.Devices()) {
    const std::string& Key = Entry.first;
    const std::optional<TDeviceRow>& Row = Entry.second;
    if (Row)
      RunOnce(
          FUpsert_Device, [&] { BindRow(FUpsert_Device, *Row, Device_Columns); }, Refused);
    else
      RunOnce(
          FDelete_Device, [&] { FDelete_Device.BindText(1, Key); }, Refused);
  }
  for (const auto& Entry : Changes.Commands()) {
    const TCommandRow& Row = Entry.second;
    RunOnce(
        FUpsert_Command, [&] { BindRow(FUpsert_Command, Row, Command_Columns); }, Refused);
  }
  return Refused;
}

TKeptState ReadKeptState(TSqliteConnection& Connection, std::size_t Max_Devices,
                         std::size_t Max_Commands) {
  TKeptState State;
  State.Devices = ReadRows<TDeviceRow>(Connection, "devices", Device_Columns,
                                       "Last_Seen DESC, Device", Max_Devices);
  State.Commands =
      ReadRows<TCommandRow>(Connection, "commands", Command_Columns, "Id DESC", Max_Commands);
  State.Devices_In_File = Connection.QueryInt64("SELECT count(*) FROM devices");
  State.Commands_In_File = Connection.QueryInt64("SELECT count(*) FROM commands");
  return State;
}

}  // namespace portico::records
