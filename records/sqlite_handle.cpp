#include "records/sqlite_handle.h"

#include <sqlite3.h>

#include <utility>

namespace portico::records {
namespace {

[[noreturn]] void Throw(sqlite3* Db, int Result) {
  // The connection's message belongs to its latest call; when there is no connection
  // (it could not be allocated) the code's own text is all there is.
  throw TSqliteError(Db ? sqlite3_errmsg(Db) : sqlite3_errstr(Result), Result & 0xff);
}

}  // namespace

TSqliteStatement::~TSqliteStatement() { sqlite3_finalize(FStatement); }

TSqliteStatement::TSqliteStatement(TSqliteStatement&& Other) noexcept
    : FStatement(std::exchange(Other.FStatement, nullptr)) {}

TSqliteStatement& TSqliteStatement::operator=(TSqliteStatement&& Other) noexcept {
  if (this != &Other) {
    sqlite3_finalize(FStatement);
    FStatement = std::exchange(Other.FStatement, nullptr);
  }
  return *this;
}

void TSqliteStatement::Check(int Result) const {
  if (Result != SQLITE_OK) Throw(sqlite3_db_handle(FStatement), Result);
}

void TSqliteStatement::Bind(int Index, std::int64_t Value) {
  Check(sqlite3_bind_int64(FStatement, Index, Value));
}

void TSqliteStatement::BindText(int Index, std::string_view Text) {
  // The caller keeps the text alive (see the header), so SQLite need not copy it: the
  // writer binds every text of every record, and a copy each would double its work.
  Check(
      sqlite3_bind_text64(FStatement, Index, Text.data(), Text.size(), SQLITE_STATIC, SQLITE_UTF8));
}

void TSqliteStatement::BindReal(int Index, double Value) {
  Check(sqlite3_bind_double(FStatement, Index, Value));
}

void TSqliteStatement::BindNull(int Index) { Check(sqlite3_bind_null(FStatement, Index)); }

bool TSqliteStatement::Step() {
  const int Result = sqlite3_step(FStatement);
  if (Result == SQLITE_ROW) return true;
  if (Result == SQLITE_DONE) return false;
  Throw(sqlite3_db_handle(FStatement), Result);
}

// The result repeats the last step's failure, which Step has already thrown.
void TSqliteStatement::Reset() { sqlite3_reset(FStatement); }

std::int64_t TSqliteStatement::Int64(int Column) const {
  return sqlite3_column_int64(FStatement, Column);
}

std::string TSqliteStatement::Text(int Column) const {
  const auto* Bytes = sqlite3_column_text(FStatement, Column);
  if (!Bytes) return {};
  // The length after the text itself: asking first could convert the value again.
  const int Size = sqlite3_column_bytes(FStatement, Column);
  return {reinterpret_cast<const char*>(Bytes), static_cast<std::size_t>(Size)};
}

double TSqliteStatement::Real(int Column) const {
  return sqlite3_column_double(FStatement, Column);
}

bool TSqliteStatement::IsNull(int Column) const {
  return sqlite3_column_type(FStatement, Column) == SQLITE_NULL;
}

TSqliteConnection::TSqliteConnection(const std::string& Path, int Flags) {
  const int Result = sqlite3_open_v2(Path.c_str(), &FDb, Flags, nullptr);
  if (Result != SQLITE_OK) {
    // A connection that failed to open still holds its message, and must be closed.
    const TSqliteError Error(FDb ? sqlite3_errmsg(FDb) : sqlite3_errstr(Result), Result & 0xff);
    sqlite3_close_v2(FDb);
    FDb = nullptr;
    throw Error;
  }
}

// A statement still alive keeps the connection open until it is finalised, rather than
// failing the close and leaking the connection.
TSqliteConnection::~TSqliteConnection() { sqlite3_close_v2(FDb); }

TSqliteConnection::TSqliteConnection(TSqliteConnection&& Other) noexcept
    : FDb(std::exchange(Other.FDb, nullptr)) {}

TSqliteConnection& TSqliteConnection::operator=(TSqliteConnection&& Other) noexcept {
  if (this != &Other) {
    sqlite3_close_v2(FDb);
    FDb = std::exchange(Other.FDb, nullptr);
  }
  return *this;
}

void TSqliteConnection::Exec(const std::string& Sql) {
  const int Result = sqlite3_exec(FDb, Sql.c_str(), nullptr, nullptr, nullptr);
  if (Result != SQLITE_OK) Throw(FDb, Result);
}

TSqliteStatement TSqliteConnection::Prepare(std::string_view Sql, bool Persistent) {
  sqlite3_stmt* Statement = nullptr;
  const int Result =
      sqlite3_prepare_v3(FDb, Sql.data(), static_cast<int>(Sql.size()),
                         Persistent ? SQLITE_PREPARE_PERSISTENT : 0, &Statement, nullptr);
  if (Result != SQLITE_OK) Throw(FDb, Result);
  return TSqliteStatement(Statement);
}

std::int64_t TSqliteConnection::QueryInt64(std::string_view Sql) {
  TSqliteStatement Statement = Prepare(Sql);
  return Statement.Step() ? Statement.Int64(0) : 0;
}

bool TSqliteConnection::InTransaction() const { return sqlite3_get_autocommit(FDb) == 0; }

bool TSqliteConnection::ReadOnly() const { return sqlite3_db_readonly(FDb, "main") == 1; }

TSqliteDeadline::TSqliteDeadline(TSqliteConnection& Connection,
                                 std::chrono::steady_clock::time_point Deadline)
    : FDb(Connection.Handle()), FDeadline(Deadline) {
  // A step that compares a large text is one step however long it takes, so the time is
  // looked at every few steps: a search over rows of a megabyte each then stops within a
  // row or two of its time; the clock costs a few nanoseconds each look.
  constexpr int Steps_Between_Looks = 8;
  sqlite3_progress_handler(FDb, Steps_Between_Looks, &TSqliteDeadline::Passed, this);
}

TSqliteDeadline::~TSqliteDeadline() { sqlite3_progress_handler(FDb, 0, nullptr, nullptr); }

int TSqliteDeadline::Passed(void* Self) {
  const auto* Deadline = static_cast<const TSqliteDeadline*>(Self);
  return std::chrono::steady_clock::now() >= Deadline->FDeadline ? 1 : 0;
}

}  // namespace portico::records
