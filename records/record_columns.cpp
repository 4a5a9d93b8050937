#include "records/record_columns.h"

#include <concepts>
#include <string_view>

namespace portico::records {
namespace {

// A field's value bound to a parameter of the insert, by its type.
void BindValue(TSqliteStatement& Insert, int Index, const std::string& Value) {
  Insert.BindText(Index, Value);
}
void BindValue(TSqliteStatement& Insert, int Index, bool Value) {
  Insert.Bind(Index, Value ? 1 : 0);
}
void BindValue(TSqliteStatement& Insert, int Index, std::integral auto Value) {
  Insert.Bind(Index, Value);
}
void BindValue(TSqliteStatement& Insert, int Index, const std::optional<std::int64_t>& Value) {
  if (Value)
    Insert.Bind(Index, *Value);
  else
    Insert.BindNull(Index);
}

// A selected column read into a field, by its type; a number beyond the field's range is
// cut to it, as a conversion does.
void ReadValue(const TSqliteStatement& Row, int Column, std::string& Value) {
  Value = Row.Text(Column);
}
void ReadValue(const TSqliteStatement& Row, int Column, bool& Value) {
  Value = Row.Int64(Column) != 0;
}
template <std::integral T>
void ReadValue(const TSqliteStatement& Row, int Column, T& Value) {
  Value = static_cast<T>(Row.Int64(Column));
}
void ReadValue(const TSqliteStatement& Row, int Column, std::optional<std::int64_t>& Value) {
  if (Row.IsNull(Column))
    Value.reset();
  else
    Value = Row.Int64(Column);
}

}  // namespace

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

void BindRecord(TSqliteStatement& Insert, const TStoredRecord& Record) {
  int Index = 1;
  ForEachRecordField([&](const auto& Field) { BindValue(Insert, Index++, Record.*Field.Member); });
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

TStoredRecord ReadRecord(const TSqliteStatement& Row) {
  TStoredRecord Record;
  int Column = 0;
  ForEachRecordField([&](const auto& Field) { ReadValue(Row, Column++, Record.*Field.Member); });
  return Record;
}

}  // namespace portico::records
