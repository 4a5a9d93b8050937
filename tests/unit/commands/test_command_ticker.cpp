#include "commands/command_ticker.h"
#include "tests/unit/support/wait_until.h"

#include <gtest/gtest.h>

namespace portico::commands {
namespace {

TEST(CommandTicker, ExpiresALateCommandByItself) {
  TCommandQueue Queue;
  TCommandRequest Request;
  Request.Device_Id = 7;
  Request.Command = "OPEN 1";
  Request.Timeout = 1;
  const std::uint64_t Id = Queue.Queue(Request).Command.value().Id;
  // Sent an hour ago: late at the first tick.
  Queue.TakeForReply(7).Sent(1, std::chrono::system_clock::now() - std::chrono::hours(1));
  TCommandTicker Ticker(Queue, std::chrono::milliseconds(5));
  EXPECT_TRUE(test::WaitUntil([&] { return Queue.Get(Id)->State == TCommandState::csExpired; }));
}

TEST(CommandTicker, StopsAtOnceWhenDestroyed) {
  TCommandQueue Queue;
  // An interval far beyond the test's time: the destructor must not wait it out.
  { TCommandTicker Ticker(Queue, std::chrono::hours(1)); }
  SUCCEED();
}

}  // namespace
}  // namespace portico::commands
