#include "protocol/name_value_list.h"

namespace portico {

void TNameValueList::Add(Text Line) { FLines.push_back(std::move(Line)); }

void TNameValueList::AddPair(TextView Name, TextView Value) {
  Text Line;
  Line.reserve(Name.size() + 1 + Value.size());
  Line.append(Name).append(u"=").append(Value);
  FLines.push_back(std::move(Line));
}

void TNameValueList::Clear() {
  FLines.clear();
  FIndex.clear();
  FIndexedCount = 0;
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

void TNameValueList::IndexPendingLines() const {
  for (; FIndexedCount < FLines.size(); ++FIndexedCount) {
    const Text& Line = FLines[FIndexedCount];
    if (!HasName(Line)) continue;
    // emplace keeps the first line of a name.
    FIndex.emplace(LowerCase(NameOf(Line)), FIndexedCount);
  }
}

std::ptrdiff_t TNameValueList::IndexOfName(TextView Name) const {
  IndexPendingLines();
  const auto Found = FIndex.find(LowerCase(Name));
  return Found == FIndex.end() ? -1 : static_cast<std::ptrdiff_t>(Found->second);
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
