// The records table's columns as the store writes and reads them: the insert of one
// record (bound_records.h binds it), the columns a page's rows and a whole record are
// selected with, and a selected row read back into a record. The table itself is made by
// record_schema.cpp.
#pragma once

#include "records/sqlite_handle.h"
#include "records/stored_record.h"

#include <cstdint>
#include <string>

namespace portico::records {

// Which columns a select reads: a page's row leaves out Record and Reply, the large ones.
enum class TRowColumns { Page, All };

// "INSERT OR FAIL INTO records (Id, ..., Capture_Offset) VALUES (?1, ..., ?25), ...":
// every column, in the order of Record_Fields, for Rows records (at least one). A record
// refused leaves those before it inserted.
std::string InsertRecordSql(int Rows = 1);

// "Id, Time_Received, ...": the columns of Columns, in the order of Record_Fields.
std::string SelectedColumns(TRowColumns Columns);

// The current row of a statement that selected SelectedColumns(TRowColumns::Page), or
// (ReadRecord) SelectedColumns(TRowColumns::All). Numbers beyond their field's range (a
// file edited by hand) are cut to it, as a conversion does. A record whose Id is at or
// above First_Compact_Id was stored compact: its Record column is given whole again.
TRecordRow ReadRecordRow(const TSqliteStatement& Row);
TStoredRecord ReadRecord(const TSqliteStatement& Row, std::int64_t First_Compact_Id);

}  // namespace portico::records
