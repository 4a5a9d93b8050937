// The devices and commands tables as the store writes and reads them: their rows upserted
// and deleted within the writer's transaction, and read back, newest first and bounded,
// when a store is opened. The tables themselves are made by record_schema.cpp.
#pragma once

#include "records/sqlite_handle.h"
#include "records/state_changes.h"
#include "records/state_rows.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace portico::records {

class TStateWriter {
 public:
  // Connection's file has the tables (PrepareRecordFile); it must outlive the writer.
  // Throws TSqliteError when the statements cannot be prepared.
  explicit TStateWriter(TSqliteConnection& Connection);

  // Upserts and deletes Changes' rows, in the caller's transaction. A row the file
  // refuses by itself (a text beyond SQLite's limit) is left out and counted; any other
  // failure throws TSqliteError, as the records' insert does.
  std::size_t Write(const TStateChanges& Changes);

 private:
  TSqliteStatement FUpsert_Device;
  TSqliteStatement FDelete_Device;
  TSqliteStatement FUpsert_Command;
};

// What a store's file holds of the server's state, as read back when it is opened.
struct TKeptState {
  std::vector<TDeviceRow> Devices;    // the most recently seen first
  std::vector<TCommandRow> Commands;  // the newest (highest Id) first
  // How many rows the file holds: more than were read when beyond the bounds.
  std::int64_t Devices_In_File = 0;
  std::int64_t Commands_In_File = 0;
};

// Reads at most Max_Devices devices (the most recently seen) and Max_Commands commands
// (the highest Ids). Throws TSqliteError when the file cannot be read.
TKeptState ReadKeptState(TSqliteConnection& Connection, std::size_t Max_Devices,
                         std::size_t Max_Commands);

}  // namespace portico::records
