#include "protocol/name_value_list.h"

#include <algorithm>

namespace portico {
namespace {

// Scanning stops paying once it has looked at this many lines per line of the list; from
// then on the list is indexed.
constexpr std::size_t ScanPassesBeforeIndexing = 16;

std::int32_t NameLength(TextView Line) {
  const std::size_t Eq = Line.find(u'=');
  return Eq == TextView::npos ? -1 : static_cast<std::int32_t>(Eq);
}

}  // namespace

TNameValueList& TNameValueList::operator=(const TNameValueList& Other) {
  if (this != &Other) {
    Clear();
    FLines = Other.FLines;
    FNameLengths = Other.FNameLengths;
  }
  return *this;
}

TNameValueList& TNameValueList::operator=(TNameValueList&& Other) noexcept {
  if (this != &Other) {
    Clear();
    FLines = std::move(Other.FLines);
    FNameLengths = std::move(Other.FNameLengths);
    Other.Clear();
  }
  return *this;
}

void TNameValueList::Add(Text Line) {
  FNameLengths.push_back(NameLength(Line));
  FLines.push_back(std::move(Line));
}

void TNameValueList::AddPair(TextView Name, TextView Value) {
  Text Line;
  Line.reserve(Name.size() + 1 + Value.size());
  Line.append(Name).append(u"=").append(Value);
  // The name may itself hold "=": the line's name ends at its first one.
  FNameLengths.push_back(NameLength(Line));
  FLines.push_back(std::move(Line));
}

bool TNameValueList::AddPairIfNewName(TextView Name, TextView Value) {
  // Through the index this is one probe: the line is appended and indexed, and taken
  // back when its name was there already.
  if (!FIndex && IndexOfName(Name) >= 0) return false;
  if (!FIndex) {
    AddPair(Name, Value);
    return true;
  }
  IndexPendingLines();
  AddPair(Name, Value);
  if (FIndex->Index.insert(static_cast<std::uint32_t>(FLines.size() - 1)).second) {
    FIndexedCount = FLines.size();
    return true;
  }
  FLines.pop_back();
  FNameLengths.pop_back();
  return false;
}

void TNameValueList::Clear() {
  FLines.clear();
  FNameLengths.clear();
  FIndex.reset();
  FIndexedCount = 0;
  FScanWork = 0;
  FReserved = 0;
}

void TNameValueList::Reserve(std::size_t Count) {
  FLines.reserve(Count);
  FNameLengths.reserve(Count);
  FReserved = Count;
}

bool TNameValueList::HasName(TextView Line) { return Line.find(u'=') != TextView::npos; }

TextView TNameValueList::NameOf(TextView Line) {
  const std::size_t Eq = Line.find(u'=');
  return Eq == TextView::npos ? TextView{} : Line.substr(0, Eq);
}

TextView TNameValueList::ValueOf(TextView Line) {
  const std::size_t Eq = Line.find(u'=');
  return Eq == TextView::npos ? TextView{} : Line.substr(Eq + 1);
}

std::size_t TNameValueList::TIndexHash::operator()(std::uint32_t Line) const {
  return HashIgnoringCase(List->LineName(Line));
}
std::size_t TNameValueList::TIndexHash::operator()(TextView Name) const {
  return HashIgnoringCase(Name);
}
bool TNameValueList::TIndexEqual::operator()(std::uint32_t A, std::uint32_t B) const {
  return SameTextIgnoringCase(List->LineName(A), List->LineName(B));
}
bool TNameValueList::TIndexEqual::operator()(TextView Name, std::uint32_t Line) const {
  return SameTextIgnoringCase(Name, List->LineName(Line));
}
bool TNameValueList::TIndexEqual::operator()(std::uint32_t Line, TextView Name) const {
  return SameTextIgnoringCase(List->LineName(Line), Name);
}

void TNameValueList::IndexPendingLines() const {
  if (!FIndex) {
    const std::size_t Expected = std::max(FLines.size(), FReserved);
    FIndex = std::make_unique<TIndexStore>(this);
    FIndex->Index.reserve(Expected);
  }
  for (; FIndexedCount < FLines.size(); ++FIndexedCount) {
    // insert keeps the first line of a name.
    if (FNameLengths[FIndexedCount] != NoName)
      FIndex->Index.insert(static_cast<std::uint32_t>(FIndexedCount));
  }
}

std::ptrdiff_t TNameValueList::ScanForName(TextView Name) const {
  const auto Length = static_cast<std::int32_t>(Name.size());
  const TLowerCaser Lower;
  for (std::size_t i = 0; i < FLines.size(); ++i) {
    if (FNameLengths[i] == Length &&
        SameTextIgnoringCase(TextView(FLines[i]).substr(0, Name.size()), Name, Lower))
      return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

std::ptrdiff_t TNameValueList::IndexOfName(TextView Name) const {
  if (!FIndex) {
    FScanWork += FLines.size();
    if (FScanWork <= ScanPassesBeforeIndexing * FLines.size() + 256) return ScanForName(Name);
  }
  IndexPendingLines();
  const auto Found = FIndex->Index.find(Name);
  return Found == FIndex->Index.end() ? -1 : static_cast<std::ptrdiff_t>(*Found);
}

Text TNameValueList::Values(TextView Name) const {
  const std::ptrdiff_t Index = IndexOfName(Name);
  return Index < 0 ? Text{} : Text(ValueOf(FLines[static_cast<std::size_t>(Index)]));
}

Text TNameValueList::JoinedText() const {
  std::size_t Size = 0;
  for (const Text& Line : FLines) Size += Line.size() + 2;
  Text Joined;
  Joined.reserve(Size);
  for (const Text& Line : FLines) Joined.append(Line).append(u"\r\n");
  return Joined;
}

}  // namespace portico
