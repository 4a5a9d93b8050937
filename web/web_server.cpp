#include "web/web_server.h"

#include "web/host_check.h"
#include "web/live_tail.h"
#include "web/pending_changes.h"
#include "web/pending_records.h"
#include "web/query_pool.h"
#include "web/web_listener.h"
#include "web/web_site.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>

#include <exception>
#include <mutex>
#include <thread>
#include <utility>

namespace portico::web {

namespace net = boost::asio;

struct TWebServer::TState {
  TState(TWebAddress Address, records::TRecordBook& Book, TWebOptions Options);
  ~TState();

  void ArmFlush();
  void Flush();
  void ArmChanges();
  void ArmTick();
  void Run();

  const TWebAddress Address;
  records::TRecordBook& Book;
  // What the connections use outlives the io_context, whose end destroys them.
  TLiveTail Tail;
  TSite Site;
  net::io_context Io{1};
  net::steady_timer Flush_Timer{Io};
  net::steady_timer Changes_Timer{Io};
  net::steady_timer Tick_Timer{Io};
  // After the context: its waiting jobs hold sessions, which must go before it does.
  TQueryPool Queries;
  std::shared_ptr<TPendingRecords> Pending;
  std::unique_ptr<TPendingChanges> Changes;
  std::uint16_t Port = 0;
  std::thread Thread;
};

TWebServer::TState::TState(TWebAddress Address_, records::TRecordBook& Book_, TWebOptions Options)
    : Address(std::move(Address_)),
      Book(Book_),
      Tail(Options.Keep_Alive_Interval),
      Site{Book, std::move(Options), {}, Tail},
      Queries(Site.Options.Query_Threads, Site.Options.Max_Waiting_Queries) {
  Site.Queries = &Queries;
  Port = StartListener(Io, Address, Site);
  // Nothing is accepted before the thread runs.
  Site.Allowed_Hosts = AllowedHosts(Address.Address, Port);
  Site.Loopback = IsLoopbackAddress(Address.Address);
  Pending = std::make_shared<TPendingRecords>(Site.Options.Max_Batch_Records,
                                              [this] { net::post(Io, [this] { ArmFlush(); }); });
  Changes = std::make_unique<TPendingChanges>(Site.Options.Max_Batch_Records,
                                              [this] { net::post(Io, [this] { ArmChanges(); }); });
  ArmTick();
  Thread = std::thread([this] { Run(); });
  // The follower holds the pending records, not the server: a record being added while the
  // server goes finds them closed.
  // While nobody views the live tail the book tells it nothing: a record then costs the
  // server's threads neither a lock here nor the making of its row.
  Book.FollowerListens(false);
  Tail.OnWatched([&Book = Book](bool Watched) { Book.FollowerListens(Watched); });
  Book.Follow(
      [Pending = Pending](const records::TRecordBook::TShared& Record) { Pending->Add(Record); });
}

TWebServer::TState::~TState() {
  Book.Follow({});
  Book.FollowerListens(true);
  Pending->Close();
  Changes->Close();
  {
    // From now on an answer to a waiting request is not posted to the context that goes.
    const std::lock_guard<std::mutex> Lock(Site.Wait_Gate->Mutex);
    Site.Wait_Gate->Open = false;
  }
  Io.stop();
  Thread.join();
}

void TWebServer::TState::ArmFlush() {
  Flush_Timer.expires_after(Site.Options.Batch_Interval);
  Flush_Timer.async_wait([this](boost::system::error_code Ec) {
    if (!Ec) Flush();
  });
}

void TWebServer::TState::Flush() {
  const auto Batch = Pending->Take();
  if (!Batch.Records.empty()) Tail.SendRecords(Batch.Records, Batch.Skipped, Book.Counters());
}

void TWebServer::TState::ArmChanges() {
  Changes_Timer.expires_after(Site.Options.Batch_Interval);
  Changes_Timer.async_wait([this](boost::system::error_code Ec) {
    if (Ec) return;
    for (const TPendingChanges::TChange& Change : Changes->Take().Changes)
      Tail.SendEvent(Change.Event, Change.Json);
  });
}

void TWebServer::TState::ArmTick() {
  Tick_Timer.expires_after(Site.Options.Counters_Interval);
  Tick_Timer.async_wait([this](boost::system::error_code Ec) {
    if (Ec) return;
    Tail.SendCounters(Book.Counters());
    Tail.KeepAlive(TLiveTail::TClock::now());
    ArmTick();
  });
}

void TWebServer::TState::Run() {
  // The timers keep the context busy; only the destructor's stop ends it. A failure that
  // escapes a handler is told and the thread goes on serving.
  for (;;) {
    try {
      Io.run();
      return;
    } catch (const std::exception& E) {
      if (Site.Options.Report_Failure) Site.Options.Report_Failure(E.what());
    }
  }
}

TWebServer::TWebServer(TWebAddress Address, records::TRecordBook& Book, TWebOptions Options)
    : FState(std::make_unique<TState>(std::move(Address), Book, std::move(Options))) {}

TWebServer::~TWebServer() = default;

std::uint16_t TWebServer::Port() const { return FState->Port; }

std::string TWebServer::Url() const {
  const std::string& Address = FState->Address.Address;
  const bool V6 = Address.find(':') != std::string::npos;
  return "http://" + (V6 ? "[" + Address + "]" : Address) + ":" + std::to_string(FState->Port) +
         "/";
}

std::size_t TWebServer::Viewers() const { return FState->Tail.Viewers(); }

std::size_t TWebServer::Waiters() const { return FState->Site.Waiters.load(); }

bool TWebServer::Loopback() const { return FState->Site.Loopback; }

void TWebServer::Tell(std::string_view Event, std::string_view Key, std::string Json) {
  FState->Changes->Add(Event, Key, std::move(Json));
}

}  // namespace portico::web
