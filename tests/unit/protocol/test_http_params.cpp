/*
 * Checks the record a request is read into: its state before any reading, the decoding of the
 * comma-separated zone list and the unpacking of the 64-bit sensor word. Two helpers flatten the
 * nested objects into arrays in the order of the sent values, so one comparison covers a whole
 * object and also catches a value that landed in the wrong place. Decode replaces everything an
 * earlier call left, while Unpack leaves the readers above its count as they were, so the tests of
 * repeated calls expect opposite results.
 */
#include "protocol/http_params.h"
#include "protocol_test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace portico {
namespace {

using test::T;

TEST(HttpParams, FreshRecordIsEmpty) {
  const THttpParams P;
  EXPECT_TRUE(P.Session_Id.empty());
  EXPECT_EQ(P.Message_Type, hmtNone);
  // An untouched record holds 0.0, whereas an empty log time text converts to 2000-01-01. The
  // LoadParams tests tell unassigned fields from assigned ones by this difference.
  EXPECT_EQ(P.Log_Time, 0.0);
  EXPECT_TRUE(P.Data.empty());
  EXPECT_FALSE(P.Access_Zones.Enable());
  EXPECT_EQ(P.Access_Zones.Count(), 16U);
  for (std::int64_t i = 0; i < 16; ++i) {
    EXPECT_EQ(P.Access_Zones.Zones(i).Group_Id, 0U);
    EXPECT_EQ(P.Access_Zones.Zones(i).Capacity, 0U);
    EXPECT_EQ(P.Access_Zones.Zones(i).AccessCount, 0U);
  }
  EXPECT_FALSE(P.Sensors.EmergencyExit || P.Sensors.Fire || P.Sensors.Alarm ||
               P.Sensors.TamperSwitch || P.Sensors.ExtraSensor1 || P.Sensors.ExtraSensor2);
  for (const auto& R : P.Sensors.Readers) EXPECT_FALSE(R.Sensor1 || R.Sensor2 || R.Exit);
  EXPECT_TRUE(P.User_Params.Empty());
}

// The 49 numbers of a zone list: enable flag, then group, capacity and count of each zone.
using TZoneNumbers = std::array<std::uint32_t, 49>;

TZoneNumbers ZoneNumbersOf(const TGroupAccessZones& Z) {
  TZoneNumbers N{};
  N[0] = Z.Enable() ? 1 : 0;
  for (std::int64_t i = 0; i < 16; ++i) {
    // Zone i starts at 1 + 3 * i because the enable flag takes element 0. Zone 15 fills elements
    // 46 to 48, the end of the array.
    N[1 + 3 * i] = Z.Zones(i).Group_Id;
    N[2 + 3 * i] = Z.Zones(i).Capacity;
    N[3 + 3 * i] = Z.Zones(i).AccessCount;
  }
  return N;
}

std::string CountingList(int Count) {
  std::string S;
  for (int i = 1; i <= Count; ++i) {
    // The comma goes in front of every number but the first, so a count of 3 gives "1,2,3" without
    // an empty item at the end.
    if (i > 1) S += ',';
    S += std::to_string(i);
  }
  return S;
}

// Elements left out of an expected list are zero, so each case also demands that everything after
// the listed numbers reads 0. A malformed or oversized item becomes 0 in its own place and does
// not shift the items behind it.
TEST(GroupAccessZones, DecodeReadsEnableThenThreeNumbersPerZone) {
  struct {
    const char* name;
    std::string text;
    TZoneNumbers expected;
  } cases[] = {
      {"empty text", "", {}},
      {"single one", "1", {1}},
      {"first zone only", "0,7,50,3", {0, 7, 50, 3}},
      {"empty item between commas", "1,,5", {1, 0, 5}},
      {"trailing comma", "1,2,", {1, 2, 0}},
      {"comma only", ",", {}},
      {"minus one and 2^32 give 0", "1,-1,4294967296,4294967295", {1, 0, 0, 4294967295U}},
      {"blank before digits is read", "1, 9", {1, 9}},
      {"blank after digits gives 0", "1,9 ,4", {1, 0, 4}},
      {"hex item", "1,$10", {1, 16}},
      {"enable from any non-zero value", "5", {1}},
      {"zones are filled although disabled", "0,1,2,3,4,5,6", {0, 1, 2, 3, 4, 5, 6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TGroupAccessZones Z;
    Z.Decode(T(c.text));
    EXPECT_EQ(ZoneNumbersOf(Z), c.expected);
  }
}

TEST(GroupAccessZones, DecodeFillsAllSixteenZonesAndIgnoresValuesAfterThe49th) {
  TGroupAccessZones Z;
  // Sixty numbers are eleven more than the object holds; 50 to 60 must vanish without an error.
  Z.Decode(T(CountingList(60)));
  TZoneNumbers Expected{};
  for (std::size_t i = 0; i < Expected.size(); ++i) Expected[i] = static_cast<std::uint32_t>(i + 1);
  Expected[0] = 1;  // the flag: 1 is non-zero
  EXPECT_EQ(ZoneNumbersOf(Z), Expected);
  // The last value kept is item 49, at element 3 + 3 * 15 = 48 of the flattened list.
  EXPECT_EQ(Z.Zones(15).AccessCount, 49U);
}

TEST(GroupAccessZones, DecodeOverwritesEveryValueOfAnEarlierDecode) {
  TGroupAccessZones Z;
  // Filling all 49 places with non-zero values first makes any value that survives the shorter
  // second text visible.
  Z.Decode(T(CountingList(49)));
  Z.Decode(T("0,8"));
  // The parentheses keep the macro from splitting its arguments at the comma inside the braces.
  EXPECT_EQ(ZoneNumbersOf(Z), (TZoneNumbers{0, 8}));
  // The empty text too, the enable flag with them.
  Z.Decode(T(CountingList(49)));
  Z.Decode(T(""));
  EXPECT_EQ(ZoneNumbersOf(Z), TZoneNumbers{});
}

// The index is 64 bits wide. Cut to 32 bits, 5000000000 would become 705032704, which is out of
// range too, so only the number in the message shows that the full index was kept.
TEST(GroupAccessZones, ZonesOutsideZeroToFifteenFailWithTheListIndexError) {
  const TGroupAccessZones Z;
  struct {
    const char* name;
    std::int64_t index;
    const char* message;
  } cases[] = {
      {"minus one", -1, "List index out of bounds (-1)"},
      {"sixteen", 16, "List index out of bounds (16)"},
      {"far beyond 32 bits", 5000000000LL, "List index out of bounds (5000000000)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      (void)Z.Zones(c.index);
      // Reached only if the call above returned, which would otherwise let the case pass
      // unnoticed.
      ADD_FAILURE() << "no exception";
    } catch (const std::out_of_range& E) {
      EXPECT_STREQ(E.what(), c.message);
    }
  }
  EXPECT_NO_THROW((void)Z.Zones(0));
  EXPECT_NO_THROW((void)Z.Zones(15));
}

// Every flag of a sensor object in the order device flags, then readers 1..16.
std::array<bool, 54> FlagsOf(const TSensorSignals& S) {
  std::array<bool, 54> F{};
  F[0] = S.EmergencyExit;
  F[1] = S.Fire;
  F[2] = S.Alarm;
  F[3] = S.TamperSwitch;
  F[4] = S.ExtraSensor1;
  F[5] = S.ExtraSensor2;
  for (std::size_t k = 0; k < 16; ++k) {
    // Six device flags come first, then three per reader: reader 1 takes elements 6 to 8 and
    // reader 16 takes 51 to 53.
    F[6 + 3 * k] = S.Readers[k].Sensor1;
    F[7 + 3 * k] = S.Readers[k].Sensor2;
    F[8 + 3 * k] = S.Readers[k].Exit;
  }
  return F;
}

TEST(SensorSignals, EachBitFromSixtyThreeDownToTenSetsExactlyItsFlag) {
  // Flag n of FlagsOf comes from bit 63 - n: the layout is a straight run of 54 bits.
  for (int Flag = 0; Flag < 54; ++Flag) {
    SCOPED_TRACE(Flag);
    TSensorSignals S;
    // Flag 0 tests bit 63, flag 6 (Sensor1 of the first reader) bit 57 and flag 53 (Exit of the
    // last) bit 10.
    S.Unpack(std::uint64_t{1} << (63 - Flag), 16);
    std::array<bool, 54> Expected{};
    Expected[static_cast<std::size_t>(Flag)] = true;
    EXPECT_EQ(FlagsOf(S), Expected);
  }
}

TEST(SensorSignals, UnpackSetsOnlyTheReadersUpToReaderCount) {
  struct {
    const char* name;
    std::uint64_t value;
    std::int32_t reader_count;
    int readers_written;  // readers 1..n take the value's bits, the others keep theirs
  } cases[] = {
      {"no readers", ~std::uint64_t{0}, 0, 0},
      {"negative count", ~std::uint64_t{0}, -5, 0},
      {"two readers", ~std::uint64_t{0}, 2, 2},
      {"all sixteen", ~std::uint64_t{0}, 16, 16},
      {"seventeen stops at sixteen", ~std::uint64_t{0}, 17, 16},
      {"largest count", ~std::uint64_t{0}, 2147483647, 16},
      {"bits 9..0 carry nothing", 0x3FF, 16, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TSensorSignals Fresh;
    TSensorSignals S;
    S.Unpack(c.value, c.reader_count);
    for (int K = 1; K <= 16; ++K) {
      SCOPED_TRACE(K);
      const auto& R = S.Readers[static_cast<std::size_t>(K - 1)];
      const bool Written = K <= c.readers_written;
      // A reader beyond the count is expected to be clear whatever the value says, because the
      // object is fresh and its flags start as false.
      const auto Bit = [&](int N) { return Written && ((c.value >> N) & 1U) != 0; };
      // Reader 1 has bits 57, 56 and 55; reader 16 has 12, 11 and 10.
      EXPECT_EQ(R.Sensor1, Bit(60 - 3 * K));
      EXPECT_EQ(R.Sensor2, Bit(59 - 3 * K));
      EXPECT_EQ(R.Exit, Bit(58 - 3 * K));
    }
    // The device flags follow the value in every case, even with a reader count of zero or below.
    EXPECT_EQ(S.EmergencyExit, ((c.value >> 63) & 1U) != 0);
    EXPECT_EQ(S.ExtraSensor2, ((c.value >> 58) & 1U) != 0);
  }
}

TEST(SensorSignals, ReadersAboveReaderCountKeepTheirValues) {
  TSensorSignals S;
  // All flags are set first, so the second call shows which ones it clears and which it never
  // touches.
  S.Unpack(~std::uint64_t{0}, 16);
  // Reader 1 Sensor1 is bit 57, reader 2 Exit is bit 52.
  S.Unpack((std::uint64_t{1} << 57) | (std::uint64_t{1} << 52), 2);
  EXPECT_FALSE(S.EmergencyExit);
  EXPECT_TRUE(S.Readers[0].Sensor1);
  EXPECT_FALSE(S.Readers[0].Sensor2);
  EXPECT_FALSE(S.Readers[0].Exit);
  EXPECT_FALSE(S.Readers[1].Sensor1);
  EXPECT_FALSE(S.Readers[1].Sensor2);
  EXPECT_TRUE(S.Readers[1].Exit);
  // Readers 3 to 16 still hold the ones of the first call, although their bits are 0 in the second
  // value.
  for (std::size_t k = 2; k < 16; ++k) {
    SCOPED_TRACE(k + 1);
    EXPECT_TRUE(S.Readers[k].Sensor1 && S.Readers[k].Sensor2 && S.Readers[k].Exit);
  }
}

TEST(SensorSignals, UnpackWithMoreThanSixteenReadersLeavesNeighbouringFieldsAlone) {
  // The readers sit inside the record; a write past the sixteenth would land on the
  // fields declared after Sensors.
  THttpParams P;
  // The pair is stored before unpacking so that a write past the readers would have something to
  // damage.
  P.User_Params.AddPair(u"a", u"1");
  P.Sensors.Unpack(~std::uint64_t{0}, 1000);
  EXPECT_EQ(P.User_Params.Count(), 1U);
  EXPECT_EQ(P.User_Params.Values(u"a"), u"1");
  EXPECT_TRUE(P.Sensors.Readers[15].Exit);
}

}  // namespace
}  // namespace portico
