// The store's question for one page of records: a filter turned into one SQL select whose
// values are bound as parameters, never written into the SQL, and which asks of each row
// exactly what Matches (record_filter.h) asks of a record in memory.
#pragma once

#include "records/record_filter.h"
#include "records/sqlite_handle.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace portico::records {

struct TPageQuery {
  // Selects SelectedColumns(TRowColumns::Page) of the matching rows, newest first, at most
  // Limit + 1 of them: a row beyond Limit says that more match.
  std::string Sql;
  // The values of ?1, ?2, ... in order.
  std::vector<std::variant<std::int64_t, std::string>> Values;
  std::size_t Limit = 0;  // Filter's, within 1 and Max_Page_Records
};

TPageQuery PageQuery(const TRecordFilter& Filter);

// Binds Query's values to a statement prepared from Query.Sql. The texts are not copied:
// Query must stay as it is until the statement has run.
void BindPageQuery(TSqliteStatement& Statement, const TPageQuery& Query);

// Needle with "\" put before each "%", "_" and "\" in it: in a LIKE pattern with
// ESCAPE '\' it then stands for its own characters.
std::string EscapeLike(std::string_view Needle);

}  // namespace portico::records
