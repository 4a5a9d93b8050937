// TLineStore: an ordered list of text lines held compactly — all characters in one text,
// one 32-bit end position per line — so that a request of many short or empty pieces
// costs a few bytes per piece, not a string object each. The HTTP layer hands a request's
// parameter pieces over in one; TNameValueList keeps its lines in one.
#pragma once

#include "text/text.h"

#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string_view>
#include <vector>

namespace portico {

class TLineStore {
 public:
  TLineStore() = default;
  TLineStore(std::initializer_list<TextView> Lines);

  // Appends one line (any characters, also CR, LF and "="). Throws std::length_error
  // when the store would hold 2^32 characters or more.
  void Add(TextView Line);
  // Appends the bytes of Latin_1 as one line, each byte the character of the same code
  // (for ASCII, the text it spells).
  void AddWidened(std::string_view Latin_1);
  // Appends Parts joined together as one line.
  void AddJoined(std::initializer_list<TextView> Parts);
  // Appends a line of Size characters (all 0) and gives where they lie, for the caller to
  // write them at once; the pointer lives until the store next changes.
  char16_t* AddLine(std::size_t Size);
  // Removes the last line; no-op when empty.
  void RemoveLast();
  void Clear();
  // Makes room for Lines lines holding Chars characters in all, as vector::reserve.
  void Reserve(std::size_t Lines, std::size_t Chars);

  std::size_t Count() const { return FEnds.size(); }
  // The characters of all lines together.
  std::size_t Chars() const { return FText.size(); }
  bool Empty() const { return FEnds.empty(); }
  // The line at Index (< Count()); the view lives until the store next changes.
  TextView operator[](std::size_t Index) const {
    const std::uint32_t Begin = Index == 0 ? 0 : FEnds[Index - 1];
    return TextView(FText).substr(Begin, FEnds[Index] - Begin);
  }
  // Copies of the lines, for callers that keep them (log lines, tests).
  std::vector<Text> Lines() const;

  class TIterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = TextView;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = TextView;
    TIterator() = default;
    TIterator(const TLineStore* Store, std::size_t Index) : FStore(Store), FIndex(Index) {}
    TextView operator*() const { return (*FStore)[FIndex]; }
    TIterator& operator++() {
      ++FIndex;
      return *this;
    }
    TIterator operator++(int) {
      TIterator Before = *this;
      ++FIndex;
      return Before;
    }
    bool operator==(const TIterator& Other) const { return FIndex == Other.FIndex; }

   private:
    const TLineStore* FStore = nullptr;
    std::size_t FIndex = 0;
  };
  TIterator begin() const { return {this, 0}; }
  TIterator end() const { return {this, Count()}; }

  friend bool operator==(const TLineStore& A, const TLineStore& B) {
    return A.FText == B.FText && A.FEnds == B.FEnds;
  }

 private:
  friend class TLineAppender;
  void EndLine();

  Text FText;
  std::vector<std::uint32_t> FEnds;  // end of each line in FText
};

// Appends lines to a store whose characters the caller writes in place, into room made
// once for all of them (AddLine sizes the store's text for every line, zeroing it too):
//
//   TLineAppender Append(Store, Max_Chars);
//   write Size characters to Append.Next(Size); ...
//
// While it lives, the store holds the lines given out so far and must not be used
// otherwise; the room left over goes when it ends. Running out of room only costs a
// regrowth. Throws std::length_error as TLineStore::Add does, also for room that would
// reach 2^32 characters.
class TLineAppender {
 public:
  TLineAppender(TLineStore& Store, std::size_t Max_Chars);
  ~TLineAppender();
  TLineAppender(const TLineAppender&) = delete;
  TLineAppender& operator=(const TLineAppender&) = delete;

  // A new line of Size characters, for the caller to write now: the pointer lives until
  // the next call.
  char16_t* Next(std::size_t Size) {
    const std::size_t Start = FUsed;
    if (Size > FStore.FText.size() - Start) Grow(Size);
    FStore.FEnds.push_back(static_cast<std::uint32_t>(Start + Size));
    FUsed = Start + Size;
    return FStore.FText.data() + Start;
  }

 private:
  // Makes room for Size more characters past FUsed.
  void Grow(std::size_t Size);

  TLineStore& FStore;
  std::size_t FUsed;  // characters of the store's text that belong to lines
};

}  // namespace portico
