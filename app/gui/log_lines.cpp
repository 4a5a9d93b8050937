/*
 * Stores log lines as bytes in chunks that are only appended to, plus a deque of small records
 * saying where each line lies. Adding or changing a line copies its text through Store, then
 * touches only the records. Erasing drops records alone; Clear is what frees the chunks.
 */
#include "app/gui/log_lines.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace portico::gui {
namespace {

constexpr std::size_t Chunk_Bytes = std::size_t{1} << 20;

}  // namespace

std::string_view TLogLines::operator[](std::size_t Index) const {
  const TLine& Line = FLines[Index];
  return {FChunks[Line.Chunk].Bytes.get() + Line.Offset, Line.Size};
}

TLogLines::TLine TLogLines::Store(std::string_view Utf8) {
  if (Utf8.size() > std::numeric_limits<std::uint32_t>::max())
    throw std::length_error("a log line holds at most 4 GiB");
  // Only the last chunk is tried: with 100 bytes left, a 150-byte line opens a new one and those
  // 100 stay unused.
  if (FChunks.empty() || FChunks.back().Capacity - FChunks.back().Used < Utf8.size()) {
    TChunk Chunk;
    Chunk.Capacity = std::max(Chunk_Bytes, Utf8.size());
    Chunk.Bytes = std::make_unique_for_overwrite<char[]>(Chunk.Capacity);
    // Growing the vector moves the chunk's pointer, not its bytes, so stored text keeps its
    // address.
    FChunks.push_back(std::move(Chunk));
  }
  TChunk& Chunk = FChunks.back();
  // An empty view may hold a null pointer, which memcpy must not be given.
  if (!Utf8.empty()) std::memcpy(Chunk.Bytes.get() + Chunk.Used, Utf8.data(), Utf8.size());
  const TLine Line{static_cast<std::uint32_t>(FChunks.size() - 1),
                   static_cast<std::uint32_t>(Chunk.Used), static_cast<std::uint32_t>(Utf8.size())};
  Chunk.Used += Utf8.size();
  return Line;
}

void TLogLines::Append(std::string_view Utf8) { FLines.push_back(Store(Utf8)); }

void TLogLines::Insert(std::size_t Index, std::string_view Utf8) {
  const TLine Line = Store(Utf8);
  FLines.insert(FLines.begin() + static_cast<std::ptrdiff_t>(Index), Line);
}

void TLogLines::Replace(std::size_t Index, std::string_view Utf8) { FLines[Index] = Store(Utf8); }

void TLogLines::Erase(std::size_t First, std::size_t Number) {
  const auto Begin = FLines.begin() + static_cast<std::ptrdiff_t>(First);
  FLines.erase(Begin, Begin + static_cast<std::ptrdiff_t>(Number));
}

void TLogLines::Clear() {
  FLines.clear();
  FLines.shrink_to_fit();
  FChunks.clear();
}

std::size_t TLogLines::TextBytes() const {
  std::size_t Bytes = 0;
  // Capacity, not Used: unfilled chunk tails count too.
  for (const TChunk& Chunk : FChunks) Bytes += Chunk.Capacity;
  return Bytes;
}

}  // namespace portico::gui
