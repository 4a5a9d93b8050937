#include "web/record_export.h"

#include "records/record_cursor.h"
#include "text/version.h"
#include "web/record_export_csv.h"
#include "web/record_export_har.h"
#include "web/record_export_jsonl.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace portico::web {
namespace {

std::unique_ptr<IExportWriter> MakeWriter(const TExportOptions& Options) {
  switch (Options.Format) {
    case TExportFormat::Json_Lines:
      return MakeJsonLinesWriter();
    case TExportFormat::Har:
      return MakeHarWriter({std::string(Version), Options.Max_Raw_Bytes});
    case TExportFormat::Csv:
      break;
  }
  return MakeCsvWriter();
}

// One export's walk: the cursor, the batch being written and the writer.
class TExport {
 public:
  TExport(records::TRecordBook& Book, records::TRecordFilter Filter, TExportOptions Options)
      : FBook(Book), FFilter(std::move(Filter)), FOptions(Options), FWriter(MakeWriter(FOptions)) {}

  std::optional<std::string> Next() {
    if (FEnded) return std::nullopt;
    if (!FCursor) {
      FCursor.emplace(FBook, FFilter, Most());
      FWriter->Begin();
    }
    while (FWriter->Pending() < FOptions.Piece_Bytes) {
      if (FAt == FBatch.size() && !Refill()) {
        End();
        break;
      }
      FWriter->Add(FBatch[FAt]);
      // What has been written is let go at once: the batch's memory goes as its piece grows.
      FBatch[FAt] = records::TStoredRecord();
      ++FAt;
    }
    return FWriter->Take();
  }

 private:
  std::uint64_t Most() const {
    return FOptions.Limit ? std::min(*FOptions.Limit, FOptions.Max_Records) : FOptions.Max_Records;
  }

  // Reads the next batch; false when there is none (or the search stopped).
  bool Refill() {
    FBatch.clear();
    FAt = 0;
    try {
      FBatch = FCursor->Next(FOptions.Batch_Budget);
    } catch (const records::TQueryTimeout&) {
      FStopped = "the export stopped after " + std::to_string(FCursor->Given()) +
                 " records: a batch of its search took more than its budget of " +
                 std::to_string(FOptions.Batch_Budget.count()) +
                 " ms; narrow the filters (a device, a card, a time) and export again";
      return false;
    }
    return !FBatch.empty();
  }

  void End() {
    if (FStopped.empty() && FCursor->Capped() && Most() == FOptions.Max_Records)
      FStopped = "the export stops at " + std::to_string(FOptions.Max_Records) +
                 " records and more match: narrow the filters, or export again with before";
    FWriter->End(FStopped);
    FEnded = true;
  }

  records::TRecordBook& FBook;
  const records::TRecordFilter FFilter;
  const TExportOptions FOptions;
  std::unique_ptr<IExportWriter> FWriter;
  std::optional<records::TRecordCursor> FCursor;
  std::vector<records::TStoredRecord> FBatch;
  std::size_t FAt = 0;
  std::string FStopped;
  bool FEnded = false;
};

}  // namespace

const TExportKind* FindExportKind(std::string_view Path) {
  for (const TExportKind& Kind : Export_Kinds)
    if (Kind.Path == Path) return &Kind;
  return nullptr;
}

std::function<std::optional<std::string>()> RecordExport(records::TRecordBook& Book,
                                                         records::TRecordFilter Filter,
                                                         TExportOptions Options) {
  auto Walk = std::make_shared<TExport>(Book, std::move(Filter), Options);
  return [Walk] { return Walk->Next(); };
}

}  // namespace portico::web
