// Writing records into the store's file, a batch at a time: one transaction per batch
// through inserts prepared once (of several records at a time, and of one), with the devices and
// commands that changed since the last batch, and the refused and lost requests since then, in the
// same transaction. The store's writer thread is its only user.
#pragma once

#include "records/bound_records.h"
#include "records/rejection_table.h"
#include "records/sqlite_handle.h"
#include "records/state_changes.h"
#include "records/state_tables.h"
#include "records/stored_record.h"

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace portico::records {

struct TBatchOutcome {
  // Whether the batch reached the file. When not, none of it did, and Failure says why:
  // the file is failing (full, read-only, locked by another program, an I/O error) and the
  // same batch may be tried again later.
  bool Written = false;
  std::string Failure;
  int Failure_Code = 0;  // SQLite's primary result code for Failure (SQLITE_FULL, ...)
  // Records of a written batch that the file refused one by one (an Id it holds already,
  // a text beyond SQLite's length limit): left out, counted, and the first one's reason.
  std::size_t Refused = 0;
  std::string Refusal;
  // Rejections of a written batch that the file refused one by one, as records are.
  std::size_t Rejections_Refused = 0;
};

class TRecordWriter {
 public:
  using TShared = std::shared_ptr<const TStoredRecord>;

  // Connection writes to a file laid out already (PrepareRecordFile) and must outlive the
  // writer. Throws TSqliteError when the statements cannot be prepared (no records,
  // devices, commands or rejections table).
  explicit TRecordWriter(TSqliteConnection& Connection);

  // Inserts Batch in one transaction, in its order, and writes State's rows and Rejections
  // in the same one (a row of State the file refuses by itself is left out, as a record
  // is, but not counted among the records; a rejection so refused is counted apart).
  // Never throws.
  TBatchOutcome Write(std::span<const TShared> Batch, const TStateChanges& State = {},
                      std::span<const TRejectionRow> Rejections = {});

 private:
  // An insert of Rows records at a time, and what its rows are bound to.
  struct TInsert {
    TInsert(TSqliteConnection& Connection, std::size_t Row_Count);
    std::size_t Rows;
    TSqliteStatement Statement;
    TBoundRecords Bound;  // a record binds only what differs from its row's last one
  };

  // The records one insert of several takes, from the most down to two: a batch goes
  // through the largest that its records left fill, so that a run of the statement,
  // which costs SQLite as much as some ten records, is shared by up to 128 of them and a
  // batch's tail takes a few runs instead of one per record. Their parameters (3,200 at
  // most) stay far below SQLite's bound.
  static constexpr std::size_t Rows_Per_Insert[] = {128, 64, 32, 16, 8, 4, 2};

  // Inserts Records (Insert.Rows of them) in one statement, as far as the first the
  // file refuses, which is counted in Outcome: gives how many of Records it dealt with
  // (all of them; or those before the refused one, and it), 0 when none could be bound.
  // Throws TSqliteError for the file's failures.
  std::size_t InsertMany(TInsert& Insert, std::span<const TShared> Records, TBatchOutcome& Outcome);
  // Inserts Record, or counts it in Outcome as refused.
  void InsertOne(const TStoredRecord& Record, TBatchOutcome& Outcome);

  TSqliteConnection& FConnection;
  TInsert FInsert;                    // of one record
  std::vector<TInsert> FInsert_Many;  // of Rows_Per_Insert's, in its order
  // Prepared once, as the inserts are: parsing them again costs more than a small batch.
  TSqliteStatement FBegin;
  TSqliteStatement FCommit;
  TStateWriter FState;
  TRejectionInsert FRejections;
};

}  // namespace portico::records
