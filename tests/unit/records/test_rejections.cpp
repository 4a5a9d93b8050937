// Refused and lost requests: the list in memory stays within its bounds, a reason is kept
// escaped and cut, the store writes them with its batches and gives them back after a
// restart, and the counters of a book opened on a store go on from what its file holds.
#include "records/record_book.h"
#include "records/rejection_list.h"
#include "tests/unit/records/records_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace portico::records::test {
namespace {

using TIds = std::vector<std::int64_t>;

TRejectionRow Rejection(std::int64_t Id, unsigned Status, std::string Reason = "refused") {
  TRejectionRow Row;
  Row.Id = Id;
  Row.Time_Received = "2027-01-04T12:00:00.123Z";
  Row.Peer_Address = "127.0.0.1";
  Row.Peer_Port = 40000;
  Row.Status = Status;
  Row.Reason = std::move(Reason);
  return Row;
}

TIds Ids(const TRejectionPage& Page) {
  TIds Ids;
  for (const auto& Row : Page.Rejections) Ids.push_back(Row.Id);
  return Ids;
}

TRejectionFilter Every() {
  TRejectionFilter Filter;
  Filter.Limit = Max_Page_Records;
  return Filter;
}

TEST(RejectionList, KeepsTheNewestWithinItsCountAndItsBytes) {
  const std::size_t Row_Bytes = Rejection(1, 405).Size();
  struct {
    const char* Name;
    std::size_t Max_Rejections;
    std::size_t Max_Bytes;
    TIds Kept;
  } const Cases[] = {
      {"within both", 10, 100 * Row_Bytes, {5, 4, 3, 2, 1}},
      {"by count", 3, 100 * Row_Bytes, {5, 4, 3}},
      {"by bytes", 10, 2 * Row_Bytes, {5, 4}},
      {"one fits only", 10, Row_Bytes, {5}},
      {"none fits", 10, Row_Bytes - 1, {}},
      {"none kept", 0, 100 * Row_Bytes, {}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TRejectionList List(C.Max_Rejections, C.Max_Bytes);
    for (std::int64_t Id = 1; Id <= 5; ++Id) List.Add(Rejection(Id, 405));
    EXPECT_EQ(Ids(List.Find(Every())), C.Kept);
    EXPECT_EQ(List.Count(), C.Kept.size());
    EXPECT_LE(List.Bytes(), C.Max_Bytes);
  }
}

TEST(RejectionList, AFloodStaysWithinTheBound) {
  TRejectionList List(1000, std::size_t{1} << 20);
  for (std::int64_t Id = 1; Id <= 20000; ++Id)
    List.Add(Rejection(Id, 400, KeptReason(std::string(10000, 'x'))));
  EXPECT_LE(List.Bytes(), std::size_t{1} << 20);
  EXPECT_EQ(List.Find(Every()).Rejections.front().Id, 20000);
}

// The same page asked of the list in memory and of the store's table.
class Rejections : public RecordsTest {};

TEST_F(Rejections, TheListAndTheStoreAnswerTheSamePages) {
  TRejectionList List(100, std::size_t{1} << 20);
  {
    TRecordStore Store({File()});
    for (std::int64_t Id = 1; Id <= 6; ++Id) {
      // 1, 3 and 5 refused; 2, 4 and 6 lost.
      const TRejectionRow Row = Rejection(Id, Id % 2 ? 405 : 0);
      List.Add(Row);
      Store.AddRejection(Row);
    }
    Store.Flush();
    EXPECT_EQ(Store.Rejections_Stored(), 6u);
  }
  TRecordStore Store({File()});  // opened again: what a restart finds
  struct {
    const char* Name;
    std::optional<TRejectionKind> Kind;
    std::optional<std::int64_t> Before;
    std::size_t Limit;
    TIds Ids;
    bool More;
  } const Cases[] = {
      {"all", {}, {}, 100, {6, 5, 4, 3, 2, 1}, false},
      {"rejected", TRejectionKind::Rejected, {}, 100, {5, 3, 1}, false},
      {"lost", TRejectionKind::Lost, {}, 100, {6, 4, 2}, false},
      {"a page", {}, {}, 2, {6, 5}, true},
      {"the next page", {}, 5, 2, {4, 3}, true},
      {"the last page of a kind", TRejectionKind::Lost, 4, 2, {2}, false},
      {"a page of exactly what is left", {}, 3, 2, {2, 1}, false},
      {"before the first", {}, 1, 2, {}, false},
      {"a limit of 0 is 1", {}, {}, 0, {6}, true},
      {"beyond the largest page", {}, {}, Max_Page_Records + 1, {6, 5, 4, 3, 2, 1}, false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TRejectionFilter Filter;
    Filter.Kind = C.Kind;
    Filter.Before_Id = C.Before;
    Filter.Limit = C.Limit;
    for (const TRejectionPage& Page : {List.Find(Filter), Store.FindRejections(Filter)}) {
      EXPECT_EQ(Ids(Page), C.Ids);
      EXPECT_EQ(Page.More, C.More);
    }
  }
  const auto Row = Store.FindRejections(Every()).Rejections.back();
  EXPECT_EQ(Row.Time_Received, "2027-01-04T12:00:00.123Z");
  EXPECT_EQ(Row.Peer_Address, "127.0.0.1");
  EXPECT_EQ(Row.Peer_Port, 40000);
  EXPECT_EQ(Row.Status, 405u);
  EXPECT_EQ(Row.Reason, "refused");
  EXPECT_EQ(RawQuery(File(), "SELECT Kind FROM rejections WHERE Id IN (1, 2) ORDER BY Id"),
            (TRawRows{{"rejected"}, {"lost"}}));
}

TEST_F(Rejections, ARejectionAfterTheStoreClosedIsCountedAsNotStored) {
  TRecordStore Store({File()});
  Store.AddRejection(Rejection(1, 405));
  Store.Close();
  Store.AddRejection(Rejection(2, 405));
  EXPECT_EQ(Store.Rejections_Stored(), 1u);
  EXPECT_EQ(Store.Rejections_Not_Stored(), 1u);
}

TEST_F(Rejections, ARejectionTheFileRefusesIsLeftOutAndCounted) {
  TRecordStore Store({File()});
  Store.AddRejection(Rejection(1, 405));
  Store.AddRejection(Rejection(1, 413));  // an Id the file holds already
  Store.AddRejection(Rejection(2, 0));
  Store.Flush();
  EXPECT_EQ(Store.Rejections_Stored(), 2u);
  EXPECT_EQ(Store.Rejections_Not_Stored(), 1u);
  EXPECT_EQ(Ids(Store.FindRejections(Every())), (TIds{2, 1}));
}

TEST_F(Rejections, ABookOnAStoreCountsOnFromWhatItsFileHolds) {
  const auto Run = [this](std::size_t Plain, std::size_t Undeciphered, std::size_t Refused,
                          std::size_t Lost) {
    TRecordBook Book({File()});
    for (std::size_t I = 0; I < Plain + Undeciphered; ++I) {
      TStoredRecord Record = CardRead(0);
      Record.Undeciphered = I < Undeciphered ? 1 : 0;
      Book.Add(Record);
    }
    TRejectionRow Row;
    for (std::size_t I = 0; I < Refused + Lost; ++I) {
      Row.Status = I < Refused ? 405 : 0;
      Book.KeepRejection(Row);
    }
    Book.Flush();
    return Book.Counters();
  };
  const TRecordCounters First = Run(2, 1, 2, 1);
  EXPECT_EQ(First.Answered, 3u);
  EXPECT_EQ(First.Undeciphered, 1u);
  EXPECT_EQ(First.Rejected, 2u);
  EXPECT_EQ(First.Lost, 1u);
  // A restart on the same file: the counters start from its rows, then go on.
  const TRecordCounters Second = Run(1, 1, 1, 1);
  EXPECT_EQ(Second.Answered, 5u);
  EXPECT_EQ(Second.Undeciphered, 2u);
  EXPECT_EQ(Second.Rejected, 3u) << "lost requests are no refusals";
  EXPECT_EQ(Second.Lost, 2u);
  EXPECT_EQ(Second.Not_Stored, 0u);
  // The rejections' Ids go on from the file's last too.
  TRecordBook Book({File()});
  EXPECT_EQ(Book.KeepRejection({}), 6);
  // Found at once, whether its batch is written yet or not, and once.
  EXPECT_EQ(Ids(Book.FindRejections(Every())), (TIds{6, 5, 4, 3, 2, 1}));
  Book.Flush();
  EXPECT_EQ(Ids(Book.FindRejections(Every())), (TIds{6, 5, 4, 3, 2, 1}));
}

// With a store, a page is the newest of memory's and the file's: memory holds only the
// last few, the file may lack the newest.
TEST_F(Rejections, ABookOnAStorePagesThroughMemoryAndTheFileAlike) {
  TRecordBookOptions Options;
  Options.Store_Path = File();
  Options.Kept_Rejections = 3;
  TRecordBook Book(Options);
  TRejectionRow Row;
  for (int I = 1; I <= 8; ++I) {
    Row.Status = I % 2 ? 405 : 0;
    Book.KeepRejection(Row);
  }
  struct {
    const char* Name;
    std::optional<TRejectionKind> Kind;
    std::optional<std::int64_t> Before;
    std::size_t Limit;
    TIds Ids;
    bool More;
  } const Cases[] = {
      {"all", {}, {}, 100, {8, 7, 6, 5, 4, 3, 2, 1}, false},
      {"a page within memory", {}, {}, 2, {8, 7}, true},
      {"a page across both", {}, 7, 4, {6, 5, 4, 3}, true},
      {"the file's only", {}, 4, 5, {3, 2, 1}, false},
      {"lost", TRejectionKind::Lost, {}, 3, {8, 6, 4}, true},
      {"rejected, to the end", TRejectionKind::Rejected, 6, 3, {5, 3, 1}, false},
  };
  // The newest are in memory, written or not.
  TRejectionFilter Newest;
  Newest.Limit = 2;
  EXPECT_EQ(Ids(Book.FindRejections(Newest)), (TIds{8, 7}));
  Book.Flush();
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TRejectionFilter Filter;
    Filter.Kind = C.Kind;
    Filter.Before_Id = C.Before;
    Filter.Limit = C.Limit;
    const TRejectionPage Page = Book.FindRejections(Filter);
    EXPECT_EQ(Ids(Page), C.Ids);
    EXPECT_EQ(Page.More, C.More);
  }
}

TEST_F(Rejections, ABookWithoutAStoreListsThemFromMemoryWithTheirTime) {
  TRecordBookOptions Options;
  Options.Kept_Rejections = 2;
  TRecordBook Book(Options);
  TRejectionRow Row;
  Row.Status = 405;
  for (int I = 0; I < 3; ++I) Book.KeepRejection(Row);
  const TRejectionPage Page = Book.FindRejections(Every());
  EXPECT_EQ(Ids(Page), (TIds{3, 2}));
  // "YYYY-MM-DDTHH:MM:SS.mmmZ", as a record's.
  EXPECT_EQ(Page.Rejections.front().Time_Received.size(), 24u);
  EXPECT_EQ(Page.Rejections.front().Time_Received.back(), 'Z');
  EXPECT_EQ(Book.Counters().Rejected, 3u) << "counted, whether kept in memory or not";
}

TEST(KeptReason, IsOneLineOfBoundedLength) {
  const std::string Long_Turkish = [] {
    // An odd byte first: the bound falls inside a character.
    std::string Text = "x";
    for (int I = 0; I < 200; ++I) Text += "ş";  // two bytes each
    return Text;
  }();
  struct {
    const char* Name;
    std::string Reason;
    std::string Kept;
  } const Cases[] = {
      {"as it stands", "method PUT not allowed", "method PUT not allowed"},
      {"a line break and an escape", "method P\r\nUT\x1b[2J", "method P\\r\\nUT\\x1B[2J"},
      {"a byte that is not UTF-8", "method \xff", "method \\xFF"},
      {"Turkish text as it stands", "yöntem İŞ", "yöntem İŞ"},
      {"cut at a character's start", Long_Turkish,
       Long_Turkish.substr(0, Max_Reason_Bytes - 1) + "…"},
      {"cut", std::string(1000, 'x'), std::string(Max_Reason_Bytes, 'x') + "…"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string Kept = KeptReason(C.Reason);
    EXPECT_EQ(Kept, C.Kept);
    EXPECT_LE(Kept.size(), Max_Reason_Bytes + 3);
  }
  // Escapes may lengthen it; it stays within the bound.
  EXPECT_LE(KeptReason(std::string(1000, '\x01')).size(), Max_Reason_Bytes + 3);
}

}  // namespace
}  // namespace portico::records::test
