// A captured request's raw bytes for a record's detail: the request that starts at the
// record's offset in the capture file, read without holding more than the page shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace portico::web {

struct TCapturedText {
  std::string Bytes;  // the request's bytes, at most the bound asked for
  // The whole request's size (head and body), when its head was within the bound.
  std::optional<std::uint64_t> Total_Bytes;
  bool Cut = false;  // Bytes is less than the whole request
};

// Reads the request starting at byte Offset of File (opened read-only), at most Max_Bytes
// of it. None, with Error set to a sentence for the page, when the file cannot be opened
// (gone with a rotation), is shorter than Offset, or holds no HTTP request head there (a
// file truncated or replaced since).
std::optional<TCapturedText> ReadCapturedRequest(const std::string& File, std::int64_t Offset,
                                                 std::size_t Max_Bytes, std::string& Error);

}  // namespace portico::web
