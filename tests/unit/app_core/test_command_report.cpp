// The commands queued for a device, carried by the reply to its next request: the reply
// envelope after the file's commands, told sent once the reply has left, put back when it
// never did, and a device's Completed request settling one.
#include "app/core/command_report.h"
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

using commands::TCommandState;

// Runs requests through HandleRequest with a command queue in the settings and looks at both ends:
// the bytes of the reply and the state of the commands in the queue. Handling a request takes the
// device's waiting commands into the reply as csSending. ReplySent then makes them csSent, and
// also applies a completion the request reported; if the handled request and its copies are
// destroyed without that call, the commands return to csQueued. A test must therefore keep the
// THandledRequest alive as long as it wants its commands held, and call ReplySent on it to play a
// reply that left.
http::TDeviceRequest Get(const std::string& Target) {
  http::TBeastRequest Request{boost::beast::http::verb::get, Target, 11};
  return http::ConvertRequest(std::move(Request));
}

// Used both for queuing and for telling replies sent, so no time passes between the two as far as
// these calls tell the queue.
const commands::TCommandTime Now = std::chrono::system_clock::now();

// Undoes an enciphered reply: hexadecimal to bytes, deciphered under the password's key, then read
// in the code page. A reply that is not hexadecimal gives a marker text, so a comparison fails
// with a readable message.
Text PlainText(const THandledRequest& Handled, const Text& Password) {
  const std::optional<Bytes> Cipher = HexTextToBytes(Handled.Reply.ContentText);
  if (!Cipher) return u"(not hexadecimal)";
  Bytes Plain;
  std::int32_t Count = 0;
  Decrypto(KeyFromPassword(Password), *Cipher, static_cast<std::int32_t>(Cipher->size()), Plain,
           Count);
  // Count, not the buffer's size, says how much is text. A negative count is raised to 0 first,
  // since cast to size_t it would ask for an enormous buffer.
  Plain.resize(static_cast<std::size_t>(std::max(Count, 0)));
  return AnsiBytesToText(Plain);
}

class CommandReplyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time off each other's file.
    FPath = (std::filesystem::temp_directory_path() /
             ("portico-command-reply-" + std::to_string(::getpid()) + ".txt"))
                .string();
    // The settings and the fixture share one queue, so a test sees in FQueue what HandleRequest
    // did to it.
    FSettings.Command_Queue = FQueue;
  }
  // Many tests write no file; remove then returns false and does not throw.
  void TearDown() override { std::filesystem::remove(FPath); }
  // Reply commands from a file of these bytes.
  void UseFile(TRequestSettings& Settings, const std::string& Bytes) {
    // The temporary stream is closed at the end of this statement, so the bytes are on file before
    // the reader below is made.
    std::ofstream(FPath, std::ios::binary | std::ios::trunc) << Bytes;
    Settings.Reply_Commands =
        std::make_shared<TReplyCommandFile>(FPath, std::chrono::milliseconds(0));
  }
  // Returns the new command's Id, or 0 after a refusal, which fails the test but does not stop it.
  std::uint64_t Queue(const std::string& Command, std::uint32_t Device_Id = 7,
                      std::optional<std::uint32_t> Process_Id = {}) {
    commands::TCommandRequest Request;
    Request.Device_Id = Device_Id;
    Request.Command = Command;
    Request.Process_Id = Process_Id;
    Request.Time = Now;
    const commands::TCommandResult Result = FQueue->Queue(Request);
    EXPECT_TRUE(Result) << Result.Refusal.Reason;
    return Result ? Result.Command->Id : 0;
  }
  TCommandState StateOf(std::uint64_t Id) const { return FQueue->Get(Id).value().State; }

  std::string FPath;
  std::shared_ptr<commands::TCommandQueue> FQueue = std::make_shared<commands::TCommandQueue>();
  // Cipher and file are left unset; a test that needs them per case changes a copy, which still
  // points to the same queue.
  TRequestSettings FSettings;
};

TEST_F(CommandReplyTest, ADeviceWithNothingQueuedGetsTodaysReplyByteForByte) {
  // Another device's command is queued: the queue is not empty, this device's part is.
  Queue("OPEN 1", 8);
  struct TCase {
    const char* Name;
    const char* File;  // none: the fixed reply
    bool Crypto;
    std::string Target;
  };
  const TCase Cases[] = {
      {"fixed reply", nullptr, false, "/?Session_Id=S1&Device_Id=7"},
      {"fixed reply, enciphered", nullptr, true, "/?Session_Id=S1&Device_Id=7"},
      {"the file's envelope", "OPEN 2\nSAY \xC4\x9E\n", false, "/?Session_Id=S1&Device_Id=7"},
      {"the file's envelope, enciphered", "OPEN 2\n", true, "/?Session_Id=S1&Device_Id=7"},
      {"no Device_Id", "OPEN 2\n", false, "/?Session_Id=S1"},
      {"Device_Id 0", nullptr, false, "/?Session_Id=S1&Device_Id=0"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // The settings without a queue are the yardstick; With is copied from them after the file is
    // set, so the queue is the one difference between the two replies.
    TRequestSettings Without;
    Without.Password = u"12345678";
    Without.Crypto_Enable = Case.Crypto;
    if (Case.File) UseFile(Without, Case.File);
    TRequestSettings With = Without;
    With.Command_Queue = FQueue;
    const THandledRequest Before = HandleRequest(Get(Case.Target), Without);
    const THandledRequest After = HandleRequest(Get(Case.Target), With);
    EXPECT_EQ(ReplyContentType(After.Reply), ReplyContentType(Before.Reply));
    // Only an envelope is enciphered. The fixed reply goes out plain with the cipher on too, so it
    // can be compared byte for byte.
    const bool Enciphered = Case.Crypto && Case.File;
    if (Enciphered) {  // a fresh nonce each time: the same text deciphered, the same length
      EXPECT_EQ(PlainText(After, u"12345678"), PlainText(Before, u"12345678"));
      EXPECT_EQ(PlainText(After, u"12345678"), u"<Session_Id>S1</>\r\n{\r\nOPEN 2\r\n}\r\n");
      EXPECT_EQ(ReplyBody(After.Reply).size(), ReplyBody(Before.Reply).size());
    } else {
      EXPECT_EQ(ReplyBody(After.Reply), ReplyBody(Before.Reply));
      EXPECT_EQ(ReplyShownInLog(After.Reply), ReplyShownInLog(Before.Reply));
    }
    if (!Case.File) {
      EXPECT_EQ(ReplyBody(After.Reply), "<RL_BEGIN><RL0>2000</RL0><RL1>2000</RL1></RL_END>");
    }
    // With nothing taken from the queue there is no delivery to settle or put back.
    EXPECT_TRUE(After.Commands.Empty());
  }
  EXPECT_EQ(FQueue->Queued(8), 1u) << "the other device's command waits for its device";
}

TEST_F(CommandReplyTest, QueuedCommandsFollowTheFilesInTheEnvelope) {
  struct TCase {
    const char* Name;
    const char* File;
    std::vector<std::string> Queued;
    std::string Reply;  // the body's bytes, ISO-8859-9
  };
  const TCase Cases[] = {
      {"queued alone: the envelope without a file",
       nullptr,
       {"OPEN 1"},
       "<Session_Id>S-9</>\r\n{\r\nOPEN 1\r\n}\r\n"},
      {"the file's first",
       "FILE 1\nFILE 2\n",
       {"OPEN 1", "BEEP"},
       "<Session_Id>S-9</>\r\n{\r\nFILE 1\r\nFILE 2\r\nOPEN 1\r\nBEEP\r\n}\r\n"},
      {"Turkish letters go out in ISO-8859-9",
       nullptr,
       {"ĞÜŞİÖÇ ğüşıöç"},
       "<Session_Id>S-9</>\r\n{\r\n\xD0\xDC\xDE\xDD\xD6\xC7 \xF0\xFC\xFE\xFD\xF6\xE7\r\n}\r\n"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // A copy for each case, so that the file of one case does not show up in the next, which may
    // have none.
    TRequestSettings Settings = FSettings;
    if (Case.File) UseFile(Settings, Case.File);
    std::vector<std::uint64_t> Ids;
    // Queued in the order listed, which is the order the envelope must keep.
    for (const std::string& Command : Case.Queued) Ids.push_back(Queue(Command));
    THandledRequest Handled = HandleRequest(Get("/?Session_Id=S-9&Device_Id=7"), Settings);
    EXPECT_EQ(ReplyBody(Handled.Reply), Case.Reply);
    EXPECT_EQ(Handled.Reply.ContentType, "text/file");
    for (const std::uint64_t Id : Ids) EXPECT_EQ(StateOf(Id), TCommandState::csSending);
    // Also clears the way for the next case: commands already sent are not carried again, though
    // the cases share one queue.
    Handled.Commands.ReplySent(0, Now);
    for (const std::uint64_t Id : Ids) EXPECT_EQ(StateOf(Id), TCommandState::csSent);
  }
}

TEST_F(CommandReplyTest, TheLogShowsTheQueuedCommandsAsTheEnvelopeShowsThem) {
  Queue("SAY \x1B");
  Queue("SAY \x7F");
  const THandledRequest Handled = HandleRequest(Get("/?Session_Id=S&Device_Id=7"), FSettings);
  // The log's form of the reply: line feeds alone, none after the closing brace, and each control
  // byte as four visible characters, 7F included.
  EXPECT_EQ(ReplyShownInLog(Handled.Reply), u"<Session_Id>S</>\n{\nSAY \\x1B\nSAY \\x7F\n}");
}

TEST_F(CommandReplyTest, SixtyFourAReplyTheFilesNotCounted) {
  TRequestSettings Settings = FSettings;
  UseFile(Settings, "FILE\n");
  for (int i = 1; i <= 70; ++i) Queue(std::to_string(i));
  // Sends one request and returns the commands its reply carried, the file's first.
  const auto Commands = [&] {
    THandledRequest Handled = HandleRequest(Get("/?Session_Id=S&Device_Id=7"), Settings);
    // Without this the commands would go back to the queue when Handled is destroyed, and the next
    // call would carry the same ones again.
    Handled.Commands.ReplySent(0, Now);
    std::vector<std::string> Lines;
    const std::string Body = ReplyBody(Handled.Reply);
    // Cuts the body at each CR LF. The closing brace has one as well, so it is the last line
    // found.
    for (std::size_t At = 0, End; (End = Body.find("\r\n", At)) != std::string::npos; At = End + 2)
      Lines.push_back(Body.substr(At, End - At));
    // Drops the Session_Id line and the opening brace in front and the closing brace at the end:
    // the first reply has 68 lines and leaves 65, the file's one and 64 queued.
    return std::vector<std::string>(Lines.begin() + 2, Lines.end() - 1);  // inside { }
  };
  const std::vector<std::string> First = Commands();
  ASSERT_EQ(First.size(), 65u);
  EXPECT_EQ(First[0], "FILE");
  EXPECT_EQ(First[1], "1");
  EXPECT_EQ(First[64], "64");
  // The 6 commands left of the 70, after the file's line, which comes with each reply.
  const std::vector<std::string> Second = Commands();
  ASSERT_EQ(Second.size(), 7u);
  EXPECT_EQ(Second[1], "65");
  EXPECT_EQ(Second[6], "70");
  EXPECT_EQ(Commands(), std::vector<std::string>{"FILE"});
}

TEST_F(CommandReplyTest, AReplyThatNeverLeftPutsItsCommandsBack) {
  const std::uint64_t Id = Queue("OPEN 1");
  {
    const THandledRequest Handled = HandleRequest(Get("/?Session_Id=S&Device_Id=7"), FSettings);
    EXPECT_EQ(StateOf(Id), TCommandState::csSending);
    // A copy of the record (the log's, the window's) shares the one delivery.
    const THandledRequest Copy = Handled;
    EXPECT_EQ(ReplyBody(Copy.Reply), "<Session_Id>S</>\r\n{\r\nOPEN 1\r\n}\r\n");
  }  // the connection closed before the reply left
  // The last copy of the handled request is gone and ReplySent was not called, so the command
  // waits again.
  EXPECT_EQ(StateOf(Id), TCommandState::csQueued);
  THandledRequest Next = HandleRequest(Get("/?Session_Id=T&Device_Id=7"), FSettings);
  EXPECT_EQ(ReplyBody(Next.Reply), "<Session_Id>T</>\r\n{\r\nOPEN 1\r\n}\r\n");
  // The number given here is kept with the command as Sent_In.
  Next.Commands.ReplySent(1311, Now);
  EXPECT_EQ(FQueue->Get(Id)->Sent_In, 1311);
}

TEST_F(CommandReplyTest, AHeadRequestCarriesNoCommandSinceItsReplyHasNoBody) {
  const std::uint64_t Id = Queue("OPEN 1");
  http::TBeastRequest Head{boost::beast::http::verb::head, "/?Session_Id=S&Device_Id=7", 11};
  THandledRequest Handled = HandleRequest(http::ConvertRequest(std::move(Head)), FSettings);
  EXPECT_EQ(ReplyBody(Handled.Reply), "<RL_BEGIN><RL0>2000</RL0><RL1>2000</RL1></RL_END>");
  // Telling this reply sent must change nothing, since it took no command; the GET below then
  // carries it.
  Handled.Commands.ReplySent(1, Now);
  EXPECT_EQ(StateOf(Id), TCommandState::csQueued);
  EXPECT_EQ(ReplyBody(HandleRequest(Get("/?Session_Id=S&Device_Id=7"), FSettings).Reply),
            "<Session_Id>S</>\r\n{\r\nOPEN 1\r\n}\r\n");
}

TEST_F(CommandReplyTest, TwoOverlappingRequestsCarryACommandOnce) {
  Queue("OPEN 1");
  THandledRequest First = HandleRequest(Get("/?Session_Id=A&Device_Id=7"), FSettings);
  // First is still alive and holds the command as csSending, so this request finds nothing waiting
  // and gets the fixed reply.
  const THandledRequest Second = HandleRequest(Get("/?Session_Id=B&Device_Id=7"), FSettings);
  EXPECT_EQ(ReplyBody(First.Reply), "<Session_Id>A</>\r\n{\r\nOPEN 1\r\n}\r\n");
  EXPECT_EQ(ReplyBody(Second.Reply), "<RL_BEGIN><RL0>2000</RL0><RL1>2000</RL1></RL_END>");
  First.Commands.ReplySent(0, Now);
}

TEST_F(CommandReplyTest, ACompletedRequestSettlesACommandOnceItsReplyLeft) {
  struct TCase {
    const char* Name;
    std::optional<std::uint32_t> Process_Id;  // of the command
    std::string Query;                        // of the completion
    TCommandState State;
    // Empty where the completion does not match and the command stays sent. A type that has a name
    // is kept by it, and one beyond the names as its digits, "9".
    std::optional<std::string> Completed_Type;
  };
  const TCase Cases[] = {
      {"untagged", std::nullopt, "Completed_Type=1", TCommandState::csCompleted, "User_Inserted"},
      {"tagged", 42u, "Completed_Type=2&Process_Id=42", TCommandState::csCompleted, "User_Updated"},
      {"another tag", 42u, "Completed_Type=2&Process_Id=43", TCommandState::csSent, std::nullopt},
      {"an error type fails it", std::nullopt, "Completed_Type=7", TCommandState::csFailed,
       "User_Write_Data_Error"},
      {"a type beyond the names", std::nullopt, "Completed_Type=9", TCommandState::csCompleted,
       "9"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // A new queue for each case: the "another tag" case leaves its command sent, and the untagged
    // completion of a later case could settle that one instead.
    FQueue = std::make_shared<commands::TCommandQueue>();
    // The settings still hold the previous case's queue until this line; without it requests would
    // not find the command queued below.
    FSettings.Command_Queue = FQueue;
    const std::uint64_t Id = Queue("OPEN 1", 7, Case.Process_Id);
    // The temporary lives to the end of the statement, long enough for ReplySent to mark the
    // command sent.
    HandleRequest(Get("/?Session_Id=S&Device_Id=7&Message_Type=2"), FSettings)
        .Commands.ReplySent(10, Now);
    ASSERT_EQ(StateOf(Id), TCommandState::csSent);
    THandledRequest Completion =
        HandleRequest(Get("/?Session_Id=S&Device_Id=7&Message_Type=4&" + Case.Query), FSettings);
    EXPECT_EQ(StateOf(Id), TCommandState::csSent) << "not before the reply left";
    Completion.Commands.ReplySent(11, Now);
    const commands::TCommandView View = FQueue->Get(Id).value();
    EXPECT_EQ(View.State, Case.State);
    EXPECT_EQ(View.Completed_Type, Case.Completed_Type);
    if (Case.Completed_Type) {
      // The number given to the completion's ReplySent, not the 10 of the reply that carried the
      // command.
      EXPECT_EQ(View.Completed_By, 11);
    }
  }
}

TEST_F(CommandReplyTest, ACompletionNeverSettlesTheCommandItsOwnReplyCarries) {
  const std::uint64_t Earlier = Queue("EARLIER");
  HandleRequest(Get("/?Session_Id=S&Device_Id=7"), FSettings).Commands.ReplySent(1, Now);
  // Queued after the first reply left, so it is the completion's own reply that carries it.
  const std::uint64_t Later = Queue("LATER");
  THandledRequest Completion =
      HandleRequest(Get("/?Session_Id=S&Device_Id=7&Message_Type=4&Completed_Type=1"), FSettings);
  EXPECT_EQ(ReplyBody(Completion.Reply), "<Session_Id>S</>\r\n{\r\nLATER\r\n}\r\n");
  // One call does both: it settles the command sent before and marks the one just carried as sent.
  // LATER must not be taken for the completed one, as the device had not received it when it
  // reported.
  Completion.Commands.ReplySent(2, Now);
  EXPECT_EQ(StateOf(Earlier), TCommandState::csCompleted);
  EXPECT_EQ(StateOf(Later), TCommandState::csSent);
}

TEST_F(CommandReplyTest, AnEncipheredEnvelopeCarriesTheQueuedCommands) {
  FSettings.Password = u"12345678";
  FSettings.Crypto_Enable = true;
  UseFile(FSettings, "FILE\n");
  Queue("SAY İŞ");
  THandledRequest Handled = HandleRequest(Get("/?Session_Id=S1&Device_Id=7"), FSettings);
  EXPECT_EQ(ReplyShownInLog(Handled.Reply),
            Handled.Reply.ContentText + u"\n-- reply commands: 2 --\nFILE\nSAY \u0130\u015E")
      << "the line as sent, then the commands it deciphers to";
  // Both Turkish letters come back whole, since the code page has a byte for each.
  EXPECT_EQ(PlainText(Handled, u"12345678"),
            u"<Session_Id>S1</>\r\n{\r\nFILE\r\nSAY \u0130\u015E\r\n}\r\n");
  Handled.Commands.ReplySent(0, Now);
}

}  // namespace
}  // namespace portico::app
