// The ordered list of text lines that serves as request parameter list, user parameter
// list, block working list and plain line list (reply commands, log lines).
#pragma once

#include <cstddef>
#include <unordered_map>
#include <vector>

#include "protocol/text.h"

namespace portico {

// A line's name is the text before its first "=", its value the text after it; a line
// without "=" has no name. Lines keep the order they were added in, repeats and empty
// lines included. Lookups by name ignore letter case (process locale) and find the first
// matching line; the case-folded index is built incrementally on the first lookup after
// lines were added, so n additions and n lookups cost O(n) together.
class TNameValueList {
 public:
  TNameValueList() = default;

  void Add(Text Line);
  // Appends the line Name + "=" + Value.
  void AddPair(TextView Name, TextView Value);
  void Clear();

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
  void IndexPendingLines() const;

  std::vector<Text> FLines;
  mutable std::unordered_map<Text, std::size_t> FIndex;
  mutable std::size_t FIndexedCount = 0;
};

}  // namespace portico
