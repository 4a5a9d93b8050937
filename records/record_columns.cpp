#include "records/record_columns.h"

#include "records/column_values.h"
#include "records/compact_record.h"

#include <algorithm>
#include <type_traits>
#include <utility>

namespace portico::records {

std::string InsertRecordSql(int Rows) {
  std::string Names;
  ForEachRecordField(
      [&](const auto& Field) { Names.append(Names.empty() ? "" : ", ").append(Field.Name); });
  // OR FAIL: a record refused keeps those before it in the statement, and SQLite needs no
  // statement journal to undo the statement alone (with 32 KiB pages, that journal's
  // writes cost more than the rows).
  std::string Sql = "INSERT OR FAIL INTO records (" + Names + ") VALUES ";
  int Index = 0;
  for (int Row = 0; Row < std::max(Rows, 1); ++Row) {
    Sql.append(Row == 0 ? "(" : ", (");
    for (std::size_t Column = 0; Column < Record_Field_Count; ++Column)
      Sql.append(Column == 0 ? "?" : ", ?").append(std::to_string(++Index));
    Sql.append(")");
  }
  return Sql;
}

std::string SelectedColumns(TRowColumns Columns) {
  std::string Names;
  const auto Name = [&](const auto& Field) {
    if (!Names.empty()) Names += ", ";
    Names += Field.Name;
  };
  if (Columns == TRowColumns::All)
    ForEachRecordField(Name);
  else
    ForEachRowField(Name);
  return Names;
}

TRecordRow ReadRecordRow(const TSqliteStatement& Row) {
  TRecordRow Record;
  int Column = 0;
  ForEachRowField([&](const auto& Field) { ReadValue(Row, Column++, Record.*Field.Member); });
  return Record;
}

TStoredRecord ReadRecord(const TSqliteStatement& Row, std::int64_t First_Compact_Id) {
  TStoredRecord Record;
  int Column = 0;
  ForEachRecordField([&](const auto& Field) { ReadValue(Row, Column++, Record.*Field.Member); });
  if (Record.Id >= First_Compact_Id) Record.Record = WholeRecord(std::move(Record.Record));
  return Record;
}

}  // namespace portico::records
