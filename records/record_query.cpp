#include "records/record_query.h"

#include "records/record_columns.h"

#include <algorithm>
#include <utility>

namespace portico::records {
namespace {

// SQLite refuses LIKE patterns longer than this (its default SQLITE_MAX_LIKE_PATTERN_LENGTH).
constexpr std::size_t Max_Like_Pattern = 50000;

// Adds conditions, each with one value in place of its "?", joined by AND.
class TWhere {
 public:
  explicit TWhere(TPageQuery& Query) : FQuery(Query) {}

  template <typename T>
  void Add(std::string_view Condition, T Value) {
    FQuery.Sql.append(FQuery.Values.empty() ? " WHERE " : " AND ").append(Condition);
    FQuery.Values.emplace_back(std::move(Value));
  }

 private:
  TPageQuery& FQuery;
};

}  // namespace

std::string EscapeLike(std::string_view Needle) {
  std::string Escaped;
  Escaped.reserve(Needle.size());
  for (const char C : Needle) {
    if (C == '%' || C == '_' || C == '\\') Escaped += '\\';
    Escaped += C;
  }
  return Escaped;
}

TPageQuery PageQuery(const TRecordFilter& Filter) {
  TPageQuery Query;
  Query.Limit = std::clamp<std::size_t>(Filter.Limit, 1, Max_Page_Records);
  Query.Sql = "SELECT " + SelectedColumns(TRowColumns::Page) + " FROM records";
  TWhere Where(Query);
  if (Filter.Device_Id) Where.Add("Device_Id = ?", std::int64_t{*Filter.Device_Id});
  if (Filter.Session_Id) Where.Add("Session_Id = ?", *Filter.Session_Id);
  if (Filter.Card_Id) Where.Add("Card_Id = ?", *Filter.Card_Id);
  if (Filter.Message_Type) Where.Add("Message_Type = ?", std::int64_t{*Filter.Message_Type});
  if (Filter.Peer_Address) Where.Add("Peer_Address = ?", *Filter.Peer_Address);
  // Texts compare byte by byte (SQLite's BINARY collation), as std::string's do.
  if (Filter.From) Where.Add("Time_Received >= ?", *Filter.From);
  if (Filter.To) Where.Add("Time_Received < ?", *Filter.To);
  if (Filter.Text) {
    // LIKE folds ASCII letters only (SQLite without ICU), as Matches does. A needle too long
    // for a pattern is looked for with instr, which folds alike through lower().
    std::string Escaped = EscapeLike(*Filter.Text);
    if (Escaped.size() + 2 <= Max_Like_Pattern)
      Where.Add("User_Params LIKE '%' || ? || '%' ESCAPE '\\'", std::move(Escaped));
    else
      Where.Add("instr(lower(User_Params), lower(?)) > 0", *Filter.Text);
  }
  if (Filter.Before_Id) Where.Add("Id < ?", *Filter.Before_Id);
  Query.Sql += " ORDER BY Id DESC LIMIT ?";
  Query.Values.emplace_back(static_cast<std::int64_t>(Query.Limit + 1));
  return Query;
}

void BindPageQuery(TSqliteStatement& Statement, const TPageQuery& Query) {
  int Index = 1;
  for (const auto& Value : Query.Values) {
    if (const auto* Number = std::get_if<std::int64_t>(&Value))
      Statement.Bind(Index++, *Number);
    else
      Statement.BindText(Index++, std::get<std::string>(Value));
  }
}

}  // namespace portico::records
