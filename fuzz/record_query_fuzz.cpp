// Fuzz target: the web page's record filters turned into the store's SQL (PageQuery) and
// run on records in an in-memory SQLite database through the store's own writer, against
// Matches on the same records as the oracle, and against the records kept in memory
// (TRecordRing).
//
// Input: two bytes, then lines split at "\n" (so no text below holds a "\n"; every other
// byte may appear, a NUL and bytes that are not UTF-8 included).
//   byte 0: which filters are set: bit 0 Device_Id, 1 Session_Id, 2 Card_Id, 3 Message_Type,
//           4 Peer_Address, 5 From, 6 To, 7 Text;
//   byte 1: bits 0-1 the Device_Id asked, 2-3 the Message_Type asked, 4-5 the page's Limit
//           (1, 2, 3 or 500), 6-7 Before_Id (none, 2, 4 or 7);
//   lines 1-6: the filter's Session_Id, Card_Id, Peer_Address, From, To and Text;
//   then six lines per record (at most 12 records, Ids 1, 2, ...): its first byte's bits
//           0-1 the Device_Id and 2-3 the Message_Type, then Session_Id, Card_Id,
//           Peer_Address, Time_Received and User_Params.
// Properties: each row the store gives holds the texts it was given, byte for byte; the
// store and the records in memory both give the page the oracle gives (the newest records
// that Matches, before Before_Id, at most Limit of them, and whether more match).
#include "fuzz/fuzz_check.h"
#include "records/filter_sql.h"
#include "records/record_columns.h"
#include "records/record_filter.h"
#include "records/record_ring.h"
#include "records/record_schema.h"
#include "records/record_writer.h"
#include "records/sqlite_handle.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace portico::records;
using portico::fuzz::FuzzCheck;

constexpr std::size_t Max_Records = 12;

// Lines of the input after its first two bytes; lines beyond the end read as empty.
class TLines {
 public:
  explicit TLines(std::string_view Text) : FText(Text) {}
  bool AtEnd() const { return FAt > FText.size(); }
  std::string Next() {
    if (AtEnd()) return {};
    const std::size_t End = std::min(FText.find('\n', FAt), FText.size());
    std::string Line(FText.substr(FAt, End - FAt));
    FAt = End + 1;
    return Line;
  }

 private:
  std::string_view FText;
  std::size_t FAt = 0;
};

// One connection to a database in memory, laid out as a store's file, that PageQuery's
// selects can run on; made once, emptied for each input.
struct TMemoryStore {
  TMemoryStore()
      : Connection(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX) {
    PrepareRecordFile(Connection, ":memory:");
    AddRecordFunctions(Connection);
    Writer = std::make_unique<TRecordWriter>(Connection);
  }
  TSqliteConnection Connection;
  std::unique_ptr<TRecordWriter> Writer;
};

TMemoryStore& Store() {
  static TMemoryStore Memory;
  return Memory;
}

std::vector<std::int64_t> Ids(const TRecordPage& Page) {
  std::vector<std::int64_t> Ids;
  for (const auto& R : Page.Records) Ids.push_back(R.Id);
  return Ids;
}

bool SameRow(const TRecordRow& Row, const TRecordRow& Given) {
  return Row.Device_Id == Given.Device_Id && Row.Message_Type == Given.Message_Type &&
         Row.Session_Id == Given.Session_Id && Row.Card_Id == Given.Card_Id &&
         Row.Peer_Address == Given.Peer_Address && Row.Time_Received == Given.Time_Received &&
         Row.User_Params == Given.User_Params;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size < 2) return 0;
  const std::uint8_t Set = Data[0];
  const std::uint8_t Values = Data[1];
  TLines Lines(std::string_view(reinterpret_cast<const char*>(Data) + 2, Size - 2));

  TRecordFilter Filter;
  if (Set & 0x01) Filter.Device_Id = Values & 3u;
  if (Set & 0x08) Filter.Message_Type = (Values >> 2) & 3u;
  constexpr std::size_t Limits[] = {1, 2, 3, 500};
  Filter.Limit = Limits[(Values >> 4) & 3];
  constexpr std::int64_t Befores[] = {0, 2, 4, 7};
  if (const std::int64_t Before = Befores[Values >> 6]) Filter.Before_Id = Before;
  const auto Text = [&](std::uint8_t Bit, std::optional<std::string>& Field) {
    std::string Line = Lines.Next();
    if (Set & Bit) Field = std::move(Line);
  };
  Text(0x02, Filter.Session_Id);
  Text(0x04, Filter.Card_Id);
  Text(0x10, Filter.Peer_Address);
  Text(0x20, Filter.From);
  Text(0x40, Filter.To);
  Text(0x80, Filter.Text);

  std::vector<TRecordWriter::TShared> Records;
  while (!Lines.AtEnd() && Records.size() < Max_Records) {
    auto R = std::make_shared<TStoredRecord>();
    R->Id = static_cast<std::int64_t>(Records.size()) + 1;
    const std::string Numbers = Lines.Next();
    const std::uint8_t N = Numbers.empty() ? 0 : static_cast<std::uint8_t>(Numbers[0]);
    R->Device_Id = N & 3u;
    R->Message_Type = (N >> 2) & 3u;
    R->Session_Id = Lines.Next();
    R->Card_Id = Lines.Next();
    R->Peer_Address = Lines.Next();
    R->Time_Received = Lines.Next();
    R->User_Params = Lines.Next();
    Records.push_back(std::move(R));
  }

  // The oracle: newest first, as a page is.
  TRecordPage Expected;
  const std::size_t Limit = std::clamp<std::size_t>(Filter.Limit, 1, Max_Page_Records);
  for (auto It = Records.rbegin(); It != Records.rend(); ++It) {
    const TStoredRecord& R = **It;
    if (Filter.Before_Id && R.Id >= *Filter.Before_Id) continue;
    if (!Matches(Filter, R)) continue;
    if (Expected.Records.size() == Limit) {
      Expected.More = true;
      break;
    }
    Expected.Records.push_back(static_cast<const TRecordRow&>(R));
  }

  TMemoryStore& Memory = Store();
  Memory.Connection.Exec("DELETE FROM records");
  const TBatchOutcome Outcome = Memory.Writer->Write(Records);
  FuzzCheck(Outcome.Written && Outcome.Refused == 0, "every record is written");

  const TPageQuery Query = PageQuery(Filter);
  TSqliteStatement Select = Memory.Connection.Prepare(Query.Sql);
  BindPageQuery(Select, Query);
  TRecordPage Stored;
  while (Select.Step()) {
    if (Stored.Records.size() == Query.Limit) {
      Stored.More = true;
      break;
    }
    Stored.Records.push_back(ReadRecordRow(Select));
    const TRecordRow& Row = Stored.Records.back();
    FuzzCheck(Row.Id >= 1 && Row.Id <= static_cast<std::int64_t>(Records.size()) &&
                  SameRow(Row, *Records[static_cast<std::size_t>(Row.Id) - 1]),
              "a row holds the bytes its record was written with");
  }
  FuzzCheck(Ids(Stored) == Ids(Expected) && Stored.More == Expected.More,
            "the store's query finds the records Matches finds");

  TRecordRing Ring(Max_Records, std::size_t{1} << 30);
  for (const auto& R : Records) Ring.Add(R);
  const TRecordPage Kept = Ring.Find(Filter);
  FuzzCheck(Ids(Kept) == Ids(Expected) && Kept.More == Expected.More,
            "the records in memory give the page Matches gives");
  return 0;
}
