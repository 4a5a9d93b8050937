// The most recent refused and lost requests in memory, bounded by their count and their
// bytes: what the page lists without a store. A burst of refusals (a scanner, a client
// that cuts every request) forgets the oldest, never grows the list beyond its bounds.
#pragma once

#include "records/rejection.h"

#include <cstddef>
#include <deque>
#include <mutex>

namespace portico::records {

class TRejectionList {
 public:
  TRejectionList(std::size_t Max_Rejections, std::size_t Max_Bytes);

  // Keeps Row (Ids rising), forgetting the oldest beyond either bound; any thread.
  void Add(TRejectionRow Row);
  // Newest first; any thread.
  TRejectionPage Find(const TRejectionFilter& Filter) const;
  std::size_t Count() const;
  std::size_t Bytes() const;

 private:
  const std::size_t FMax_Rejections;
  const std::size_t FMax_Bytes;
  mutable std::mutex FMutex;
  std::deque<TRejectionRow> FRows;  // oldest first
  std::size_t FBytes = 0;
};

}  // namespace portico::records
