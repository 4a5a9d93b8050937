// What the page's connections share on the web thread: the book they read, the options,
// the Host names answered, the live tail's viewers, the open, idle and waiting
// connections and the reading threads.
#pragma once

#include "records/record_book.h"
#include "web/live_tail.h"
#include "web/web_server.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace portico::web {

class TQueryPool;

// A connection that waits for its next request (or its first): the first to go when a
// newcomer finds the page at its cap.
class IIdleConnection {
 public:
  virtual ~IIdleConnection() = default;
  // Closes the connection, which leaves the idle list at once.
  virtual void CloseIdle() = 0;
};

// Stands between the threads that answer waiting requests and the web thread's context:
// an answer is posted to the context only while the gate is open, and the server closes
// it before the context goes.
struct TWaitGate {
  std::mutex Mutex;
  bool Open = true;
};

struct TSite {
  records::TRecordBook& Book;
  const TWebOptions Options;
  // See AllowedHosts: empty when any Host is answered. Set once the port is known, before
  // the first connection.
  std::vector<std::string> Allowed_Hosts;
  TLiveTail& Tail;
  // Connections open now (viewers among them), bounded by Options.Max_Connections.
  std::size_t Connections = 0;
  // Connections given the live tail now, bounded by Options.Max_Viewers.
  std::size_t Viewers = 0;
  // Whether the page is bound to a loopback address; when not, every request of the API
  // and the live tail needs the token. Set with Allowed_Hosts.
  bool Loopback = true;
  // Exports being sent now (TWebResponse::Stream), bounded by Options.Max_Exports.
  std::size_t Exports = 0;
  // Requests waiting for their answer (TWebResponse::Wait), bounded by
  // Options.Max_Waiters; read from any thread.
  std::atomic<std::size_t> Waiters{0};
  std::shared_ptr<TWaitGate> Wait_Gate = std::make_shared<TWaitGate>();
  // When a request without the token was last said through Report_Notice.
  std::optional<std::chrono::steady_clock::time_point> Token_Reported{};
  // The connections waiting for a request, longest waiting first; each takes itself off
  // when it gets one or closes.
  std::list<IIdleConnection*> Idle{};
  // Where queries of the records run; null (in tests of the routes alone) runs them on
  // the caller's thread.
  TQueryPool* Queries = nullptr;

  // Closes the connection that has waited longest; false when none waits.
  bool CloseLongestIdle() {
    if (Idle.empty()) return false;
    Idle.front()->CloseIdle();
    return true;
  }
};

}  // namespace portico::web
