// The ordered list of text lines that serves as request parameter list, user parameter
// list, block working list and plain line list (reply commands, log lines).
#pragma once

#include "text/line_store.h"
#include "text/text.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace portico {

// A line's name is the text before its first "=", its value the text after it; a line
// without "=" has no name. Lines keep the order they were added in, repeats and empty
// lines included. Lookups by name ignore letter case (LowerCase) and find the first
// matching line. A list answers its first lookups by scanning the lines (only names of
// the same length are compared); once the scans have cost more than a few passes over
// the list, it builds an index of first lines by case-folded name and keeps it up to
// date. n additions and n lookups therefore cost O(n) together, and a long list that is
// asked only a handful of names is never indexed at all.
//
// One thread at a time: the const lookups (IndexOfName, Values) build and extend that
// index, so two threads must not use one list at once, not even only to read it. What
// crosses threads is a plain value (the lines, a TLineStore), not a list.
class TNameValueList {
 public:
  TNameValueList();
  // The list of these lines.
  explicit TNameValueList(TLineStore Lines);
  // Copies and moves take the lines; the index is rebuilt when it is needed again.
  TNameValueList(const TNameValueList& Other);
  TNameValueList(TNameValueList&& Other) noexcept;
  TNameValueList& operator=(const TNameValueList& Other);
  TNameValueList& operator=(TNameValueList&& Other) noexcept;
  ~TNameValueList();

  void Add(TextView Line);
  // Appends the line Name + "=" + Value.
  void AddPair(TextView Name, TextView Value);
  // Appends Name + "=" + Value unless a line of that name (ignoring case) is there
  // already; gives whether it was appended. Name must not hold "=".
  bool AddPairIfNewName(TextView Name, TextView Value);
  void Clear();
  // Makes room for Count lines (holding Chars characters) in all, and for their index
  // when one is built.
  void Reserve(std::size_t Count, std::size_t Chars = 0);

  std::size_t Count() const { return FLines.Count(); }
  bool Empty() const { return FLines.Empty(); }
  // The line at Index; the view lives until the list next changes.
  TextView operator[](std::size_t Index) const { return FLines[Index]; }
  // The lines themselves, to walk them without copies.
  const TLineStore& Store() const { return FLines; }
  // Copies of the lines.
  std::vector<Text> Lines() const { return FLines.Lines(); }
  // Takes the lines away, leaving the list empty.
  TLineStore TakeLines();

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
  class TIndex;  // first line of each case-folded name; name_value_list.cpp

  std::ptrdiff_t ScanForName(TextView Name) const;
  void IndexPendingLines() const;

  TLineStore FLines;
  mutable std::unique_ptr<TIndex> FIndex;
  mutable std::size_t FIndexedCount = 0;
  mutable std::size_t FScanWork = 0;
  std::size_t FReserved = 0;
};

}  // namespace portico
