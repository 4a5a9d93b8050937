// Every record a filter selects, newest first, read a batch at a time: what an export
// walks through, however many records match, holding one batch in memory. The records
// are those kept when the cursor was made; the ones added afterwards are not given.
#pragma once

#include "records/record_book.h"
#include "records/record_filter.h"
#include "records/stored_record.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace portico::records {

class TRecordCursor {
 public:
  // Walks the records of Book that pass Filter (its Before_Id, when set, starts the walk;
  // its Limit and Deadline are the cursor's own business), at most Max_Records of them.
  // With a store, waits for what was added so far to be in its file first, so that the
  // file alone holds everything to be given.
  TRecordCursor(TRecordBook& Book, TRecordFilter Filter, std::uint64_t Max_Records);

  // The next batch (at most Batch_Records, newest first); empty once every record has been
  // given or Max_Records was reached. Its search stops with TQueryTimeout past Budget from
  // now; the cursor can then be asked again, from where it stood.
  std::vector<TStoredRecord> Next(std::chrono::milliseconds Budget);

  // Records given so far.
  std::uint64_t Given() const { return FGiven; }
  // Whether the walk stopped at Max_Records while more records matched.
  bool Capped() const { return FCapped; }

  static constexpr std::size_t Batch_Records = Max_Page_Records;

 private:
  TRecordBook& FBook;
  TRecordFilter FFilter;
  const std::uint64_t FMax_Records;
  std::uint64_t FGiven = 0;
  bool FDone = false;
  bool FCapped = false;
};

}  // namespace portico::records
