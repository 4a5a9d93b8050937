#include "records/record_filter.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <utility>

namespace portico::records {
namespace {

char FoldAscii(char C) { return (C >= 'A' && C <= 'Z') ? static_cast<char>(C - 'A' + 'a') : C; }

struct TFoldedHash {
  std::size_t operator()(char C) const { return std::hash<char>()(FoldAscii(C)); }
};
struct TFoldedEqual {
  bool operator()(char A, char B) const { return FoldAscii(A) == FoldAscii(B); }
};

}  // namespace

// Boyer-Moore with its good-suffix rule: finding a first occurrence takes a number of
// comparisons linear in the haystack, where a naive search (or SQLite's LIKE and instr) of
// a long run of one letter for that run and another letter takes haystack x needle.
struct TTextFinder::TSearcher {
  explicit TSearcher(std::string_view Needle)
      : Searcher(Needle.begin(), Needle.end(), TFoldedHash(), TFoldedEqual()) {}
  std::boyer_moore_searcher<std::string_view::const_iterator, TFoldedHash, TFoldedEqual> Searcher;
};

TTextFinder::TTextFinder(std::string Needle) : FNeedle(std::move(Needle)) {
  if (!FNeedle.empty()) FSearcher = std::make_unique<const TSearcher>(std::string_view(FNeedle));
}

TTextFinder::~TTextFinder() = default;

bool TTextFinder::Found(std::string_view Haystack) const {
  if (!FSearcher) return true;
  return std::search(Haystack.begin(), Haystack.end(), FSearcher->Searcher) != Haystack.end();
}

TRecordMatcher::TRecordMatcher(const TRecordFilter& Filter) : FFilter(Filter) {
  if (Filter.Text && !Filter.Text->empty())
    FText = std::make_unique<const TTextFinder>(*Filter.Text);
}

TRecordMatcher::~TRecordMatcher() = default;

bool TRecordMatcher::operator()(const TStoredRecord& Record) const {
  const TRecordFilter& Filter = FFilter;
  if (Filter.Device_Id && Record.Device_Id != *Filter.Device_Id) return false;
  if (Filter.Session_Id && Record.Session_Id != *Filter.Session_Id) return false;
  if (Filter.Card_Id && Record.Card_Id != *Filter.Card_Id) return false;
  if (Filter.Message_Type && Record.Message_Type != *Filter.Message_Type) return false;
  if (Filter.Peer_Address && Record.Peer_Address != *Filter.Peer_Address) return false;
  if (Filter.From && Record.Time_Received < *Filter.From) return false;
  if (Filter.To && !(Record.Time_Received < *Filter.To)) return false;
  if (FText && !FText->Found(Record.User_Params)) return false;
  return true;
}

bool Matches(const TRecordFilter& Filter, const TStoredRecord& Record) {
  return TRecordMatcher(Filter)(Record);
}

}  // namespace portico::records
