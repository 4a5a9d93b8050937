// The window log's lines, kept compactly: their UTF-8 bytes in chunks of a mebibyte (a
// line never spans two), and per line only where it lies. A million log entries cost
// their text and a dozen bytes a line, with no allocation per line and no copy of what is
// already there when the log grows; editing a line writes it anew and leaves the old bytes
// until the log is emptied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

namespace portico::gui {

// One thread at a time.
class TLogLines {
 public:
  std::size_t Count() const { return FLines.size(); }
  bool Empty() const { return FLines.empty(); }
  // The line at Index (< Count()); the view lives until the lines next change.
  std::string_view operator[](std::size_t Index) const;

  void Append(std::string_view Utf8);
  // Inserts a line before Index (<= Count()).
  void Insert(std::size_t Index, std::string_view Utf8);
  void Replace(std::size_t Index, std::string_view Utf8);
  // Removes Number lines from First on.
  void Erase(std::size_t First, std::size_t Number);
  void Clear();

  // Bytes held for the lines' text, dead bytes of edited lines included.
  std::size_t TextBytes() const;

 private:
  struct TLine {
    std::uint32_t Chunk;
    std::uint32_t Offset;
    std::uint32_t Size;
  };
  struct TChunk {
    std::unique_ptr<char[]> Bytes;
    std::size_t Capacity = 0;
    std::size_t Used = 0;
  };
  // Copies Utf8 into the chunks and says where it lies.
  TLine Store(std::string_view Utf8);

  std::vector<TChunk> FChunks;
  std::deque<TLine> FLines;
};

}  // namespace portico::gui
