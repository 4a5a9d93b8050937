#include "records/record_writer.h"

#include "records/record_columns.h"

#include <sqlite3.h>

#include <algorithm>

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
      FInsert_Many(Connection.Prepare(InsertRecordSql(Rows_Per_Insert), true)),
      FInsert_Bound(1),
      FInsert_Many_Bound(Rows_Per_Insert),
      FBegin(Connection.Prepare("BEGIN IMMEDIATE", true)),
      FCommit(Connection.Prepare("COMMIT", true)),
      FState(Connection),
      FRejections(Connection) {}

std::size_t TRecordWriter::InsertMany(std::span<const TShared> Records, TBatchOutcome& Outcome) {
  try {
    for (std::size_t Row = 0; Row < Records.size(); ++Row)
      FInsert_Many_Bound.Bind(FInsert_Many, Row, *Records[Row]);
  } catch (const TSqliteError& Error) {
    // A text beyond SQLite's limit: nothing has run, one at a time tells which it was.
    if (!RefusesRecord(Error.Code())) throw;
    return 0;
  }
  try {
    FInsert_Many.Step();
    FInsert_Many.Reset();
    return Records.size();
  } catch (const TSqliteError& Error) {
    // OR FAIL: the records before the refused one are in, those after it were not tried.
    const auto Before = static_cast<std::size_t>(sqlite3_changes(FConnection.Handle()));
    FInsert_Many.Reset();
    if (!RefusesRecord(Error.Code()) || Before >= Records.size()) throw;
    if (Outcome.Refused++ == 0) Outcome.Refusal = Error.what();
    return Before + 1;
  }
}

void TRecordWriter::InsertOne(const TStoredRecord& Record, TBatchOutcome& Outcome) {
  try {
    FInsert_Bound.Bind(FInsert, 0, Record);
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
    // Through the insert of several records while a batch has that many left, then one
    // at a time.
    for (std::size_t At = 0; At < Batch.size();) {
      if (Batch.size() - At >= Rows_Per_Insert) {
        const std::size_t Done = InsertMany(Batch.subspan(At, Rows_Per_Insert), Outcome);
        At += Done;
        if (Done > 0) continue;
      }
      InsertOne(*Batch[At++], Outcome);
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
