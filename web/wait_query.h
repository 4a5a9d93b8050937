// The query strings of the requests that wait: how long (timeout, in seconds) and, for
// /api/wait, which record (the records' filters and after, an Id).
#pragma once

#include "records/record_filter.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace portico::web {

// How long a request waits unless it says, and the most it may ask for.
inline constexpr std::chrono::seconds Default_Wait{30};
inline constexpr std::chrono::seconds Max_Wait{300};

struct TWaitQuery {
  // The records' filters (ParseRecordQuery's, without before and limit).
  records::TRecordFilter Filter;
  // Only records with an Id above this one; none: the newest Id when the wait begins.
  std::optional<std::int64_t> After;
  std::chrono::seconds Timeout = Default_Wait;
};

// Query is what follows "?" (may be empty). With Filters, /api/wait's: the records'
// filters, after (an Id from 0) and timeout; without, timeout only. timeout is whole
// seconds from 0 to Max_Wait. None, with Error naming the parameter and what it takes,
// for anything else (an unknown parameter, one given twice, before or limit).
std::optional<TWaitQuery> ParseWaitQuery(std::string_view Query, bool Filters, std::string& Error);

}  // namespace portico::web
