// What the web page's table asks the records for: filters, all of which must hold, and a
// page of the newest records that match, before a given Id.
#pragma once

#include "records/stored_record.h"
#include "text/folded_search.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace portico::records {

using TQueryClock = std::chrono::steady_clock;

struct TRecordFilter {
  std::optional<std::uint32_t> Device_Id;
  // Records whose Session_Id begins with this, byte by byte (letter case as sent); empty:
  // every record.
  std::optional<std::string> Session_Id;
  std::optional<std::string> Card_Id;  // decimal text, equal
  std::optional<std::uint32_t> Message_Type;
  std::optional<std::string> Peer_Address;  // equal
  // Time_Received from (inclusive) and to (exclusive), as Time_Received is written (UTC);
  // a shorter text compares as its prefix does ("2026-12-15T10" is 10:00).
  std::optional<std::string> From;
  std::optional<std::string> To;
  // Found in the user parameters' JSON text or in the Session_Id (TTextFinder): ASCII
  // letters of either case alike, every other byte as itself. Empty: every record.
  std::optional<std::string> Text;
  // Paging: only records with an Id below this one.
  std::optional<std::int64_t> Before_Id;
  std::size_t Limit = 50;  // at most Max_Page_Records
  // The query's budget: a Find still looking at this time stops with TQueryTimeout.
  TQueryClock::time_point Deadline = TQueryClock::time_point::max();
};

// What a Find throws when its filter's Deadline passes before it is done.
class TQueryTimeout : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr std::size_t Max_Page_Records = 500;

struct TRecordPage {
  // Newest first; the detail asks for the rest of a record by its Id.
  std::vector<TRecordRow> Records;
  // More records match, before the last one given.
  bool More = false;
};

// Whole records, for what needs every column of each (an export), as TRecordPage has rows.
struct TWholePage {
  std::vector<TStoredRecord> Records;  // newest first
  bool More = false;
};

// Whether Record passes Filter's filters (Before_Id, Limit and Deadline aside): the one definition
// the in-memory records follow and the store's query mirrors.
bool Matches(const TRecordFilter& Filter, const TRecordRow& Record);

// The text filter's one definition of "found", for the records in memory and the store's
// SQL alike: Needle's bytes in a text's, the ASCII letters A-Z and a-z of either case alike
// and every other byte only as itself (a NUL, "%", "_", "\", a byte that is not UTF-8,
// the bytes of a non-ASCII letter). Prepared once, then each search costs time linear in
// the text's length and the needle's, whatever their bytes: both come from outside (a
// device's parameters, a viewer's filter). Read-only once made: any number of searches,
// from any thread.
class TTextFinder {
 public:
  explicit TTextFinder(std::string_view Needle);

  // Whether Needle occurs in Haystack; an empty Needle occurs in every text.
  bool Found(std::string_view Haystack) const;

 private:
  TFoldedSearcher FSearcher;
};

// Matches for many records: the text search is prepared once. Filter must outlive it.
class TRecordMatcher {
 public:
  explicit TRecordMatcher(const TRecordFilter& Filter);
  ~TRecordMatcher();
  TRecordMatcher(const TRecordMatcher&) = delete;
  TRecordMatcher& operator=(const TRecordMatcher&) = delete;

  bool operator()(const TRecordRow& Record) const;

 private:
  const TRecordFilter& FFilter;
  std::unique_ptr<const TTextFinder> FText;  // null without a text filter
};

// What the web page reads the records through: the store's file, or the records kept in
// memory. Called from the web server's reading threads; Find throws TQueryTimeout past
// its filter's Deadline.
class IRecordSource {
 public:
  virtual ~IRecordSource() = default;
  virtual TRecordPage Find(const TRecordFilter& Filter) = 0;
  // Every column of one record; none when there is no record of that Id (any more).
  virtual std::optional<TStoredRecord> Get(std::int64_t Id) = 0;
};

}  // namespace portico::records
