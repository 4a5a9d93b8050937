// The ordered list of text lines that serves as request parameter list, user parameter
// list, block working list and plain line list (reply commands, log lines).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <unordered_set>
#include <vector>

#include "protocol/text.h"

namespace portico {

// A line's name is the text before its first "=", its value the text after it; a line
// without "=" has no name. Lines keep the order they were added in, repeats and empty
// lines included. Lookups by name ignore letter case (process locale) and find the first
// matching line. A list answers its first lookups by scanning the lines (only names of
// the same length are compared); once the scans have cost more than a few passes over
// the list, it builds an index of first lines by case-folded name and keeps it up to
// date. n additions and n lookups therefore cost O(n) together, and a long list that is
// asked only a handful of names is never indexed at all.
class TNameValueList {
 public:
  TNameValueList() = default;
  // Copies and moves take the lines; the index is rebuilt when it is needed again.
  TNameValueList(const TNameValueList& Other) : FLines(Other.FLines), FNameLengths(Other.FNameLengths) {}
  TNameValueList(TNameValueList&& Other) noexcept
      : FLines(std::move(Other.FLines)), FNameLengths(std::move(Other.FNameLengths)) {
    Other.Clear();
  }
  TNameValueList& operator=(const TNameValueList& Other);
  TNameValueList& operator=(TNameValueList&& Other) noexcept;

  void Add(Text Line);
  // Appends the line Name + "=" + Value.
  void AddPair(TextView Name, TextView Value);
  // Appends Name + "=" + Value unless a line of that name (ignoring case) is there
  // already; gives whether it was appended. Name must not hold "=".
  bool AddPairIfNewName(TextView Name, TextView Value);
  void Clear();
  // Makes room for Count lines, and for their index when one is built.
  void Reserve(std::size_t Count);

  std::size_t Count() const { return FLines.size(); }
  bool Empty() const { return FLines.empty(); }
  const Text& operator[](std::size_t Index) const { return FLines[Index]; }
  const std::vector<Text>& Lines() const { return FLines; }

  // Whether the line has a name (holds "="), its name (empty without "=") and its value
  // (the text after the first "=", empty without one).
  static bool HasName(TextView Line);
  static TextView NameOf(TextView Line);
  static TextView ValueOf(TextView Line);

  // Position of the first line whose name equals Name ignoring case, or -1.
  std::ptrdiff_t IndexOfName(TextView Name) const;
  // Value of that line, or the empty text when there is none.
  Text Values(TextView Name) const;

  // Every line followed by CR LF, the last one included.
  Text JoinedText() const;

 private:
  static constexpr std::int32_t NoName = -1;

  // The index holds line positions; hashing and comparing look at the lines' names, so
  // no folded copy of a name is stored. Lookups pass the name itself (transparent).
  struct TIndexHash {
    using is_transparent = void;
    const TNameValueList* List;
    std::size_t operator()(std::uint32_t Line) const;
    std::size_t operator()(TextView Name) const;
  };
  struct TIndexEqual {
    using is_transparent = void;
    const TNameValueList* List;
    bool operator()(std::uint32_t A, std::uint32_t B) const;
    bool operator()(TextView Name, std::uint32_t Line) const;
    bool operator()(std::uint32_t Line, TextView Name) const;
  };
  using TIndex = std::pmr::unordered_set<std::uint32_t, TIndexHash, TIndexEqual>;
  // The index's nodes come from one arena: they lie together in memory, in the order
  // the lines were indexed, and go away at once with the list.
  struct TIndexStore {
    // Chunks stay below the size that malloc would map from the system afresh (and
    // unmap again) for every list, which costs page faults per request.
    explicit TIndexStore(const TNameValueList* List)
        : Arena(std::pmr::pool_options{512, 4096}),
          Index(0, TIndexHash{List}, TIndexEqual{List}, &Arena) {}
    std::pmr::unsynchronized_pool_resource Arena;
    TIndex Index;
  };

  TextView LineName(std::uint32_t Line) const {
    return TextView(FLines[Line]).substr(0, static_cast<std::size_t>(FNameLengths[Line]));
  }
  std::ptrdiff_t ScanForName(TextView Name) const;
  void IndexPendingLines() const;

  std::vector<Text> FLines;
  std::vector<std::int32_t> FNameLengths;  // per line; NoName without "="
  mutable std::unique_ptr<TIndexStore> FIndex;
  mutable std::size_t FIndexedCount = 0;
  mutable std::size_t FScanWork = 0;
  std::size_t FReserved = 0;
};

}  // namespace portico
