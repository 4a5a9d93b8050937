/*
 * Compares each field of a record with the copy its row holds and binds, from that copy, just the
 * values that differ.
 */
#include "records/bound_records.h"

#include "records/column_values.h"
#include "records/compact_record.h"

#include <type_traits>
#include <utility>

namespace portico::records {

TBoundRecords::TBoundRecords(std::size_t Rows) : FRows(Rows) {}

void TBoundRecords::Bind(TSqliteStatement& Insert, std::size_t Row, const TStoredRecord& Record) {
  TRow& Bound = FRows.at(Row);
  // Forgotten first: a bind that throws halfway leaves the row's parameters neither the
  // old values nor the new ones.
  const bool Known = std::exchange(Bound.Known, false);
  // SQLite numbers parameters from 1, so Row 2 starts at 2 * Record_Field_Count + 1.
  int Index = 1 + static_cast<int>(Row * Record_Field_Count);
  ForEachRecordField([&](const auto& Field) {
    // Advanced before the early returns below, so a skipped field still uses up its number.
    const int At = Index++;
    const auto& Value = Record.*Field.Member;
    if constexpr (std::is_same_v<decltype(Field.Member), std::string TStoredRecord::*>) {
      if (Field.Member == &TStoredRecord::Record) {
        CompactRecordInto(Value, FScratch);
        if (Known && FScratch == Bound.Compact) return;
        // Swapped before binding, so the bound text is the row's own string; FScratch gets the old
        // buffer to reuse.
        std::swap(FScratch, Bound.Compact);
        Insert.BindText(At, Bound.Compact);
        return;
      }
    }
    auto& Held = Bound.Values.*Field.Member;
    if (Known && Held == Value) return;
    Held = Value;
    BindValue(Insert, At, Held);
  });
  Bound.Known = true;
}

}  // namespace portico::records
