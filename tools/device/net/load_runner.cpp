#include "tools/device/net/load_runner.h"

#include "tools/device/net/progress_bar.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/error.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

namespace portico::tools::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;

namespace {

using TClock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds ProgressPeriod{100};
constexpr std::chrono::milliseconds FirstConnectBackoff{10};

// State that every connection reads or updates. Counters are atomic because connections run
// on several threads; everything else is set before the run and only read.
struct TRun {
  TRun(const TEndpoint& Endpoint_, const asio::ip::tcp::resolver::results_type& Addresses_,
       const std::vector<std::string>& Raw_Requests_)
      : Endpoint(Endpoint_), Addresses(Addresses_), Raw_Requests(Raw_Requests_) {}

  const TEndpoint& Endpoint;
  const asio::ip::tcp::resolver::results_type& Addresses;
  const std::vector<std::string>& Raw_Requests;
  std::vector<bool> Head_Request;  // per request: its reply has no body
  std::size_t Count = 0;
  std::chrono::milliseconds Timeout{};
  double Rate = 0;  // requests a second; 0: as fast as replies come
  TClock::time_point Start;

  std::atomic<std::size_t> Claimed{0};   // requests handed to a connection
  std::atomic<std::size_t> Finished{0};  // attempts ended, by a reply or a failure
  std::atomic<std::size_t> Replied{0};
  std::atomic<std::size_t> Failed{0};

  std::mutex Mutex;  // guards the fields below
  std::condition_variable Done_Signal;
  std::size_t Running = 0;  // connections not yet ended
  TClock::time_point End;
  std::string First_Error;
  std::exception_ptr Failure;  // an unexpected exception in a connection (e.g. out of memory)
};

// What one connection gathers; only that connection touches it until the run is over.
struct TConnectionStats {
  std::size_t Sent = 0;
  std::size_t Errors = 0;
  double Longest_Failure_Ms = 0;
  std::map<unsigned, std::size_t> By_Status;
  std::vector<double> Latencies_Ms;
};

double MillisecondsSince(TClock::time_point Start) {
  return std::chrono::duration<double, std::milli>(TClock::now() - Start).count();
}

// A request failed after waiting since Start.
void NoteFailure(TRun& Run, TConnectionStats& Stats, TNetStep Step,
                 const boost::system::error_code& Ec, bool Reply_Started,
                 TClock::time_point Start) {
  ++Stats.Errors;
  Stats.Longest_Failure_Ms = std::max(Stats.Longest_Failure_Ms, MillisecondsSince(Start));
  Run.Failed.fetch_add(1, std::memory_order_relaxed);
  Run.Finished.fetch_add(1, std::memory_order_relaxed);
  std::lock_guard Lock(Run.Mutex);
  if (Run.First_Error.empty())
    Run.First_Error = DescribeFailure(Step, Ec, Run.Endpoint, Run.Timeout, Reply_Started);
}

// Whether a connection that had carried a reply was found closed by the server before any byte
// of the next reply. Servers close idle keep-alive connections without warning, and some close
// after every reply without saying "Connection: close"; the request then deserves a new one.
bool ClosedWhileIdle(const boost::system::error_code& Ec, bool Reply_Started) {
  if (Reply_Started) return false;
  return Ec == bhttp::error::end_of_stream || Ec == asio::error::eof ||
         Ec == asio::error::connection_reset || Ec == asio::error::broken_pipe;
}

// What one connection keeps between its requests.
struct TConnection {
  explicit TConnection(const asio::any_io_executor& Executor) : Backoff(Executor), Pace(Executor) {}

  std::optional<beast::tcp_stream> Stream;
  beast::flat_buffer Buffer;
  asio::steady_timer Backoff;
  asio::steady_timer Pace;  // holds a request back until its time, at a set rate
  unsigned Failures_In_A_Row = 0;
  std::size_t Replies_On_Stream = 0;  // the stream has been kept alive when this is not 0
};

// Opens the connection's stream. On failure, notes it and waits a moment before the next try.
asio::awaitable<bool> Open(TRun& Run, TConnectionStats& Stats, TConnection& Connection) {
  boost::system::error_code Ec;
  const TClock::time_point Start = TClock::now();
  Connection.Stream.emplace(co_await asio::this_coro::executor);
  Connection.Buffer.clear();
  Connection.Replies_On_Stream = 0;
  ArmTimeout(*Connection.Stream, Run.Timeout);
  co_await Connection.Stream->async_connect(Run.Addresses,
                                            asio::redirect_error(asio::use_awaitable, Ec));
  if (!Ec) co_return true;
  NoteFailure(Run, Stats, TNetStep::nsConnect, Ec, false, Start);
  Connection.Stream.reset();
  if (++Connection.Failures_In_A_Row < MaxFailuresInARow) {
    // Nothing listening, or a full accept queue: give the server a moment.
    Connection.Backoff.expires_after(FirstConnectBackoff *
                                     (1 << (Connection.Failures_In_A_Row - 1)));
    co_await Connection.Backoff.async_wait(asio::redirect_error(asio::use_awaitable, Ec));
  }
  co_return false;
}

// One request: written, and its reply read. When a kept-alive stream turns out closed before
// any byte of the reply, the request goes once more over a new stream; it still counts once.
asio::awaitable<void> SendRequest(TRun& Run, TConnectionStats& Stats, TConnection& Connection,
                                  std::size_t Index) {
  const std::string& Raw_Request = Run.Raw_Requests[Index];
  boost::system::error_code Ec;
  bool Counted_As_Sent = false;
  for (bool Resent = false;; Resent = true) {
    if (!Connection.Stream && !co_await Open(Run, Stats, Connection)) co_return;
    beast::tcp_stream& Stream = *Connection.Stream;
    const bool May_Resend = !Resent && Connection.Replies_On_Stream > 0;

    const TClock::time_point Start = TClock::now();
    ArmTimeout(Stream, Run.Timeout);
    co_await asio::async_write(Stream, asio::buffer(Raw_Request),
                               asio::redirect_error(asio::use_awaitable, Ec));
    if (Ec) {
      Connection.Stream.reset();
      if (May_Resend && ClosedWhileIdle(Ec, false)) continue;
      NoteFailure(Run, Stats, TNetStep::nsSend, Ec, false, Start);
      ++Connection.Failures_In_A_Row;
      co_return;
    }
    if (!Counted_As_Sent) ++Stats.Sent;
    Counted_As_Sent = true;

    TReplyRead Read = co_await ReadReply(Stream, Connection.Buffer, Run.Head_Request[Index]);
    if (Read.Ec) {
      Connection.Stream.reset();
      if (May_Resend && ClosedWhileIdle(Read.Ec, Read.Started)) continue;
      NoteFailure(Run, Stats, TNetStep::nsReceive, Read.Ec, Read.Started, Start);
      ++Connection.Failures_In_A_Row;
      co_return;
    }
    Stats.Latencies_Ms.push_back(MillisecondsSince(Start));
    ++Stats.By_Status[Read.Reply.Status];
    Run.Replied.fetch_add(1, std::memory_order_relaxed);
    Run.Finished.fetch_add(1, std::memory_order_relaxed);
    Connection.Failures_In_A_Row = 0;
    ++Connection.Replies_On_Stream;
    if (!Read.Keep_Alive) Connection.Stream.reset();
    co_return;
  }
}

// One keep-alive connection: claims requests from the shared count until none is left or it
// has failed MaxFailuresInARow times in a row; the n-th claimed is request n modulo their
// number, so the requests go out in their order, cycling. It opens its socket lazily, so a
// connection that gets no request never connects.
asio::awaitable<void> RunConnection(TRun& Run, TConnectionStats& Stats) {
  TConnection Connection(co_await asio::this_coro::executor);
  while (Connection.Failures_In_A_Row < MaxFailuresInARow) {
    const std::size_t Claimed = Run.Claimed.fetch_add(1, std::memory_order_relaxed);
    if (Claimed >= Run.Count) break;
    if (Run.Rate > 0) {
      const auto Due =
          Run.Start + std::chrono::duration_cast<TClock::duration>(
                          std::chrono::duration<double>(static_cast<double>(Claimed) / Run.Rate));
      Connection.Pace.expires_at(Due);
      boost::system::error_code Ec;
      co_await Connection.Pace.async_wait(asio::redirect_error(asio::use_awaitable, Ec));
    }
    co_await SendRequest(Run, Stats, Connection, Claimed % Run.Raw_Requests.size());
  }
}

void OnConnectionEnded(TRun& Run, const std::exception_ptr& Error) {
  std::lock_guard Lock(Run.Mutex);
  if (Error && !Run.Failure) Run.Failure = Error;
  if (--Run.Running == 0) {
    Run.End = TClock::now();
    Run.Done_Signal.notify_all();
  }
}

std::size_t ThreadCount(std::size_t Connections) {
  const std::size_t Hardware = std::max(1u, std::thread::hardware_concurrency());
  return std::max<std::size_t>(1, std::min(Connections, Hardware));
}

}  // namespace

double Percentile(const std::vector<double>& Sorted_Ms, double P) {
  if (Sorted_Ms.empty()) return 0;
  const double Rank = std::ceil(P / 100.0 * static_cast<double>(Sorted_Ms.size()));
  const std::size_t Index = Rank < 1 ? 0 : static_cast<std::size_t>(Rank) - 1;
  return Sorted_Ms[std::min(Index, Sorted_Ms.size() - 1)];
}

double RepliesPerSecond(const TLoadSummary& Summary) {
  if (Summary.Seconds <= 0) return 0;
  std::size_t Replies = 0;
  for (const auto& [Status, Count] : Summary.Replies_By_Status) Replies += Count;
  return static_cast<double>(Replies) / Summary.Seconds;
}

TLoadSummary RunLoad(const TEndpoint& Endpoint, const std::string& Raw_Request, std::size_t Count,
                     std::size_t Concurrency, std::chrono::milliseconds Timeout,
                     std::ostream& Progress, bool Show_Progress) {
  return RunLoad(Endpoint, std::vector<std::string>{Raw_Request}, Count, Concurrency, Timeout,
                 Progress, Show_Progress);
}

TLoadSummary RunLoad(const TEndpoint& Endpoint, const std::vector<std::string>& Raw_Requests,
                     std::size_t Count, std::size_t Concurrency, std::chrono::milliseconds Timeout,
                     std::ostream& Progress, bool Show_Progress, double Rate) {
  if (Raw_Requests.empty()) throw std::invalid_argument("RunLoad: no request to send");
  const std::size_t Connections = std::max<std::size_t>(
      1, std::min(std::max<std::size_t>(1, Concurrency), std::max<std::size_t>(1, Count)));
  const std::size_t Threads = ThreadCount(Connections);
  asio::io_context Ioc(static_cast<int>(Threads));
  const auto Addresses = Resolve(Ioc, Endpoint);

  TRun Run(Endpoint, Addresses, Raw_Requests);
  for (const std::string& Raw_Request : Raw_Requests)
    Run.Head_Request.push_back(IsHeadRequest(Raw_Request));
  Run.Count = Count;
  Run.Timeout = Timeout;
  Run.Running = Connections;
  Run.Rate = Rate;

  std::vector<TConnectionStats> Stats(Connections);
  const TClock::time_point Start = TClock::now();
  Run.Start = Start;
  for (TConnectionStats& Connection : Stats) {
    Connection.Latencies_Ms.reserve(std::min<std::size_t>(Count / Connections + 1, 1u << 20));
    // A strand per connection: Beast's stream timer must not run beside the stream's handlers.
    asio::co_spawn(asio::make_strand(Ioc), RunConnection(Run, Connection),
                   [&Run](const std::exception_ptr& Error) { OnConnectionEnded(Run, Error); });
  }

  std::vector<std::jthread> Workers;
  Workers.reserve(Threads);
  for (std::size_t I = 0; I < Threads; ++I) Workers.emplace_back([&Ioc] { Ioc.run(); });

  // This thread only watches: it waits for the last connection, redrawing the bar meanwhile.
  TProgressBar Bar(Progress);
  {
    std::unique_lock Lock(Run.Mutex);
    while (Run.Running > 0) {
      if (Show_Progress) {
        Lock.unlock();
        const double Elapsed = std::chrono::duration<double>(TClock::now() - Start).count();
        const std::size_t Replied = Run.Replied.load(std::memory_order_relaxed);
        Bar.Draw(ProgressLine(Run.Finished.load(std::memory_order_relaxed), Count,
                              Run.Failed.load(std::memory_order_relaxed),
                              Elapsed > 0 ? static_cast<double>(Replied) / Elapsed : 0));
        Lock.lock();
      }
      Run.Done_Signal.wait_for(Lock, ProgressPeriod, [&Run] { return Run.Running == 0; });
    }
  }
  for (std::jthread& Worker : Workers) Worker.join();
  Bar.Clear();
  if (Run.Failure) std::rethrow_exception(Run.Failure);

  TLoadSummary Summary;
  Summary.Seconds = std::chrono::duration<double>(Run.End - Start).count();
  Summary.First_Error = std::move(Run.First_Error);
  std::size_t Replies = 0;
  for (const TConnectionStats& Connection : Stats) Replies += Connection.Latencies_Ms.size();
  Summary.Latencies_Ms.reserve(Replies);
  for (TConnectionStats& Connection : Stats) {
    Summary.Sent += Connection.Sent;
    Summary.Connection_Errors += Connection.Errors;
    Summary.Longest_Failure_Ms =
        std::max(Summary.Longest_Failure_Ms, Connection.Longest_Failure_Ms);
    for (const auto& [Status, Replied] : Connection.By_Status)
      Summary.Replies_By_Status[Status] += Replied;
    Summary.Latencies_Ms.insert(Summary.Latencies_Ms.end(), Connection.Latencies_Ms.begin(),
                                Connection.Latencies_Ms.end());
    std::vector<double>().swap(Connection.Latencies_Ms);
  }
  std::sort(Summary.Latencies_Ms.begin(), Summary.Latencies_Ms.end());
  Summary.P50_Ms = Percentile(Summary.Latencies_Ms, 50);
  Summary.P90_Ms = Percentile(Summary.Latencies_Ms, 90);
  Summary.P99_Ms = Percentile(Summary.Latencies_Ms, 99);
  Summary.Max_Ms = std::max(Summary.Latencies_Ms.empty() ? 0 : Summary.Latencies_Ms.back(),
                            Summary.Longest_Failure_Ms);
  const std::size_t Tried = Replies + Summary.Connection_Errors;
  Summary.Not_Sent = Count > Tried ? Count - Tried : 0;
  return Summary;
}

void PrintLoadSummary(const TLoadSummary& Summary, std::ostream& Out) {
  char Line[160];
  Out << "requests sent:        " << Summary.Sent << '\n';
  Out << "replies by status:   ";
  if (Summary.Replies_By_Status.empty()) Out << " none";
  for (const auto& [Status, Count] : Summary.Replies_By_Status)
    Out << ' ' << Status << ": " << Count;
  Out << '\n';
  if (Summary.Connection_Errors > 0) {
    std::snprintf(Line, sizeof Line,
                  "failed requests:      %zu (time-outs, resets, refused connections), the "
                  "longest after %.3f ms\n",
                  Summary.Connection_Errors, Summary.Longest_Failure_Ms);
    Out << Line;
  } else {
    Out << "failed requests:      0\n";
  }
  if (!Summary.First_Error.empty()) Out << "first error:          " << Summary.First_Error << '\n';
  if (Summary.Not_Sent > 0)
    Out << "not sent:             " << Summary.Not_Sent << " (every connection gave up after "
        << MaxFailuresInARow << " failures in a row)\n";
  std::snprintf(Line, sizeof Line, "duration:             %.3f s\n", Summary.Seconds);
  Out << Line;
  std::snprintf(Line, sizeof Line, "requests per second:  %.1f\n", RepliesPerSecond(Summary));
  Out << Line;
  std::snprintf(Line, sizeof Line,
                "latency ms:           p50 %.3f  p90 %.3f  p99 %.3f (replies)  max %.3f%s\n",
                Summary.P50_Ms, Summary.P90_Ms, Summary.P99_Ms, Summary.Max_Ms,
                Summary.Connection_Errors > 0 ? " (failed requests included)" : "");
  Out << Line;
}

}  // namespace portico::tools::net
