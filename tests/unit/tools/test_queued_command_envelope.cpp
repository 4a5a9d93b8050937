// A command queued for a device reaches portico-device in the enciphered reply envelope
// of that device's next request, after the reply commands file's, and reads back as sent.
#include "app/core/reply_commands.h"
#include "app/core/reply_wire.h"
#include "app/core/request_pipeline.h"
#include "http/request_conversion.h"
#include "protocol/reply_envelope_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <unistd.h>

namespace portico::tools {
namespace {

TEST(QueuedCommandEnvelope, PorticoDeviceDeciphersTheQueuedCommands) {
  const std::string Path = (std::filesystem::temp_directory_path() /
                            ("portico-queued-envelope-" + std::to_string(::getpid()) + ".txt"))
                               .string();
  std::ofstream(Path, std::ios::binary | std::ios::trunc) << "FILE 1\n";
  auto Queue = std::make_shared<commands::TCommandQueue>();
  app::TRequestSettings Settings;
  Settings.Password = u"12345678";
  Settings.Crypto_Enable = true;
  Settings.Reply_Commands =
      std::make_shared<app::TReplyCommandFile>(Path, std::chrono::milliseconds(0));
  Settings.Command_Queue = Queue;
  for (const char* Command : {"OPEN 1", "SAY ĞÜŞİÖÇ ğüşıöç"}) {
    commands::TCommandRequest Request;
    Request.Device_Id = 31;
    Request.Command = Command;
    ASSERT_TRUE(Queue->Queue(Request));
  }

  http::TBeastRequest Request{boost::beast::http::verb::get, "/?Session_Id=S-31&Device_Id=31", 11};
  app::THandledRequest Handled =
      app::HandleRequest(http::ConvertRequest(std::move(Request)), Settings);
  std::filesystem::remove(Path);
  const std::optional<Text> Plain = DecipherReply(app::ReplyBody(Handled.Reply), u"12345678");
  ASSERT_TRUE(Plain.has_value()) << app::ReplyBody(Handled.Reply);
  const std::optional<TReplyEnvelope> Envelope = ReadReplyEnvelope(*Plain);
  ASSERT_TRUE(Envelope.has_value()) << ToUtf8(*Plain);
  EXPECT_EQ(Envelope->Session_Id, u"S-31");
  EXPECT_EQ(Envelope->Commands,
            (std::vector<Text>{u"FILE 1", u"OPEN 1", FromUtf8("SAY ĞÜŞİÖÇ ğüşıöç")}));
  Handled.Commands.ReplySent(0, std::chrono::system_clock::now());
  EXPECT_EQ(Queue->Get(1)->State, commands::TCommandState::csSent);
}

}  // namespace
}  // namespace portico::tools
