#include "records/record_writer.h"

#include "records/record_columns.h"

#include <sqlite3.h>

#include <algorithm>
#include <iterator>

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

TRecordWriter::TInsert::TInsert(TSqliteConnection& Connection, std::size_t Row_Count)
    : Rows(Row_Count),
      Statement(Connection.Prepare(InsertRecordSql(static_cast<int>(Row_Count)), true)),
      Bound(Row_Count) {}

TRecordWriter::TRecordWriter(TSqliteConnection& Connection)
    : FConnection(Connection),
      FInsert(Connection, 1),
      FBegin(Connection.Prepare("BEGIN IMMEDIATE", true)),
      FCommit(Connection.Prepare("COMMIT", true)),
      FState(Connection),
      FRejections(Connection) {
  FInsert_Many.reserve(std::size(Rows_Per_Insert));
  for (const std::size_t Rows : Rows_Per_Insert) FInsert_Many.emplace_back(Connection, Rows);
}

std::size_t TRecordWriter::InsertMany(TInsert& Insert, std::span<const TShared> Records,
                                      TBatchOutcome& Outcome) {
  try {
    for (std::size_t Row = 0; Row < Records.size(); ++Row)
      Insert.Bound.Bind(Insert.Statement, Row, *Records[Row]);
  } catch (const TSqliteError& Error) {
    // A text beyond SQLite's limit: nothing has run, one at a time tells which it was.
    if (!RefusesRecord(Error.Code())) throw;
    return 0;
  }
  try {
    Insert.Statement.Step();
    Insert.Statement.Reset();
    return Records.size();
  } catch (const TSqliteError& Error) {
    // OR FAIL: the records before the refused one are in, those after it were not tried.
    const auto Before = static_cast<std::size_t>(sqlite3_changes(FConnection.Handle()));
    Insert.Statement.Reset();
    if (!RefusesRecord(Error.Code()) || Before >= Records.size()) throw;
    if (Outcome.Refused++ == 0) Outcome.Refusal = Error.what();
    return Before + 1;
  }
}

void TRecordWriter::InsertOne(const TStoredRecord& Record, TBatchOutcome& Outcome) {
  try {
    FInsert.Bound.Bind(FInsert.Statement, 0, Record);
    FInsert.Statement.Step();
    FInsert.Statement.Reset();
  } catch (const TSqliteError& Error) {
    FInsert.Statement.Reset();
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
    // Through the largest insert of several records that the batch has enough left for,
    // one at a time when it has one left, or when a record could not be bound.
    for (std::size_t At = 0; At < Batch.size();) {
      const std::size_t Left = Batch.size() - At;
      const auto Insert = std::find_if(FInsert_Many.begin(), FInsert_Many.end(),
                                       [&](const TInsert& I) { return I.Rows <= Left; });
      if (Insert != FInsert_Many.end()) {
        const std::size_t Done = InsertMany(*Insert, Batch.subspan(At, Insert->Rows), Outcome);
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
