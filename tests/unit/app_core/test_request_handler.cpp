/*
 * Drives the request handler through a fake connection, so the test decides when a delay ends and
 * when a reply has left. Send passes a request in; the handler either replies at once or leaves a
 * timer, which FireTimer runs. ReplyLeft then calls the handler's callback, and only that puts the
 * request's record into Records. Shown plays the records into a line log the way the window would.
 * The last tests call ShowEntry and ShowReply on such a log directly.
 */
#include "app/core/log_sink.h"
#include "app/core/request_handler.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace portico::app {
namespace {

using namespace std::chrono_literals;

const Text Separator(128, u'-');
const Text Reply_Text = u"<RL_BEGIN><RL0>2000</RL0><RL1>2000</RL1></RL_END>";

// A connection's request as the server hands it over: records what the handler asks, and
// lets the test say when a reply has left.
class TFakeContext final : public http::TRequestContext {
 public:
  explicit TFakeContext(bool Head = false) : FHead(Head) { FInfo.Peer_Address = "127.0.0.1"; }
  const http::TConnectionInfo& Connection() const override { return FInfo; }
  bool Is_Head() const override { return FHead; }
  // Notes the delay and keeps the callback without waiting; there is one slot, so a second call
  // replaces the first callback.
  void After(std::chrono::milliseconds Delay, std::function<void()> Then) override {
    Delays.push_back(Delay);
    Timer = std::move(Then);
  }
  using http::TRequestContext::Reply;
  // Keeps On_Sent uncalled: the reply counts as still on its way until ReplyLeft. The using line
  // above keeps the base class's other Reply overloads visible, which this one would hide.
  void Reply(http::TServerReply R, http::TReplySent On_Sent) override {
    Replies.push_back(std::move(R));
    Sent = std::move(On_Sent);
  }
  // Empties the slot before the call, so a callback that sets a new timer does not lose it. Call
  // it only when a timer was set: an empty std::function throws.
  void FireTimer() { std::exchange(Timer, nullptr)(); }
  // The reply has been written whole.
  void ReplyLeft() {
    // No further request is read in these tests, so Hold hands back a resume that does nothing.
    struct : http::TNextRead {
      http::TResume Hold() override {
        return [] {};
      }
    } Next_Read;
    // The callback runs at most once; calling ReplyLeft again, or before a reply, does nothing.
    if (auto S = std::exchange(Sent, nullptr)) S(Next_Read);
  }

  std::vector<std::chrono::milliseconds> Delays;
  std::function<void()> Timer;
  std::vector<http::TServerReply> Replies;
  http::TReplySent Sent;

 private:
  http::TConnectionInfo FInfo;
  bool FHead;
};

// The window's log control: its lines, and a failure on demand.
class TLineLog final : public TLog {
 public:
  void Add(TextView Line) override {
    if (Fail_On_Add) throw std::runtime_error("the log control failed");
    Lines.emplace_back(Line);
  }
  void Clear() override { Lines.clear(); }
  void BeginUpdate() override { ++Depth; }
  void EndUpdate() override {
    // Counts only the end of the outermost update, so nested pairs show as one.
    if (--Depth == 0) ++Updates;
  }
  std::vector<Text> Lines;
  int Depth = 0, Updates = 0;
  bool Fail_On_Add = false;
};

http::TDeviceRequest Get(std::u16string Query) {
  http::TDeviceRequest R;
  R.RawHTTPCommand = u"GET /?" + Query + u" HTTP/1.1";
  std::size_t Start = 0;
  // The <= lets the last piece through: for "door=2" End is 6, Start becomes 7 and the loop ends.
  // An empty query therefore gives one empty parameter.
  while (Start <= Query.size()) {
    const std::size_t End = std::min(Query.find(u'&', Start), Query.size());
    R.Params.Add(Query.substr(Start, End - Start));
    Start = End + 1;
  }
  return R;
}

class RequestHandler : public ::testing::Test {
 protected:
  RequestHandler() { Settings.Set(Current); }
  // The handler reads the snapshot, not Current, so a change to Current has no effect until it is
  // set here.
  void Apply() { Settings.Set(Current); }
  void DelayBy(Text Seconds) {
    Current.Response_Delay = true;
    Current.Response_Delay_Duration = std::move(Seconds);
    Apply();
  }
  std::shared_ptr<TFakeContext> Send(http::TDeviceRequest Request, bool Head = false) {
    auto Context = std::make_shared<TFakeContext>(Head);
    Handler.IdHTTPServer1CommandGet(std::move(Request), Context);
    return Context;
  }
  // The entries the answered requests gave, as the window's log would show them.
  std::vector<Text> Shown() {
    TLineLog Log;
    // A request that failed has no entry and is left out.
    for (const TRequestRecord& R : Records)
      if (R.Handled) ShowEntry(Log, *R.Handled);
    return Log.Lines;
  }

  TServerSettings Current;
  // Declared before Handler, as Records is, because the handler is built with the settings and its
  // callback writes to the records; both then also outlive it.
  TSettingsSnapshot Settings;
  std::vector<TRequestRecord> Records;
  // The handler passes the record in and gets back a callback that holds it. The push happens when
  // that callback runs, after the reply, and copies R because a lambda that is not mutable holds
  // it as const.
  TRequestHandler Handler{
      Settings, [this](TRequestRecord&& R) {
        return TAfterReply([this, R = std::move(R)](http::TNextRead&) { Records.push_back(R); });
      }};
};

TEST_F(RequestHandler, AnswersAtOnceAndRecordsTheRequestOnlyOnceTheReplyHasLeft) {
  auto C = Send(Get(u"Session_Id=S-1&door=2"));
  ASSERT_EQ(C->Replies.size(), 1u);
  EXPECT_EQ(C->Replies[0].Status, 200u);
  EXPECT_EQ(C->Replies[0].Content_Type, "text/file; charset=ISO-8859-9");
  EXPECT_EQ(C->Replies[0].Body, "<RL_BEGIN><RL0>2000</RL0><RL1>2000</RL1></RL_END>");
  EXPECT_TRUE(Records.empty()) << "recorded before the reply left";

  C->ReplyLeft();
  ASSERT_EQ(Records.size(), 1u);
  EXPECT_EQ(Records[0].Status, 200u);
  EXPECT_EQ(Records[0].Connection.Peer_Address, "127.0.0.1");
  const std::vector<Text> Expected = {
      u"User Params: ", Text(21, u'-'), u"-> door = 2", Separator, u"", Reply_Text};
  EXPECT_EQ(Shown(), Expected);
}

TEST_F(RequestHandler, ARequestWhoseReplyNeverLeavesIsNotRecorded) {
  Send(Get(u"door=1"));  // its connection closed before the reply was written
  auto Answered = Send(Get(u"door=2"));
  Answered->ReplyLeft();
  ASSERT_EQ(Records.size(), 1u);
  // Index 2 is the first parameter line, after the heading and its dashes.
  EXPECT_EQ(Shown().at(2), u"-> door = 2");
}

TEST_F(RequestHandler, HeadIsHandledAndLoggedLikeAnyOtherRequest) {
  auto C = Send(Get(u"Card_Id=1"), /*Head=*/true);
  ASSERT_EQ(C->Replies.size(), 1u);
  EXPECT_EQ(C->Replies[0].Status, 200u);
  EXPECT_EQ(C->Replies[0].Body.size(), 49u);  // the server leaves the body out for HEAD
  C->ReplyLeft();
  // Card_Id is a known field, so there is no User Params block and the entry is just three lines.
  EXPECT_EQ(Shown(), (std::vector<Text>{Separator, u"", Reply_Text}));
}

TEST_F(RequestHandler, DelayTextThatDoesNotConvertIsAnswered500AndRecordedAsAFailure) {
  Current.Response_Delay = true;
  // An empty text, a number with a unit, and 2147483648, which is one more than a signed 32-bit
  // integer holds.
  for (const Text& Delay_Text : {Text(), Text(u"1s"), Text(u"2147483648")}) {
    SCOPED_TRACE(ToUtf8(Delay_Text));
    Current.Response_Delay_Duration = Delay_Text;
    Apply();
    auto C = Send(Get(u"Card_Id=1"));
    EXPECT_TRUE(C->Delays.empty());
    ASSERT_EQ(C->Replies.size(), 1u);
    EXPECT_EQ(C->Replies[0].Status, 500u);
    EXPECT_EQ(C->Replies[0].Body,
              "'" + ToUtf8(Delay_Text) + "' is not a valid integer value for Integer type");
    C->ReplyLeft();
  }
  ASSERT_EQ(Records.size(), 3u);
  for (const TRequestRecord& Record : Records) {
    EXPECT_EQ(Record.Status, 500u);
    EXPECT_FALSE(Record.Handled);
    EXPECT_NE(Record.Failure.find("is not a valid integer value"), std::string::npos);
  }
}

TEST_F(RequestHandler, DelayWaitsOnTheConnectionBeforeHandling) {
  DelayBy(u"1");
  auto C = Send(Get(u"Card_Id=1"));
  ASSERT_EQ(C->Delays, std::vector<std::chrono::milliseconds>{1000ms});
  EXPECT_TRUE(C->Replies.empty()) << "answered before the delay ended";
  C->FireTimer();
  ASSERT_EQ(C->Replies.size(), 1u);
  EXPECT_EQ(C->Replies[0].Status, 200u);
  C->ReplyLeft();
  EXPECT_EQ(Shown().size(), 3u);
}

TEST_F(RequestHandler, SettingsChangedDuringTheDelayApplyToTheDelayedRequest) {
  DelayBy(u"1");
  auto C = Send(Get(u"Card_Id=1"));
  // Changed after the request came in and before its timer fires, so the settings must be read
  // when the request is handled and not when it arrives.
  Current.Request.Show_Fields = true;
  Apply();
  C->FireTimer();
  C->ReplyLeft();
  EXPECT_GT(Shown().size(), 3u) << "the record display, switched on while it waited";
}

TEST_F(RequestHandler, NegativeDelayAnswersAtOnceAndAHugeOneWaitsTheLongestDelay) {
  DelayBy(u"-3");
  auto Negative = Send(Get(u"Card_Id=1"));
  EXPECT_TRUE(Negative->Delays.empty());
  EXPECT_EQ(Negative->Replies.size(), 1u);

  DelayBy(u"99999999");
  auto Huge = Send(Get(u"Card_Id=2"));
  // 99999999 seconds would be 99999999000 ms; the wait is held to 4294967 whole seconds, the most
  // that stay below 2^32 ms.
  EXPECT_EQ(Huge->Delays, std::vector<std::chrono::milliseconds>{4294967000ms});
  Huge->Timer = nullptr;  // as a closing connection drops its timer (it owns the context)
}

TEST_F(RequestHandler, EachRequestIsRecordedWithItsOwnEntryInTheOrderItsReplyLeft) {
  // Without this each entry would empty the log first, and only the last one would be left to
  // compare.
  Current.Request.Clear_List = false;
  Apply();
  auto A = Send(Get(u"n=1"));
  auto B = Send(Get(u"n=2"));
  auto C = Send(Get(u"n=3"));
  for (const auto& Ctx : {A, B, C}) Ctx->ReplyLeft();
  std::vector<Text> Expected;
  for (const char16_t* N : {u"1", u"2", u"3"})
    Expected.insert(Expected.end(), {u"User Params: ", Text(21, u'-'), Text(u"-> n = ") + N,
                                     Separator, u"", Reply_Text});
  EXPECT_EQ(Shown(), Expected);
}

TEST_F(RequestHandler, SettingsChangedBetweenTwoRequestsApplyToTheSecond) {
  Current.Request.Clear_List = false;
  Apply();
  Send(Get(u"n=1"))->ReplyLeft();
  Current.Request.Clear_List = true;
  Apply();
  Send(Get(u"n=2"))->ReplyLeft();
  ASSERT_EQ(Records.size(), 2u);
  // Whether to clear is stored in each record when it is handled, so replaying the records later
  // still follows the settings of that time.
  EXPECT_FALSE(Records[0].Handled->Clear_Log);
  EXPECT_TRUE(Records[1].Handled->Clear_Log);
  EXPECT_EQ(Shown().at(2), u"-> n = 2") << "the second entry empties the log first";
  // One entry of 6 lines; without the clearing there would be 12.
  EXPECT_EQ(Shown().size(), 6u);
}

TEST(ShowEntry, WritesTheEntryAndTheReplyInOneUpdate) {
  // The clear switch is on in default settings, which is why the previous entry disappears below.
  TRequestSettings Settings;
  http::TDeviceRequest Request = Get(u"door=2");
  const THandledRequest Handled = HandleRequest(Request, Settings);
  TLineLog Log;
  Log.Lines = {u"previous entry"};
  ShowEntry(Log, Handled);
  const std::vector<Text> Expected = {
      u"User Params: ", Text(21, u'-'), u"-> door = 2", Separator, u"", Reply_Text};
  EXPECT_EQ(Log.Lines, Expected) << "the clear switch empties the log first";
  EXPECT_EQ(Log.Updates, 1) << "the entry and the reply are one update";
}

TEST(ShowEntry, AFailingLogControlStillEndsTheUpdate) {
  const THandledRequest Handled = HandleRequest(Get(u"door=2"), TRequestSettings{});
  TLineLog Log;
  Log.Fail_On_Add = true;
  EXPECT_THROW(ShowEntry(Log, Handled), std::runtime_error);
  // The exception reaches the caller, and the update is still closed on the way out.
  EXPECT_EQ(Log.Depth, 0) << "the update was left open";
}
// The log's lines as a text control has them after its whole text is replaced: CR LF, a
// lone CR and a lone LF each end a line.
std::vector<Text> SplitLikeATextControl(const Text& Whole) {
  // Starts with one empty line, so a text that ends in a line end gives an empty last line.
  std::vector<Text> Lines(1);
  for (std::size_t i = 0; i < Whole.size(); ++i) {
    if (Whole[i] == u'\r' || Whole[i] == u'\n') {
      // Steps over the LF of a CR LF pair, which would otherwise end a second line.
      if (Whole[i] == u'\r' && i + 1 < Whole.size() && Whole[i + 1] == u'\n') ++i;
      Lines.emplace_back();
    } else {
      Lines.back() += Whole[i];
    }
  }
  return Lines;
}

TEST(ShowReply, GivesTheLinesThatRewritingTheWholeLogGives) {
  const std::vector<std::vector<Text>> Logs = {
      {}, {Separator}, {u"a", u"", u"", u"b"}, {u"User Params: ", u"-> x = y", Separator}};
  for (const auto& Before : Logs) {
    SCOPED_TRACE(Before.size());
    // The rewrite: every line followed by CR LF, then a lone CR and the reply text.
    Text Whole;
    // For a log holding only "a" the whole text is "a", CR LF, CR, reply. The CR after the LF ends
    // an empty line, so the result is "a", an empty line and the reply. ShowReply has to reach the
    // same lines by adding to the log, also when it starts empty.
    for (const Text& L : Before) Whole += L + u"\r\n";
    Whole += u"\r" + Reply_Text;

    TLineLog Log;
    Log.Lines = Before;
    TReply Reply;
    PrepareReply(Reply);
    ShowReply(Log, Reply);
    EXPECT_EQ(Log.Lines, SplitLikeATextControl(Whole));
  }
}

}  // namespace
}  // namespace portico::app
