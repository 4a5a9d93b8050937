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

// Runs a statement that gives no rows, ready to run again after it whatever happened.
void Run(TSqliteStatement& Statement) {
  try {
    Statement.Step();
    Statement.Reset();
  } catch (const TSqliteError&) {
    Statement.Reset();
    throw;
  }
}

}  // namespace

TRecordWriter::TRecordWriter(TSqliteConnection& Connection)
    : FConnection(Connection),
      FInsert(Connection.Prepare(InsertRecordSql(), true)),
      FBegin(Connection.Prepare("BEGIN IMMEDIATE", true)),
      FCommit(Connection.Prepare("COMMIT", true)),
      FState(Connection),
      FRejections(Connection) {}

void TRecordWriter::InsertOne(const TStoredRecord& Record, TBatchOutcome& Outcome) {
  try {
    BindRecord(FInsert, Record, FCompact);
    FInsert.Step();
    FInsert.Reset();
  } catch (const TSqliteError& Error) {
    FInsert.Reset();
    if (!RefusesRecord(Error.Code())) throw;
    // Only this statement was undone; the transaction goes on.
    if (Outcome.Refused++ == 0) Outcome.Refusal = Error.what();
  }
}

TBatchOutcome TRecordWriter::Write(std::span<const TShared> Batch, const TStateChanges& State,
                                   std::span<const TRejectionRow> Rejections) {
  TBatchOutcome Outcome;
  try {
    // A transaction whose rollback failed last time is undone before anything else.
    if (FConnection.InTransaction()) FConnection.Exec("ROLLBACK");
    // The write lock at once: a program holding it shows here, under the busy timeout,
    // before any record is bound.
    Run(FBegin);
    for (const TShared& Record : Batch) InsertOne(*Record, Outcome);
    FState.Write(State);
    for (const TRejectionRow& Rejection : Rejections) {
      try {
        FRejections.Insert(Rejection);
      } catch (const TSqliteError& Error) {
        if (!RefusesRecord(Error.Code())) throw;
        ++Outcome.Rejections_Refused;
      }
    }
    Run(FCommit);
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
