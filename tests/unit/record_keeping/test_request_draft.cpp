// A request kept as its draft makes, when read, the very row the handler gives when asked
// for the columns at once: every field alike for requests of every form (a query, a
// url-encoded form, a multipart form, a block, one enciphered with the wrong password
// and its notice), with the password shown or masked, captured or not, also under the
// Turkish locale; the draft is counted and measured before it is made.
#include "app/core/stored_record_of.h"
#include "app/record_keeping/request_draft.h"
#include "http/request_conversion.h"
#include "tests/unit/support/turkish_locale.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace portico::app {
namespace {

using namespace std::chrono;

// Every field of a record as "Name=value", so that a failure names the fields that differ.
std::vector<std::string> Fields(const records::TStoredRecord& Record) {
  std::vector<std::string> Out;
  records::ForEachRecordField([&](const auto& Field) {
    const auto& Value = Record.*Field.Member;
    using T = std::remove_cvref_t<decltype(Value)>;
    std::string Shown;
    if constexpr (std::is_same_v<T, std::string>)
      Shown = Value;
    else if constexpr (std::is_same_v<T, std::optional<std::int64_t>>)
      Shown = Value ? std::to_string(*Value) : "NULL";
    else
      Shown = std::to_string(Value);
    Out.push_back(std::string(Field.Name) + "=" + Shown);
  });
  return Out;
}

http::TBeastRequest Get(const std::string& Target) {
  return {boost::beast::http::verb::get, Target, 11};
}

http::TBeastRequest FormPost(const std::string& Body) {
  http::TBeastRequest Request{boost::beast::http::verb::post, "/portico", 11};
  Request.set(boost::beast::http::field::content_type, "application/x-www-form-urlencoded");
  Request.body() = Body;
  return Request;
}

http::TBeastRequest Multipart(const std::string& Name, const std::string& Value) {
  http::TBeastRequest Request{boost::beast::http::verb::post, "/", 11};
  Request.set(boost::beast::http::field::content_type, "multipart/form-data; boundary=XY");
  Request.body() = "--XY\r\nContent-Disposition: form-data; name=\"" + Name + "\"\r\n\r\n" + Value +
                   "\r\n--XY--\r\n";
  return Request;
}

struct TCase {
  const char* Name;
  std::function<http::TBeastRequest()> Request;
  bool Crypto = false;
  bool Show_Password = false;
  bool Want_Json = false;
  bool Captured = false;
};

// The request handled with Settings, as the server's record of it.
TRequestRecord Answered(const TCase& Case, bool Later) {
  TRequestSettings Settings;
  Settings.Crypto_Enable = Case.Crypto;
  Settings.Password = u"12345678";
  Settings.Show_Password = Case.Show_Password;
  Settings.Want_Json = Case.Want_Json;
  Settings.Want_Lines = !Case.Want_Json;
  Settings.Want_Device = true;
  (Later ? Settings.Want_Params : Settings.Want_Stored) = true;
  TRequestRecord Record;
  Record.Time_Received = sys_days{December / 15 / 2026} + 9h + 10min + 11s + 12ms;
  Record.Connection = {"::1", 40001};
  Record.Handled = HandleRequest(http::ConvertRequest(Case.Request()), Settings);
  if (Case.Captured)
    Record.Captured = TCaptureSpot{std::make_shared<const std::string>("/var/cap.http"), 4096};
  return Record;
}

const std::string Card_Read =
    "Session_Id=S%E2%80%A8-1&Message_Type=1&Device_Id=7&Reader_Num=-2&Card_Id=-1&"
    "Log_Event=21&Log_Time=2026-12-14+10:11:12:345&Password=1234&door=%3Cscript%3E&"
    "Ka%C3%A7=%C3%A7%01&Kap%C4%B1=%C4%B0%C5%9F";

const TCase Cases[] = {
    {"a query with user parameters", [] { return Get("/dev%C4%B1ce?" + Card_Read); }},
    {"the password shown", [] { return Get("/?" + Card_Read); }, false, true},
    {"the JSON log on too", [] { return Get("/?" + Card_Read); }, false, false, true},
    {"captured", [] { return Get("/?" + Card_Read); }, false, false, false, true},
    {"a url-encoded form", [] { return FormPost(Card_Read); }},
    {"a multipart form", [] { return Multipart("Device_Id", "12"); }},
    {"a plain block", [] { return Get("/?b=Device_Id%3D3%26Card_Id%3D99"); }},
    {"an enciphered block, wrong password",
     [] { return Get("/?b=00112233445566778899AABBCCDDEEFF&Device_Id=4"); }, true},
    {"nothing the protocol knows", [] { return Get("/x?%00=%FF&&="); }},
};

void ExpectSameRows() {
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TRequestRecord At_Once = Answered(Case, false);
    const records::TStoredRecord Expected = StoredRecordOf(At_Once);

    TRequestRecord Later = Answered(Case, true);
    ASSERT_TRUE(Later.Handled && Later.Handled->Params);
    EXPECT_FALSE(Later.Handled->Stored) << "nothing made while handling";
    auto Draft = std::make_shared<TRequestDraft>(std::move(Later));
    Draft->SetId(5);
    EXPECT_EQ(Draft->Undeciphered(), Expected.Undeciphered);
    EXPECT_GT(Draft->Size(), sizeof(records::TStoredRecord));
    const auto Made = Draft->Made();
    records::TStoredRecord Expected_With_Id = Expected;
    Expected_With_Id.Id = 5;
    EXPECT_EQ(Fields(*Made), Fields(Expected_With_Id));
    EXPECT_EQ(Draft->Size(), Made->Size()) << "measured as made";
    EXPECT_EQ(Draft->Made(), Made) << "made once";
  }
}

TEST(RequestDraft, MakesTheRowTheHandlerGivesAtOnce) { ExpectSameRows(); }

TEST(RequestDraft, MakesTheSameRowUnderTheTurkishLocale) {
  const test::TTurkishLocale Turkish;
  if (!Turkish.Active()) GTEST_SKIP() << "tr_TR.UTF-8 could not be made here";
  ExpectSameRows();
}

TEST(RequestDraft, TheCallerKeepsWhatTheRowDoesNotUse) {
  TRequestRecord Record = Answered(Cases[0], true);
  ASSERT_TRUE(Record.Handled->Device);
  const std::size_t Lines = Record.Handled->Entry_Lines.Count();
  ASSERT_GT(Lines, 0u);
  const TRequestDraft Draft(std::move(Record));
  // NOLINTNEXTLINE(bugprone-use-after-move): the draft takes only its parts
  EXPECT_EQ(Record.Handled->Entry_Lines.Count(), Lines) << "the log's lines stay the caller's";
  EXPECT_TRUE(Record.Handled->Device);
}

}  // namespace
}  // namespace portico::app
