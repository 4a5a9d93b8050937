// The changes the store has yet to write, coalesced by key: a later row of a device
// replaces the earlier, a command's row with more changes wins whatever order the two came
// in, and a batch put back after a failure never undoes what changed since.
#include "records/state_changes.h"
#include "tests/unit/records/state_rows_sample.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace portico::records::test {
namespace {

// The sample row with only State and Changes replaced: Changes decides which of two rows wins, and
// State shows in the result which one did.
TCommandRow CommandIn(std::int64_t Id, const std::string& State, std::uint64_t Changes) {
  TCommandRow Row = CommandRowSample(Id);
  Row.State = State;
  Row.Changes = Changes;
  return Row;
}

// Gives one "Id:State" text per command, in the order Commands() yields them. The cases expect
// rising Ids, whatever order the rows were added in.
std::vector<std::string> States(const TStateChanges& Changes) {
  std::vector<std::string> All;
  for (const auto& [Id, Row] : Changes.Commands())
    All.push_back(std::to_string(Id) + ":" + Row.State);
  return All;
}

// An entry without a row marks a forgotten device. It is listed too, because the store needs that
// mark to delete the device's row.
std::vector<std::string> Devices(const TStateChanges& Changes) {
  std::vector<std::string> All;
  for (const auto& [Key, Row] : Changes.Devices())
    All.push_back(Key + ":" + (Row ? Row->Session_Id : "forgotten"));
  return All;
}

TEST(StateChanges, AThousandChangesOfADeviceAreOneRow) {
  TStateChanges Changes;
  // The loop sets only Session_Id, so no row counts more changes than another; on such a tie the
  // row told last must win.
  for (int i = 0; i < 1000; ++i) {
    TDeviceRow Row = DeviceRowSample("7");
    Row.Session_Id = "S-" + std::to_string(i);
    Changes.Device(Row);
  }
  EXPECT_EQ(Devices(Changes), (std::vector<std::string>{"7:S-999"}));
  EXPECT_EQ(Changes.Size(), 1u);
}

TEST(StateChanges, TheDeviceRowThatCountsMoreRequestsWinsInEitherOrder) {
  const auto Seen = [](const std::string& Session_Id, std::uint64_t Requests) {
    TDeviceRow Row = DeviceRowSample("7");
    Row.Session_Id = Session_Id;
    Row.Changes = Requests;
    return Row;
  };
  TStateChanges Changes;
  Changes.Device(Seen("later", 52));
  Changes.Device(Seen("earlier", 50));  // told late by another thread
  EXPECT_EQ(Devices(Changes), (std::vector<std::string>{"7:later"}));
  // Forgetting drops the count of 52 along with the row. If the old count were still compared, the
  // new row with 1 would lose and the device would stay forgotten.
  Changes.ForgetDevice("7");
  Changes.Device(Seen("anew", 1));  // seen again after it was let go
  EXPECT_EQ(Devices(Changes), (std::vector<std::string>{"7:anew"}));
}

TEST(StateChanges, TheCommandRowWithMoreChangesWinsInEitherOrder) {
  // In the second case "completed" with 4 changes is already held when "sent" with 3 arrives, so
  // the later arrival is dropped. In the third, command 2 goes from 1 to 2 changes without
  // touching command 1.
  struct {
    const char* Name;
    std::vector<TCommandRow> Rows;
    std::vector<std::string> Expected;
  } const Cases[] = {
      {"in order", {CommandIn(1, "sending", 2), CommandIn(1, "sent", 3)}, {"1:sent"}},
      {"heard the other way round",
       {CommandIn(1, "completed", 4), CommandIn(1, "sent", 3)},
       {"1:completed"}},
      {"two commands apart",
       {CommandIn(2, "queued", 1), CommandIn(1, "queued", 1), CommandIn(2, "cancelled", 2)},
       {"1:queued", "2:cancelled"}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TStateChanges Changes;
    for (const auto& Row : C.Rows) Changes.Command(Row);
    EXPECT_EQ(States(Changes), C.Expected);
  }
}

TEST(StateChanges, ABatchPutBackKeepsWhatChangedSince) {
  TStateChanges Failed;
  TDeviceRow Seven = DeviceRowSample("7");
  Seven.Session_Id = "old";
  Failed.Device(Seven);
  Failed.Device(DeviceRowSample("8"));
  Failed.Command(CommandIn(1, "sent", 3));
  Failed.Command(CommandIn(2, "queued", 1));

  TStateChanges Since;
  Seven.Session_Id = "new";
  Since.Device(Seven);
  // This mark has to outlast the row of device 8 that comes back with the failed batch, or a
  // forgotten device would be written to the file again.
  Since.ForgetDevice("8");
  Since.Command(CommandIn(1, "completed", 4));

  // What Since holds stands, and the failed batch only fills the gaps: device 7 stays "new",
  // command 1 keeps 4 changes over 3, and command 2, known only to Failed, returns as "queued".
  Since.TakeBackEarlier(std::move(Failed));
  EXPECT_EQ(Devices(Since), (std::vector<std::string>{"7:new", "8:forgotten"}));
  EXPECT_EQ(States(Since), (std::vector<std::string>{"1:completed", "2:queued"}));
  // Looked at after the move on purpose: taking a batch back must leave it empty.
  EXPECT_TRUE(Failed.Empty());
}

TEST(StateChanges, LaterChangesAddedWin) {
  TStateChanges Waiting;
  Waiting.Device(DeviceRowSample("7"));
  Waiting.Device(DeviceRowSample("8"));
  TStateChanges Later;
  Later.ForgetDevice("7");
  TDeviceRow Eight = DeviceRowSample("8");
  Eight.Session_Id = "S-later";
  Later.Device(Eight);
  // The opposite direction to TakeBackEarlier: here the argument is the newer side, so its mark
  // replaces the row of 7 and its row replaces that of 8.
  Waiting.Add(std::move(Later));
  EXPECT_EQ(Devices(Waiting), (std::vector<std::string>{"7:forgotten", "8:S-later"}));
}

}  // namespace
}  // namespace portico::records::test
