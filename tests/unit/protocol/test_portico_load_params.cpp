/*
 * Checks how the parameters of one request end up in the fields of the record. The request line
 * decides between GET and POST, and this decides which block name counts and whether fields are
 * assigned without a Session_Id. A block replaces the single reserved parameters beside it; it may
 * be enciphered under a key derived from the password. Once fields are assigned, those the request
 * did not send get the conversion of the empty text, and parameters with unreserved names are
 * collected separately as user parameters. Most tests go through Load, which builds a new protocol
 * object for each request.
 */
#include "protocol/ansi_code_page.h"
#include "protocol/data_text.h"
#include "protocol/log_time.h"
#include "protocol/portico.h"
#include "protocol/vocabulary.h"
#include "protocol_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace portico {
namespace {

using test::B;
using test::Encipher;
using test::ExpectCardRecord;
using test::KeyOf;
using test::Lines;
using test::T;

constexpr TDateTime Year2000 = 36526.0;  // the log time of a missing or invalid text
// The parameters are handed to LoadParams separately, so in these tests the request line matters
// for its method only.
const char* const Get = "GET /portico?x HTTP/1.1";
const char* const Post = "POST /portico HTTP/1.1";

// One request through a fresh protocol object, as the server runs it.
class LoadParams : public ::testing::Test {
 protected:
  TPortico& Load(const char* Uri, const TNameValueList& Params, bool Crypto = false,
                 const char* Password = "door secret") {
    // Replacing the object destroys the previous one, so a reference from an earlier Load or
    // Record must not be used after this.
    FPortico = std::make_unique<TPortico>(T(Password), Crypto);
    // The null pointer means that the request has no body; tests that need one call LoadParams on
    // their own object.
    FPortico->LoadParams(T(Uri), Params, nullptr);
    return *FPortico;
  }
  // Load must have run first, since the pointer is empty until then.
  const THttpParams& Record() const { return FPortico->Params; }

  // A block enciphered under the key of Password, as the device puts it into a request
  // parameter: its bytes read in the ANSI code page.
  static std::string EncipheredParam(const char* Name, const std::string& Plain,
                                     const char* Password = "door secret") {
    const Bytes Block = Encipher(KeyOf(Password), B(Plain));
    // The cipher bytes are first read as code page characters and then written as UTF-8, the form
    // in which the test strings are held. LoadParams has to turn the characters back into the same
    // bytes before it can decipher them.
    return std::string(Name) + "=" + ToUtf8(AnsiBytesToText(Block));
  }

  static std::vector<std::string> UserParamLines(const THttpParams& P) {
    std::vector<std::string> Out;
    for (const Text& Line : P.User_Params.Lines()) Out.push_back(ToUtf8(Line));
    return Out;
  }

  // Whether every one of the 21 fields holds the conversion of the empty text.
  static void ExpectAllFieldsFromEmptyText(const THttpParams& P) {
    EXPECT_TRUE(P.Session_Id.empty());
    EXPECT_EQ(P.Message_Type, hmtNone);
    EXPECT_EQ(P.Card_Id, 0U);
    EXPECT_EQ(P.Reader_Count, 0);
    // This is the telling field: a record that was never assigned has 0.0 here, while its session,
    // message type and data look the same as after an assignment from empty text.
    EXPECT_EQ(P.Log_Time, Year2000);
    EXPECT_TRUE(P.Data.empty());
    EXPECT_EQ(P.Data_Count, 0);
    EXPECT_FALSE(P.Access_Zones.Enable());
    EXPECT_EQ(P.Screen.Height, 0U);
  }

 private:
  // Owns the object of the latest Load and is empty before the first.
  std::unique_ptr<TPortico> FPortico;
};

// A full set of fields in the form of a block. The sensor value has bits 63 and 57 set, which are
// EmergencyExit and Sensor1 of reader 1, and Data is one character longer than Data_Count so that
// the cut shows.
const char* const CardRead =
    "Session_Id=S-77&Message_Type=1&Completed_Type=2&Process_Id=4294967295&Device_Id=12"
    "&Reader_Num=3&Reader_Count=2&Card_Id=$FEDCBA9876543210&Password=-5"
    "&Registration_Number=99&User_Count=18446744073709551615&Log_Count=7&Log_Event=21"
    "&Log_Time=2023-02-03 14:05:06&Data_Count=3&Data=ABCD&Group_Access_Zones=1,7,50,3"
    "&Sensors=$8200000000000000&Screen_Model=2&Screen_Width=800&Screen_Height=480";

// Data_Count 3 takes the first three characters of "ABCDE".
void ExpectCardRead(const THttpParams& P) { ExpectCardRecord(P, B("ABC")); }

// The card read as one request parameter per field.
TNameValueList CardReadLines() {
  TNameValueList L;
  const std::string S = CardRead;
  std::size_t Start = 0;
  while (true) {
    const std::size_t Amp = S.find('&', Start);
    // The last piece has no "&" behind it, so it runs to the end of the string; the check below
    // then leaves the loop.
    L.Add(T(S.substr(Start, Amp == std::string::npos ? std::string::npos : Amp - Start)));
    if (Amp == std::string::npos) break;
    Start = Amp + 1;
  }
  return L;
}

TEST_F(LoadParams, QueryParametersFillEveryField) {
  // The fields are assigned from a GET only because the list contains a Session_Id.
  ExpectCardRead(Load(Get, CardReadLines()).Params);
  EXPECT_TRUE(Record().User_Params.Empty());
}

// Without a block or a Session_Id the record stays as constructed, so Log_Time is 0.0 and not the
// year 2000. The reserved names are still kept out of the user parameters, although their values
// are not used.
TEST_F(LoadParams, QueryWithoutBlockOrSessionIdAssignsNoField) {
  Load(Get, Lines({"Card_Id=42", "Message_Type=1", "door=7"}));
  EXPECT_EQ(Record().Card_Id, 0U);
  EXPECT_EQ(Record().Message_Type, hmtNone);
  EXPECT_EQ(Record().Log_Time, 0.0);
  EXPECT_EQ(UserParamLines(Record()), std::vector<std::string>{"door=7"});
}

// The presence of the name is what counts; an empty value is enough to have every field assigned.
TEST_F(LoadParams, QueryWithOnlySessionIdAssignsAllFieldsFromEmptyText) {
  Load(Get, Lines({"Session_Id="}));
  ExpectAllFieldsFromEmptyText(Record());
}

TEST_F(LoadParams, NamesAreFoundWithoutRegardToLetterCase) {
  Load(Get, Lines({"session_id=abc", "CARD_ID=42", "log_TIME=2023-2-3"}));
  EXPECT_EQ(Record().Session_Id, u"abc");
  EXPECT_EQ(Record().Card_Id, 42U);
  EXPECT_EQ(Record().Log_Time, ParseLogTime(u"2023-2-3"));
}

TEST_F(LoadParams, PlainBlockInTheQueryFillsEveryField) {
  // The whole card read, with its "&" and "=" characters, travels as the value of the one
  // parameter b.
  Load(Get, Lines({(std::string("b=") + CardRead)}));
  ExpectCardRead(Record());
}

TEST_F(LoadParams, BlockWinsOverReservedParametersBesideIt) {
  Load(Get, Lines({"Card_Id=42", "b=Session_Id=blk&Reader_Num=9", "Session_Id=query", "extra=1"}));
  EXPECT_EQ(Record().Session_Id, u"blk");
  EXPECT_EQ(Record().Reader_Num, 9);
  // The sources are not merged: the block has no Card_Id, so the field gets 0 and not the 42 sent
  // beside it.
  EXPECT_EQ(Record().Card_Id, 0U);
  EXPECT_EQ(UserParamLines(Record()), std::vector<std::string>{"extra=1"});
}

// An item is cut at its first "=", and a second one ends the value, so "Session_Id=a=b" gives "a".
// Names are compared with their blanks, which is why " Session_Id" matches no field. The last case
// shows that even an empty block counts as a block and has the fields assigned.
TEST_F(LoadParams, BlockItemsFollowTheSplittingRules) {
  struct {
    const char* name;
    const char* block;
    const char* session;
    std::uint64_t card;
  } cases[] = {
      {"second equals ends the value", "Session_Id=a=b&Card_Id=5", "a", 5},
      {"item without equals gives the empty value", "Session_Id&Card_Id=5", "", 5},
      {"empty name is dropped", "=x&Session_Id=s", "s", 0},
      {"blank name is dropped", " =x&Session_Id=s", "s", 0},
      {"blank before a name hides the field", " Session_Id=s&Card_Id=1", "", 1},
      {"value is not trimmed", "Session_Id= s ", " s ", 0},
      {"first of two items wins", "Card_Id=1&card_id=2&Session_Id=x", "x", 1},
      {"percent escapes stay", "Session_Id=a%20b+c", "a%20b+c", 0},
      {"empty items", "&&Session_Id=s&&", "s", 0},
      {"no items at all", "", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Load(Get, Lines({(std::string("b=") + c.block)}));
    EXPECT_EQ(Record().Session_Id, T(c.session));
    EXPECT_EQ(Record().Card_Id, c.card);
    EXPECT_EQ(Record().Log_Time, Year2000);  // every field is assigned
  }
}

TEST_F(LoadParams, EncipheredBlockIsDecipheredWithTheKeyOfThePassword) {
  // The note stands outside the block and is not enciphered, so it reaches the user parameters as
  // it was sent.
  Load(Get, Lines({EncipheredParam("b", CardRead), "note=x"}), true);
  ExpectCardRead(Record());
  EXPECT_EQ(UserParamLines(Record()), std::vector<std::string>{"note=x"});
}

TEST_F(LoadParams, EncipheredBlockCarriesTurkishTextInTheCodePage) {
  // İ, ş and a byte the code page leaves out.
  const Bytes Plain = B("Session_Id=\xDD\xFE\x81");
  const Bytes Block = Encipher(KeyOf("pw"), Plain);
  TNameValueList Params;
  Params.AddPair(u"b", AnsiBytesToText(Block));
  Load(Get, Params, true, "pw");
  // Bytes DD and FE become U+0130 and U+015F; the unassigned byte 81 becomes the character of the
  // same number instead of being lost.
  EXPECT_EQ(Record().Session_Id, u"\u0130\u015F\u0081");
}

// There is no second try: a failed block is neither read as plain text nor replaced by the
// Card_Id=5 beside it. The fields are still assigned, all from empty text.
TEST_F(LoadParams, BlockThatDoesNotDecipherGivesTheEmptyConversions) {
  struct {
    const char* name;
    std::string line;
  } cases[] = {
      {"wrong password", EncipheredParam("b", CardRead, "other password")},
      {"plain block with the cipher on", std::string("b=") + CardRead},
      {"empty block", "b="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Load(Get, Lines({c.line, "Card_Id=5"}), true);
    ExpectAllFieldsFromEmptyText(Record());
  }
}

// A POST assigns its fields without a Session_Id, which a GET with the same parameters would need.
TEST_F(LoadParams, UrlEncodedPostIsReadWithoutSessionId) {
  Load(Post, Lines({"Card_Id=42", "Reader_Num=2"}));
  EXPECT_EQ(Record().Card_Id, 42U);
  EXPECT_EQ(Record().Reader_Num, 2);
  EXPECT_EQ(Record().Log_Time, Year2000);
}

// Even with nothing to read, a POST assigns the fields, so Log_Time moves from 0.0 to the year
// 2000.
TEST_F(LoadParams, PostWithoutParametersAssignsAllFieldsFromEmptyText) {
  Load(Post, TNameValueList());
  ExpectAllFieldsFromEmptyText(Record());
}

TEST_F(LoadParams, UrlEncodedBlockIsReadPlainAndEnciphered) {
  // The Card_Id beside the block must lose here as well, or the comparison with the card record
  // would fail.
  Load(Post, Lines({(std::string("b_urlencoded=") + CardRead), "Card_Id=1"}));
  ExpectCardRead(Record());

  // The upper-case name shows that block names, too, are found in any letter case.
  const std::string Line = EncipheredParam("B_URLENCODED", CardRead);
  Load(Post, Lines({Line}), true);
  ExpectCardRead(Record());
  // Not a reserved name: the block itself is a user parameter, raw value and all.
  EXPECT_EQ(UserParamLines(Record()), std::vector<std::string>{Line});
}

// Each method has its own block name: b for a GET and b_urlencoded for a POST. The other one is
// passed over and the single parameters are read.
TEST_F(LoadParams, QueryBlockIsIgnoredByAPost) {
  Load(Post, Lines({"b=Card_Id=7", "Card_Id=3"}));
  EXPECT_EQ(Record().Card_Id, 3U);
}

TEST_F(LoadParams, UrlEncodedBlockIsIgnoredByAGet) {
  // Session_Id has to be present because the block does not count here; without it the Card_Id
  // would not be assigned either.
  Load(Get, Lines({"b_urlencoded=Card_Id=7", "Session_Id=s", "Card_Id=3"}));
  EXPECT_EQ(Record().Card_Id, 3U);
}

// Names are compared without letter case and the first one wins, so "door=1" stays and "DOOR=2"
// goes. Lines without "=", with an empty or blank name or with a reserved name are dropped. Blanks
// around a kept name and value stay.
TEST_F(LoadParams, UserParamsCollectEveryUnreservedParameterOnce) {
  Load(Get, Lines({"door=1", "DOOR=2", "no equals", "=empty name", " =blank name", "SESSION_ID=x",
                   "b=", "B=", "card_id=5", " spaced = v ", "b_urlencoded=raw", "last="}));
  EXPECT_EQ(UserParamLines(Record()),
            (std::vector<std::string>{"door=1", " spaced = v ", "b_urlencoded=raw", "last="}));
}

TEST_F(LoadParams, RequestLineDecidesWhetherTheRequestIsAPost) {
  // Without "Session_Id" only a POST assigns the fields.
  struct {
    const char* name;
    std::string uri;
    bool post;
  } cases[] = {
      {"POST", "POST / HTTP/1.1", true},
      {"lower-case method", "post / HTTP/1.1", true},
      {"mixed case", "pOsT /", true},
      {"blanks in front", "   POST / HTTP/1.1", true},
      {"controls in front", "\t\r\nPOST /", true},
      {"first four letters", "POSTAL /", true},
      {"method only", "POST", true},
      {"GET", "GET / HTTP/1.1", false},
      {"PUT", "PUT / HTTP/1.1", false},
      {"too short", "POS", false},
      {"blank inside", "P OST /", false},
      {"empty", "", false},
      {"long request line", "post /" + std::string(200, 'a') + " HTTP/1.1", true},
      {"long GET", "GET /" + std::string(200, 'a') + " HTTP/1.1", false},
      {"method just past a short head of blanks",
       std::string(29, ' ') + "POST /" + std::string(60, 'a'), true},
      {"method far behind blanks", std::string(100, ' ') + "post /" + std::string(60, 'a'), true},
      {"long line of blanks and a short word", std::string(100, ' ') + "POS", false},
  };
  // In the case with 29 blanks the method takes characters 30 to 33, so a look at only the first
  // 32 would find "POS" and miss the POST.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Load(c.uri.c_str(), Lines({"Card_Id=9"}));
    // Card_Id stays 0 when the line is not taken as a POST, because the list has no Session_Id.
    EXPECT_EQ(Record().Card_Id, c.post ? 9U : 0U);
  }
}

// Data_Count is stored as sent, even when negative, and only steers how Data is cut or filled. A
// count of 4 for "AB" adds two zero bytes. Each character gives its low byte, so U+0130 becomes
// 0x30.
TEST_F(LoadParams, DataTakesDataCountBytesOfTheText) {
  struct {
    const char* name;
    const char* count;
    const char* data;
    std::int32_t expected_count;
    Bytes expected;
  } cases[] = {
      {"three of four", "3", "ABCD", 3, B("ABC")},
      {"low byte of a character above 255", "1", "\xC4\xB0", 1, {0x30}},
      {"negative count", "-2", "ABCD", -2, {}},
      {"no count", "", "ABCD", 0, {}},
      {"count beyond the text", "4", "AB", 4, {'A', 'B', 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Load(Get, Lines({"Session_Id=s", (std::string("Data_Count=") + c.count),
                     (std::string("Data=") + c.data)}));
    EXPECT_EQ(Record().Data_Count, c.expected_count);
    EXPECT_EQ(Record().Data, c.expected);
  }
}

TEST_F(LoadParams, BodyOfARequestThatIsNotAPostIsIgnored) {
  TPortico P(u"", false);
  // The body carries the value 42 and the query 7, so the result shows which of the two was read.
  const Bytes Body = B("--b\r\nContent-Disposition: form-data; name=\"CI\"\r\n\r\n42\r\n--b--\r\n");
  P.LoadParams(u"GET / HTTP/1.1", Lines({"Session_Id=s", "Card_Id=7"}), &Body);
  EXPECT_EQ(P.Params.Card_Id, 7U);
  EXPECT_EQ(P.Params.Session_Id, u"s");
}

TEST_F(LoadParams, HugeDataCountDoesNotAllocateBeyondTheBound) {
  Load(Get, Lines({"Session_Id=s", "Data_Count=2147483647", "Data=xy"}));
  EXPECT_EQ(Record().Data_Count, 2147483647);
  // The size stops at the bound although the count asks for 2147483647 bytes. The check is fatal
  // because the lines below index into the data.
  ASSERT_EQ(Record().Data.size(), MaxDataPaddingBytes);
  EXPECT_EQ(Record().Data[1], 'y');
  // The sent text comes first and zero bytes follow it up to the bound.
  EXPECT_EQ(Record().Data[2], 0);
}

TEST_F(LoadParams, SensorsAreUnpackedWithTheRequestsReaderCount) {
  // Reader_Count comes after Sensors in the request; it is still stored first.
  Load(Get, Lines({"Session_Id=s", "Sensors=-1", "Reader_Count=1"}));
  EXPECT_TRUE(Record().Sensors.Fire);
  EXPECT_TRUE(Record().Sensors.Readers[0].Exit);
  EXPECT_FALSE(Record().Sensors.Readers[1].Sensor1);
}

TEST_F(LoadParams, ConstructorDerivesTheKeyFromThePasswordInTheCodePage) {
  const TPortico Turkish(u"\u015Fifre", false);
  // The letter U+015F must enter the key as the single code page byte FE and not as its two UTF-8
  // bytes. The key is derived whether or not the cipher is switched on.
  EXPECT_EQ(Turkish.Password, KeyOf("\xFE"
                                    "ifre"));
  EXPECT_FALSE(Turkish.Crypto_Enabled);
  const TPortico Empty(u"", true);
  EXPECT_EQ(Empty.Password, KeyOf(""));
  EXPECT_TRUE(Empty.Crypto_Enabled);
}

// Carried names what the request sent, not what a field holds: a field sent empty or with
// its default's value is carried, one the request did not send is not, whatever it reads as.
TEST_F(LoadParams, CarriedNamesTheFieldsTheRequestSentInVocabularyOrder) {
  const auto Names = [](const THttpParams& P) {
    std::vector<std::string> Out;
    for (const TextView Name : CarriedNames(P.Carried)) Out.push_back(ToUtf8(Text(Name)));
    return Out;
  };
  using V = std::vector<std::string>;
  // The empty SA part must still count as carried, while XX names no field and must not appear in
  // the list.
  const Bytes Parts = test::TMultipartBody()
                          .Part("LT", "2026-12-14 10:00:05")
                          .Part("DI", "7")
                          .Part("SA", "")
                          .Part("XX", "1")
                          .Close();
  struct {
    const char* name;
    const char* uri;
    TNameValueList params;
    // Null stands for a request without a body; otherwise this points at Parts above, which
    // outlives the loop.
    const Bytes* body;
    V carried;
  } cases[] = {
      {"query fields, in any letter case and order",
       Get,
       Lines({"log_time=2026-1-2", "CARD_ID=0", "Session_Id=", "door=7"}),
       nullptr,
       {"Session_Id", "Card_Id", "Log_Time"}},
      {"a name sent twice counts once",
       Get,
       Lines({"Session_Id=a", "Session_Id=b"}),
       nullptr,
       {"Session_Id"}},
      {"a query without Session_Id assigns nothing", Get, Lines({"Card_Id=42"}), nullptr, {}},
      {"the zones travel as Group_Access_Zones",
       Get,
       Lines({"Session_Id=s", "Access_Zones=1", "Group_Access_Zones=1"}),
       nullptr,
       {"Session_Id", "Group_Access_Zones"}},
      {"a block's items, not the parameters beside it",
       Get,
       Lines({"Card_Id=42", "b=Reader_Num=9&Session_Id=blk&Screen_Height=", "Log_Time=x"}),
       nullptr,
       {"Session_Id", "Reader_Num", "Screen_Height"}},
      {"an url-encoded post",
       Post,
       Lines({"Message_Type=2", "Data=AB", "Data_Count=1"}),
       nullptr,
       {"Message_Type", "Data_Count", "Data"}},
      {"multipart parts by their short names",
       Post,
       Lines({}),
       &Parts,
       {"Session_Id", "Device_Id", "Log_Time"}},
      {"a post with nothing", Post, Lines({}), nullptr, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TPortico P(u"", false);
    P.LoadParams(T(c.uri), c.params, c.body);
    // The comparison includes the order: log_time, CARD_ID and Session_Id come back as Session_Id,
    // Card_Id, Log_Time, whatever order they were sent in.
    EXPECT_EQ(Names(P.Params), c.carried);
    // Empty has to agree with the list of names in every case, including those in which nothing
    // was assigned.
    EXPECT_EQ(P.Params.Carried.Empty(), c.carried.empty());
  }
}

TEST_F(LoadParams, DecodeParamListWithoutAssigningLeavesTheFields) {
  TPortico P(u"", false);
  Bytes Block = B("Card_Id=5&other=1");
  // The two calls differ in their last argument only, so it alone decides whether the fields are
  // assigned.
  P.DecodeParamList(&Block, true, false, false, false);
  EXPECT_EQ(P.Params.Card_Id, 0U);
  EXPECT_TRUE(P.Params.User_Params.Empty());
  // The same block is passed again, so the first call must have left its content usable.
  P.DecodeParamList(&Block, true, false, false, true);
  EXPECT_EQ(P.Params.Card_Id, 5U);
  // Block items are never user parameters; only request parameters are.
  EXPECT_TRUE(P.Params.User_Params.Empty());
}

}  // namespace
}  // namespace portico
