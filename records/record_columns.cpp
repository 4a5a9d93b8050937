#include "records/record_columns.h"

#include "records/column_values.h"
#include "records/compact_record.h"

#include <type_traits>
#include <utility>

namespace portico::records {

std::string InsertRecordSql() {
  std::string Names;
  std::string Parameters;
  int Index = 0;
  ForEachRecordField([&](const auto& Field) {
    const char* Separator = Index == 0 ? "" : ", ";
    Names.append(Separator).append(Field.Name);
    Parameters.append(Separator).append("?").append(std::to_string(++Index));
  });
  return "INSERT INTO records (" + Names + ") VALUES (" + Parameters + ")";
}

void BindRecord(TSqliteStatement& Insert, const TStoredRecord& Record, std::string& Compact) {
  int Index = 1;
  ForEachRecordField([&](const auto& Field) {
    if constexpr (std::is_same_v<decltype(Field.Member), std::string TStoredRecord::*>) {
      if (Field.Member == &TStoredRecord::Record) {
        CompactRecordInto(Record.Record, Compact);
        Insert.BindText(Index++, Compact);
        return;
      }
    }
    BindValue(Insert, Index++, Record.*Field.Member);
  });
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
