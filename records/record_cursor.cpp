#include "records/record_cursor.h"

#include <algorithm>
#include <utility>

namespace portico::records {

TRecordCursor::TRecordCursor(TRecordBook& Book, TRecordFilter Filter, std::uint64_t Max_Records)
    : FBook(Book), FFilter(std::move(Filter)), FMax_Records(Max_Records) {
  // Records added from now on have Ids above this one: the walk is of what is kept now,
  // and a busy server cannot keep it going for ever.
  const std::int64_t Upper = FBook.Last_Id() + 1;
  FFilter.Before_Id = FFilter.Before_Id ? std::min(*FFilter.Before_Id, Upper) : Upper;
  FDone = Max_Records == 0;
  FBook.Flush();
}

std::vector<TStoredRecord> TRecordCursor::Next(std::chrono::milliseconds Budget) {
  if (FDone) return {};
  FFilter.Limit =
      static_cast<std::size_t>(std::min<std::uint64_t>(Batch_Records, FMax_Records - FGiven));
  FFilter.Deadline = TQueryClock::now() + Budget;
  TWholePage Page = FBook.FindWhole(FFilter);
  if (Page.Records.empty()) {
    FDone = true;
    return {};
  }
  FFilter.Before_Id = Page.Records.back().Id;
  FGiven += Page.Records.size();
  if (!Page.More) FDone = true;
  if (Page.More && FGiven >= FMax_Records) {
    FCapped = true;
    FDone = true;
  }
  return std::move(Page.Records);
}

}  // namespace portico::records
