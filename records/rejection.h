// A request the server refused with a status of its own (400, 405, 413, ...) or lost (its
// connection closed, or its time ran out, before it was complete): what the page lists
// beside the records, kept in memory and in the store's rejections table.
#pragma once

#include "records/record_filter.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace portico::records {

enum class TRejectionKind { Rejected, Lost };

struct TRejectionRow {
  std::int64_t Id = 0;
  std::string Time_Received;  // UTC, "YYYY-MM-DDTHH:MM:SS.mmmZ", as a record's
  std::string Peer_Address;
  std::uint16_t Peer_Port = 0;
  unsigned Status = 0;  // 0: lost, nobody was answered
  std::string Reason;   // one line, escaped and cut (KeptReason)

  TRejectionKind Kind() const {
    return Status == 0 ? TRejectionKind::Lost : TRejectionKind::Rejected;
  }
  // Bytes held, for the memory's bound.
  std::size_t Size() const {
    return sizeof(TRejectionRow) + Time_Received.size() + Peer_Address.size() + Reason.size();
  }
};

// "rejected" or "lost": the Kind column's text and the API's.
std::string_view KindName(TRejectionKind Kind);
std::optional<TRejectionKind> KindNamed(std::string_view Name);

// A reason as it is kept: the server's sentence may quote what the peer sent (a method, a
// header), so its control characters and bytes that are not UTF-8 are escaped as the log
// escapes them, and it is cut to Max_Reason_Bytes (at a character's start).
inline constexpr std::size_t Max_Reason_Bytes = 240;
std::string KeptReason(std::string_view Reason);

struct TRejectionFilter {
  std::optional<TRejectionKind> Kind;
  std::optional<std::int64_t> Before_Id;  // only those with a lower Id
  std::size_t Limit = 100;                // within 1 and Max_Page_Records
  TQueryClock::time_point Deadline = TQueryClock::time_point::max();
};

struct TRejectionPage {
  std::vector<TRejectionRow> Rejections;  // newest first
  bool More = false;                      // more match, before the last one given
};

}  // namespace portico::records
