// The query string of /api/records: the table's filters and paging as the page sends
// them, read into the filter the records are asked with.
#pragma once

#include "records/record_filter.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace portico::web {

// The longest text filter, in characters (UTF-8 sequences, or bytes that are none): the
// cost of a search grows with it.
inline constexpr std::size_t Max_Text_Filter_Characters = 256;

// Query is what follows "?" (may be empty): device_id, session_id, card_id, message_type,
// peer, from, to, text, before, limit, each at most once and percent-encoded; an empty
// value is no filter; text has at most Max_Text_Filter_Characters. device_id and message_type are
// decimal 32-bit numbers, card_id a decimal 64-bit one, from and to a UTC time
// "YYYY-MM-DDTHH:MM:SS.mmm" or any leading part of it, before a positive Id, limit 1 to
// records::Max_Page_Records. None, with Error naming the parameter and what it takes, for anything
// else.
std::optional<records::TRecordFilter> ParseRecordQuery(std::string_view Query, std::string& Error);

}  // namespace portico::web
