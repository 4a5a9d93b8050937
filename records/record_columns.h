// The records table's columns as the store writes and reads them: the insert of one
// record, the columns a page's rows and a whole record are selected with, and a selected
// row read back into a record. The table itself is made by record_schema.cpp.
#pragma once

#include "records/sqlite_handle.h"
#include "records/stored_record.h"

#include <string>

namespace portico::records {

// Which columns a select reads: a page's row leaves out Record and Reply, the large ones.
enum class TRowColumns { Page, All };

// "INSERT INTO records (Id, ..., Capture_Offset) VALUES (?1, ..., ?24)": every column, in
// the order of Record_Fields.
std::string InsertRecordSql();

// Binds Record to every parameter of InsertRecordSql's statement. Its texts are not copied:
// Record must stay as it is until the statement has run.
void BindRecord(TSqliteStatement& Insert, const TStoredRecord& Record);

// "Id, Time_Received, ...": the columns of Columns, in the order of Record_Fields.
std::string SelectedColumns(TRowColumns Columns);

// The current row of a statement that selected SelectedColumns(TRowColumns::Page), or
// (ReadRecord) SelectedColumns(TRowColumns::All). Numbers beyond their field's range (a
// file edited by hand) are cut to it, as a conversion does.
TRecordRow ReadRecordRow(const TSqliteStatement& Row);
TStoredRecord ReadRecord(const TSqliteStatement& Row);

}  // namespace portico::records
