// The store's question for one page of records: a filter turned into one SQL select whose
// values are bound as parameters, never written into the SQL, and which asks of each row
// exactly what Matches (record_filter.h) asks of a record in memory.
#pragma once

#include "records/record_columns.h"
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
  // Selects SelectedColumns of the matching rows (a page's columns, or all of them), newest first,
  // at most Limit + 1 of them: a row beyond Limit says that more match.
  std::string Sql;
  // The values of ?1, ?2, ... in order.
  std::vector<std::variant<std::int64_t, std::string>> Values;
  std::size_t Limit = 0;  // Filter's, within 1 and Max_Page_Records
};

TPageQuery PageQuery(const TRecordFilter& Filter, TRowColumns Columns = TRowColumns::Page);

// Binds Query's values to a statement prepared from Query.Sql. The texts are not copied:
// Query must stay as it is until the statement has run.
void BindPageQuery(TSqliteStatement& Statement, const TPageQuery& Query);

// Adds to Connection the SQL function PageQuery's select calls for the text filter,
// portico_text_found(Haystack, Needle): 1 when TTextFinder finds Needle in Haystack, else 0
// (a NULL reads as empty text, as the store reads it). Every connection that runs a page
// query needs it; the function is the application's own, so a view or a trigger in the
// file cannot call it. Throws TSqliteError when SQLite refuses it.
void AddRecordFunctions(TSqliteConnection& Connection);

}  // namespace portico::records
