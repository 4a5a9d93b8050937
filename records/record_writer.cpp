#include "records/record_writer.h"

#include "records/record_columns.h"

#include <sqlite3.h>

namespace portico::records {
namespace {

// Failures that belong to one record, not to the file: the others would refuse the same
// record again, so it is left out instead of holding back every record after it.
bool RefusesRecord(int Code) {
  return Code == SQLITE_CONSTRAINT || Code == SQLITE_TOOBIG || Code == SQLITE_MISMATCH ||
         Code == SQLITE_RANGE;
}

}  // namespace

TRecordWriter::TRecordWriter(TSqliteConnection& Connection)
    : FConnection(Connection),
      FInsert(Connection.Prepare(InsertRecordSql(), true)),
      FState(Connection),
      FRejections(Connection) {}

TBatchOutcome TRecordWriter::Write(std::span<const TShared> Batch, const TStateChanges& State,
                                   std::span<const TRejectionRow> Rejections) {
  TBatchOutcome Outcome;
  try {
    // A transaction whose rollback failed last time is undone before anything else.
    if (FConnection.InTransaction()) FConnection.Exec("ROLLBACK");
    // The write lock at once: a program holding it shows here, under the busy timeout,
    // before any record is bound.
    FConnection.Exec("BEGIN IMMEDIATE");
    for (const TShared& Record : Batch) {
      try {
        BindRecord(FInsert, *Record);
        FInsert.Step();
        FInsert.Reset();
      } catch (const TSqliteError& Error) {
        FInsert.Reset();
        if (!RefusesRecord(Error.Code())) throw;
        // Only this statement was undone; the transaction goes on.
        if (Outcome.Refused++ == 0) Outcome.Refusal = Error.what();
      }
    }
    FState.Write(State);
    for (const TRejectionRow& Rejection : Rejections) {
      try {
        FRejections.Insert(Rejection);
      } catch (const TSqliteError& Error) {
        if (!RefusesRecord(Error.Code())) throw;
        ++Outcome.Rejections_Refused;
      }
    }
    FConnection.Exec("COMMIT");
    Outcome.Written = true;
  } catch (const TSqliteError& Error) {
    // SQLite rolls some failures back itself (a full disk, an I/O error); the rest is
    // rolled back here, so that the batch can be tried again as a whole.
    if (FConnection.InTransaction()) {
      try {
        FConnection.Exec("ROLLBACK");
      } catch (const TSqliteError&) {
        // Nothing committed; the next BEGIN fails alike and says so.
      }
    }
    Outcome = {};
    Outcome.Failure = Error.what();
    Outcome.Failure_Code = Error.Code();
  }
  return Outcome;
}

}  // namespace portico::records
