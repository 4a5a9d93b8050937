// A thin hold on SQLite's C interface for the record store: a connection and its prepared
// statements as owned values, and every failure as an exception that carries SQLite's own
// message and its result code, so that a caller can tell a full disk from a broken query
// without reading the message.
#pragma once

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace portico::records {

// What SQLite said went wrong: what() is its message (sqlite3_errmsg), Code() the primary
// result code (SQLITE_FULL, SQLITE_BUSY, SQLITE_CONSTRAINT, ...).
class TSqliteError : public std::runtime_error {
 public:
  TSqliteError(const std::string& Message, int Code) : std::runtime_error(Message), FCode(Code) {}
  int Code() const { return FCode; }

 private:
  int FCode;
};

// One prepared statement; finalised when destroyed. Used by one thread at a time, like the
// connection it was prepared on, which must outlive it.
class TSqliteStatement {
 public:
  TSqliteStatement() = default;
  explicit TSqliteStatement(sqlite3_stmt* Statement) : FStatement(Statement) {}
  ~TSqliteStatement();
  TSqliteStatement(TSqliteStatement&& Other) noexcept;
  TSqliteStatement& operator=(TSqliteStatement&& Other) noexcept;
  TSqliteStatement(const TSqliteStatement&) = delete;
  TSqliteStatement& operator=(const TSqliteStatement&) = delete;

  // Parameters count from 1, as in the SQL's "?1". Text is not copied: it must stay as it
  // is until the statement is reset or the parameter bound again. Throw TSqliteError
  // (SQLITE_TOOBIG for a text beyond SQLite's limit, SQLITE_RANGE for a wrong index).
  void Bind(int Index, std::int64_t Value);
  void BindText(int Index, std::string_view Text);
  void BindReal(int Index, double Value);
  void BindNull(int Index);

  // Runs the statement to its next row: true when there is one to read, false when it is
  // done. Throws TSqliteError when it fails; the statement must then be reset.
  bool Step();
  // Makes the statement ready to run again; the bound values stay.
  void Reset();

  // The current row's columns, counted from 0. A NULL reads as 0 or as empty text.
  std::int64_t Int64(int Column) const;
  std::string Text(int Column) const;
  double Real(int Column) const;
  bool IsNull(int Column) const;

 private:
  void Check(int Result) const;

  sqlite3_stmt* FStatement = nullptr;
};

// One connection to a database file; closed when destroyed. SQLite serialises nothing for
// us here (it is opened without its own mutex): one thread at a time.
class TSqliteConnection {
 public:
  // Opens Path; Flags are sqlite3_open_v2's (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
  // ...). Throws TSqliteError with SQLite's reason when the file cannot be opened.
  TSqliteConnection(const std::string& Path, int Flags);
  ~TSqliteConnection();
  TSqliteConnection(TSqliteConnection&& Other) noexcept;
  TSqliteConnection& operator=(TSqliteConnection&& Other) noexcept;
  TSqliteConnection(const TSqliteConnection&) = delete;
  TSqliteConnection& operator=(const TSqliteConnection&) = delete;

  // Runs one or more statements that give no rows worth reading ("BEGIN", "PRAGMA x = 1; ...").
  void Exec(const std::string& Sql);
  // Prepares one statement. Persistent: a statement kept and run many times (SQLite then
  // keeps its memory apart from the short-lived ones). Throws TSqliteError for bad SQL.
  TSqliteStatement Prepare(std::string_view Sql, bool Persistent = false);
  // The first column of the first row of Sql, as an integer (0 for none or NULL).
  std::int64_t QueryInt64(std::string_view Sql);

  // Whether a transaction is open (SQLite may have rolled one back itself after a failure).
  bool InTransaction() const;
  // Whether SQLite opened the file for reading only (a read-only file or folder).
  bool ReadOnly() const;
  sqlite3* Handle() const { return FDb; }

 private:
  sqlite3* FDb = nullptr;
};

// While it lives, every statement Connection runs stops with SQLITE_INTERRUPT (a
// TSqliteError from Step) once Deadline has passed; the time is looked at every few steps
// of SQLite's machine (one step may be long: a LIKE over a large text). One at a time per
// connection; on the connection's thread.
class TSqliteDeadline {
 public:
  TSqliteDeadline(TSqliteConnection& Connection, std::chrono::steady_clock::time_point Deadline);
  ~TSqliteDeadline();
  TSqliteDeadline(const TSqliteDeadline&) = delete;
  TSqliteDeadline& operator=(const TSqliteDeadline&) = delete;

 private:
  static int Passed(void* Self);

  sqlite3* FDb;
  const std::chrono::steady_clock::time_point FDeadline;
};

}  // namespace portico::records
