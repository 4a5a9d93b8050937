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

// A connection's request as the server hands it over: records what the handler asks.
class TFakeContext final : public http::TRequestContext {
 public:
  explicit TFakeContext(bool Head = false) : FHead(Head) { FInfo.Peer_Address = "127.0.0.1"; }
  const http::TConnectionInfo& Connection() const override { return FInfo; }
  bool Is_Head() const override { return FHead; }
  void After(std::chrono::milliseconds Delay, std::function<void()> Then) override {
    Delays.push_back(Delay);
    Timer = std::move(Then);
  }
  void Reply(http::TServerReply R) override { Replies.push_back(std::move(R)); }
  void FireTimer() { std::exchange(Timer, nullptr)(); }

  std::vector<std::chrono::milliseconds> Delays;
  std::function<void()> Timer;
  std::vector<http::TServerReply> Replies;

 private:
  http::TConnectionInfo FInfo;
  bool FHead;
};

// The window's thread under the test's control: hand-offs run when the test says.
class TManualWindow final : public TWindowThread {
 public:
  void Post(std::function<void()> Work) override { FQueue.push_back(std::move(Work)); }
  std::size_t Pending() const { return FQueue.size(); }
  void RunAll() {
    auto Queue = std::move(FQueue);
    FQueue.clear();
    for (auto& W : Queue) W();
  }

 private:
  std::vector<std::function<void()>> FQueue;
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
  void Apply() { Settings.Set(Current); }
  std::shared_ptr<TFakeContext> Send(http::TDeviceRequest Request, bool Head = false) {
    auto Context = std::make_shared<TFakeContext>(Head);
    Handler.IdHTTPServer1CommandGet(std::move(Request), Context);
    return Context;
  }

  TServerSettings Current;
  TSettingsSnapshot Settings;
  TManualWindow Window;
  TLineLog Log;
  std::vector<TRequestRecord> Records;
  TRequestHandler Handler{Window, Log, Settings, [this](const TRequestRecord& R) {
                            Records.push_back(R);
                            Records.back().Handled = nullptr;  // points into a gone frame
                          }};
};

TEST_F(RequestHandler, AnswersOnTheWindowsThreadWithTheFixedReplyAndOneLogEntry) {
  Log.Lines = {u"previous entry"};
  auto C = Send(Get(u"Session_Id=S-1&door=2"));
  EXPECT_TRUE(C->Replies.empty()) << "answered before the window's thread ran";
  ASSERT_EQ(Window.Pending(), 1u);
  Window.RunAll();
  ASSERT_EQ(C->Replies.size(), 1u);
  EXPECT_EQ(C->Replies[0].Status, 200u);
  EXPECT_EQ(C->Replies[0].Content_Type, "text/file; charset=ISO-8859-9");
  EXPECT_EQ(C->Replies[0].Body, "<RL_BEGIN><RL0>2000</RL0><RL1>2000</RL1></RL_END>");
  const std::vector<Text> Expected = {
      u"User Params: ", Text(21, u'-'), u"-> door = 2", Separator, u"", Reply_Text};
  EXPECT_EQ(Log.Lines, Expected);
  EXPECT_EQ(Log.Updates, 1) << "the entry and the reply are one update";
  ASSERT_EQ(Records.size(), 1u);
  EXPECT_EQ(Records[0].Status, 200u);
  EXPECT_EQ(Records[0].Connection.Peer_Address, "127.0.0.1");
}

TEST_F(RequestHandler, HeadIsHandledAndLoggedLikeAnyOtherRequest) {
  auto C = Send(Get(u"Card_Id=1"), /*Head=*/true);
  Window.RunAll();
  ASSERT_EQ(C->Replies.size(), 1u);
  EXPECT_EQ(C->Replies[0].Status, 200u);
  EXPECT_EQ(C->Replies[0].Body.size(), 49u);  // the server leaves the body out for HEAD
  EXPECT_EQ(Log.Lines, (std::vector<Text>{Separator, u"", Reply_Text}));
}

TEST_F(RequestHandler, DelayTextThatDoesNotConvertIsAnswered500AndNothingIsLogged) {
  Current.Response_Delay = true;
  for (const Text& Delay_Text : {Text(), Text(u"1s"), Text(u"2147483648")}) {
    SCOPED_TRACE(ToUtf8(Delay_Text));
    Current.Response_Delay_Duration = Delay_Text;
    Apply();
    Log.Lines = {u"kept"};
    auto C = Send(Get(u"Card_Id=1"));
    EXPECT_EQ(Window.Pending(), 0u) << "handed over despite the bad delay";
    EXPECT_TRUE(C->Delays.empty());
    ASSERT_EQ(C->Replies.size(), 1u);
    EXPECT_EQ(C->Replies[0].Status, 500u);
    EXPECT_EQ(C->Replies[0].Body,
              "'" + ToUtf8(Delay_Text) + "' is not a valid integer value for Integer type");
    EXPECT_EQ(Log.Lines, std::vector<Text>{u"kept"});
  }
  EXPECT_TRUE(Records.empty());
}

TEST_F(RequestHandler, DelayWaitsOnTheConnectionBeforeTheHandOff) {
  Current.Response_Delay = true;
  Current.Response_Delay_Duration = u"1";
  Apply();
  auto C = Send(Get(u"Card_Id=1"));
  ASSERT_EQ(C->Delays, std::vector<std::chrono::milliseconds>{1000ms});
  EXPECT_EQ(Window.Pending(), 0u) << "handed over before the delay ended";
  EXPECT_TRUE(Log.Lines.empty());
  C->FireTimer();
  Window.RunAll();
  ASSERT_EQ(C->Replies.size(), 1u);
  EXPECT_EQ(C->Replies[0].Status, 200u);
  EXPECT_EQ(Log.Lines.size(), 3u);
}

TEST_F(RequestHandler, NegativeDelayAnswersAtOnceAndAHugeOneWaitsTheLongestDelay) {
  Current.Response_Delay = true;
  Current.Response_Delay_Duration = u"-3";
  Apply();
  auto Negative = Send(Get(u"Card_Id=1"));
  EXPECT_TRUE(Negative->Delays.empty());
  EXPECT_EQ(Window.Pending(), 1u);

  Current.Response_Delay_Duration = u"99999999";
  Apply();
  auto Huge = Send(Get(u"Card_Id=2"));
  EXPECT_EQ(Huge->Delays, std::vector<std::chrono::milliseconds>{4294967000ms});
  Huge->Timer = nullptr;  // as a closing connection drops its timer (it owns the context)
}

TEST_F(RequestHandler, FailureWhileHandlingIsAnswered500WithItsMessage) {
  Log.Fail_On_Add = true;
  auto C = Send(Get(u"Card_Id=1"));
  Window.RunAll();
  ASSERT_EQ(C->Replies.size(), 1u);
  EXPECT_EQ(C->Replies[0].Status, 500u);
  EXPECT_EQ(C->Replies[0].Body, "the log control failed");
  EXPECT_EQ(Log.Depth, 0) << "the update was left open";
  ASSERT_EQ(Records.size(), 1u);
  EXPECT_EQ(Records[0].Status, 500u);
  EXPECT_EQ(Records[0].Failure, "the log control failed");

  Log.Fail_On_Add = false;  // and the next request is served
  auto Next = Send(Get(u"Card_Id=2"));
  Window.RunAll();
  EXPECT_EQ(Next->Replies.at(0).Status, 200u);
}

TEST_F(RequestHandler, RequestsAreLoggedInArrivalOrderEachWithItsOwnEntry) {
  Current.Request.Clear_List = false;
  Apply();
  auto A = Send(Get(u"n=1"));
  auto B = Send(Get(u"n=2"));
  auto C = Send(Get(u"n=3"));
  Window.RunAll();
  std::vector<Text> Expected;
  for (const char16_t* N : {u"1", u"2", u"3"})
    Expected.insert(Expected.end(), {u"User Params: ", Text(21, u'-'), Text(u"-> n = ") + N,
                                     Separator, u"", Reply_Text});
  EXPECT_EQ(Log.Lines, Expected);
  for (const auto& Ctx : {A, B, C}) EXPECT_EQ(Ctx->Replies.size(), 1u);
}

TEST_F(RequestHandler, SettingsChangedBetweenTwoRequestsApplyToTheSecond) {
  Current.Request.Clear_List = false;
  Apply();
  Send(Get(u"n=1"));
  Window.RunAll();
  Current.Request.Clear_List = true;
  Apply();
  Send(Get(u"n=2"));
  Window.RunAll();
  EXPECT_EQ(Log.Lines.at(2), u"-> n = 2");
  EXPECT_EQ(Log.Lines.size(), 6u);
}

// The log's lines as a text control has them after its whole text is replaced: CR LF, a
// lone CR and a lone LF each end a line.
std::vector<Text> SplitLikeATextControl(const Text& Whole) {
  std::vector<Text> Lines(1);
  for (std::size_t i = 0; i < Whole.size(); ++i) {
    if (Whole[i] == u'\r' || Whole[i] == u'\n') {
      if (Whole[i] == u'\r' && i + 1 < Whole.size() && Whole[i + 1] == u'\n') ++i;
      Lines.emplace_back();
    } else {
      Lines.back() += Whole[i];
    }
  }
  return Lines;
}

TEST_F(RequestHandler, ShowReplyGivesTheLinesThatRewritingTheWholeLogGives) {
  const std::vector<std::vector<Text>> Logs = {
      {}, {Separator}, {u"a", u"", u"", u"b"}, {u"User Params: ", u"-> x = y", Separator}};
  for (const auto& Before : Logs) {
    SCOPED_TRACE(Before.size());
    // The rewrite: every line followed by CR LF, then a lone CR and the reply text.
    Text Whole;
    for (const Text& L : Before) Whole += L + u"\r\n";
    Whole += u"\r" + Reply_Text;

    Log.Lines = Before;
    TReply Reply;
    PrepareReply(Reply);
    Handler.ShowReply(Reply);
    EXPECT_EQ(Log.Lines, SplitLikeATextControl(Whole));
  }
}

}  // namespace
}  // namespace portico::app
