#include "app/core/reply_commands.h"
#include "app/core/reply_wire.h"
#include "app/core/request_pipeline.h"
#include "http/request_conversion.h"
#include "protocol/ansi_code_page.h"
#include "protocol/cipher.h"
#include "protocol/cipher_key.h"
#include "text/hex_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace portico::app {
namespace {

http::TDeviceRequest Get(const std::string& Target) {
  http::TBeastRequest Request{boost::beast::http::verb::get, Target, 11};
  return http::ConvertRequest(std::move(Request));
}

// The reply pipeline with a commands file of its own.
class EnvelopeReplyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run side by side off each other's file. Tests
    // within one process share the path, so each must leave it removed.
    FPath = (std::filesystem::temp_directory_path() /
             ("portico-envelope-" + std::to_string(::getpid()) + ".txt"))
                .string();
    FSettings.Reply_Commands =
        std::make_shared<TReplyCommandFile>(FPath, std::chrono::milliseconds(0));
  }
  // Removing a file that does not exist is no error, which the test that writes none depends on.
  void TearDown() override { std::filesystem::remove(FPath); }
  void Write(const std::string& Bytes) {
    // Binary mode keeps line ends and the byte DD as given. The temporary stream closes at the end
    // of the statement, so the content is in the file before the next request reads it.
    std::ofstream(FPath, std::ios::binary | std::ios::trunc) << Bytes;
  }

  std::string FPath;
  TRequestSettings FSettings;
};

TEST_F(EnvelopeReplyTest, PlainEnvelopeCarriesTheFileCommandsForTheSession) {
  struct TCase {
    const char* Name;
    std::string File;
    std::string Target;
    Text Reply;
  };
  // LF and CR LF in the file both become CR LF in the reply, and an empty line is no command.
  // Without a session the first line stays, with nothing between its tags.
  const TCase Cases[] = {
      {"two commands in file order", "OPEN 1\r\nBEEP\r\n", "/?Session_Id=AB",
       u"<Session_Id>AB</>\r\n{\r\nOPEN 1\r\nBEEP\r\n}\r\n"},
      {"no command", "\n", "/?Session_Id=77", u"<Session_Id>77</>\r\n{\r\n}\r\n"},
      {"no session in the request", "X\n", "/?door=1", u"<Session_Id></>\r\n{\r\nX\r\n}\r\n"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Write(Case.File);
    const THandledRequest Handled = HandleRequest(Get(Case.Target), FSettings);
    EXPECT_EQ(Handled.Reply.ContentText, Case.Reply);
    EXPECT_EQ(Handled.Reply.ContentType, "text/file");
    // The log shows the envelope's lines as its own lines, the last line end dropped.
    ASSERT_FALSE(Handled.Entry_Lines.Empty());
    Text Shown = Case.Reply.substr(0, Case.Reply.size() - 2);
    // Removes just the CR of each pair, so the LF stays as the log's line end; the search ends
    // when no pair is left.
    for (std::size_t At; (At = Shown.find(u"\r\n")) != Text::npos;) Shown.erase(At, 1);
    EXPECT_EQ(ReplyShownInLog(Handled.Reply), Shown);
  }
}

TEST_F(EnvelopeReplyTest, DeviceTextInTheSessionLineCannotForgeLogLines) {
  Write("OPEN\n");
  // %0D%0A decodes to a line end and %1B to an escape character, so the session tries to begin a
  // log line of its own.
  const THandledRequest Handled =
      HandleRequest(Get("/?Session_Id=S%0D%0A-%3E%20forged%1B"), FSettings);
  EXPECT_EQ(Handled.Reply.ContentText, u"<Session_Id>S\r\n-> forged\x1B</>\r\n{\r\nOPEN\r\n}\r\n")
      << "the reply carries the session as it came";
  // The session's line end shows as four visible characters, so the log still has four lines:
  // session, brace, command, brace.
  EXPECT_EQ(ReplyShownInLog(Handled.Reply), u"<Session_Id>S\\r\\n-> forged\\x1B</>\n{\nOPEN\n}");
}

TEST_F(EnvelopeReplyTest, EncipheredEnvelopeDeciphersWithTheSharedPassword) {
  Write("OPEN 1\nSAY \xDD\n");
  FSettings.Password = u"12345678";
  FSettings.Crypto_Enable = true;
  const THandledRequest Handled = HandleRequest(Get("/?Session_Id=S1"), FSettings);

  const Text& Hex = Handled.Reply.ContentText;
  ASSERT_FALSE(Hex.empty());
  EXPECT_EQ(Hex.find_first_not_of(u"0123456789ABCDEF"), Text::npos) << ToUtf8(Hex);
  EXPECT_EQ(ReplyShownInLog(Handled.Reply), Hex + u"\n-- reply commands: 2 --\nOPEN 1\nSAY \u0130")
      << "the line as sent, then the commands it deciphers to";
  const std::optional<Bytes> Cipher = HexTextToBytes(Hex);
  ASSERT_TRUE(Cipher.has_value());
  Bytes Plain;
  std::int32_t Count = 0;
  Decrypto(KeyFromPassword(u"12345678"), *Cipher, static_cast<std::int32_t>(Cipher->size()), Plain,
           Count);
  ASSERT_GT(Count, 0);
  Plain.resize(static_cast<std::size_t>(Count));
  EXPECT_EQ(AnsiBytesToText(Plain), u"<Session_Id>S1</>\r\n{\r\nOPEN 1\r\nSAY \u0130\r\n}\r\n");
}

TEST_F(EnvelopeReplyTest, QueuedCommandReachesTheNextRequest) {
  Write("FIRST\n");
  EXPECT_EQ(HandleRequest(Get("/?Session_Id=1"), FSettings).Reply.ContentText,
            u"<Session_Id>1</>\r\n{\r\nFIRST\r\n}\r\n");
  // Both requests use the same command file object, so the second one has to notice that the
  // content changed after the first.
  Write("FIRST\nSECOND\n");
  EXPECT_EQ(HandleRequest(Get("/?Session_Id=2"), FSettings).Reply.ContentText,
            u"<Session_Id>2</>\r\n{\r\nFIRST\r\nSECOND\r\n}\r\n");
}

TEST_F(EnvelopeReplyTest, UnreadableFileAnswersAnEmptyEnvelopeAndSaysSoOnce) {
  // No file written.
  const THandledRequest First = HandleRequest(Get("/?Session_Id=9"), FSettings);
  EXPECT_EQ(First.Reply.ContentText, u"<Session_Id>9</>\r\n{\r\n}\r\n");
  ASSERT_EQ(First.Notices.size(), 1u);
  EXPECT_NE(First.Notices[0].find(FPath), std::string::npos);
  // The same settings object has already reported the missing file, so a repeat brings no further
  // notice.
  EXPECT_TRUE(HandleRequest(Get("/?Session_Id=9"), FSettings).Notices.empty());
}

// Default settings have no commands file, which selects the fixed reply in place of an envelope.
TEST(EnvelopeReply, OffByDefaultTheFixedReplyStaysByteForByte) {
  const THandledRequest Handled = HandleRequest(Get("/?Session_Id=AB"), TRequestSettings{});
  EXPECT_EQ(ReplyBody(Handled.Reply), "<RL_BEGIN><RL0>2000</RL0><RL1>2000</RL1></RL_END>");
  EXPECT_EQ(ReplyShownInLog(Handled.Reply), Handled.Reply.ContentText);
}

}  // namespace
}  // namespace portico::app
