/*
 * Splits a multipart body into named views by moving one offset forward through it. The first line
 * gives the boundary; each part is then found by a chain of searches, every one starting where the
 * last ended, up to the next CR LF + boundary. Parts point into the body, so a body given by value
 * is stored in the reader before it is parsed. Copying and deciphering wait until a value is asked
 * for.
 */
#include "protocol/multipart_reader.h"

#include "protocol/ansi_code_page.h"
#include "protocol/cipher.h"

#include <algorithm>
#include <deque>
#include <limits>

namespace portico {
namespace {

const TFoldedSearcher& HeaderEndSearch() {
  static const TFoldedSearcher Searcher(Bytes{'\r', '\n', '\r', '\n'});
  return Searcher;
}

// The searcher of a text in the code page in use. Every part searches for the same few
// header words, so their searchers are kept per thread and built anew only when the
// code page changes.
const TFoldedSearcher& TextSearcher(TextView S) {
  struct TEntry {
    Text Key;
    TFoldedSearcher Searcher;
  };
  thread_local std::uint64_t Code_Page = 0;
  // A deque, because adding at its end leaves references to earlier entries valid. A returned
  // searcher may be used until the code page changes and the cache is cleared.
  thread_local std::deque<TEntry> Cache;
  const std::uint64_t Current = AnsiCodePageGeneration();
  if (Current != Code_Page) {
    Cache.clear();
    Code_Page = Current;
  }
  for (const TEntry& Entry : Cache)
    if (Entry.Key == S) return Entry.Searcher;
  return Cache.emplace_back(TEntry{Text(S), TFoldedSearcher(TextToAnsiBytes(S))}).Searcher;
}

}  // namespace

TIHTTPFormData::TIHTTPFormData(std::uint64_t Password_Key) : Password(Password_Key) {}

bool TIHTTPFormData::Get_Post_Params(Bytes B) {
  // The body's storage moves into the list and stays where it is from then on.
  FOwned_Bodies.push_back(std::move(B));
  return Get_Post_Params_In_Place(FOwned_Bodies.back());
}

bool TIHTTPFormData::Get_Post_Params_In_Place(ByteView B) {
  FOffset = 0;
  FBuffer = B;
  FBoundarySearch.reset();
  FDelimiterSearch.reset();
  // Positions are 32-bit; a larger body is not read at all.
  if (FBuffer.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    return false;
  if (!ReadBoundary()) return false;

  // The plain boundary is needed besides the delimiter: the body's first line has no CR LF before
  // it, so only this searcher can find the first part.
  FBoundarySearch.emplace(FBoundary);
  Bytes Delimiter{'\r', '\n'};
  Delimiter.insert(Delimiter.end(), FBoundary.begin(), FBoundary.end());
  FDelimiterSearch.emplace(Delimiter);

  // Params may hold parts of earlier bodies, so success is judged by growth, not by the list being
  // non-empty.
  const std::size_t Before = Params.size();
  TPostParam Working;
  while (ReadNextParam(Working)) {
    Params.emplace_back();
    Params.back().Assign(Working);
  }
  return Params.size() > Before;
}

bool TIHTTPFormData::Get_Post_Params(std::istream& AStream) {
  // An earlier read may have left the stream in a failed state, in which seekg would not move it.
  AStream.clear();
  AStream.seekg(0, std::ios::end);
  const std::streamoff Size = AStream.tellg();
  AStream.seekg(0, std::ios::beg);
  Bytes B(Size > 0 ? static_cast<std::size_t>(Size) : 0);
  AStream.read(reinterpret_cast<char*>(B.data()), static_cast<std::streamsize>(B.size()));
  // A read may deliver fewer bytes than the measured size; the unread tail must not pass as
  // content.
  B.resize(static_cast<std::size_t>(std::max<std::streamsize>(AStream.gcount(), 0)));
  return Get_Post_Params(std::move(B));
}

bool TIHTTPFormData::ReadBoundary() {
  FBoundary.clear();
  for (std::size_t i = 0; i + 1 < FBuffer.size(); ++i) {
    if (FBuffer[i] == '\r' && FBuffer[i + 1] == '\n') {
      FBoundary = TextToAnsiBytes(PlainBytesToText(FBuffer.data(), i));
      return true;
    }
  }
  return false;
}

bool TIHTTPFormData::SkipPast(const TFoldedSearcher& Pattern) {
  const std::int32_t Found = FindBytes(Pattern);
  if (Found < 0) return false;
  FOffset = Found + static_cast<std::int32_t>(Pattern.Length());
  return true;
}

bool TIHTTPFormData::SkipPastText(TextView S) { return SkipPast(TextSearcher(S)); }

std::int32_t TIHTTPFormData::FindBytes(const TFoldedSearcher& Pattern) const {
  const std::size_t Found =
      Pattern.Find(FBuffer.data(), FBuffer.size(), static_cast<std::size_t>(FOffset));
  // The cast fits because Get_Post_Params_In_Place refuses bodies above 2147483647 bytes before
  // any search.
  return Found == TFoldedSearcher::NotFound ? -1 : static_cast<std::int32_t>(Found);
}

Text TIHTTPFormData::ReadQuotedName() {
  if (!SkipPastText(u"\"")) return {};
  const std::uint8_t* Begin = FBuffer.data() + FOffset;
  const std::uint8_t* End = FBuffer.data() + FBuffer.size();
  const std::uint8_t* Close = std::find(Begin, End, std::uint8_t{'"'});
  Text Name = PlainBytesToText(Begin, static_cast<std::size_t>(Close - Begin));
  // Without a closing quote the name runs to the end and the offset stays after the
  // opening quote.
  if (Close != End) FOffset = static_cast<std::int32_t>(Close - FBuffer.data());
  return Name;
}

bool TIHTTPFormData::ReadPartValue(ByteView& Value) {
  const std::int32_t Found = FindBytes(*FDelimiterSearch);
  if (Found < 0) return false;
  // With the offset at 100 and the delimiter found at 105, the value is bytes 100 to 104; a
  // delimiter right at the offset gives an empty value.
  Value =
      FBuffer.subspan(static_cast<std::size_t>(FOffset), static_cast<std::size_t>(Found - FOffset));
  // The offset stays on the CR LF, not behind the boundary, because the next ReadNextParam begins
  // by searching for that same boundary.
  FOffset = Found;
  return true;
}

bool TIHTTPFormData::ReadNextParam(TPostParam& Param) {
  // The caller reuses one Param for all parts, so the previous part's name and value are dropped
  // first.
  Param.Name.clear();
  Param.Value = {};
  if (!SkipPast(*FBoundarySearch)) return false;
  // Behind the last boundary there is normally no such header, and this failed search is what ends
  // the reading loop.
  if (!SkipPastText(u"Content-Disposition")) return false;
  if (!SkipPastText(u"name")) return false;
  if (!SkipPastText(u"=")) return false;
  Param.Name = ReadQuotedName();
  if (!SkipPast(HeaderEndSearch())) return false;
  return ReadPartValue(Param.Value);
}

const TIHTTPFormData::TPostParam* TIHTTPFormData::FindParam(TextView Param_Name) const {
  for (const TPostParam& Param : Params)
    if (SameTextIgnoringAsciiCase(Param.Name, Param_Name)) return &Param;
  return nullptr;
}

bool TIHTTPFormData::Exists_Param(TextView Param_Name) const {
  return FindParam(Param_Name) != nullptr;
}

Bytes TIHTTPFormData::Get_Values(TextView Param_Name, bool Crypto_Enabled) const {
  const TPostParam* Param = FindParam(Param_Name);
  if (Param == nullptr) return {};
  Bytes Result = Param->Value_Bytes();
  if (Crypto_Enabled) {
    std::int32_t Count = 0;
    // Result is both input and output here; being a copy, it leaves the body untouched.
    Decrypto(Password, Result, static_cast<std::int32_t>(Result.size()), Result, Count);
    // The reported count is held between 0 and the present size: for 64 bytes, -1 gives 0 and 100
    // gives 64, so the result never grows.
    Result.resize(std::min(Result.size(), static_cast<std::size_t>(std::max(Count, 0))));
  }
  return Result;
}

Text TIHTTPFormData::Get_Str_Value(TextView Param_Name, bool Crypto_Enabled) const {
  return AnsiBytesToText(Get_Values(Param_Name, Crypto_Enabled));
}

}  // namespace portico
