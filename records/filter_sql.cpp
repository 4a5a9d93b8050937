#include "records/filter_sql.h"

#include "records/record_columns.h"

#include <sqlite3.h>

#include <algorithm>
#include <new>
#include <utility>

namespace portico::records {
namespace {

// Adds conditions, each with one value in place of its "?", joined by AND.
class TWhere {
 public:
  explicit TWhere(TPageQuery& Query) : FQuery(Query) {}

  template <typename T>
  void Add(std::string_view Condition, T Value) {
    FQuery.Sql.append(FQuery.Values.empty() ? " WHERE " : " AND ").append(Condition);
    FQuery.Values.emplace_back(std::move(Value));
  }
  // A condition with two "?", one value each.
  template <typename T>
  void Add(std::string_view Condition, T First, T Second) {
    Add(Condition, std::move(First));
    FQuery.Values.emplace_back(std::move(Second));
  }

 private:
  TPageQuery& FQuery;
};

// A value's bytes as the store reads them back (TSqliteStatement::Text): text as it is, a
// number in its text form, a NULL as empty. False when SQLite ran out of memory.
bool ValueText(sqlite3_value* Value, std::string_view& Text) {
  const auto* Bytes = reinterpret_cast<const char*>(sqlite3_value_text(Value));
  // The length after the text itself: asking first could convert the value again.
  Text = Bytes ? std::string_view(Bytes, static_cast<std::size_t>(sqlite3_value_bytes(Value)))
               : std::string_view();
  return Bytes || sqlite3_value_type(Value) == SQLITE_NULL;
}

void DeleteFinder(void* Finder) { delete static_cast<TTextFinder*>(Finder); }

// The needle's finder. The needle is a bound value, the same for every row of a select:
// SQLite keeps its finder as the argument's auxiliary data for the rows after the first
// (and may drop it, when it is made again). Null when memory ran out.
const TTextFinder* Finder(sqlite3_context* Context, sqlite3_value* Needle) {
  if (const void* Kept = sqlite3_get_auxdata(Context, 1))
    return static_cast<const TTextFinder*>(Kept);
  std::string_view Text;
  if (!ValueText(Needle, Text)) return nullptr;
  TTextFinder* Made = nullptr;
  try {
    Made = new TTextFinder(Text);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  // When SQLite cannot keep it, it deletes it at once.
  sqlite3_set_auxdata(Context, 1, Made, DeleteFinder);
  return static_cast<const TTextFinder*>(sqlite3_get_auxdata(Context, 1));
}

// portico_text_found(Haystack, Needle).
void TextFound(sqlite3_context* Context, int, sqlite3_value** Arguments) noexcept {
  std::string_view Haystack;
  const TTextFinder* Needle = nullptr;
  if (!ValueText(Arguments[0], Haystack) || !(Needle = Finder(Context, Arguments[1]))) {
    sqlite3_result_error_nomem(Context);
    return;
  }
  sqlite3_result_int(Context, Needle->Found(Haystack) ? 1 : 0);
}

// The least text above every text that begins with Prefix, byte by byte (as SQLite's
// BINARY collation and std::string compare): Prefix without its trailing 0xff bytes, its
// last byte then one higher. Empty when there is none (Prefix all 0xff bytes): every text
// at or above Prefix begins with it then.
std::string PrefixEnd(std::string Prefix) {
  while (!Prefix.empty() && static_cast<unsigned char>(Prefix.back()) == 0xff) Prefix.pop_back();
  if (!Prefix.empty())
    Prefix.back() = static_cast<char>(static_cast<unsigned char>(Prefix.back()) + 1);
  return Prefix;
}

}  // namespace

void AddRecordFunctions(TSqliteConnection& Connection) {
  const int Result =
      sqlite3_create_function_v2(Connection.Handle(), "portico_text_found", 2,
                                 SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY, nullptr,
                                 TextFound, nullptr, nullptr, nullptr);
  if (Result != SQLITE_OK) throw TSqliteError(sqlite3_errmsg(Connection.Handle()), Result & 0xff);
}

TPageQuery PageQuery(const TRecordFilter& Filter, TRowColumns Columns) {
  TPageQuery Query;
  Query.Limit = std::clamp<std::size_t>(Filter.Limit, 1, Max_Page_Records);
  Query.Sql = "SELECT " + SelectedColumns(Columns) + " FROM records";
  TWhere Where(Query);
  if (Filter.Device_Id) Where.Add("Device_Id = ?", std::int64_t{*Filter.Device_Id});
  // A prefix as a range of texts, which the Session_Id index answers; LIKE would fold the
  // ASCII letters' case and read "%" and "_" as wildcards.
  if (Filter.Session_Id && !Filter.Session_Id->empty()) {
    Where.Add("Session_Id >= ?", *Filter.Session_Id);
    if (std::string End = PrefixEnd(*Filter.Session_Id); !End.empty())
      Where.Add("Session_Id < ?", std::move(End));
  }
  if (Filter.Card_Id) Where.Add("Card_Id = ?", *Filter.Card_Id);
  if (Filter.Message_Type) Where.Add("Message_Type = ?", std::int64_t{*Filter.Message_Type});
  if (Filter.Peer_Address) Where.Add("Peer_Address = ?", *Filter.Peer_Address);
  // Texts compare byte by byte (SQLite's BINARY collation), as std::string's do.
  if (Filter.From) Where.Add("Time_Received >= ?", *Filter.From);
  if (Filter.To) Where.Add("Time_Received < ?", *Filter.To);
  // The very search Matches makes, rather than LIKE or instr: both cost the text's length
  // times the needle's, LIKE reads its pattern only up to a NUL and both read a byte that is
  // not UTF-8 as part of a character. An empty text, found everywhere, asks nothing.
  if (Filter.Text && !Filter.Text->empty())
    Where.Add("(portico_text_found(User_Params, ?) OR portico_text_found(Session_Id, ?))",
              *Filter.Text, *Filter.Text);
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
