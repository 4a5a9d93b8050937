// The store's rejections table (laid out by record_schema.cpp, docs/RECORDS.md): refused and lost
// requests, written by the store's writer in the transaction of a batch of records, read back a
// page at a time for the web page, and counted when a server opens the file again.
#pragma once

#include "records/rejection.h"
#include "records/sqlite_handle.h"

#include <cstdint>

namespace portico::records {

class TRejectionInsert {
 public:
  // Throws TSqliteError when the file has no rejections table.
  explicit TRejectionInsert(TSqliteConnection& Connection);
  // Inserts Row (its Id given); throws TSqliteError when the file refuses it, the statement
  // reset and ready again.
  void Insert(const TRejectionRow& Row);

 private:
  TSqliteStatement FInsert;
};

// A page of the table, newest first; Filter.Deadline as TSqliteDeadline keeps it (the
// caller turns SQLITE_INTERRUPT into TQueryTimeout).
TRejectionPage SelectRejections(TSqliteConnection& Connection, const TRejectionFilter& Filter);

// What a file holds already, counted once when a server opens it: so that the page's
// counters go on from there.
struct TStoreCounts {
  std::uint64_t Records = 0;
  std::uint64_t Undeciphered = 0;  // records with something that deciphered to nothing
  std::uint64_t Rejected = 0;      // rejections with a status (lost ones aside)
  std::uint64_t Lost = 0;          // requests lost within their head or body
  std::int64_t Last_Rejection_Id = 0;
};
TStoreCounts CountStore(TSqliteConnection& Connection);

}  // namespace portico::records
