#include "records/rejection_table.h"

#include <algorithm>

namespace portico::records {

namespace {

constexpr const char* Columns = "Id, Time_Received, Peer_Address, Peer_Port, Status, Reason";

}  // namespace

TRejectionInsert::TRejectionInsert(TSqliteConnection& Connection)
    : FInsert(Connection.Prepare("INSERT INTO rejections (Id, Time_Received, Peer_Address, "
                                 "Peer_Port, Status, Kind, Reason) VALUES (?, ?, ?, ?, ?, ?, ?)",
                                 true)) {}

void TRejectionInsert::Insert(const TRejectionRow& Row) {
  try {
    FInsert.Bind(1, Row.Id);
    FInsert.BindText(2, Row.Time_Received);
    FInsert.BindText(3, Row.Peer_Address);
    FInsert.Bind(4, std::int64_t{Row.Peer_Port});
    FInsert.Bind(5, std::int64_t{Row.Status});
    FInsert.BindText(6, KindName(Row.Kind()));
    FInsert.BindText(7, Row.Reason);
    FInsert.Step();
    FInsert.Reset();
  } catch (const TSqliteError&) {
    FInsert.Reset();
    throw;
  }
}

TRejectionPage SelectRejections(TSqliteConnection& Connection, const TRejectionFilter& Filter) {
  const std::size_t Limit = std::clamp<std::size_t>(Filter.Limit, 1, Max_Page_Records);
  std::string Sql = std::string("SELECT ") + Columns + " FROM rejections WHERE Id < ?";
  if (Filter.Kind) Sql += " AND Kind = ?";
  Sql += " ORDER BY Id DESC LIMIT ?";
  const TSqliteDeadline Budget(Connection, Filter.Deadline);
  TSqliteStatement Select = Connection.Prepare(Sql);
  int Index = 1;
  Select.Bind(Index++, Filter.Before_Id.value_or(INT64_MAX));
  const std::string_view Kind = Filter.Kind ? KindName(*Filter.Kind) : std::string_view();
  if (Filter.Kind) Select.BindText(Index++, Kind);
  Select.Bind(Index, static_cast<std::int64_t>(Limit + 1));
  TRejectionPage Page;
  while (Select.Step()) {
    if (Page.Rejections.size() == Limit) {
      Page.More = true;
      break;
    }
    TRejectionRow Row;
    Row.Id = Select.Int64(0);
    Row.Time_Received = Select.Text(1);
    Row.Peer_Address = Select.Text(2);
    Row.Peer_Port = static_cast<std::uint16_t>(std::clamp<std::int64_t>(Select.Int64(3), 0, 65535));
    Row.Status = static_cast<unsigned>(std::clamp<std::int64_t>(Select.Int64(4), 0, 999));
    Row.Reason = Select.Text(5);
    Page.Rejections.push_back(std::move(Row));
  }
  return Page;
}

TStoreCounts CountStore(TSqliteConnection& Connection) {
  TStoreCounts Counts;
  const auto Count = [&](std::string_view Sql) {
    return static_cast<std::uint64_t>(std::max<std::int64_t>(0, Connection.QueryInt64(Sql)));
  };
  Counts.Records = Count("SELECT count(*) FROM records");
  Counts.Undeciphered = Count("SELECT count(*) FROM records WHERE Undeciphered > 0");
  Counts.Rejected = Count("SELECT count(*) FROM rejections WHERE Kind = 'rejected'");
  Counts.Lost = Count("SELECT count(*) FROM rejections WHERE Kind = 'lost'");
  Counts.Last_Rejection_Id = Connection.QueryInt64("SELECT max(Id) FROM rejections");
  return Counts;
}

}  // namespace portico::records
