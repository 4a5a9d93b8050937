#include "app/core/request_pipeline.h"
#include "http/request_conversion.h"
#include "protocol/cipher.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace portico::app {
namespace {

http::TDeviceRequest Get(const std::string& Target) {
  http::TBeastRequest Request{boost::beast::http::verb::get, Target, 11};
  return http::ConvertRequest(std::move(Request));
}

// Value goes into the body byte for byte, so it can hold enciphered bytes, but it must not contain
// the boundary line that ends the part.
http::TDeviceRequest MultipartPost(const std::string& Name, const std::string& Value) {
  http::TBeastRequest Request{boost::beast::http::verb::post, "/", 11};
  Request.set(boost::beast::http::field::content_type, "multipart/form-data; boundary=XY");
  Request.body() = "--XY\r\nContent-Disposition: form-data; name=\"" + Name + "\"\r\n\r\n" + Value +
                   "\r\n--XY--\r\n";
  return http::ConvertRequest(std::move(Request));
}

http::TDeviceRequest FormPost(const std::string& Body, const std::string& Target = "/") {
  http::TBeastRequest Request{boost::beast::http::verb::post, Target, 11};
  Request.set(boost::beast::http::field::content_type, "application/x-www-form-urlencoded");
  Request.body() = Body;
  return http::ConvertRequest(std::move(Request));
}

std::size_t CountStartingWith(const TLineStore& Lines, TextView Start) {
  return static_cast<std::size_t>(
      std::count_if(Lines.begin(), Lines.end(), [&](TextView L) { return L.starts_with(Start); }));
}

TEST(RequestPipeline, ForgedLinesStayInsideTheirOwnLine) {
  TRequestSettings Settings;
  Settings.Show_Fields = true;
  Settings.Want_Json = true;
  // The first = ends the name, so the later bare = belongs to the value: door decodes to 1, CR, LF
  // and then -> forged = yes. Session_Id tries the same with a complete Card_Id line.
  const THandledRequest Forged = HandleRequest(
      Get("/?door=1%0D%0A-%3E%20forged%20=%20yes&Session_Id=S%0D%0A-%3E%20Card_Id............"
          "%3A%20999"),
      Settings);
  const THandledRequest Plain = HandleRequest(Get("/?door=1&Session_Id=S"), Settings);

  // Exactly the lines of a request without control characters, one user parameter, one
  // Card_Id line holding the real value.
  EXPECT_EQ(Forged.Entry_Lines.Count(), Plain.Entry_Lines.Count());
  EXPECT_EQ(CountStartingWith(Forged.Entry_Lines, u"-> "),
            CountStartingWith(Plain.Entry_Lines, u"-> "));
  EXPECT_EQ(CountStartingWith(Forged.Entry_Lines, u"-> forged"), 0u);
  EXPECT_EQ(CountStartingWith(Forged.Entry_Lines, u"-> Card_Id"), 1u);
  const auto Has = [&](TextView Line) {
    return std::find(Forged.Entry_Lines.begin(), Forged.Entry_Lines.end(), Line) !=
           Forged.Entry_Lines.end();
  };
  EXPECT_TRUE(Has(u"-> door = 1\\r\\n-> forged = yes"));
  // CR and LF are each shown as a backslash and a letter, so the forged text stays visible behind
  // the value it came with.
  EXPECT_TRUE(Has(u"-> Session_Id.........: S\\r\\n-> Card_Id............: 999"));
  // The request sends no Card_Id of its own, so the real line shows 0.
  EXPECT_TRUE(Has(u"-> Card_Id............: 0"));
  for (const TextView Line : Forged.Entry_Lines)
    EXPECT_TRUE(std::none_of(Line.begin(), Line.end(), [](char16_t C) { return C < 32; }));

  // JSON keeps the values as they are; its own escaping keeps them on one line.
  ASSERT_TRUE(Forged.Json.has_value());
  EXPECT_EQ(nlohmann::json::parse(*Forged.Json)["Session_Id"], "S\r\n-> Card_Id............: 999");
  EXPECT_EQ(Forged.Json->find('\n'), std::string::npos);
}

TEST(RequestPipeline, TheEntryAndTheReplyComeApart) {
  TRequestSettings Settings;
  const THandledRequest With = HandleRequest(Get("/?Session_Id=S&x=1"), Settings);
  // With the default settings the known field Session_Id gets no line, and x, being unknown, is
  // listed as a user parameter.
  const std::vector<Text> Expected = {u"User Params: ", Text(21, u'-'), u"-> x = 1",
                                      Text(128, u'-')};
  EXPECT_EQ(With.Entry_Lines.Lines(), Expected);
  EXPECT_EQ(ReplyShownInLog(With.Reply), u"<RL_BEGIN><RL0>2000</RL0><RL1>2000</RL1></RL_END>");
  EXPECT_EQ(With.Reply.ContentType, "text/file");
  EXPECT_TRUE(With.Clear_Log);
  EXPECT_FALSE(With.Json.has_value());

  // Clear_List changes just the Clear_Log flag handed back; the entry's lines stay the same.
  Settings.Clear_List = false;
  const THandledRequest Without = HandleRequest(Get("/?Session_Id=S&x=1"), Settings);
  EXPECT_EQ(Without.Entry_Lines.Lines(), Expected);
  EXPECT_FALSE(Without.Clear_Log);
}

TEST(RequestPipeline, SaysWhenAnEncipheredBlockOrPartDeciphersToNothing) {
  TRequestSettings Right;
  Right.Password = u"right";
  Right.Crypto_Enable = true;
  TRequestSettings Wrong = Right;
  Wrong.Password = u"wrong";

  // A part enciphered under "right", as the device sends it.
  std::uint64_t Key = 0, Unused = 0;
  // Get_Password takes bytes, while the settings hold the same password as UTF-16 text; both must
  // lead to one key for the good case to pass.
  const std::string Password = "right";
  Get_Password(reinterpret_cast<const std::uint8_t*>(Password.data()),
               static_cast<std::int32_t>(Password.size()), 0, 0, Key, Unused);
  const std::string Plain = "Session_Id=S-9";
  // Leaves 64 bytes of room beyond the 14 of the plain text; Crypto reports the length it wrote in
  // Count, and the buffer is cut to that before use.
  Bytes Enciphered(Plain.size() + 64);
  std::int32_t Count = 0;
  Crypto(Key, Bytes(Plain.begin(), Plain.end()), static_cast<std::int32_t>(Plain.size()),
         Enciphered, Count);
  Enciphered.resize(static_cast<std::size_t>(Count));
  const std::string Part(Enciphered.begin(), Enciphered.end());

  const THandledRequest Good = HandleRequest(MultipartPost("b", Part), Right);
  EXPECT_TRUE(Good.Notices.empty());
  const THandledRequest Bad = HandleRequest(MultipartPost("b", Part), Wrong);
  ASSERT_EQ(Bad.Notices.size(), 1u);
  EXPECT_NE(Bad.Notices[0].find("part \"b\""), std::string::npos) << Bad.Notices[0];
  // The notice names the part that failed, so SA is told apart from b.
  const THandledRequest BadShort = HandleRequest(MultipartPost("SA", Part), Wrong);
  ASSERT_EQ(BadShort.Notices.size(), 1u);
  EXPECT_NE(BadShort.Notices[0].find("part \"SA\""), std::string::npos);
  // The same name b sent in the query is called a block, not a part.
  const THandledRequest BadBlock = HandleRequest(Get("/?b=garbage"), Wrong);
  ASSERT_EQ(BadBlock.Notices.size(), 1u);
  EXPECT_NE(BadBlock.Notices[0].find("block \"b\""), std::string::npos);
  // Without the cipher switch nothing is deciphered, and nothing is said.
  EXPECT_TRUE(HandleRequest(Get("/?b=garbage"), TRequestSettings{}).Notices.empty());

  // The notice belongs to its request's record too, and the summary counts the failure.
  Wrong.Want_Json = true;
  const THandledRequest BadJson = HandleRequest(MultipartPost("b", Part), Wrong);
  ASSERT_TRUE(BadJson.Json);
  EXPECT_EQ(nlohmann::json::parse(*BadJson.Json)["Notice"], BadJson.Notices[0]);
  EXPECT_EQ(BadJson.Summary.Undeciphered, 1u);
  Right.Want_Json = true;
  const THandledRequest GoodJson = HandleRequest(MultipartPost("b", Part), Right);
  // The Notice key is there for a good request too, holding empty text.
  EXPECT_EQ(nlohmann::json::parse(*GoodJson.Json)["Notice"], "");
  EXPECT_EQ(GoodJson.Summary.Undeciphered, 0u);
}

TEST(RequestPipeline, UnicodeLineBreaksAndDirectionMarksCannotForgeALine) {
  TRequestSettings Settings;
  Settings.Want_Json = true;
  // A line separator, NEL, a paragraph separator, a right-to-left override.
  const THandledRequest Forged = HandleRequest(
      Get("/?note=a%E2%80%A8-%3E%20forged%20=%20yes&n=%C2%85x&p=%E2%80%A9y&r=%E2%80%AEz"),
      Settings);
  // Each mark is shown as a backslash, u and four upper-case hex digits, so the four parameters
  // take exactly four lines between the heading and the closing rule.
  const std::vector<Text> Expected = {
      u"User Params: ",   Text(21, u'-'),     u"-> note = a\\u2028-> forged = yes",
      u"-> n = \\u0085x", u"-> p = \\u2029y", u"-> r = \\u202Ez",
      Text(128, u'-')};
  EXPECT_EQ(Forged.Entry_Lines.Lines(), Expected);
  // JSON reads back the very characters, but its text holds none of them raw.
  ASSERT_TRUE(Forged.Json);
  // These are the UTF-8 bytes of the four characters; finding none shows that the JSON text holds
  // them as escapes, which the parse below turns back.
  for (const char* Raw : {"\xE2\x80\xA8", "\xC2\x85", "\xE2\x80\xA9", "\xE2\x80\xAE"})
    EXPECT_EQ(Forged.Json->find(Raw), std::string::npos) << Raw;
  // User_Params is a list of name and value pairs in the order sent, so [0][1] is the value of
  // note.
  const auto User = nlohmann::json::parse(*Forged.Json)["User_Params"];
  EXPECT_EQ(User[0][1], "a\u2028-> forged = yes");
  EXPECT_EQ(User[1][1], "\u0085x");
}

TEST(RequestPipeline, SaysHowTheRequestCameAndWhatItCarried) {
  TRequestSettings Plain;
  Plain.Want_Json = true;
  TRequestSettings Ciphered = Plain;
  Ciphered.Crypto_Enable = true;
  // settings is a reference, so Plain and Ciphered must outlive the table and stay unchanged while
  // it is used.
  const struct {
    const char* name;
    http::TDeviceRequest request;
    const TRequestSettings& settings;
    const char* method;
    const char* form;
    const char* block;
    bool enciphered;
  } cases[] = {
      {"query fields", Get("/door?Session_Id=S&Card_Id=1"), Plain, "GET", "query", "none", false},
      {"query block", Get("/door?b=Session_Id%3DS"), Plain, "GET", "query", "b", false},
      {"query block, cipher on", Get("/door?b=00"), Ciphered, "GET", "query", "b", true},
      {"query fields, cipher on: nothing to decipher", Get("/door?Session_Id=S"), Ciphered, "GET",
       "query", "none", false},
      {"form fields", FormPost("Session_Id=S", "/door"), Plain, "POST", "form", "none", false},
      {"form block", FormPost("b_urlencoded=Session_Id%3DS", "/door"), Ciphered, "POST", "form",
       "b_urlencoded", true},
      {"a b field in a form is a user parameter", FormPost("b=1", "/door"), Plain, "POST", "form",
       "none", false},
      {"multipart parts", MultipartPost("SA", "S"), Plain, "POST", "multipart", "none", false},
      {"multipart parts, cipher on", MultipartPost("SA", "S"), Ciphered, "POST", "multipart",
       "none", true},
      {"multipart block", MultipartPost("b", "Session_Id=S"), Plain, "POST", "multipart", "b",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const THandledRequest H = HandleRequest(c.request, c.settings);
    ASSERT_TRUE(H.Json);
    const auto Json = nlohmann::json::parse(*H.Json);
    EXPECT_EQ(Json["Method"], c.method);
    // MultipartPost has no target argument and posts to /; the other rows ask for /door.
    EXPECT_EQ(Json["Path"],
              std::string(c.method) == "GET" || std::string(c.form) == "form" ? "/door" : "/");
    EXPECT_EQ(Json["Form"], c.form);
    EXPECT_EQ(Json["Block"], c.block);
    // True takes both the cipher switch and something to decipher: a block, or multipart parts.
    // Plain query fields with the switch on stay false.
    EXPECT_EQ(Json["Enciphered"], c.enciphered);
    EXPECT_EQ(FormName(H.Summary.Form), c.form);
    EXPECT_EQ(BlockName(H.Summary.Block), c.block);
  }
  const auto Multipart =
      nlohmann::json::parse(*HandleRequest(MultipartPost("SA", "S"), Plain).Json);
  EXPECT_EQ(Multipart["Content_Type"], "multipart/form-data; boundary=XY");
  // 59 bytes of boundaries, header and line breaks, 2 for the name SA and 1 for the value S.
  EXPECT_EQ(Multipart["Body_Bytes"], 62);
  const auto Form = nlohmann::json::parse(*HandleRequest(FormPost("Session_Id=S"), Plain).Json);
  EXPECT_EQ(Form["Body_Bytes"], 12);
  EXPECT_EQ(Form["Content_Type"], "application/x-www-form-urlencoded");
  const auto Query = nlohmann::json::parse(*HandleRequest(Get("/?a=1"), Plain).Json);
  // A GET without body or Content-Type still gets both keys, as 0 and empty text.
  EXPECT_EQ(Query["Body_Bytes"], 0);
  EXPECT_EQ(Query["Content_Type"], "");
}

// What the device roster learns: the record's identifying fields, and the device's clock
// only when the request carried Log_Time (a missing one reads as a date of its own).
TEST(RequestPipeline, GivesTheDevicesObservationWhenAsked) {
  using namespace std::chrono;
  TRequestSettings Settings;
  Settings.Want_Device = true;
  struct {
    const char* name;
    std::string target;
    std::uint32_t device_id;
    std::uint8_t message_type;
    std::string session_id;
    std::optional<devices::TLocalTime> log_time;
  } cases[] = {
      {"a heartbeat with the device's clock",
       "/?Session_Id=S-1&Message_Type=2&Device_Id=7&Log_Time=2027-01-04+10:02:11:480", 7, 2, "S-1",
       local_days{year(2027) / January / 4} + 10h + 2min + 11s + 480ms},
      {"no Log_Time: no clock", "/?Session_Id=S-2&Message_Type=1", 0, 1, "S-2", std::nullopt},
      {"an empty Log_Time is carried: the date it reads as", "/?Session_Id=S-3&Log_Time=", 0, 0,
       "S-3", local_days{year(2000) / January / 1}},
      {"a long Session_Id is cut", "/?Session_Id=" + std::string(1000, 'x'), 0, 0,
       std::string(devices::Max_Session_Id_Bytes, 'x'), std::nullopt},
      {"a message type beyond the names", "/?Session_Id=s&Message_Type=260", 0, 4, "s",
       std::nullopt},
      {"a Session_Id beyond ASCII, with a character of two units",
       "/?Session_Id=S%C4%B1-%F0%9F%94%91", 0, 0, "S\xC4\xB1-\xF0\x9F\x94\x91", std::nullopt},
      {"a long one beyond ASCII is cut before the character that does not fit",
       "/?Session_Id=" + std::string(devices::Max_Session_Id_Bytes - 1, 'x') + "%C4%B1" +
           std::string(1000, 'y'),
       0, 0, std::string(devices::Max_Session_Id_Bytes - 1, 'x'), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const THandledRequest Handled = HandleRequest(Get(c.target), Settings);
    ASSERT_TRUE(Handled.Device);
    EXPECT_EQ(Handled.Device->Device_Id, c.device_id);
    EXPECT_EQ(Handled.Device->Message_Type, c.message_type);
    EXPECT_EQ(Handled.Device->Session_Id, c.session_id);
    // Carried as it came, read on the roster's thread.
    const auto& Log_Time = Handled.Device->Log_Time;
    EXPECT_EQ(Log_Time ? devices::LocalTimeOf(*Log_Time) : std::nullopt, c.log_time);
    EXPECT_TRUE(Handled.Device->Peer_Address.empty()) << "the server adds where it came from";
  }
  EXPECT_FALSE(HandleRequest(Get("/?Session_Id=s"), TRequestSettings{}).Device)
      << "nothing when not asked";
}

}  // namespace
}  // namespace portico::app
