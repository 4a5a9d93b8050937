#include "records/record_filter.h"

#include <cstdint>
#include <string_view>

namespace portico::records {

// The two-way search over ASCII-folded bytes: linear in the text and the needle, to prepare
// as to run, where a naive search (or SQLite's LIKE and instr) of a long run of one letter
// for that run and another letter takes text x needle.
TTextFinder::TTextFinder(std::string_view Needle)
    : FSearcher(reinterpret_cast<const std::uint8_t*>(Needle.data()), Needle.size()) {}

bool TTextFinder::Found(std::string_view Haystack) const {
  return FSearcher.Length() == 0 ||
         FSearcher.Find(reinterpret_cast<const std::uint8_t*>(Haystack.data()), Haystack.size(),
                        0) != TFoldedSearcher::NotFound;
}

TRecordMatcher::TRecordMatcher(const TRecordFilter& Filter) : FFilter(Filter) {
  if (Filter.Text && !Filter.Text->empty())
    FText = std::make_unique<const TTextFinder>(*Filter.Text);
}

TRecordMatcher::~TRecordMatcher() = default;

bool TRecordMatcher::operator()(const TRecordRow& Record) const {
  const TRecordFilter& Filter = FFilter;
  if (Filter.Device_Id && Record.Device_Id != *Filter.Device_Id) return false;
  if (Filter.Session_Id && !Record.Session_Id.starts_with(*Filter.Session_Id)) return false;
  if (Filter.Card_Id && Record.Card_Id != *Filter.Card_Id) return false;
  if (Filter.Message_Type && Record.Message_Type != *Filter.Message_Type) return false;
  if (Filter.Peer_Address && Record.Peer_Address != *Filter.Peer_Address) return false;
  if (Filter.From && Record.Time_Received < *Filter.From) return false;
  if (Filter.To && !(Record.Time_Received < *Filter.To)) return false;
  if (FText && !FText->Found(Record.User_Params) && !FText->Found(Record.Session_Id)) return false;
  return true;
}

bool Matches(const TRecordFilter& Filter, const TRecordRow& Record) {
  return TRecordMatcher(Filter)(Record);
}

}  // namespace portico::records
