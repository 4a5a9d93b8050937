// The exports of the records a filter selects, as CSV, JSON lines or HAR: every record,
// newest first, read from the book a batch at a time and sent as it is written, so that an
// export of any size costs one batch of memory. An export has a cap of its own
// (Max_Export_Records) instead of a query's budget: each batch has the budget.
#pragma once

#include "records/record_book.h"
#include "records/record_filter.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace portico::web {

inline constexpr std::uint64_t Max_Export_Records = 1'000'000;

enum class TExportFormat { Csv, Json_Lines, Har };

// How an export is served: its path, its type and the name a browser saves it as.
struct TExportKind {
  TExportFormat Format;
  std::string_view Path;          // "/api/records.csv"
  std::string_view Content_Type;  // "text/csv; charset=utf-8"
  std::string_view File_Name;     // "portico-records.csv"
};

inline constexpr TExportKind Export_Kinds[] = {
    {TExportFormat::Csv, "/api/records.csv", "text/csv; charset=utf-8", "portico-records.csv"},
    {TExportFormat::Json_Lines, "/api/records.jsonl", "application/x-ndjson; charset=utf-8",
     "portico-records.jsonl"},
    {TExportFormat::Har, "/api/records.har", "application/json; charset=utf-8",
     "portico-records.har"},
};

// The kind served at Path; null for any other path.
const TExportKind* FindExportKind(std::string_view Path);

struct TExportOptions {
  TExportFormat Format = TExportFormat::Csv;
  // The records at most: past this the export's end says that more match.
  std::uint64_t Max_Records = Max_Export_Records;
  // The query's limit, when it gave one: the export holds at most this many, and says
  // nothing of those beyond (they were not asked for).
  std::optional<std::uint64_t> Limit;
  // What each batch's search may take.
  std::chrono::milliseconds Batch_Budget{std::chrono::seconds(2)};
  // A piece is sent once it holds this much (or its batch is done).
  std::size_t Piece_Bytes = std::size_t{256} * 1024;
  // For HAR: the most of each captured request read into its entry.
  std::size_t Max_Raw_Bytes = std::size_t{64} * 1024;
};

// The export of Book's records that pass Filter (its Before_Id starts it), as
// TWebResponse::Stream takes it: each call gives the next piece of the body, none after
// the last. Called on one thread at a time; reads the book only from its first call on.
// When the cap is reached while more records match, or a batch's search runs past its
// budget, the export ends there and its last line (CSV, JSON lines) or the log's comment
// (HAR) says so. Throws what the book throws when its store cannot be read.
std::function<std::optional<std::string>()> RecordExport(records::TRecordBook& Book,
                                                         records::TRecordFilter Filter,
                                                         TExportOptions Options);

}  // namespace portico::web
