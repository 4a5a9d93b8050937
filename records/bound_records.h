// An insert's rows as they are bound, so that binding a record sets only the parameters
// whose values differ from those its row holds already. SQLite keeps a statement's
// bindings across its runs, and most columns of one device's requests repeat (the method,
// the path, the peer, the reply, the notice, the fields carried): a text bound costs
// SQLite far more than comparing it. Each row's texts are bound from copies of its own,
// which stay as they are until a different value is bound there: nothing bound points
// into a record that may be gone by the statement's next run. For the thread that runs
// the insert, one at a time.
#pragma once

#include "records/sqlite_handle.h"
#include "records/stored_record.h"

#include <cstddef>
#include <string>
#include <vector>

namespace portico::records {

class TBoundRecords {
 public:
  // For a statement of InsertRecordSql(Rows).
  explicit TBoundRecords(std::size_t Rows);

  // Binds Record to the parameters of the Row-th record (from 0) of Insert, the statement
  // these rows belong to: every field in the order of Record_Fields, its Record column as
  // the compact record (compact_record.h). Record need not outlive the call. Throws
  // TSqliteError when SQLite refuses a value (a text beyond its length limit); the row is
  // then bound whole the next time.
  void Bind(TSqliteStatement& Insert, std::size_t Row, const TStoredRecord& Record);

 private:
  struct TRow {
    bool Known = false;    // whether the parameters hold Values (and Compact)
    TStoredRecord Values;  // as bound, but for its Record column
    std::string Compact;   // the Record column as bound
  };
  std::vector<TRow> FRows;
  std::string FScratch;  // a compact record not yet known to differ from the row's
};

}  // namespace portico::records
