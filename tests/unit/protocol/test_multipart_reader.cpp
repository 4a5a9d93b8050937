/*
 * Follows a POST body from its raw bytes to the fields of the request record. TIHTTPFormData takes
 * the first line as the boundary, searches on from there for names and values, and keeps its parts
 * as views into the body, so the storage must live as long as the reader is used. Lookups go by
 * name, and deciphering happens at the read, not when the body is taken in. The MultipartLoad
 * tests then send such bodies through TPortico::LoadParams, where short-named parts fill one field
 * each unless a part "b" carries the whole list.
 */
#include "protocol/ansi_code_page.h"
#include "protocol/log_time.h"
#include "protocol/multipart_reader.h"
#include "protocol/portico.h"
#include "protocol_test_support.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace portico {
namespace {

using test::AsString;
using test::B;
using test::Encipher;
using test::ExpectCardRecord;
using test::KeyOf;
using test::Lines;
using test::T;
using test::TMultipartBody;

using TParts = std::vector<std::pair<std::string, std::string>>;

// The parts a reader took from Body, names in UTF-8 and values as raw bytes.
TParts PartsOf(const Bytes& Body) {
  // The returned strings are copies, so the result may outlive this reader, whose parts are only
  // views.
  TIHTTPFormData Reader(0);
  Reader.Get_Post_Params(Body);
  TParts Parts;
  for (const auto& P : Reader.Params) Parts.emplace_back(ToUtf8(P.Name), AsString(P.Value_Bytes()));
  return Parts;
}

// The part "x" has an empty value and still counts as a part.
TEST(MultipartReader, ReadsEveryPartInBodyOrder) {
  const Bytes Body = TMultipartBody().Part("SA", "session").Part("MT", "1").Part("x", "").Close();
  EXPECT_EQ(PartsOf(Body), (TParts{{"SA", "session"}, {"MT", "1"}, {"x", ""}}));
}

// The results follow from forward searches that do not stop at the end of a header or part. An
// unquoted first name therefore picks up "c" from the second header, and the value after that
// header goes with it, leaving one part instead of two. A value ends only at CR LF followed by the
// boundary, so a part without that ending is dropped. This is also why a preamble yields nothing:
// it becomes the boundary itself and never comes again.
TEST(MultipartReader, ReadsOddBodiesAsTheSearchesFindThem) {
  // Ends before the quotes, so that each case can quote the name correctly, badly or not at all.
  const std::string Cd = "Content-Disposition: form-data; name=";
  struct {
    const char* name;
    std::string body;
    TParts expected;
  } cases[] = {
      {"no CR LF at all", "--b Content-Disposition: name=\"a\"", {}},
      {"empty first line", "\r\n--b\r\n" + Cd + "\"a\"\r\n\r\nv\r\n--b--\r\n", {}},
      {"first line is the boundary whatever it holds",
       "hello\r\n" + Cd + "\"a\"\r\n\r\nv\r\nhello--\r\n",
       {{"a", "v"}}},
      {"header words in any letter case",
       "--b\r\ncONTENT-dISPOSITION: form-data; NAME=\"a\"\r\n\r\nv\r\n--b--\r\n",
       {{"a", "v"}}},
      {"blank around the equals sign",
       "--b\r\n" + std::string("Content-Disposition: form-data; name = \"a\"") +
           "\r\n\r\nv\r\n--b--\r\n",
       {{"a", "v"}}},
      {"boundary in other letter case ends the value",
       "--Bnd\r\n" + Cd + "\"a\"\r\n\r\nv1\r\n--bND\r\n" + Cd + "\"c\"\r\n\r\nv2\r\n--BND--\r\n",
       {{"a", "v1"}, {"c", "v2"}}},
      {"value with line breaks",
       "--b\r\n" + Cd + "\"a\"\r\n\r\nl1\r\nl2\r\n\r\n\r\n--b--",
       {{"a", "l1\r\nl2\r\n\r\n"}}},
      {"boundary text without CR LF stays in the value",
       "--b\r\n" + Cd + "\"a\"\r\n\r\nx--b y\n--b\r\n--b--",
       {{"a", "x--b y\n--b"}}},
      {"further header lines",
       "--b\r\n" + Cd +
           "\"f\"; filename=\"a.txt\"\r\nContent-Type: text/plain\r\n\r\ndata\r\n--b--",
       {{"f", "data"}}},
      {"value cut short loses only its part",
       "--b\r\n" + Cd + "\"a\"\r\n\r\n1\r\n--b\r\n" + Cd + "\"c\"\r\n\r\n2 and no more",
       {{"a", "1"}}},
      {"header cut short",
       "--b\r\n" + Cd + "\"a\"\r\n\r\n1\r\n--b\r\n" + Cd + "\"c\"",
       {{"a", "1"}}},
      {"no closing line still keeps the last delimited part",
       "--b\r\n" + Cd + "\"a\"\r\n\r\n1\r\n--b",
       {{"a", "1"}}},
      {"unquoted name takes the next quoted one in the body",
       "--b\r\n" + Cd + "a\r\n\r\n1\r\n--b\r\n" + Cd + "\"c\"\r\n\r\n2\r\n--b--",
       {{"c", "2"}}},
      {"name without its closing quote runs to the end of the body",
       "--b\r\n" + Cd + "\"ab\r\n\r\nv\r\n--b--",
       {{"ab\r\n\r\nv\r\n--b--", "v"}}},
      {"empty name", "--b\r\n" + Cd + "\"\"\r\n\r\nv\r\n--b--", {{"", "v"}}},
      {"no quote anywhere gives the empty name",
       "--b\r\n" + Cd + "a\r\n\r\nv\r\n--b--",
       {{"", "v"}}},
      {"name bytes are read plainly",
       "--b\r\n" + Cd + "\"\xDD\"\r\n\r\nv\r\n--b--",
       {{"\xC3\x9D", "v"}}},
      {"preamble before the first part is the boundary line",
       "preamble\r\n--b\r\n" + Cd + "\"a\"\r\n\r\nv\r\n--b--",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PartsOf(B(c.body)), c.expected);
  }
}

TEST(MultipartReader, KeepsBinaryValuesByteForByte) {
  // Every byte value occurs four times, among them 0, CR and LF. A reader that took the value for
  // a zero-terminated string would stop at its first byte.
  Bytes All;
  for (int Round = 0; Round < 4; ++Round)
    for (int i = 0; i < 256; ++i) All.push_back(static_cast<std::uint8_t>(i));
  // The second part shows that the search goes on at the right place behind the binary value.
  const Bytes Body = TMultipartBody().Part("DT", All).Part("after", "x").Close();
  TIHTTPFormData Reader(0);
  Reader.Get_Post_Params(Body);
  ASSERT_EQ(Reader.Params.size(), 2U);
  EXPECT_EQ(Reader.Params[0].Value_Bytes(), All);
  EXPECT_EQ(Reader.Params[1].Value_Bytes(), B("x"));
}

TEST(MultipartReader, ReadsThousandsOfPartsWithLongBoundaries) {
  // The long run of equal characters gives the boundary search many partial matches before the
  // four bytes that decide.
  TMultipartBody Body(std::string(70, '-') + "7e1f");
  for (int i = 0; i < 3000; ++i) {
    std::string Name = "p";
    Name += std::to_string(i);
    Body.Part(Name, std::string(static_cast<std::size_t>(i % 50), 'v'));
  }
  TIHTTPFormData Reader(0);
  Reader.Get_Post_Params(Body.Close());
  ASSERT_EQ(Reader.Params.size(), 3000U);
  EXPECT_EQ(Reader.Params[2999].Name, u"p2999");
  // Value lengths run through 0 to 49 again and again; 2999 is 59 * 50 + 49, so the last value has
  // 49 bytes.
  EXPECT_EQ(Reader.Params[2999].Value.size(), 2999U % 50);
}

// Bodies add up in one reader, each with its own boundary, and the views into the first must
// survive the second. A body without parts returns false and leaves the earlier parts in place.
// Lookup still finds the first "a", so the second one is reached only by its index.
TEST(MultipartReader, SecondBodyAddsItsPartsBehindTheFirst) {
  TIHTTPFormData Reader(0);
  EXPECT_TRUE(Reader.Get_Post_Params(TMultipartBody().Part("a", "1").Close()));
  EXPECT_TRUE(Reader.Get_Post_Params(TMultipartBody("other").Part("a", "2").Close()));
  EXPECT_FALSE(Reader.Get_Post_Params(B("no parts")));
  ASSERT_EQ(Reader.Params.size(), 2U);
  EXPECT_EQ(Reader.Get_Values(u"a", false), B("1"));
  EXPECT_EQ(Reader.Params[1].Value_Bytes(), B("2"));
}

// Parts are views into the reader's bodies: a copy would point into the original's
// storage, so there is none, and a move carries the storage along.
static_assert(!std::is_copy_constructible_v<TIHTTPFormData>);
static_assert(!std::is_copy_assignable_v<TIHTTPFormData>);
static_assert(std::is_nothrow_move_constructible_v<TIHTTPFormData>);

TEST(MultipartReader, MovedReaderKeepsItsPartsAfterTheOriginalIsGone) {
  // The optional allows the original to be destroyed at a chosen moment, before the moved reader
  // is used. Views that still pointed into the original would then be dangling.
  std::optional<TIHTTPFormData> Original(std::in_place, 0);
  Original->Get_Post_Params(TMultipartBody().Part("SA", std::string(1000, 's')).Close());
  Original->Get_Post_Params(TMultipartBody("second").Part("MT", "7").Close());
  TIHTTPFormData Moved = std::move(*Original);
  Original.reset();
  EXPECT_EQ(Moved.Get_Values(u"SA", false), B(std::string(1000, 's')));
  EXPECT_EQ(Moved.Get_Str_Value(u"MT", false), u"7");

  TIHTTPFormData Assigned(0);
  Assigned.Get_Post_Params(TMultipartBody().Part("x", "old").Close());
  // Assignment replaces the contents and does not merge them: "x" must be gone, and the count is
  // 2, not 3.
  Assigned = std::move(Moved);
  EXPECT_FALSE(Assigned.Exists_Param(u"x"));
  EXPECT_EQ(Assigned.Params.size(), 2U);
  EXPECT_EQ(Assigned.Get_Values(u"MT", false), B("7"));
}

TEST(MultipartReader, ReadsABodyInPlaceWithoutCopyingIt) {
  // Declared before the reader and so destroyed after it: a body read in place belongs to the
  // caller and must outlive the views into it.
  const Bytes Body = TMultipartBody().Part("SA", "session").Part("DT", "xyz").Close();
  TIHTTPFormData Reader(0);
  EXPECT_TRUE(Reader.Get_Post_Params_In_Place(Body));
  ASSERT_EQ(Reader.Params.size(), 2U);
  // The part's value is the very bytes of the caller's body.
  EXPECT_GE(Reader.Params[1].Value.data(), Body.data());
  // Together with the line above, this places the value inside the caller's buffer; a copy would
  // have an address outside that range.
  EXPECT_LT(Reader.Params[1].Value.data(), Body.data() + Body.size());
  EXPECT_EQ(Reader.Get_Values(u"DT", false), B("xyz"));
}

TEST(MultipartReader, StreamIsReadWholeFromPositionZero) {
  const Bytes Body = TMultipartBody().Part("SA", "s1").Close();
  std::istringstream Stream(AsString(Body));
  // With the position at the end, a reader that started from the current position would get no
  // bytes at all.
  Stream.seekg(0, std::ios::end);
  TIHTTPFormData Reader(0);
  EXPECT_TRUE(Reader.Get_Post_Params(Stream));
  EXPECT_EQ(Reader.Get_Values(u"SA", false), B("s1"));

  std::istringstream Empty;
  TIHTTPFormData EmptyReader(0);
  EXPECT_FALSE(EmptyReader.Get_Post_Params(Empty));
  EXPECT_TRUE(EmptyReader.Params.empty());
}

// Both names match "Sa" when case is ignored, so their order in the body decides, not the closer
// spelling.
TEST(MultipartReader, FirstOfTwoSameNamedPartsWins) {
  TIHTTPFormData Reader(0);
  Reader.Get_Post_Params(TMultipartBody().Part("sa", "first").Part("SA", "second").Close());
  EXPECT_EQ(Reader.Get_Values(u"Sa", false), B("first"));
  EXPECT_EQ(Reader.Value(u"SA", false), u"first");
}

// Each name byte becomes the character of the same number, so byte E9 is U+00E9. Looking up that
// name with a capital T succeeds, because only the ASCII letter differs, but U+00C9 does not match
// U+00E9 although it is its capital.
TEST(MultipartReader, NamesMatchIgnoringTheCaseOfAsciiLettersOnly) {
  TIHTTPFormData Reader(0);
  Reader.Get_Post_Params(
      TMultipartBody().Part("Card", "1").Part("\xE9t\xE9", "2").Part("I", "3").Close());
  struct {
    const char* name;
    Text lookup;
    bool found;
  } cases[] = {
      {"same case", u"Card", true},
      {"other case", u"cARD", true},
      {"plain reading of high bytes", u"\u00E9T\u00E9", true},
      {"other case of a non-ASCII letter", u"\u00C9t\u00C9", false},
      {"dotless i is not I", u"\u0131", false},
      {"dotted capital I is not I", u"\u0130", false},
      {"small i is I", u"i", true},
      {"prefix", u"Car", false},
      {"missing", u"xx", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Reader.Exists_Param(c.lookup), c.found);
    // Each part in this body has a value, so an empty result can only mean that the name was not
    // found.
    EXPECT_EQ(Reader.Get_Values(c.lookup, false).empty(), !c.found);
  }
}

// Values and names are read differently: byte DD in a value becomes U+0130 through the code page,
// whereas in a name it stays U+00DD.
TEST(MultipartReader, TextValueIsReadInTheCodePage) {
  TIHTTPFormData Reader(0);
  Reader.Get_Post_Params(TMultipartBody().Part("SA", B("\xDD\xFE")).Close());
  EXPECT_EQ(Reader.Get_Str_Value(u"SA", false), u"\u0130\u015F");
  EXPECT_EQ(Reader.Get_Str_Value(u"none", false), u"");
}

TEST(MultipartReader, EncipheredValueIsDecipheredAnewOnEveryRead) {
  const std::uint64_t Key = KeyOf("pw");
  const Bytes Enciphered = Encipher(Key, B("secret value"));
  TIHTTPFormData Reader(Key);
  Reader.Get_Post_Params(TMultipartBody().Part("SA", Enciphered).Part("MT", "plain").Close());
  EXPECT_EQ(Reader.Values(u"SA", true), B("secret value"));
  // The second read would fail if the first had deciphered the stored bytes in place, since plain
  // text does not decipher.
  EXPECT_EQ(Reader.Values(u"SA", true), B("secret value"));
  EXPECT_EQ(Reader.Params[0].Value_Bytes(), Enciphered);
  EXPECT_EQ(Reader.Values(u"SA", false), Enciphered);
  // A part that is not enciphered deciphers to nothing, as does one under another key.
  EXPECT_TRUE(Reader.Values(u"MT", true).empty());
  // Reading under another key gives an empty value, not a garbled one.
  TIHTTPFormData OtherKey(KeyOf("other"));
  OtherKey.Get_Post_Params(TMultipartBody().Part("SA", Enciphered).Close());
  EXPECT_TRUE(OtherKey.Values(u"SA", true).empty());
}

// The multipart branch of LoadParams: a POST whose body the HTTP layer hands over.
class MultipartLoad : public ::testing::Test {
 protected:
  // The result refers into the TPortico that the fixture holds. The next call to Load replaces
  // that object, so a test must finish with one result before it loads again. Body is often a
  // temporary that ends with the calling statement, so nothing the tests read afterwards may point
  // into it.
  const THttpParams& Load(const Bytes& Body, bool Crypto = false,
                          const TNameValueList& Query = TNameValueList()) {
    FPortico = std::make_unique<TPortico>(u"door secret", Crypto);
    FPortico->LoadParams(u"POST /portico HTTP/1.1", Query, &Body);
    return FPortico->Params;
  }
  // Must use the same secret text as Load, or each value would decipher to nothing.
  static Bytes Enc(std::string_view Plain) { return Encipher(KeyOf("door secret"), B(Plain)); }

 private:
  std::unique_ptr<TPortico> FPortico;
};

// The spellings cover several conversions: "$" starts a hexadecimal number, 18446744073709551615
// is the largest 64-bit value, and PI and PW are negative. SN sets bits 63 and 57, which are
// EmergencyExit and Sensor1 of reader 1; the latter is only stored because RC allows two readers.
// The expected record stands in ExpectCardRecord, so a changed row needs a matching change there.
const char* const ShortNameValues[][2] = {{"SA", "S-77"},
                                          {"MT", "1"},
                                          {"CT", "2"},
                                          {"PI", "-1"},
                                          {"DI", "12"},
                                          {"RN", "3"},
                                          {"RC", "2"},
                                          {"CI", "$FEDCBA9876543210"},
                                          {"PW", "-5"},
                                          {"RG", "99"},
                                          {"UC", "18446744073709551615"},
                                          {"LC", "7"},
                                          {"LE", "21"},
                                          {"LT", "2023-02-03 14:05:06"},
                                          {"DC", "3"},
                                          {"DT", "ABCDE"},
                                          {"GA", "1,7,50,3"},
                                          {"SN", "$8200000000000000"},
                                          {"SM", "2"},
                                          {"SW", "800"},
                                          {"SH", "480"}};

// A "DT" part gives its bytes whatever Data_Count says.
void ExpectShortNameValues(const THttpParams& P) { ExpectCardRecord(P, B("ABCDE")); }

TEST_F(MultipartLoad, ShortNamePartsFillTheirFields) {
  TMultipartBody Body;
  for (const auto& NV : ShortNameValues) Body.Part(NV[0], NV[1]);
  ExpectShortNameValues(Load(Body.Close()));
}

TEST_F(MultipartLoad, ShortNamePartsInSmallLettersAndAnyOrderFillTheirFields) {
  TMultipartBody Body;
  // Reversing the table puts SN before RC and DT before DC, so a field that depends on another
  // part cannot rely on having seen it already.
  for (auto It = std::rbegin(ShortNameValues); It != std::rend(ShortNameValues); ++It) {
    std::string Name = (*It)[0];
    // Works for capital letters only, which is all the table's names contain: 'S' - 'A' + 'a' is
    // 's'.
    for (char& Ch : Name) Ch = static_cast<char>(Ch - 'A' + 'a');
    Body.Part(Name, (*It)[1]);
  }
  ExpectShortNameValues(Load(Body.Close()));
}

TEST_F(MultipartLoad, EachShortNamePartIsDecipheredByItself) {
  TMultipartBody Body;
  // Only the value is enciphered; the name stays readable, because the parts are looked up by it.
  for (const auto& NV : ShortNameValues) Body.Part(NV[0], Enc(NV[1]));
  ExpectShortNameValues(Load(Body.Close(), true));
}

TEST_F(MultipartLoad, AbsentPartsLeaveTheirFieldsAlone) {
  const THttpParams& P = Load(TMultipartBody().Part("CI", "42").Part("unknown", "7").Close(), false,
                              test::Lines({"door=1", "Card_Id=5"}));
  EXPECT_EQ(P.Card_Id, 42U);
  // An absent part leaves the starting value 0.0. A part that is present but empty would have
  // stored 36526.0.
  EXPECT_EQ(P.Log_Time, 0.0);
  EXPECT_TRUE(P.Session_Id.empty());
  // User parameters come from the query alone; the unknown part goes nowhere.
  ASSERT_EQ(P.User_Params.Count(), 1U);
  EXPECT_EQ(P.User_Params[0], u"door=1");
}

TEST_F(MultipartLoad, EmptyPartsAreStoredAsTheirEmptyConversions) {
  const THttpParams& P =
      Load(TMultipartBody().Part("SA", "").Part("LT", "").Part("CI", "").Close());
  EXPECT_TRUE(P.Session_Id.empty());
  EXPECT_EQ(P.Card_Id, 0U);
  // The empty text was converted: 36526.0 is the first of January 2000, which an absent "LT" would
  // not have stored.
  EXPECT_EQ(P.Log_Time, 36526.0);
}

TEST_F(MultipartLoad, BodiesWithoutPartsStoreNothing) {
  struct {
    const char* name;
    Bytes body;
  } cases[] = {
      {"empty body", {}},
      {"no CR LF", B("--b Content-Disposition: name=\"LT\"")},
      {"starts with CR LF",
       B("\r\n--b\r\nContent-Disposition: form-data; name=\"LT\"\r\n\r\n1\r\n--b--")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The query offers values for both fields, so a fallback to it would show as the session "q"
    // and a date in 2023.
    const THttpParams& P = Load(c.body, false, test::Lines({"Session_Id=q", "Log_Time=2023"}));
    EXPECT_EQ(P.Log_Time, 0.0);
    EXPECT_TRUE(P.Session_Id.empty());
  }
}

// The count is stored next to the data but does not cut it, unlike in a block, where Data_Count
// shortens Data.
TEST_F(MultipartLoad, DataPartKeepsAllItsBytesWhateverTheCount) {
  const Bytes Data(300, 0xA5);
  const THttpParams& P = Load(TMultipartBody().Part("DT", Data).Part("DC", "5").Close());
  EXPECT_EQ(P.Data, Data);
  EXPECT_EQ(P.Data_Count, 5);
}

TEST_F(MultipartLoad, SensorsUseTheReaderCountWhereverItStandsInTheBody) {
  // As a 64-bit number -1 has every bit set, so the reader count alone decides which readers turn
  // true, even though it comes after the sensor word.
  const THttpParams& P = Load(TMultipartBody().Part("SN", "-1").Part("RC", "1").Close());
  EXPECT_TRUE(P.Sensors.Readers[0].Exit);
  EXPECT_FALSE(P.Sensors.Readers[1].Exit);

  const THttpParams& WithoutCount = Load(TMultipartBody().Part("SN", "-1").Close());
  EXPECT_TRUE(WithoutCount.Sensors.EmergencyExit);
  // Without "RC" no reader is written, while the device flags still come from the word.
  EXPECT_FALSE(WithoutCount.Sensors.Readers[0].Sensor1);
}

// The block wins over short-named parts on either side of it, "CI" before and "SA" after. Within
// the block Data_Count does cut the data, so "xyz" with a count of 2 becomes "xy". A field missing
// from the list is also assigned, which gives Log_Time its empty conversion instead of 0.0.
TEST_F(MultipartLoad, BlockPartCarriesTheWholeListAndShortNamesAreIgnored) {
  const THttpParams& P = Load(TMultipartBody()
                                  .Part("CI", "42")
                                  .Part("b", "Session_Id=blk&Reader_Num=4&Data_Count=2&Data=xyz")
                                  .Part("SA", "short")
                                  .Close());
  EXPECT_EQ(P.Session_Id, u"blk");
  EXPECT_EQ(P.Reader_Num, 4);
  EXPECT_EQ(P.Card_Id, 0U);  // the block assigns every field
  EXPECT_EQ(P.Data, B("xy"));
  EXPECT_EQ(P.Log_Time, 36526.0);
}

TEST_F(MultipartLoad, EncipheredBlockPartIsDecipheredOnce) {
  // The block is deciphered as one text and the values in it are then taken as they are;
  // deciphering them again would empty them.
  const THttpParams& P =
      Load(TMultipartBody().Part("B", Enc("Session_Id=s&Card_Id=$10")).Close(), true);
  EXPECT_EQ(P.Session_Id, u"s");
  EXPECT_EQ(P.Card_Id, 16U);

  // A block that does not decipher still assigns every field its empty conversion.
  const THttpParams& Bad = Load(TMultipartBody().Part("b", "Card_Id=5").Close(), true);
  // The block was sent in plain text, so it reads as an empty list: the 5 in it must not get
  // through.
  EXPECT_EQ(Bad.Card_Id, 0U);
  EXPECT_EQ(Bad.Log_Time, 36526.0);
}

// Failure stays within the part. "CI" and "LT" are present in plain text and decipher to nothing,
// so they are stored as empty conversions, while "SA" in the same body is read normally.
TEST_F(MultipartLoad, PartsThatDoNotDecipherGiveEmptyValues) {
  const THttpParams& P = Load(
      TMultipartBody().Part("CI", "42").Part("LT", "2023").Part("SA", Enc("ok")).Close(), true);
  EXPECT_EQ(P.Card_Id, 0U);
  EXPECT_EQ(P.Log_Time, 36526.0);
  EXPECT_EQ(P.Session_Id, u"ok");
}

}  // namespace
}  // namespace portico
