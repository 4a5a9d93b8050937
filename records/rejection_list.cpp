#include "records/rejection_list.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace portico::records {

TRejectionList::TRejectionList(std::size_t Max_Rejections, std::size_t Max_Bytes)
    : FMax_Rejections(Max_Rejections), FMax_Bytes(Max_Bytes) {}

void TRejectionList::Add(TRejectionRow Row) {
  if (FMax_Rejections == 0 || Row.Size() > FMax_Bytes) return;
  std::lock_guard Lock(FMutex);
  FBytes += Row.Size();
  FRows.push_back(std::move(Row));
  while (FRows.size() > FMax_Rejections || FBytes > FMax_Bytes) {
    FBytes -= FRows.front().Size();
    FRows.pop_front();
  }
}

TRejectionPage TRejectionList::Find(const TRejectionFilter& Filter) const {
  const std::size_t Limit = std::clamp<std::size_t>(Filter.Limit, 1, Max_Page_Records);
  TRejectionPage Page;
  std::lock_guard Lock(FMutex);
  // Newest first: from the back.
  for (std::size_t Index = FRows.size(); Index-- > 0;) {
    const TRejectionRow& Row = FRows[Index];
    if (Filter.Before_Id && Row.Id >= *Filter.Before_Id) continue;
    if (Filter.Kind && Row.Kind() != *Filter.Kind) continue;
    if (Page.Rejections.size() == Limit) {
      Page.More = true;
      break;
    }
    Page.Rejections.push_back(Row);
  }
  return Page;
}

std::size_t TRejectionList::Count() const {
  std::lock_guard Lock(FMutex);
  return FRows.size();
}

std::size_t TRejectionList::Bytes() const {
  std::lock_guard Lock(FMutex);
  return FBytes;
}

}  // namespace portico::records
