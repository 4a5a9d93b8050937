#include "text/line_store.h"

#include <limits>
#include <stdexcept>

namespace portico {

TLineStore::TLineStore(std::initializer_list<TextView> Lines) {
  std::size_t Chars = 0;
  for (TextView Line : Lines) Chars += Line.size();
  Reserve(Lines.size(), Chars);
  for (TextView Line : Lines) Add(Line);
}

void TLineStore::EndLine() {
  if (FText.size() > std::numeric_limits<std::uint32_t>::max())
    throw std::length_error("a line list holds at most 2^32 - 1 characters");
  // An empty line repeats the previous end: "ab", "", "c" give 2, 2, 3.
  FEnds.push_back(static_cast<std::uint32_t>(FText.size()));
}

void TLineStore::Add(TextView Line) {
  FText.append(Line);
  EndLine();
}

void TLineStore::AddWidened(std::string_view Latin_1) {
  WidenLatin1(Latin_1, AddLine(Latin_1.size()));
}

char16_t* TLineStore::AddLine(std::size_t Size) {
  const std::size_t Start = FText.size();
  FText.resize(Start + Size);
  EndLine();
  return FText.data() + Start;
}

void TLineStore::AddJoined(std::initializer_list<TextView> Parts) {
  for (TextView Part : Parts) FText.append(Part);
  EndLine();
}

void TLineStore::RemoveLast() {
  if (FEnds.empty()) return;
  FEnds.pop_back();
  // The end now last is where the removed line began.
  FText.resize(FEnds.empty() ? 0 : FEnds.back());
}

void TLineStore::Clear() {
  FText.clear();
  FEnds.clear();
}

void TLineStore::Reserve(std::size_t Lines, std::size_t Chars) {
  FEnds.reserve(Lines);
  FText.reserve(Chars);
}

std::vector<Text> TLineStore::Lines() const {
  std::vector<Text> Copies;
  Copies.reserve(Count());
  for (TextView Line : *this) Copies.emplace_back(Line);
  return Copies;
}

TLineAppender::TLineAppender(TLineStore& Store, std::size_t Max_Chars)
    : FStore(Store), FUsed(Store.FText.size()) {
  // Lines within the room then always end below 2^32.
  if (Max_Chars > std::numeric_limits<std::uint32_t>::max() - FUsed)
    throw std::length_error("a line list holds at most 2^32 - 1 characters");
  FStore.FText.resize(FUsed + Max_Chars);
}

TLineAppender::~TLineAppender() { FStore.FText.resize(FUsed); }

void TLineAppender::Grow(std::size_t Size) {
  if (Size > std::numeric_limits<std::uint32_t>::max() - FUsed)
    throw std::length_error("a line list holds at most 2^32 - 1 characters");
  FStore.FText.resize(FUsed + Size);
}

}  // namespace portico
