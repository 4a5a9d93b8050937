#include "tests/unit/records/state_rows_sample.h"

#include <cstdio>
#include <optional>
#include <tuple>

namespace portico::records::test {
namespace {

std::string Shown(const std::string& Value) { return "'" + Value + "'"; }
std::string Shown(std::int64_t Value) { return std::to_string(Value); }
std::string Shown(double Value) {
  char Text[40];
  std::snprintf(Text, sizeof Text, "%.17g", Value);
  return Text;
}
template <typename T>
std::string Shown(const std::optional<T>& Value) {
  return Value ? Shown(*Value) : "NULL";
}

template <typename Row, typename Columns>
std::vector<std::string> ColumnFields(const Row& Values, const Columns& Table) {
  std::vector<std::string> All;
  std::apply(
      [&](const auto&... Column) {
        (All.push_back(std::string(Column.Name) + "=" + Shown(Values.*Column.Member)), ...);
      },
      Table);
  return All;
}

}  // namespace

TDeviceRow DeviceRowSample(const std::string& Device) {
  TDeviceRow Row;
  Row.Device = Device;
  Row.First_Seen = "2026-12-15T08:00:00.000Z";
  Row.Last_Seen = "2026-12-15T09:12:30.125Z";
  Row.Peer_Address = "192.168.1.20";
  Row.Peer_Since = "2026-12-15T08:30:00.500Z";
  Row.Requests = R"({"1":120,"3":4})";
  Row.Session_Id = "S-42";
  Row.Undeciphered = 2;
  Row.Last_Heartbeat = "2026-12-15T09:12:20.000Z";
  Row.Recent_Intervals = "[20.0,20.5,19.5]";
  Row.Clock_Offset = -1.25;
  return Row;
}

TCommandRow CommandRowSample(std::int64_t Id) {
  TCommandRow Row;
  Row.Id = Id;
  Row.Device_Id = 7;
  Row.Command = "OPEN_DOOR 1";
  Row.Process_Id = 99;
  Row.Timeout = 300;
  Row.Resends = 2;
  Row.Resends_Left = 1;
  Row.State = "sent";
  Row.Queued_By = "127.0.0.1";
  Row.Queued = "2026-12-15T09:10:00.000Z";
  Row.Sent = "2026-12-15T09:10:20.000Z";
  Row.Sent_In = 41;
  Row.Completed = "2026-12-15T09:10:40.000Z";
  Row.Completed_By = 42;
  Row.Completed_Type = "1";
  Row.Cancelled = "2026-12-15T09:11:00.000Z";
  Row.Expired = "2026-12-15T09:12:00.000Z";
  return Row;
}

std::vector<std::string> Fields(const TDeviceRow& Row) { return ColumnFields(Row, Device_Columns); }

std::vector<std::string> Fields(const TCommandRow& Row) {
  return ColumnFields(Row, Command_Columns);
}

}  // namespace portico::records::test
