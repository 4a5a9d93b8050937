/*
 * Builds one fully set row for each of the two state tables and turns rows into "Name=value"
 * texts. The texts are made by walking the column tables Device_Columns and Command_Columns, so a
 * column added there is compared without a change here.
 */
#include "tests/unit/records/state_rows_sample.h"

#include <cstdio>
#include <optional>
#include <tuple>

namespace portico::records::test {
namespace {

// The quotes tell a text 'NULL' from a missing value, shown as NULL, and make an empty text
// visible.
std::string Shown(const std::string& Value) { return "'" + Value + "'"; }
std::string Shown(std::int64_t Value) { return std::to_string(Value); }
std::string Shown(double Value) {
  char Text[40];
  // 17 significant digits are enough to tell any two different doubles apart.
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
  // Unpacks the tuple of columns and adds one text for each, in table order. Column.Member is a
  // pointer to the row's field, and its type picks the Shown that fits.
  std::apply(
      [&](const auto&... Column) {
        (All.push_back(std::string(Column.Name) + "=" + Shown(Values.*Column.Member)), ...);
      },
      Table);
  return All;
}

}  // namespace

TDeviceRow DeviceRowSample(const std::string& Device) {
  // String literals: GCC 12 warns falsely (-Wrestrict) on a short C string assigned.
  using namespace std::string_literals;
  TDeviceRow Row;
  Row.Device = Device;
  Row.First_Seen = "2026-12-15T08:00:00.000Z"s;
  Row.Last_Seen = "2026-12-15T09:12:30.125Z"s;
  Row.Peer_Address = "192.168.1.20"s;
  Row.Peer_Since = "2026-12-15T08:30:00.500Z"s;
  Row.Requests = R"({"1":120,"3":4})"s;
  Row.Session_Id = "S-42"s;
  Row.Undeciphered = 2;
  Row.Last_Heartbeat = "2026-12-15T09:12:20.000Z"s;
  Row.Recent_Intervals = "[20.0,20.5,19.5]"s;
  Row.Clock_Offset = -1.25;
  return Row;
}

// Completed, Cancelled and Expired are all set though the state is "sent". No real command looks
// like this, but each column gets a value whose loss or mix-up would show.
TCommandRow CommandRowSample(std::int64_t Id) {
  using namespace std::string_literals;
  TCommandRow Row;
  Row.Id = Id;
  Row.Device_Id = 7;
  Row.Command = "OPEN_DOOR 1"s;
  Row.Process_Id = 99;
  Row.Timeout = 300;
  Row.Resends = 2;
  Row.Resends_Left = 1;
  Row.State = "sent"s;
  Row.Queued_By = "127.0.0.1"s;
  Row.Queued = "2026-12-15T09:10:00.000Z"s;
  Row.Sent = "2026-12-15T09:10:20.000Z"s;
  Row.Sent_In = 41;
  Row.Completed = "2026-12-15T09:10:40.000Z"s;
  Row.Completed_By = 42;
  Row.Completed_Type = "1"s;
  Row.Cancelled = "2026-12-15T09:11:00.000Z"s;
  Row.Expired = "2026-12-15T09:12:00.000Z"s;
  return Row;
}

std::vector<std::string> Fields(const TDeviceRow& Row) { return ColumnFields(Row, Device_Columns); }

std::vector<std::string> Fields(const TCommandRow& Row) {
  return ColumnFields(Row, Command_Columns);
}

}  // namespace portico::records::test
