// The store keeps the record's JSON compact: the groups all zero are left out and put back
// by records/compact_record.h, which must know the very texts the record's writer gives.
// Records of each kind, written here, lose exactly the groups at their defaults and come
// back byte for byte.
#include "app/core/record_json.h"
#include "records/compact_record.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace portico::app {
namespace {

TEST(CompactRecordJson, TheRecordsWrittenLoseTheGroupsAllZeroAndComeBackWhole) {
  struct TCase {
    const char* Name;
    const char16_t* Zones;  // Decode's list, or nullptr for none
    std::uint64_t Sensors;
    bool Zones_Kept;
    bool Sensors_Kept;
  };
  const TCase Cases[] = {
      {"defaults", nullptr, 0, false, false},
      {"zones enabled", u"1", 0, true, false},
      {"a zone's capacity", u"0,0,5", 0, true, false},
      {"the last zone's count",
       u"0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,"
       u"0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,9",
       0, true, false},
      {"an emergency exit", nullptr, 1ULL << 63, false, true},
      {"both", u"1,2,3,4", 1ULL << 63, true, true},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    THttpParams P;
    P.Device_Id = 7;
    P.User_Params.AddPair(u"not,\"Sensors\":{", u"{\"Screen\":{");
    P.Data = {0x01, 0x02};
    if (Case.Zones) P.Access_Zones.Decode(Case.Zones);
    P.Sensors.Unpack(Case.Sensors, 0);
    const std::string Whole = RecordToJson(P, false).Text;
    std::string Compact;
    records::CompactRecordInto(Whole, Compact);
    const auto J = nlohmann::ordered_json::parse(Compact);
    EXPECT_EQ(J.contains("Group_Access_Zones"), Case.Zones_Kept);
    EXPECT_EQ(J.contains("Sensors"), Case.Sensors_Kept);
    EXPECT_EQ(J["Device_Id"], 7);
    EXPECT_EQ(records::WholeRecord(Compact), Whole);
  }
}

}  // namespace
}  // namespace portico::app
