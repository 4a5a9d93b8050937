// The query string of /api/rejections: a page of the refused and lost requests, read
// into the filter they are asked with.
#pragma once

#include "records/rejection.h"

#include <optional>
#include <string>
#include <string_view>

namespace portico::web {

// Query is what follows "?" (may be empty): limit (1 to records::Max_Page_Records, 100
// when not given), before (a positive Id), kind ("rejected" or "lost"), each at most once
// and percent-encoded; an empty value is no filter. None, with Error naming the parameter
// and what it takes, for anything else.
std::optional<records::TRejectionFilter> ParseRejectionQuery(std::string_view Query,
                                                             std::string& Error);

}  // namespace portico::web
