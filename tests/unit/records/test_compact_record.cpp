// The Record column's compact form: a group is left out only when it holds exactly the
// all-zero text, and putting the groups back gives the record byte for byte; a text that
// is not a record of ours, or a group with anything set, is kept as it is.
#include "records/compact_record.h"

#include <gtest/gtest.h>

#include <string>

namespace portico::records {
namespace {

const std::string Head =
    R"({"Method":"GET","User_Params":[["a,\"Sensors\":{","{x}"]],"Session_Id":"S",)"
    R"("Data":"","Data_Trailing_Zeros":0)";
const std::string Tail = R"(,"Screen":{"Model":0,"Width":0,"Height":0},"Carried":["Device_Id"]})";
const std::string Zones = ",\"Group_Access_Zones\":" + std::string(DefaultZonesJson());
const std::string Sensors = ",\"Sensors\":" + std::string(DefaultSensorsJson());

// A group's default text with its first "0" or "false" set to another value.
std::string Changed(std::string Member, const std::string& From, const std::string& To) {
  return Member.replace(Member.find(From), From.size(), To);
}
const std::string Zones_Set = Changed(Zones, "\"Capacity\":0", "\"Capacity\":12");
const std::string Sensors_Set = Changed(Sensors, "\"Fire\":false", "\"Fire\":true");
const std::string Extra_Reader =
    Changed(Sensors, "]}", R"(,{"Sensor1":false,"Sensor2":false,"Exit":false}]})");

TEST(CompactRecord, LeavesOutExactlyTheGroupsAtTheirDefaultsAndPutsThemBack) {
  struct TCase {
    const char* Name;
    std::string Whole;
    std::string Compact;
  };
  const TCase Cases[] = {
      {"both groups all zero", Head + Zones + Sensors + Tail, Head + Tail},
      {"zones set", Head + Zones_Set + Sensors + Tail, Head + Zones_Set + Tail},
      {"sensors set", Head + Zones + Sensors_Set + Tail, Head + Sensors_Set + Tail},
      {"both set", Head + Zones_Set + Sensors_Set + Tail, Head + Zones_Set + Sensors_Set + Tail},
      {"an extra reader is not the default", Head + Zones + Extra_Reader + Tail,
       Head + Extra_Reader + Tail},
      {"a failed request's empty record", "", ""},
      {"a record of another shape", R"({"Device_Id":7,"Card_Id":"4411"})",
       R"({"Device_Id":7,"Card_Id":"4411"})"},
      {"not JSON", "Screen{", "Screen{"},
      {"Screen's key inside a text", R"({"Notice":"x,\"Screen\":{"})",
       R"({"Notice":"x,\"Screen\":{"})"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    std::string Compact = "room left from an earlier record";
    CompactRecordInto(Case.Whole, Compact);
    EXPECT_EQ(Compact, Case.Compact);
    EXPECT_EQ(WholeRecord(Compact), Case.Whole);
  }
}

TEST(CompactRecord, ARecordWithoutSensorsKeepsItsZones) {
  // Not the writer's record: cut, it would come back with a Sensors it never had.
  std::string Compact;
  CompactRecordInto(Head + Zones + Tail, Compact);
  EXPECT_EQ(Compact, Head + Zones + Tail);
}

TEST(CompactRecord, AGroupLeftOutOfAnyRecordComesBackInItsPlace) {
  // What a reader of the file may find: either group missing, or both.
  EXPECT_EQ(WholeRecord(Head + Zones_Set + Tail), Head + Zones_Set + Sensors + Tail);
  EXPECT_EQ(WholeRecord(Head + Sensors_Set + Tail), Head + Zones + Sensors_Set + Tail);
  EXPECT_EQ(WholeRecord(R"({"A":1)" + Tail), R"({"A":1)" + Zones + Sensors + Tail);
}

}  // namespace
}  // namespace portico::records
