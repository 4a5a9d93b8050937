#include "records/record_filter.h"

#include <algorithm>
#include <functional>
#include <string_view>

namespace portico::records {
namespace {

char FoldAscii(char C) { return (C >= 'A' && C <= 'Z') ? static_cast<char>(C - 'A' + 'a') : C; }

struct TFoldedHash {
  std::size_t operator()(char C) const { return std::hash<char>()(FoldAscii(C)); }
};
struct TFoldedEqual {
  bool operator()(char A, char B) const { return FoldAscii(A) == FoldAscii(B); }
};

// Whether Needle occurs in Haystack, ASCII letters of either case alike (as SQLite's LIKE
// compares). Boyer-Moore: the texts are a device's and a viewer's, and a naive search of
// a long run of one letter is quadratic.
bool ContainsFolded(std::string_view Haystack, std::string_view Needle) {
  if (Needle.empty()) return true;
  const std::boyer_moore_searcher Searcher(Needle.begin(), Needle.end(), TFoldedHash(),
                                           TFoldedEqual());
  return std::search(Haystack.begin(), Haystack.end(), Searcher) != Haystack.end();
}

}  // namespace

bool Matches(const TRecordFilter& Filter, const TStoredRecord& Record) {
  if (Filter.Device_Id && Record.Device_Id != *Filter.Device_Id) return false;
  if (Filter.Session_Id && Record.Session_Id != *Filter.Session_Id) return false;
  if (Filter.Card_Id && Record.Card_Id != *Filter.Card_Id) return false;
  if (Filter.Message_Type && Record.Message_Type != *Filter.Message_Type) return false;
  if (Filter.Peer_Address && Record.Peer_Address != *Filter.Peer_Address) return false;
  if (Filter.From && Record.Time_Received < *Filter.From) return false;
  if (Filter.To && !(Record.Time_Received < *Filter.To)) return false;
  if (Filter.Text && !ContainsFolded(Record.User_Params, *Filter.Text)) return false;
  return true;
}

}  // namespace portico::records
