#include "app/core/cipher_notice.h"
#include "app/core/entry_header.h"
#include "app/core/reply_commands.h"
#include "app/core/request_pipeline.h"
#include "app/core/stored_record_of.h"
#include "http/percent_coding.h"
#include "http/request_conversion.h"
#include "protocol/ansi_code_page.h"
#include "protocol/cipher.h"
#include "protocol/cipher_doubt.h"
#include "protocol/cipher_key.h"
#include "tests/unit/support/turkish_locale.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace portico::app {
namespace {

constexpr const char* Off_Notice =
    " looks enciphered but the cipher is off: start with --crypto (the window: "
    "\"Kriptolu işlem yap\")";
constexpr const char* Password_Notice =
    " deciphered to nothing: is the password the device's? (--password or --password-file; "
    "the window: \"Device Password\")";
constexpr const char* Plain_Notice =
    " deciphered to nothing and does not look enciphered: does the device encipher? If not, "
    "start without --crypto (the window: untick \"Kriptolu işlem yap\")";

// What a device enciphering under Password sends for Plain, as it looks enciphered: the
// nonce is random, and the cipher's shortest texts (a one-digit part) hold no control
// character with odds of about 0.7 % (docs/CIPHER.md), which would leave such a part
// unnamed; these tables test the notices that follow from a doubt, so they never take
// such a sealing.
std::string Sealed(std::string_view Plain, TextView Password = u"right") {
  for (int Try = 0; Try < 100; ++Try) {
    Bytes Out;
    std::int32_t Count = 0;
    Crypto(KeyFromPassword(Password), Bytes(Plain.begin(), Plain.end()),
           static_cast<std::int32_t>(Plain.size()), Out, Count);
    Out.resize(static_cast<std::size_t>(Count));
    if (LooksEnciphered(Out)) return std::string(Out.begin(), Out.end());
  }
  ADD_FAILURE() << "100 sealings in a row did not look enciphered";
  return {};
}

// A block in a query or form field: each byte as the UTF-8 of its code-page character,
// percent-escaped, as portico-device sends it.
std::string FieldValue(std::string_view Block) {
  const Bytes B(Block.begin(), Block.end());
  return http::PercentEncode(ToUtf8(AnsiBytesToText(B)));
}

http::TBeastRequest Get(const std::string& Target) {
  return {boost::beast::http::verb::get, Target, 11};
}

http::TBeastRequest FormPost(const std::string& Body) {
  http::TBeastRequest Request{boost::beast::http::verb::post, "/", 11};
  Request.set(boost::beast::http::field::content_type, "application/x-www-form-urlencoded");
  Request.body() = Body;
  return Request;
}

http::TBeastRequest Multipart(std::initializer_list<std::pair<std::string, std::string>> Parts) {
  http::TBeastRequest Request{boost::beast::http::verb::post, "/", 11};
  Request.set(boost::beast::http::field::content_type, "multipart/form-data; boundary=XY");
  std::string Body;
  for (const auto& [Name, Value] : Parts)
    Body +=
        "--XY\r\nContent-Disposition: form-data; name=\"" + Name + "\"\r\n\r\n" + Value + "\r\n";
  Request.body() = Body + "--XY--\r\n";
  return Request;
}

// A request handled as the server handles it, with every output that carries a notice.
TRequestRecord Handled(http::TBeastRequest Request, bool Crypto, TextView Password) {
  TRequestSettings Settings;
  Settings.Crypto_Enable = Crypto;
  Settings.Password = Text(Password);
  Settings.Want_Json = true;
  Settings.Want_Stored = true;
  TRequestRecord Record;
  Record.Connection = {"127.0.0.1", 50000};
  Record.Handled = HandleRequest(http::ConvertRequest(std::move(Request)), Settings);
  return Record;
}

TEST(CipherNotice, EncipheredRequestsAreSaidAndPlainOnesNeverAre) {
  const std::string Card = "Session_Id=S-1&Message_Type=1&Device_Id=7&Card_Id=42";
  const std::string Hex_Session = "0123456789abcdef0123456789abcdef";
  const struct {
    const char* name;
    http::TBeastRequest request;
    bool crypto;
    const char16_t* password;
    std::string notice;  // empty: none
  } cases[] = {
      // The cipher off, enciphered requests in every form that carries a block or parts.
      {"query+b enciphered, cipher off", Get("/?b=" + FieldValue(Sealed(Card))), false, u"",
       "the block \"b\"" + std::string(Off_Notice)},
      {"form+b_urlencoded enciphered, cipher off",
       FormPost("b_urlencoded=" + FieldValue(Sealed(Card))), false, u"",
       "the block \"b_urlencoded\"" + std::string(Off_Notice)},
      {"multipart b enciphered, cipher off", Multipart({{"b", Sealed(Card)}}), false, u"",
       "the part \"b\"" + std::string(Off_Notice)},
      {"multipart parts enciphered, cipher off",
       Multipart({{"SA", Sealed("S-1")}, {"MT", Sealed("1")}, {"DI", Sealed("7")}}), false, u"",
       "the parts \"SA\", \"MT\" and \"DI\" look enciphered but the cipher is off: start with "
       "--crypto (the window: \"Kriptolu işlem yap\")"},
      // The cipher on, under another password.
      {"query+b, wrong password", Get("/?b=" + FieldValue(Sealed(Card))), true, u"wrong",
       "the enciphered block \"b\"" + std::string(Password_Notice)},
      {"multipart b, wrong password", Multipart({{"b", Sealed(Card)}}), true, u"wrong",
       "the enciphered part \"b\"" + std::string(Password_Notice)},
      // The cipher on, the device sending plain text.
      {"query+b plain, cipher on", Get("/?b=" + FieldValue(Card)), true, u"right",
       "the block \"b\"" + std::string(Plain_Notice)},
      {"form+b_urlencoded plain, cipher on", FormPost("b_urlencoded=" + FieldValue(Card)), true,
       u"right", "the block \"b_urlencoded\"" + std::string(Plain_Notice)},
      {"two kinds in one request: joined", Multipart({{"SA", "S-1"}, {"MT", Sealed("1", u"x")}}),
       true, u"right",
       "the part \"SA\"" + std::string(Plain_Notice) + "; the enciphered part \"MT\"" +
           Password_Notice},
      // Plain requests under the cipher off never get the notice.
      {"a short hex block value", Get("/?b=DEADBEEF"), false, u"", ""},
      {"a block of a hex Session_Id", Get("/?b=Session_Id=" + Hex_Session), false, u"", ""},
      {"a hex Session_Id part", Multipart({{"SA", Hex_Session}, {"MT", "1"}}), false, u"", ""},
      {"a hex Session_Id field", Get("/?Session_Id=" + Hex_Session + Hex_Session), false, u"", ""},
      {"an empty block", Get("/?b="), false, u"", ""},
      {"an empty form block", FormPost("b_urlencoded="), false, u"", ""},
      {"a plain multipart block", Multipart({{"b", Card}}), false, u"", ""},
      {"binary Data among plain parts", Multipart({{"SA", "S-1"}, {"DT", Sealed(Card)}}), false,
       u"", ""},
      {"a plain Turkish block", Get("/?b=" + FieldValue("Session_Id=\xDE\xFD\xF0-1&door=\xE7")),
       false, u"", ""},
      // Nor enciphered ones read with the right password.
      {"query+b, right password", Get("/?b=" + FieldValue(Sealed(Card))), true, u"right", ""},
      {"multipart parts, right password", Multipart({{"SA", Sealed("S-1")}, {"MT", Sealed("1")}}),
       true, u"right", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TRequestRecord Record = Handled(c.request, c.crypto, c.password);
    const THandledRequest& H = *Record.Handled;
    EXPECT_EQ(JoinedNotices(H.Notices), c.notice);
    EXPECT_EQ(nlohmann::json::parse(*H.Json)["Notice"], c.notice);
    const std::string Header = EntryHeaderLine(Record);
    if (c.notice.empty()) {
      EXPECT_EQ(Header.find("  -- "), std::string::npos) << Header;
    } else {
      EXPECT_TRUE(Header.ends_with("  -- " + c.notice)) << Header;
    }
    const bool Undeciphered = c.notice.find("deciphered to nothing") != std::string::npos;
    EXPECT_EQ(H.Summary.Undeciphered > 0, Undeciphered);
    const records::TStoredRecord Row = StoredRecordOf(Record);
    EXPECT_EQ(Row.Notice, c.notice);
    EXPECT_EQ(Row.Undeciphered > 0, Undeciphered);
  }
}

// The operators' locale changes neither what is suspected nor the words that say it.
TEST(CipherNotice, TheTurkishLocaleSaysTheSame) {
  test::TTurkishLocale Turkish;
  if (!Turkish.Active()) GTEST_SKIP() << "tr_TR.UTF-8 cannot be made here";
  const std::string Card = "Session_Id=S-1&Device_Id=7";
  EXPECT_EQ(
      JoinedNotices(
          Handled(Get("/?b=" + FieldValue(Sealed(Card, u"şifre"))), false, u"").Handled->Notices),
      "the block \"b\"" + std::string(Off_Notice));
  EXPECT_EQ(JoinedNotices(Handled(Get("/?b=" + FieldValue(Sealed(Card, u"şifre"))), true, u"ŞİFRE")
                              .Handled->Notices),
            "the enciphered block \"b\"" + std::string(Password_Notice));
  EXPECT_TRUE(Handled(Get("/?b=" + FieldValue(Sealed(Card, u"şifre"))), true, u"şifre")
                  .Handled->Notices.empty());
}

// With envelope replies enciphered, the log shows the hexadecimal line as sent and then
// the commands it deciphers to, escaped as device text is: a command cannot forge lines.
TEST(CipherNotice, AnEncipheredEnvelopeIsShownWithTheCommandsItCarries) {
  const std::string Path = (std::filesystem::temp_directory_path() /
                            ("portico-cipher-notice-" + std::to_string(::getpid()) + ".txt"))
                               .string();
  std::ofstream(Path, std::ios::binary) << "OPEN 1\n\x1B[2J-> forged\tx\n";
  TRequestSettings Settings;
  Settings.Crypto_Enable = true;
  Settings.Password = u"gizli";
  Settings.Reply_Commands = std::make_shared<TReplyCommandFile>(Path, std::chrono::milliseconds(0));
  const THandledRequest H =
      HandleRequest(http::ConvertRequest(Get("/?Session_Id=S%0D%0A-1")), Settings);
  std::filesystem::remove(Path);
  const Text& Hex = H.Reply.ContentText;
  ASSERT_EQ(Hex.find_first_not_of(u"0123456789ABCDEF"), Text::npos);
  EXPECT_EQ(ReplyShownInLog(H.Reply),
            Hex + u"\n-- reply commands: 2 --\nOPEN 1\n\\x1B[2J-> forged\\tx");
}

}  // namespace
}  // namespace portico::app
