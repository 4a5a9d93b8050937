#include "tools/device/net/load_runner.h"

#include "tools/device/net/progress_bar.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/error.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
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
  // Set once, before the connections are told to stop: nothing new is started after it.
  std::atomic<bool> Stopping{false};
  std::atomic<int> Stopped_By{0};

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
  std::array<std::size_t, FailureKindCount> Errors_By_Kind{};
  std::size_t Not_Sent = 0;  // claimed, then dropped unwritten by a stop
  double Longest_Failure_Ms = 0;
  std::map<unsigned, std::size_t> By_Status;
  std::vector<double> Latencies_Ms;
};

double MillisecondsSince(TClock::time_point Start) {
  return std::chrono::duration<double, std::milli>(TClock::now() - Start).count();
}

// A request failed after waiting since Start. A stop's cancellation counts as cut short and
// is no "first error".
void NoteFailure(TRun& Run, TConnectionStats& Stats, TNetStep Step,
                 const boost::system::error_code& Ec, bool Reply_Started,
                 TClock::time_point Start) {
  ++Stats.Errors;
  const TFailureKind Kind = FailureKindOf(Ec);
  ++Stats.Errors_By_Kind[static_cast<std::size_t>(Kind)];
  Stats.Longest_Failure_Ms = std::max(Stats.Longest_Failure_Ms, MillisecondsSince(Start));
  Run.Failed.fetch_add(1, std::memory_order_relaxed);
  Run.Finished.fetch_add(1, std::memory_order_relaxed);
  if (Kind == TFailureKind::fkInterrupted) return;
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

// What one connection keeps between its requests. Its strand runs the connection's
// coroutine, and a stop's Cancel.
struct TConnection {
  explicit TConnection(const asio::any_io_executor& Executor_)
      : Executor(Executor_), Backoff(Executor_), Pace(Executor_) {}

  // Ends whatever the connection waits for; run on its strand.
  void Cancel() {
    if (Stream) Stream->cancel();
    Backoff.cancel();
    Pace.cancel();
  }

  asio::any_io_executor Executor;
  std::optional<beast::tcp_stream> Stream;
  beast::flat_buffer Buffer;
  asio::steady_timer Backoff;
  asio::steady_timer Pace;  // holds a request back until its time, at a set rate
  unsigned Failures_In_A_Row = 0;
  std::size_t Replies_On_Stream = 0;  // the stream has been kept alive when this is not 0
};

enum class TOpened { opOpen, opFailed, opStopped };

// Opens the connection's stream. On failure, notes it and waits a moment before the next try;
// a connect cut short by a stop is no failure (nothing was written).
asio::awaitable<TOpened> Open(TRun& Run, TConnectionStats& Stats, TConnection& Connection) {
  boost::system::error_code Ec;
  const TClock::time_point Start = TClock::now();
  Connection.Stream.emplace(co_await asio::this_coro::executor);
  Connection.Buffer.clear();
  Connection.Replies_On_Stream = 0;
  ArmTimeout(*Connection.Stream, Run.Timeout);
  co_await Connection.Stream->async_connect(Run.Addresses,
                                            asio::redirect_error(asio::use_awaitable, Ec));
  if (!Ec) co_return TOpened::opOpen;
  if (Run.Stopping.load()) {
    Connection.Stream.reset();
    co_return TOpened::opStopped;
  }
  NoteFailure(Run, Stats, TNetStep::nsConnect, Ec, false, Start);
  Connection.Stream.reset();
  if (++Connection.Failures_In_A_Row < MaxFailuresInARow) {
    // Nothing listening, or a full accept queue: give the server a moment.
    Connection.Backoff.expires_after(FirstConnectBackoff *
                                     (1 << (Connection.Failures_In_A_Row - 1)));
    co_await Connection.Backoff.async_wait(asio::redirect_error(asio::use_awaitable, Ec));
  }
  co_return TOpened::opFailed;
}

// One request: written, and its reply read. When a kept-alive stream turns out closed before
// any byte of the reply, the request goes once more over a new stream; it still counts once.
asio::awaitable<void> SendRequest(TRun& Run, TConnectionStats& Stats, TConnection& Connection,
                                  std::size_t Index) {
  const std::string& Raw_Request = Run.Raw_Requests[Index];
  boost::system::error_code Ec;
  bool Counted_As_Sent = false;
  // Stopped before the request went again: written once already (over a stream found
  // closed), it is cut short; never written, it is not sent.
  const auto Stopped = [&] {
    if (Counted_As_Sent)
      NoteFailure(Run, Stats, TNetStep::nsSend, asio::error::operation_aborted, false,
                  TClock::now());
    else
      ++Stats.Not_Sent;
  };
  for (bool Resent = false;; Resent = true) {
    if (Run.Stopping.load()) {
      Stopped();
      co_return;
    }
    if (!Connection.Stream) {
      const TOpened Opened = co_await Open(Run, Stats, Connection);
      if (Opened == TOpened::opStopped) Stopped();
      if (Opened != TOpened::opOpen) co_return;
    }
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
asio::awaitable<void> RunConnection(TRun& Run, TConnectionStats& Stats, TConnection& Connection) {
  while (Connection.Failures_In_A_Row < MaxFailuresInARow && !Run.Stopping.load()) {
    const std::size_t Claimed = Run.Claimed.fetch_add(1, std::memory_order_relaxed);
    if (Claimed >= Run.Count) break;
    if (Run.Rate > 0) {
      const auto Due =
          Run.Start + std::chrono::duration_cast<TClock::duration>(
                          std::chrono::duration<double>(static_cast<double>(Claimed) / Run.Rate));
      Connection.Pace.expires_at(Due);
      boost::system::error_code Ec;
      co_await Connection.Pace.async_wait(asio::redirect_error(asio::use_awaitable, Ec));
      if (Run.Stopping.load()) {  // the request waited for its time: not sent
        ++Stats.Not_Sent;
        break;
      }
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

// Stops the run: every connection, on its strand, finds Stopping set at its next step, and
// whatever it waits for is cancelled.
void StopRun(TRun& Run, std::vector<std::unique_ptr<TConnection>>& Connections, int Signal) {
  if (Run.Stopping.exchange(true)) return;
  Run.Stopped_By.store(Signal);
  for (std::unique_ptr<TConnection>& Connection : Connections)
    asio::post(Connection->Executor, [&Connection = *Connection] { Connection.Cancel(); });
}

std::size_t ThreadCount(std::size_t Connections) {
  const std::size_t Hardware = std::max(1u, std::thread::hardware_concurrency());
  return std::max<std::size_t>(1, std::min(Connections, Hardware));
}

}  // namespace

std::string SignalName(int Signal) {
  switch (Signal) {
    case SIGINT:
      return "SIGINT (Ctrl-C)";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "signal " + std::to_string(Signal);
  }
}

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
  TLoadOptions Options;
  Options.Count = Count;
  Options.Concurrency = Concurrency;
  Options.Timeout = Timeout;
  Options.Rate = Rate;
  Options.Show_Progress = Show_Progress;
  return RunLoad(Endpoint, Raw_Requests, Options, Progress);
}

std::size_t Answered(const TLoadSummary& Summary) {
  std::size_t Replies = 0;
  for (const auto& [Status, Count] : Summary.Replies_By_Status) Replies += Count;
  return Replies;
}

TLoadSummary RunLoad(const TEndpoint& Endpoint, const std::vector<std::string>& Raw_Requests,
                     const TLoadOptions& Options, std::ostream& Progress) {
  const std::size_t Count = Options.Count;
  const std::size_t Concurrency = Options.Concurrency;
  const bool Show_Progress = Options.Show_Progress;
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
  Run.Timeout = Options.Timeout;
  Run.Running = Connections;
  Run.Rate = Options.Rate;

  std::vector<TConnectionStats> Stats(Connections);
  std::vector<std::unique_ptr<TConnection>> Open_Connections;
  Open_Connections.reserve(Connections);
  // A strand per connection: Beast's stream timer must not run beside the stream's handlers.
  for (std::size_t I = 0; I < Connections; ++I)
    Open_Connections.push_back(std::make_unique<TConnection>(asio::make_strand(Ioc)));

  // The stop signals are caught before the first request goes and until the last has ended.
  asio::signal_set Signals(asio::make_strand(Ioc));
  for (const int Signal : Options.Stop_Signals) Signals.add(Signal);
  if (!Options.Stop_Signals.empty())
    Signals.async_wait([&Run, &Open_Connections](const boost::system::error_code& Ec, int Signal) {
      if (!Ec) StopRun(Run, Open_Connections, Signal);
    });

  const TClock::time_point Start = TClock::now();
  Run.Start = Start;
  for (std::size_t I = 0; I < Connections; ++I) {
    Stats[I].Latencies_Ms.reserve(std::min<std::size_t>(Count / Connections + 1, 1u << 20));
    asio::co_spawn(Open_Connections[I]->Executor,
                   RunConnection(Run, Stats[I], *Open_Connections[I]),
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
  // The signal set's wait is the last work; once it is cancelled, the workers return.
  asio::post(Signals.get_executor(), [&Signals] { Signals.cancel(); });
  for (std::jthread& Worker : Workers) Worker.join();
  Bar.Clear();
  if (Run.Failure) std::rethrow_exception(Run.Failure);

  TLoadSummary Summary;
  Summary.Seconds = std::chrono::duration<double>(Run.End - Start).count();
  Summary.First_Error = std::move(Run.First_Error);
  Summary.Stopped_By = Run.Stopped_By.load();
  std::size_t Replies = 0;
  for (const TConnectionStats& Connection : Stats) Replies += Connection.Latencies_Ms.size();
  Summary.Latencies_Ms.reserve(Replies);
  for (TConnectionStats& Connection : Stats) {
    Summary.Sent += Connection.Sent;
    Summary.Connection_Errors += Connection.Errors;
    for (std::size_t Kind = 0; Kind < FailureKindCount; ++Kind)
      Summary.Failed_By_Kind[Kind] += Connection.Errors_By_Kind[Kind];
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
  // Counted, not inferred, so that a request lost between the three shows as a sum that
  // does not add up: those no connection claimed, and those claimed but dropped by a stop.
  Summary.Not_Sent = Count - std::min(Run.Claimed.load(), Count);
  for (const TConnectionStats& Connection : Stats) Summary.Not_Sent += Connection.Not_Sent;
  return Summary;
}

void PrintLoadSummary(const TLoadSummary& Summary, std::ostream& Out) {
  char Line[160];
  const std::size_t Replies = Answered(Summary);
  // The three parts first, so that they are seen to add up to the whole.
  Out << "requests:             " << Replies + Summary.Connection_Errors + Summary.Not_Sent << " = "
      << Replies << " answered + " << Summary.Connection_Errors << " failed + " << Summary.Not_Sent
      << " not sent\n";
  Out << "replies by status:   ";
  if (Summary.Replies_By_Status.empty()) Out << " none";
  for (const auto& [Status, Count] : Summary.Replies_By_Status)
    Out << ' ' << Status << ": " << Count;
  Out << '\n';
  if (Summary.Connection_Errors > 0) {
    std::string Kinds;
    for (std::size_t Kind = 0; Kind < FailureKindCount; ++Kind) {
      if (Summary.Failed_By_Kind[Kind] == 0) continue;
      if (!Kinds.empty()) Kinds += ", ";
      Kinds += FailuresText(static_cast<TFailureKind>(Kind), Summary.Failed_By_Kind[Kind]);
    }
    std::snprintf(Line, sizeof Line, "), the longest after %.3f ms\n", Summary.Longest_Failure_Ms);
    Out << "failed requests:      " << Summary.Connection_Errors << " (" << Kinds << Line;
  } else {
    Out << "failed requests:      0\n";
  }
  if (!Summary.First_Error.empty()) Out << "first error:          " << Summary.First_Error << '\n';
  if (Summary.Not_Sent > 0) {
    Out << "not sent:             " << Summary.Not_Sent;
    if (Summary.Stopped_By != 0)
      Out << " (stopped by " << SignalName(Summary.Stopped_By) << ")\n";
    else
      Out << " (every connection gave up after " << MaxFailuresInARow << " failures in a row)\n";
  } else if (Summary.Stopped_By != 0) {
    Out << "stopped by:           " << SignalName(Summary.Stopped_By) << '\n';
  }
  Out << "requests written:     " << Summary.Sent << " (answered, or failed after the write)\n";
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
