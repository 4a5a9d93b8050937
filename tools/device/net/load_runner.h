// Load mode of portico-device: the same request many times over several keep-alive
// connections, with a progress bar and a summary of statuses, throughput and latency.
#pragma once

#include "tools/device/net/net_support.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace portico::tools::net {

// Every request of a run is counted once: answered (Replies_By_Status), failed
// (Connection_Errors, by kind in Failed_By_Kind) or not sent (Not_Sent); the three add up to
// the count asked for, however the run ended.
struct TLoadSummary {
  std::size_t Sent = 0;                               // requests written completely
  std::map<unsigned, std::size_t> Replies_By_Status;  // final replies read, by status
  // Failed requests: a failed connect, write or read (a time-out, a reset, a refused
  // connection); the connection is then reopened.
  std::size_t Connection_Errors = 0;
  // The same, by kind (indexed by TFailureKind); they add up to Connection_Errors.
  std::array<std::size_t, FailureKindCount> Failed_By_Kind{};
  // How long the longest-waiting failed request waited before it failed.
  double Longest_Failure_Ms = 0;
  // Requests never written: every connection had given up (MaxFailuresInARow), or the run
  // was stopped first.
  std::size_t Not_Sent = 0;
  // The signal that stopped the run (see TLoadOptions::Stop_Signals); 0 when it ran out.
  int Stopped_By = 0;
  double Seconds = 0;                // wall time of the run
  std::vector<double> Latencies_Ms;  // one per reply, sorted ascending
  // Percentiles of the replies; Max_Ms is the longest wait of any request, failed or not.
  double P50_Ms = 0, P90_Ms = 0, P99_Ms = 0, Max_Ms = 0;
  std::string First_Error;  // message of the first connection error, empty if none
};

// A connection is given up after this many failures in a row with no reply in between; when
// every connection has given up, the run ends early.
inline constexpr unsigned MaxFailuresInARow = 5;

// Sends Raw_Request (one complete serialized request) Count times over Concurrency keep-alive
// connections (0 counts as 1), with asynchronous I/O on min(Concurrency, hardware threads)
// threads. Each request is one attempt: a failed connect, write or read counts as a connection
// error, the request counts as not replied, and the connection is reopened for the next one; a
// reply that closes the connection ("Connection: close", HTTP/1.0 without keep-alive, a body
// ended by the close) also reopens it. One exception: when a connection that has already carried
// a reply is found closed (end of stream, reset, broken pipe) before any byte of the next reply,
// as when a server closes idle connections or closes after each reply without saying so, that
// request is sent again once on a new connection and counts as sent once. After a failed connect
// the connection waits briefly (10, 20, 40, 80 ms) before trying again; see MaxFailuresInARow for
// when it gives up. Timeout bounds each connect and each exchange (write plus reply), as in
// SendOnce. Latency runs from writing a request to having read its whole reply (connecting
// excluded). When Show_Progress, draws a one-line bar on Progress with "\r" about ten times a
// second and clears it at the end. Throws TNetError only when the host cannot be resolved.
TLoadSummary RunLoad(const TEndpoint& Endpoint, const std::string& Raw_Request, std::size_t Count,
                     std::size_t Concurrency, std::chrono::milliseconds Timeout,
                     std::ostream& Progress, bool Show_Progress);

// The same with several requests: the n-th request sent (from 0) is Raw_Requests[n modulo
// their number], so Count beyond their number cycles through them. Raw_Requests must not
// be empty (std::invalid_argument). With a Rate above 0 (requests a second), the n-th
// request is not sent before n / Rate seconds into the run, whichever connection takes it:
// a steady load, as a fleet of devices makes, rather than as fast as replies come.
TLoadSummary RunLoad(const TEndpoint& Endpoint, const std::vector<std::string>& Raw_Requests,
                     std::size_t Count, std::size_t Concurrency, std::chrono::milliseconds Timeout,
                     std::ostream& Progress, bool Show_Progress, double Rate = 0);

// A run as TLoadOptions describes it; the overloads above forward to this one.
struct TLoadOptions {
  std::size_t Count = 0;
  std::size_t Concurrency = 1;  // 0 counts as 1
  std::chrono::milliseconds Timeout{10'000};
  double Rate = 0;  // requests a second; 0: as fast as replies come
  bool Show_Progress = false;
  // Signals that stop the run early (SIGINT, SIGTERM for the tool): while the run lasts they
  // are caught; at one, no request is started any more, the ones in flight are cut short
  // (failed, fkInterrupted; a connect in progress leaves its request not sent), and the
  // summary of what was done is returned with Stopped_By set. After the run, the signals'
  // handling is as it was.
  std::vector<int> Stop_Signals;
};
TLoadSummary RunLoad(const TEndpoint& Endpoint, const std::vector<std::string>& Raw_Requests,
                     const TLoadOptions& Options, std::ostream& Progress);

// "SIGINT (Ctrl-C)", "SIGTERM", "SIGHUP"; others "signal N".
std::string SignalName(int Signal);

// Requests answered, whatever their status.
std::size_t Answered(const TLoadSummary& Summary);

// The nearest-rank percentile P (0 to 100) of Sorted_Ms (ascending); 0 when it is empty.
double Percentile(const std::vector<double>& Sorted_Ms, double P);

// Replies per second over the run: all replies, whatever their status; 0 for a zero-length run.
double RepliesPerSecond(const TLoadSummary& Summary);

// Prints the requests as answered + failed + not sent, replies by status, failed requests by
// kind with the longest wait among them (and the first failure's message), requests not
// sent and why, the requests written, the run's duration, requests per second, and latency
// p50/p90/p99 of the replies and the maximum of all requests in ms, one item a line.
void PrintLoadSummary(const TLoadSummary& Summary, std::ostream& Out);

}  // namespace portico::tools::net
