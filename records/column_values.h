// A field's value bound to a statement's parameter and read back from a selected column,
// by the field's type: what the tables' field lists (the records', the devices' and the
// commands') are bound and read with. Texts are TEXT, numbers and flags INTEGER, doubles
// REAL; an optional is NULL when it holds nothing.
#pragma once

#include "records/sqlite_handle.h"

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace portico::records {

inline void BindValue(TSqliteStatement& Insert, int Index, const std::string& Value) {
  Insert.BindText(Index, Value);
}
inline void BindValue(TSqliteStatement& Insert, int Index, bool Value) {
  Insert.Bind(Index, Value ? 1 : 0);
}
inline void BindValue(TSqliteStatement& Insert, int Index, std::integral auto Value) {
  Insert.Bind(Index, static_cast<std::int64_t>(Value));
}
inline void BindValue(TSqliteStatement& Insert, int Index, double Value) {
  Insert.BindReal(Index, Value);
}
template <typename T>
void BindValue(TSqliteStatement& Insert, int Index, const std::optional<T>& Value) {
  if (Value)
    BindValue(Insert, Index, *Value);
  else
    Insert.BindNull(Index);
}

// A number beyond the field's range (a file edited by hand) is cut to it, as a conversion
// does.
inline void ReadValue(const TSqliteStatement& Row, int Column, std::string& Value) {
  Value = Row.Text(Column);
}
inline void ReadValue(const TSqliteStatement& Row, int Column, bool& Value) {
  Value = Row.Int64(Column) != 0;
}
template <std::integral T>
void ReadValue(const TSqliteStatement& Row, int Column, T& Value) {
  Value = static_cast<T>(Row.Int64(Column));
}
inline void ReadValue(const TSqliteStatement& Row, int Column, double& Value) {
  Value = Row.Real(Column);
}
template <typename T>
void ReadValue(const TSqliteStatement& Row, int Column, std::optional<T>& Value) {
  if (Row.IsNull(Column)) {
    Value.reset();
    return;
  }
  T Read{};
  ReadValue(Row, Column, Read);
  Value = std::move(Read);
}

}  // namespace portico::records
