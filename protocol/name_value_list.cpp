#include "protocol/name_value_list.h"

#include <algorithm>
#include <limits>

namespace portico {
namespace {

// Scanning stops paying once it has looked at this many lines per line of the list; from
// then on the list is indexed.
constexpr std::size_t ScanPassesBeforeIndexing = 16;

}  // namespace

// An open-addressing table of line positions, hashed by the lines' case-folded names:
// 8 bytes a slot, at most half of them used, so a few bytes per named line and no
// allocation per entry. No folded copy of a name is stored; hashing and comparing read
// the lines.
class TNameValueList::TIndex {
 public:
  explicit TIndex(std::size_t Expected) { Grow(std::max<std::size_t>(16, Expected * 2)); }

  // Position of the line indexed under Name, or -1.
  std::ptrdiff_t Find(const TLineStore& Lines, TextView Name) const {
    const auto Hash = static_cast<std::uint32_t>(HashIgnoringCase(Name));
    for (std::size_t Slot = Hash & FMask;; Slot = (Slot + 1) & FMask) {
      const TSlot& S = FSlots[Slot];
      if (S.Line == Empty) return -1;
      if (S.Hash == Hash && SameTextIgnoringCase(NameOf(Lines[S.Line]), Name)) return S.Line;
    }
  }

  // Indexes Line under its name unless a line of that name is there; gives whether it
  // was added.
  bool Insert(const TLineStore& Lines, std::uint32_t Line) {
    if ((FUsed + 1) * 2 > FSlots.size()) Rehash();
    const TextView Name = NameOf(Lines[Line]);
    const auto Hash = static_cast<std::uint32_t>(HashIgnoringCase(Name));
    for (std::size_t Slot = Hash & FMask;; Slot = (Slot + 1) & FMask) {
      TSlot& S = FSlots[Slot];
      if (S.Line == Empty) {
        S = {Line, Hash};
        ++FUsed;
        return true;
      }
      if (S.Hash == Hash && SameTextIgnoringCase(NameOf(Lines[S.Line]), Name)) return false;
    }
  }

 private:
  static constexpr std::uint32_t Empty = std::numeric_limits<std::uint32_t>::max();
  struct TSlot {
    std::uint32_t Line = Empty;
    std::uint32_t Hash = 0;
  };

  void Grow(std::size_t AtLeast) {
    std::size_t Size = 16;
    while (Size < AtLeast) Size *= 2;
    FSlots.assign(Size, TSlot{});
    FMask = Size - 1;
    FUsed = 0;
  }

  void Rehash() {
    std::vector<TSlot> Old = std::move(FSlots);
    Grow(Old.size() * 2);
    for (const TSlot& S : Old) {
      if (S.Line == Empty) continue;
      std::size_t Slot = S.Hash & FMask;
      while (FSlots[Slot].Line != Empty) Slot = (Slot + 1) & FMask;
      FSlots[Slot] = S;
      ++FUsed;
    }
  }

  std::vector<TSlot> FSlots;
  std::size_t FMask = 0;
  std::size_t FUsed = 0;
};

TNameValueList::TNameValueList() = default;
TNameValueList::TNameValueList(TLineStore Lines) : FLines(std::move(Lines)) {}
TNameValueList::TNameValueList(const TNameValueList& Other) : FLines(Other.FLines) {}
TNameValueList::TNameValueList(TNameValueList&& Other) noexcept : FLines(std::move(Other.FLines)) {
  Other.Clear();
}
TNameValueList::~TNameValueList() = default;

TNameValueList& TNameValueList::operator=(const TNameValueList& Other) {
  if (this != &Other) {
    Clear();
    FLines = Other.FLines;
  }
  return *this;
}

TNameValueList& TNameValueList::operator=(TNameValueList&& Other) noexcept {
  if (this != &Other) {
    Clear();
    FLines = std::move(Other.FLines);
    Other.Clear();
  }
  return *this;
}

void TNameValueList::Add(TextView Line) { FLines.Add(Line); }

void TNameValueList::AddPair(TextView Name, TextView Value) {
  FLines.AddJoined({Name, u"=", Value});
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
  if (FIndex->Insert(FLines, static_cast<std::uint32_t>(FLines.Count() - 1))) {
    FIndexedCount = FLines.Count();
    return true;
  }
  FLines.RemoveLast();
  return false;
}

TLineStore TNameValueList::TakeLines() {
  TLineStore Taken = std::move(FLines);
  Clear();
  return Taken;
}

void TNameValueList::Clear() {
  FLines.Clear();
  FIndex.reset();
  FIndexedCount = 0;
  FScanWork = 0;
  FReserved = 0;
}

void TNameValueList::Reserve(std::size_t Count, std::size_t Chars) {
  FLines.Reserve(Count, Chars);
  FReserved = Count;
}

bool TNameValueList::HasName(TextView Line) { return FindChar(Line, u'=') != TextView::npos; }

TextView TNameValueList::NameOf(TextView Line) {
  const std::size_t Eq = FindChar(Line, u'=');
  return Eq == TextView::npos ? TextView{} : Line.substr(0, Eq);
}

TextView TNameValueList::ValueOf(TextView Line) {
  const std::size_t Eq = FindChar(Line, u'=');
  return Eq == TextView::npos ? TextView{} : Line.substr(Eq + 1);
}

void TNameValueList::IndexPendingLines() const {
  if (!FIndex) FIndex = std::make_unique<TIndex>(std::max(FLines.Count(), FReserved));
  for (; FIndexedCount < FLines.Count(); ++FIndexedCount) {
    // Insert keeps the first line of a name.
    if (HasName(FLines[FIndexedCount]))
      FIndex->Insert(FLines, static_cast<std::uint32_t>(FIndexedCount));
  }
}

std::ptrdiff_t TNameValueList::ScanForName(TextView Name) const {
  const std::size_t Length = Name.size();
  const TLowerCaser Lower;
  for (std::size_t i = 0; i < FLines.Count(); ++i) {
    // Only a line whose first "=" stands right after Name's length can match.
    const TextView Line = FLines[i];
    if (Line.size() > Length && Line[Length] == u'=' &&
        SameTextIgnoringCase(Line.substr(0, Length), Name, Lower) &&
        Line.substr(0, Length).find(u'=') == TextView::npos)
      return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

std::ptrdiff_t TNameValueList::IndexOfName(TextView Name) const {
  if (!FIndex) {
    FScanWork += FLines.Count();
    if (FScanWork <= ScanPassesBeforeIndexing * FLines.Count() + 256) return ScanForName(Name);
  }
  IndexPendingLines();
  return FIndex->Find(FLines, Name);
}

Text TNameValueList::Values(TextView Name) const {
  const std::ptrdiff_t Index = IndexOfName(Name);
  return Index < 0 ? Text{} : Text(ValueOf(FLines[static_cast<std::size_t>(Index)]));
}

Text TNameValueList::JoinedText() const {
  std::size_t Size = 0;
  for (TextView Line : FLines) Size += Line.size() + 2;
  Text Joined;
  Joined.reserve(Size);
  for (TextView Line : FLines) Joined.append(Line).append(u"\r\n");
  return Joined;
}

}  // namespace portico
