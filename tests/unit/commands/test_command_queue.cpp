/*
 * Drives the command queue through a command's life: queued, taken into a reply, sent, then
 * completed, failed, expired or cancelled. Times are passed in, so no test waits for a timeout to
 * run out; Tick applies it. A taken command belongs to a delivery object, which either reports it
 * sent or, when destroyed, puts it back in the queue. TQueueSteps wraps these steps for the
 * fixture and for tables that need a new queue per case. Further tests cover bounds, listeners,
 * waiters, threads and restoring.
 */
#include "commands/command_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace portico::commands {
namespace {

using namespace std::chrono_literals;
using S = TCommandState;

// A fixed start, 57 * 365 = 20805 days after the clock's epoch; At(60) is one minute later.
const TCommandTime T0 = TCommandTime{} + std::chrono::hours(24 * 365 * 57);
TCommandTime At(int Seconds) { return T0 + std::chrono::seconds(Seconds); }

constexpr std::uint32_t Device = 7;

// A queue and the steps a command's life is made of, at explicit times.
class TQueueSteps {
 public:
  explicit TQueueSteps(TCommandQueueOptions Options = {}) : FQueue(std::move(Options)) {}

  // Queues one command at At(0) and gives its Id. A refusal fails the test and gives 0, which no
  // command has: Ids start at 1.
  std::uint64_t Queue(std::string Command, std::optional<std::uint32_t> Process_Id = {},
                      std::int64_t Resends = 0, std::optional<std::int64_t> Timeout = 60,
                      std::uint32_t Device_Id = Device) {
    TCommandRequest Request;
    Request.Device_Id = Device_Id;
    Request.Command = std::move(Command);
    Request.Process_Id = Process_Id;
    Request.Timeout = Timeout;
    Request.Resends = Resends;
    Request.Queued_By = "127.0.0.1";
    Request.Time = At(0);
    const TCommandResult Result = FQueue.Queue(Request);
    EXPECT_TRUE(Result) << Result.Refusal.Reason;
    return Result ? Result.Command->Id : 0;
  }
  // A reply that carries the device's queued commands and leaves at Time, in record Record.
  std::vector<std::uint64_t> Deliver(int Time, std::int64_t Record = 100,
                                     std::uint32_t Device_Id = Device) {
    TCommandDelivery Delivery = FQueue.TakeForReply(Device_Id);
    // Read before Sent, so the Ids do not depend on what the delivery still holds afterwards. With
    // nothing queued the list is empty and Sent changes nothing.
    std::vector<std::uint64_t> Ids = IdsOf(Delivery);
    Delivery.Sent(Record, At(Time));
    return Ids;
  }
  // Reports a completion for device 7. Error sets both the message type and the flag; without a
  // Process_Id the completion is untagged and settles the oldest sent untagged command.
  void Complete(int Time, std::optional<std::uint32_t> Process_Id = {}, bool Error = false,
                std::int64_t Record = 200) {
    FQueue.Completed(Device, Process_Id, Error ? "User_Write_Data_Error" : "User_Inserted", Error,
                     Record, At(Time));
  }
  static std::vector<std::uint64_t> IdsOf(const TCommandDelivery& Delivery) {
    std::vector<std::uint64_t> Ids;
    for (const TDeliveredCommand& C : Delivery.Commands()) Ids.push_back(C.Id);
    return Ids;
  }
  TCommandState StateOf(std::uint64_t Id) const { return FQueue.Get(Id).value().State; }

  TCommandQueue FQueue;
};

// Inheriting the steps lets a test call Queue, Deliver and Complete directly. GoogleTest makes a
// new fixture for each test, so Ids start at 1 again.
class CommandQueueTest : public ::testing::Test, public TQueueSteps {
 protected:
  CommandQueueTest() = default;
  explicit CommandQueueTest(TCommandQueueOptions Options) : TQueueSteps(std::move(Options)) {}
};

// Each case starts with one command whose timeout is 60 s. Sent at 1, it is still waiting at 60,
// after 59 s, and times out at 61, when the full 60 s have passed. A timeout uses up a resend and
// queues the command again; with none left the command expires. A completion settles a sent
// command, not a queued or expired one.
TEST_F(CommandQueueTest, LifecyclesEndInTheStateTheirStepsLeadTo) {
  struct TCase {
    const char* Name;
    std::optional<std::uint32_t> Process_Id;
    std::int64_t Resends;
    std::function<void(TQueueSteps&)> Steps;
    TCommandState State;
    std::int64_t Resends_Left;
  };
  const TCase Cases[] = {
      {"queued and left alone", std::nullopt, 0, [](TQueueSteps&) {}, S::csQueued, 0},
      {"sent, waiting", std::nullopt, 0, [](TQueueSteps& T) { T.Deliver(1); }, S::csSent, 0},
      {"untagged, completed by the next completion", std::nullopt, 0,
       [](TQueueSteps& T) {
         T.Deliver(1);
         T.Complete(2);
       },
       S::csCompleted, 0},
      {"untagged, completed by a completion whose tag nothing carries", std::nullopt, 0,
       [](TQueueSteps& T) {
         // Tag 99 belongs to no sent command, so the completion counts as untagged and settles the
         // untagged one.
         T.Deliver(1);
         T.Complete(2, 99);
       },
       S::csCompleted, 0},
      {"tagged, completed by its Process_Id", 42u, 0,
       [](TQueueSteps& T) {
         T.Deliver(1);
         T.Complete(2, 42);
       },
       S::csCompleted, 0},
      {"tagged, not completed by an untagged completion", 42u, 0,
       [](TQueueSteps& T) {
         T.Deliver(1);
         T.Complete(2);
       },
       S::csSent, 0},
      {"tagged, not completed by another Process_Id", 42u, 0,
       [](TQueueSteps& T) {
         T.Deliver(1);
         T.Complete(2, 43);
       },
       S::csSent, 0},
      {"a Process_Id of 0 is untagged", 0u, 0,
       [](TQueueSteps& T) {
         T.Deliver(1);
         T.Complete(2);
       },
       S::csCompleted, 0},
      {"an error completion fails it", std::nullopt, 0,
       [](TQueueSteps& T) {
         T.Deliver(1);
         T.Complete(2, {}, true);
       },
       S::csFailed, 0},
      {"a completion before it was sent does nothing", std::nullopt, 0,
       [](TQueueSteps& T) { T.Complete(2); }, S::csQueued, 0},
      {"timed out without resends: expired", std::nullopt, 0,
       [](TQueueSteps& T) {
         T.Deliver(1);
         T.FQueue.Tick(At(61));
       },
       S::csExpired, 0},
      {"not yet timed out", std::nullopt, 0,
       [](TQueueSteps& T) {
         T.Deliver(1);
         T.FQueue.Tick(At(60));
       },
       S::csSent, 0},
      {"timed out with a resend: queued again", std::nullopt, 2,
       [](TQueueSteps& T) {
         T.Deliver(1);
         T.FQueue.Tick(At(61));
       },
       S::csQueued, 1},
      {"resent, then completed", std::nullopt, 1,
       [](TQueueSteps& T) {
         T.Deliver(1);
         T.FQueue.Tick(At(61));
         T.Deliver(70);
         T.Complete(71);
       },
       S::csCompleted, 0},
      {"expired once every resend timed out", std::nullopt, 2,
       [](TQueueSteps& T) {
         // Two resends allow three sendings: at 0, 100 and 200, timing out by 61, 161 and 261. The
         // first two ticks queue the command again, so each Deliver finds it; the third finds no
         // resend left.
         for (int Send = 0; Send < 3; ++Send) {
           const int Time = Send * 100;
           EXPECT_EQ(T.Deliver(Time).size(), 1u);
           T.FQueue.Tick(At(Time + 61));
         }
       },
       S::csExpired, 0},
      {"a late completion after it expired does nothing", std::nullopt, 0,
       [](TQueueSteps& T) {
         T.Deliver(1);
         T.FQueue.Tick(At(100));
         T.Complete(101);
       },
       S::csExpired, 0},
      {"cancelled while queued", std::nullopt, 0,
       [](TQueueSteps& T) { EXPECT_TRUE(T.FQueue.Cancel(1, At(5))); }, S::csCancelled, 0},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TQueueSteps T;
    const std::uint64_t Id = T.Queue("OPEN 1", Case.Process_Id, Case.Resends);
    ASSERT_EQ(Id, 1u);
    Case.Steps(T);
    const TCommandView View = T.FQueue.Get(Id).value();
    EXPECT_EQ(View.State, Case.State);
    EXPECT_EQ(View.Resends_Left, Case.Resends_Left);
    EXPECT_EQ(T.FQueue.Queued(Device), Case.State == S::csQueued ? 1u : 0u);
  }
}

TEST_F(CommandQueueTest, EachStepKeepsItsTimeAndRecord) {
  const std::uint64_t Id = Queue("OPEN 1", 42);
  TCommandView View = FQueue.Get(Id).value();
  EXPECT_EQ(View.Device_Id, Device);
  EXPECT_EQ(View.Command, "OPEN 1");
  EXPECT_EQ(View.Queued, At(0));
  EXPECT_EQ(View.Queued_By, "127.0.0.1");
  EXPECT_EQ(View.Timeout, 60);
  EXPECT_FALSE(View.Sent || View.Sent_In || View.Completed || View.Completed_By ||
               View.Completed_Type || View.Cancelled || View.Expired);

  Deliver(10, 1311);
  View = FQueue.Get(Id).value();
  EXPECT_EQ(View.Sent, At(10));
  EXPECT_EQ(View.Sent_In, 1311);

  Complete(20, 42, false, 1312);
  View = FQueue.Get(Id).value();
  EXPECT_EQ(View.State, S::csCompleted);
  EXPECT_EQ(View.Completed, At(20));
  EXPECT_EQ(View.Completed_By, 1312);
  EXPECT_EQ(View.Completed_Type, "User_Inserted");
}

TEST_F(CommandQueueTest, IdleWhileNothingIsUnfinished) {
  EXPECT_TRUE(FQueue.Idle());
  const std::uint64_t Id = Queue("OPEN 1");
  EXPECT_FALSE(FQueue.Idle()) << "queued";
  {
    // Held until the end of this block, then dropped without Sent: the command goes back to
    // queued, and the Deliver below can take it.
    const TCommandDelivery Sending = FQueue.TakeForReply(Device);
    EXPECT_FALSE(FQueue.Idle()) << "sending";
  }
  Deliver(1);
  EXPECT_FALSE(FQueue.Idle()) << "sent";
  Complete(2);
  EXPECT_EQ(StateOf(Id), S::csCompleted);
  EXPECT_TRUE(FQueue.Idle()) << "settled";
}

// Record number 0 means that none was kept, so Sent_In and Completed_By stay unset while Sent
// still gets its time.
TEST_F(CommandQueueTest, NoRecordKeptLeavesTheRecordIdsNone) {
  const std::uint64_t Id = Queue("OPEN 1");
  Deliver(1, 0);
  Complete(2, {}, false, 0);
  const TCommandView View = FQueue.Get(Id).value();
  EXPECT_EQ(View.State, S::csCompleted);
  EXPECT_FALSE(View.Sent_In.has_value());
  EXPECT_FALSE(View.Completed_By.has_value());
  EXPECT_EQ(View.Sent, At(1));
}

TEST_F(CommandQueueTest, ResentCommandKeepsTheRecordThatCarriedItLast) {
  const std::uint64_t Id = Queue("OPEN 1", {}, 1);
  Deliver(1, 10);
  FQueue.Tick(At(100));
  Deliver(200, 11);
  EXPECT_EQ(FQueue.Get(Id)->Sent_In, 11);
  EXPECT_EQ(FQueue.Get(Id)->Sent, At(200));
  // Its timeout runs from the last sending, not the first.
  FQueue.Tick(At(259));
  EXPECT_EQ(StateOf(Id), S::csSent);
  FQueue.Tick(At(261));
  EXPECT_EQ(StateOf(Id), S::csExpired);
  // Sent again at 200, the command had waited 59 s at 259 and 61 s at 261. Expired keeps the time
  // of the tick that found it, not the 260 at which the timeout ran out.
  EXPECT_EQ(FQueue.Get(Id)->Expired, At(261));
}

// Taking a command moves it to sending at once, so a second reply made before the first has left
// finds nothing. Had the empty delivery any effect, Sent_In would be 2.
TEST_F(CommandQueueTest, TwoOverlappingRepliesCarryACommandOnce) {
  const std::uint64_t Id = Queue("OPEN 1");
  TCommandDelivery First = FQueue.TakeForReply(Device);
  TCommandDelivery Second = FQueue.TakeForReply(Device);
  EXPECT_EQ(IdsOf(First), std::vector<std::uint64_t>{Id});
  EXPECT_TRUE(Second.Empty());
  EXPECT_EQ(StateOf(Id), S::csSending);
  Second.Sent(2, At(1));  // an empty delivery sends nothing
  First.Sent(1, At(1));
  EXPECT_EQ(StateOf(Id), S::csSent);
  EXPECT_EQ(FQueue.Get(Id)->Sent_In, 1);
}

// Commands 1 and 2 go back in front of 3, and of 4, which was queued while they were away, so the
// order of queueing holds. The limit of 2 leaves C behind, hence one still queued.
TEST_F(CommandQueueTest, AReplyThatNeverLeftPutsItsCommandsBackInOrder) {
  for (const char* Command : {"A", "B", "C"}) Queue(Command);
  {
    TCommandDelivery Lost = FQueue.TakeForReply(Device, 2);
    EXPECT_EQ(IdsOf(Lost), (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(FQueue.Queued(Device), 1u);
    Queue("D");
  }  // the connection closed before the reply left
  EXPECT_EQ(StateOf(1), S::csQueued);
  EXPECT_FALSE(FQueue.Get(1)->Sent.has_value());
  TCommandDelivery Next = FQueue.TakeForReply(Device);
  EXPECT_EQ(IdsOf(Next), (std::vector<std::uint64_t>{1, 2, 3, 4}));
  std::vector<Text> Texts;
  for (const TDeliveredCommand& C : Next.Commands()) Texts.push_back(C.Command);
  EXPECT_EQ(Texts, (std::vector<Text>{u"A", u"B", u"C", u"D"}));
}

// Moving passes on the duty to put back. If Taken still put its command back when destroyed, the
// command would be queued here and could go out a second time. After the first Sent the delivery
// has nothing more to report, so Sent_In stays 5.
TEST_F(CommandQueueTest, AMovedDeliveryPutsBackOnceAndSendsOnce) {
  Queue("A");
  TCommandDelivery Moved;
  {
    TCommandDelivery Taken = FQueue.TakeForReply(Device);
    Moved = std::move(Taken);
  }  // the moved-from one owns nothing
  EXPECT_EQ(StateOf(1), S::csSending);
  Moved.Sent(5, At(1));
  Moved.Sent(6, At(2));  // once only
  EXPECT_EQ(FQueue.Get(1)->Sent_In, 5);
}

TEST_F(CommandQueueTest, AReplyCarriesSixtyFourAndTheNextTheRest) {
  for (int i = 0; i < 70; ++i) Queue(std::to_string(i));
  const std::vector<std::uint64_t> First = Deliver(1);
  ASSERT_EQ(First.size(), Max_Per_Reply);
  EXPECT_EQ(First.front(), 1u);
  EXPECT_EQ(First.back(), 64u);
  const std::vector<std::uint64_t> Second = Deliver(2);
  ASSERT_EQ(Second.size(), 6u);
  EXPECT_EQ(Second.front(), 65u);
  EXPECT_TRUE(Deliver(3).empty());
}

TEST_F(CommandQueueTest, CommandsOfOtherDevicesStayQueued) {
  Queue("MINE");
  Queue("THEIRS", {}, 0, 60, 8);
  EXPECT_EQ(Deliver(1), std::vector<std::uint64_t>{1});
  EXPECT_EQ(StateOf(2), S::csQueued);
  EXPECT_TRUE(FQueue.TakeForReply(0).Empty()) << "a request without a Device_Id takes nothing";
  EXPECT_EQ(FQueue.List(8).size(), 1u);
  EXPECT_EQ(FQueue.List(Device).size(), 1u);
  EXPECT_TRUE(FQueue.List(9).empty());
}

// A tagged completion goes to its own command even though an older untagged one is waiting.
// Untagged completions then take the untagged commands in turn: 1 first, 3 next. Completed gives
// back the command it settled, or nothing when none was waiting.
TEST_F(CommandQueueTest, CompletionsMatchTheirCommands) {
  const std::uint64_t Untagged_1 = Queue("U1");
  const std::uint64_t Tagged = Queue("T", 42);
  const std::uint64_t Untagged_2 = Queue("U2");
  Deliver(1);
  Complete(2, 42);
  EXPECT_EQ(StateOf(Tagged), S::csCompleted);
  EXPECT_EQ(StateOf(Untagged_1), S::csSent);
  Complete(3);
  EXPECT_EQ(StateOf(Untagged_1), S::csCompleted) << "the oldest sent untagged first";
  EXPECT_EQ(StateOf(Untagged_2), S::csSent);
  const std::optional<TCommandView> Settled =
      FQueue.Completed(Device, std::nullopt, "User_Read_Data_Error", true, 9, At(4));
  ASSERT_TRUE(Settled.has_value());
  EXPECT_EQ(Settled->Id, Untagged_2);
  EXPECT_EQ(Settled->State, S::csFailed);
  EXPECT_EQ(Settled->Completed_Type, "User_Read_Data_Error");
  EXPECT_FALSE(FQueue.Completed(Device, std::nullopt, "User_Inserted", false, 10, At(5)))
      << "nothing left waiting";
}

// A command can be withdrawn only before a reply takes it. Status 404 means that the queue has no
// such Id, 409 that the command is past cancelling.
TEST_F(CommandQueueTest, CancelOnlyWhileQueued) {
  const std::uint64_t Queued = Queue("Q");
  TCommandResult Cancelled = FQueue.Cancel(Queued, At(3));
  ASSERT_TRUE(Cancelled);
  EXPECT_EQ(Cancelled.Command->State, S::csCancelled);
  EXPECT_EQ(Cancelled.Command->Cancelled, At(3));

  const std::uint64_t Sending = Queue("S");
  // Kept alive through the cases: destroying it would put the command back to queued, where Cancel
  // would succeed.
  TCommandDelivery Delivery = FQueue.TakeForReply(Device);
  struct TCase {
    const char* Name;
    std::uint64_t Id;
    unsigned Status;
  };
  const TCase Cases[] = {
      {"no such command", 99, 404},
      {"already cancelled", Queued, 409},
      {"on its way", Sending, 409},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const TCommandResult Refused = FQueue.Cancel(Case.Id, At(4));
    EXPECT_FALSE(Refused);
    EXPECT_EQ(Refused.Refusal.Status, Case.Status);
    EXPECT_FALSE(Refused.Refusal.Reason.empty());
  }
  Delivery.Sent(1, At(5));
  const TCommandResult Refused = FQueue.Cancel(Sending, At(6));
  EXPECT_EQ(Refused.Refusal.Status, 409u) << "sent";
  EXPECT_NE(Refused.Refusal.Reason.find("sent"), std::string::npos) << Refused.Refusal.Reason;
  EXPECT_EQ(StateOf(Sending), S::csSent);
}

// Each case changes one field of an otherwise acceptable request, so the refusal must come from
// that field. Positions in the reason count from 1: in PAY 5€ the euro sign is character 6.
TEST_F(CommandQueueTest, RefusesRequestsItCannotTake) {
  struct TCase {
    const char* Name;
    std::function<void(TCommandRequest&)> Change;
    std::string Reason_Part;
  };
  const TCase Cases[] = {
      {"no Device_Id", [](TCommandRequest& R) { R.Device_Id = 0; }, "Device_Id"},
      {"euro sign", [](TCommandRequest& R) { R.Command = "PAY 5€"; }, "U+20AC at character 6"},
      {"check mark", [](TCommandRequest& R) { R.Command = "✓"; }, "U+2713 at character 1"},
      {"two lines", [](TCommandRequest& R) { R.Command = "A\r\nB"; }, "not one line"},
      {"too long", [](TCommandRequest& R) { R.Command = std::string(4097, 'x'); }, "longer"},
      {"Timeout 0", [](TCommandRequest& R) { R.Timeout = 0; }, "Timeout 0"},
      {"Timeout past a day", [](TCommandRequest& R) { R.Timeout = 86401; }, "Timeout 86401"},
      {"Resends below 0", [](TCommandRequest& R) { R.Resends = -1; }, "Resends -1"},
      {"Resends past 100", [](TCommandRequest& R) { R.Resends = 101; }, "Resends 101"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TCommandRequest Request;
    Request.Device_Id = Device;
    Request.Command = "OPEN 1";
    Case.Change(Request);
    const TCommandResult Result = FQueue.Queue(Request);
    EXPECT_FALSE(Result);
    EXPECT_EQ(Result.Refusal.Status, 400u);
    EXPECT_NE(Result.Refusal.Reason.find(Case.Reason_Part), std::string::npos)
        << Result.Refusal.Reason;
  }
  EXPECT_TRUE(FQueue.List(Device).empty());
  // The bounds themselves are taken.
  TCommandRequest Edge;
  Edge.Device_Id = Device;
  Edge.Command = "ĞÜŞİÖÇ ğüşıöç";
  for (const auto& [Timeout, Resends] : {std::pair{1, 0}, std::pair{86400, 100}}) {
    Edge.Timeout = Timeout;
    Edge.Resends = Resends;
    const TCommandResult Result = FQueue.Queue(Edge);
    ASSERT_TRUE(Result) << Result.Refusal.Reason;
    EXPECT_EQ(Result.Command->Command, Edge.Command);
  }
  const TCommandDelivery Delivery = FQueue.TakeForReply(Device);
  ASSERT_FALSE(Delivery.Empty());
  // The view above gives the command back in UTF-8 as it was queued, the delivery in UTF-16: Ğ is
  // U+011E.
  EXPECT_EQ(Delivery.Commands()[0].Command,
            u"\u011E\u00DC\u015E\u0130\u00D6\u00C7 "
            u"\u011F\u00FC\u015F\u0131\u00F6\u00E7");
}

TEST_F(CommandQueueTest, DefaultsAreTheServersOwn) {
  const TCommandQueueOptions Defaults;
  EXPECT_EQ(Defaults.Default_Timeout, 300);
  EXPECT_EQ(Defaults.Max_Per_Device, 1000u);
  EXPECT_EQ(Defaults.Max_Total, 100000u);
  EXPECT_EQ(Max_Per_Reply, 64u);
  // Timeout, Resends and Process_Id are left out, so the defaults apply and show up in the view:
  // 300 s, no resend, no tag.
  TCommandRequest Request;
  Request.Device_Id = Device;
  Request.Command = "OPEN 1";
  const TCommandResult Result = FQueue.Queue(Request);
  ASSERT_TRUE(Result);
  EXPECT_EQ(Result.Command->Timeout, 300);
  EXPECT_EQ(Result.Command->Resends, 0);
  EXPECT_FALSE(Result.Command->Process_Id.has_value());
}

TEST_F(CommandQueueTest, DefaultBoundOfADeviceHolds) {
  for (int i = 0; i < 1000; ++i) ASSERT_NE(Queue("C"), 0u);
  TCommandRequest Request;
  Request.Device_Id = Device;
  Request.Command = "ONE TOO MANY";
  const TCommandResult Refused = FQueue.Queue(Request);
  EXPECT_EQ(Refused.Refusal.Status, 429u);
  Request.Device_Id = Device + 1;
  EXPECT_TRUE(FQueue.Queue(Request)) << "another device has room";
}

// Bounds of 3 for a device and 5 in all can both be reached in a few steps. TryQueue gives 201 for
// a taken command and otherwise the refusal's status, without failing the test as Queue would.
class CommandQueueBoundsTest : public CommandQueueTest {
 protected:
  static TCommandQueueOptions Small() {
    TCommandQueueOptions Options;
    Options.Max_Per_Device = 3;
    Options.Max_Total = 5;
    return Options;
  }
  CommandQueueBoundsTest() : CommandQueueTest(Small()) {}
  unsigned TryQueue(std::uint32_t Device_Id) {
    TCommandRequest Request;
    Request.Device_Id = Device_Id;
    Request.Command = "C";
    const TCommandResult Result = FQueue.Queue(Request);
    return Result ? 201 : Result.Refusal.Status;
  }
};

// Ids 1 to 3 fill the device. Completing 1 lets 4 in, then 5 for device 8 and 6 for device 9 make
// five unfinished: 2 to 6. Refused tries take no Id, so Cancel(5) finds device 8's command and
// makes room for device 10.
TEST_F(CommandQueueBoundsTest, EveryUnfinishedCommandCountsAndSettledOnesFreeRoom) {
  for (int i = 0; i < 3; ++i) EXPECT_EQ(TryQueue(Device), 201u);
  EXPECT_EQ(TryQueue(Device), 429u) << "three for the device";
  TCommandDelivery Sending = FQueue.TakeForReply(Device, 1);
  EXPECT_EQ(TryQueue(Device), 429u) << "a sending command still counts";
  Sending.Sent(1, At(1));
  EXPECT_EQ(TryQueue(Device), 429u) << "a sent command still counts";
  Complete(2);
  EXPECT_EQ(TryQueue(Device), 201u) << "a completed one does not";
  EXPECT_EQ(TryQueue(8), 201u);
  EXPECT_EQ(TryQueue(9), 201u);
  EXPECT_EQ(TryQueue(10), 429u) << "five in all";
  const TCommandResult Refused = [&] {
    TCommandRequest Request;
    Request.Device_Id = 10;
    Request.Command = "C";
    return FQueue.Queue(Request);
  }();
  EXPECT_NE(Refused.Refusal.Reason.find("5 commands"), std::string::npos) << Refused.Refusal.Reason;
  EXPECT_TRUE(FQueue.Cancel(5, At(3)));
  EXPECT_EQ(TryQueue(10), 201u) << "a cancelled one frees room";
  EXPECT_TRUE(FQueue.List(11).empty()) << "a refused device leaves nothing behind";
}

// The listener calls Get on the queue that is calling it. Were the queue's lock held during the
// call, Get could wait for a lock its own thread holds. Putting back is heard as a change too:
// queued, sending, queued again, sending, sent, completed.
TEST_F(CommandQueueTest, ChangesAreHeardInOrderOutsideTheLock) {
  std::vector<std::pair<std::uint64_t, TCommandState>> Heard;
  std::vector<std::uint64_t> Heard_By_Second;
  TCommandQueue Queue;
  Queue.OnChange([&](const TCommandView& View) {
    Heard.emplace_back(View.Id, View.State);
    EXPECT_TRUE(Queue.Get(View.Id).has_value()) << "the queue can be called";
  });
  const std::uint64_t Second =
      Queue.OnChange([&](const TCommandView& View) { Heard_By_Second.push_back(View.Id); });
  TCommandRequest Request;
  Request.Device_Id = Device;
  Request.Command = "A";
  Queue.Queue(Request);
  // The delivery is a temporary: destroyed at the end of this statement, it puts the command back.
  // On the next line Sent runs before that, so nothing is put back.
  Queue.TakeForReply(Device);  // dropped: back to queued
  Queue.TakeForReply(Device).Sent(1, At(1));
  Queue.Completed(Device, std::nullopt, "User_Inserted", false, 2, At(2));
  const std::vector<std::pair<std::uint64_t, TCommandState>> Expected = {
      {1, S::csQueued},  {1, S::csSending}, {1, S::csQueued},
      {1, S::csSending}, {1, S::csSent},    {1, S::csCompleted}};
  EXPECT_EQ(Heard, Expected);
  EXPECT_EQ(Heard_By_Second.size(), Expected.size()) << "every listener hears every change";
  Queue.ForgetOnChange(Second);
  Request.Command = "B";
  Queue.Queue(Request);
  EXPECT_EQ(Heard.back(), (std::pair<std::uint64_t, TCommandState>{2, S::csQueued}));
  EXPECT_EQ(Heard_By_Second.size(), Expected.size()) << "a listener forgotten hears no more";
}

// A waiter runs once, when the command reaches a state it cannot leave. WhenSettled gives a
// nonzero number to forget it by while the command is unfinished, and 0 when there is nothing to
// forget: the waiter has already run for a settled command, or there is no such command.
TEST_F(CommandQueueTest, WaitersHearTheSettlingOnce) {
  const std::uint64_t Id = Queue("A");
  std::vector<TCommandState> Heard;
  const auto Hear = [&](const TCommandView& View) {
    Heard.push_back(View.State);
    EXPECT_TRUE(FQueue.Get(View.Id).has_value()) << "called outside the lock";
  };
  const std::uint64_t Wait = FQueue.WhenSettled(Id, Hear);
  EXPECT_NE(Wait, 0u);
  const std::uint64_t Forgotten = FQueue.WhenSettled(Id, Hear);
  FQueue.ForgetWait(Forgotten);
  Deliver(1);
  EXPECT_TRUE(Heard.empty()) << "sent is not settled";
  Complete(2);
  EXPECT_EQ(Heard, std::vector<TCommandState>{S::csCompleted});
  Complete(3);
  EXPECT_EQ(Heard.size(), 1u);
  // Asked once it is settled: at once.
  EXPECT_EQ(FQueue.WhenSettled(Id, Hear), 0u);
  EXPECT_EQ(Heard.size(), 2u);
  // No such command: never called.
  EXPECT_EQ(FQueue.WhenSettled(99, Hear), 0u);
  EXPECT_EQ(Heard.size(), 2u);
  FQueue.ForgetWait(Wait);  // already ran: nothing
}

TEST_F(CommandQueueTest, EverySettlingEndHeardByWaiters) {
  struct TCase {
    const char* Name;
    std::function<void(TQueueSteps&)> Settle;
    TCommandState State;
  };
  const TCase Cases[] = {
      {"completed",
       [](TQueueSteps& T) {
         T.Deliver(1);
         T.Complete(2);
       },
       S::csCompleted},
      {"failed",
       [](TQueueSteps& T) {
         T.Deliver(1);
         T.Complete(2, {}, true);
       },
       S::csFailed},
      {"expired",
       [](TQueueSteps& T) {
         T.Deliver(1);
         T.FQueue.Tick(At(1000));
       },
       S::csExpired},
      {"cancelled", [](TQueueSteps& T) { T.FQueue.Cancel(1, At(1)); }, S::csCancelled},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TQueueSteps T;
    const std::uint64_t Id = T.Queue("A");
    std::optional<TCommandState> Heard;
    T.FQueue.WhenSettled(Id, [&](const TCommandView& View) { Heard = View.State; });
    Case.Settle(T);
    EXPECT_EQ(Heard, Case.State);
  }
}

// The bound of 2 counts finished commands alone. Cancelling 1, 2 and 3 makes three, so 1 is
// dropped; 2, 3 and the unfinished 4 remain. A forgotten Id is refused with 404, like one that
// never was.
TEST_F(CommandQueueTest, OldestFinishedAreForgottenPastTheirBound) {
  TCommandQueueOptions Options;
  Options.Max_Finished = 2;
  TCommandQueue Queue(Options);
  TCommandRequest Request;
  Request.Device_Id = Device;
  Request.Command = "A";
  for (int i = 0; i < 4; ++i) Queue.Queue(Request);
  for (std::uint64_t Id = 1; Id <= 3; ++Id) Queue.Cancel(Id, At(1));
  EXPECT_FALSE(Queue.Get(1).has_value());
  EXPECT_TRUE(Queue.Get(2).has_value());
  EXPECT_TRUE(Queue.Get(4).has_value()) << "an unfinished command is never forgotten";
  EXPECT_EQ(Queue.List(Device).size(), 3u);
  EXPECT_EQ(Queue.Cancel(1, At(2)).Refusal.Status, 404u);
}

TEST(CommandQueueThreads, RepliesOnManyThreadsCarryEachCommandOnce) {
  // Replies of one device on four threads at once, some lost, while commands are queued:
  // every command ends completed, and was sent exactly once.
  constexpr int Commands = 2000;
  std::mutex Mutex;
  std::map<std::uint64_t, int> Sent;
  TCommandQueueOptions Options;
  // The default bound of 1000 for a device could refuse some of the 2000 when the replies lag
  // behind.
  Options.Max_Per_Device = Commands;
  TCommandQueue Queue(Options);
  Queue.OnChange([&](const TCommandView& View) {
    if (View.State != S::csSent) return;
    std::lock_guard Lock(Mutex);
    ++Sent[View.Id];
  });
  std::atomic<int> Completed{0};
  std::atomic<bool> Queued_All{false};
  std::vector<std::thread> Replies;
  for (int Thread = 0; Thread < 4; ++Thread) {
    Replies.emplace_back([&, Thread] {
      // Bounded: a thread gives up after this many empty takes once all are queued.
      int Empty_Left = 1000000;
      // Empty takes do not count before everything is queued, as they may only mean that the
      // queueing is slow. After that the limit ends the threads even if a command were lost, and
      // Completed falls short below instead of the test hanging.
      for (int Round = 0; Completed.load() < Commands && Empty_Left > 0; ++Round) {
        TCommandDelivery Delivery = Queue.TakeForReply(Device, 3);
        if (Delivery.Empty()) {
          if (Queued_All.load()) --Empty_Left;
          std::this_thread::yield();
          continue;
        }
        // Every fifth round, shifted by thread, ends without Sent: leaving the loop body destroys
        // the delivery and puts up to three commands back for another reply.
        if ((Round + Thread) % 5 == 0) continue;  // the connection closed first
        const std::size_t Count = Delivery.Commands().size();
        Delivery.Sent(1, At(1));
        // Untagged completions settle the oldest sent command, perhaps one that another thread
        // sent. The count still works out: each thread reports as many completions as it has just
        // sent, so at least one command is waiting at each call.
        for (std::size_t i = 0; i < Count; ++i)
          if (Queue.Completed(Device, std::nullopt, "User_Inserted", false, 2, At(2))) ++Completed;
      }
    });
  }
  TCommandRequest Request;
  Request.Device_Id = Device;
  Request.Command = "C";
  int Refused = 0;
  // Refusals are counted here and checked after the joins. A failed ASSERT at this point would
  // return before the joins, and destroying a joinable std::thread ends the program.
  for (int i = 0; i < Commands; ++i) Refused += Queue.Queue(Request) ? 0 : 1;
  Queued_All = true;
  for (std::thread& T : Replies) T.join();
  EXPECT_EQ(Refused, 0);
  EXPECT_EQ(Completed.load(), Commands);
  EXPECT_EQ(Queue.Queued(Device), 0u);
  std::lock_guard Lock(Mutex);
  EXPECT_EQ(Sent.size(), static_cast<std::size_t>(Commands));
  for (const auto& [Id, Times] : Sent) ASSERT_EQ(Times, 1) << "command " << Id;
}

// A command as it might have been saved before a restart: sent at 10 in record 41, unless it was
// still queued or sending.
TCommandView Kept(std::uint64_t Id, TCommandState State, std::string Command = "OPEN") {
  TCommandView View;
  View.Id = Id;
  View.Device_Id = Device;
  View.Command = std::move(Command);
  View.Timeout = 60;
  View.State = State;
  View.Queued_By = "127.0.0.1";
  View.Queued = At(0);
  if (State != S::csQueued && State != S::csSending) {
    View.Sent = At(10);
    View.Sent_In = 41;
  }
  if (State == S::csCompleted) View.Completed = At(20);
  return View;
}

// The commands are given out of Id order. Two go back to queued: 6, which was sending and has no
// delivery holding it any more, and 8, which was sent but has no time for its timeout to run from.
// Left out are Id 0, device 0, a timeout past the bound and a command of two lines.
TEST_F(CommandQueueTest, RestoredCommandsGoOnFromWhereTheyWere) {
  TCommandView Bad_Device = Kept(20, S::csQueued);
  Bad_Device.Device_Id = 0;
  TCommandView Bad_Timeout = Kept(21, S::csQueued);
  Bad_Timeout.Timeout = Max_Timeout + 1;
  TCommandView Sent_Without_Time = Kept(8, S::csSent);
  Sent_Without_Time.Sent.reset();
  FQueue.Restore({Kept(7, S::csSent), Kept(3, S::csCompleted), Kept(5, S::csQueued),
                  Kept(6, S::csSending), Sent_Without_Time, Kept(0, S::csQueued), Bad_Device,
                  Bad_Timeout, Kept(22, S::csQueued, "two\nlines")});
  struct {
    std::uint64_t Id;
    std::optional<TCommandState> State;  // none: left out
  } const Expected[] = {{3, S::csCompleted}, {5, S::csQueued},  {6, S::csQueued},
                        {7, S::csSent},      {8, S::csQueued},  {20, std::nullopt},
                        {21, std::nullopt},  {22, std::nullopt}};
  for (const auto& E : Expected) {
    SCOPED_TRACE(E.Id);
    const auto Got = FQueue.Get(E.Id);
    ASSERT_EQ(Got.has_value(), E.State.has_value());
    if (Got) {
      EXPECT_EQ(Got->State, *E.State);
    }
  }
  // These are 3, 5, 6, 7 and 8. Id 0 is not in the table above; this count shows that it was left
  // out.
  EXPECT_EQ(FQueue.List(Device).size(), 5u) << "the finished one too, for the API's history";
  EXPECT_FALSE(FQueue.Idle());
  // The largest Id taken back is 8; the 22 that was left out does not raise it.
  EXPECT_EQ(Queue("NEXT"), 9u) << "Ids go on above the largest taken back";
  // The queued ones go with the next reply, oldest first; the sent one's timeout runs on
  // from its Sent time, and its completion is still heard.
  EXPECT_EQ(Deliver(30), (std::vector<std::uint64_t>{5, 6, 8, 9}));
  // Command 7 was sent at 10, so 59 s have passed at 69 and 60 at 70. The four sent at 30 have
  // waited only 40 s by then.
  FQueue.Tick(At(69));
  EXPECT_EQ(StateOf(7), S::csSent);
  FQueue.Tick(At(70));
  EXPECT_EQ(StateOf(7), S::csExpired) << "60 s after it was sent, before the restart";
  Complete(31);
  // 7 has expired and is no longer waiting, so the completion goes to 5, the oldest of those just
  // sent.
  EXPECT_EQ(StateOf(5), S::csCompleted);
}

// Each change of state adds one to the command's count, the putting back after a timeout included:
// queued 1, sending 2, sent 3, queued 4, sending 5, sent 6, completed 7. Of two copies of a
// command, the one with the larger number is the later.
TEST_F(CommandQueueTest, EachChangeCountsSoThatTheLaterCopyIsKnown) {
  std::vector<std::uint64_t> Changes;
  FQueue.OnChange([&](const TCommandView& View) { Changes.push_back(View.Changes); });
  Queue("A", {}, 1);
  Deliver(1);
  FQueue.Tick(At(61));  // resent
  Deliver(62);
  Complete(63);
  EXPECT_EQ(Changes, (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6, 7}));
}

// The words are spelled out here, so renaming a state cannot change what the API says without
// failing this test.
TEST(CommandState, NamesAreTheApisWords) {
  const std::pair<TCommandState, const char*> Names[] = {
      {S::csQueued, "queued"},       {S::csSending, "sending"}, {S::csSent, "sent"},
      {S::csCompleted, "completed"}, {S::csFailed, "failed"},   {S::csExpired, "expired"},
      {S::csCancelled, "cancelled"}};
  for (const auto& [State, Name] : Names) EXPECT_EQ(CommandStateName(State), Name);
}

}  // namespace
}  // namespace portico::commands
