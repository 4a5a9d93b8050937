// What the listeners and connections of one server share: the options, the application's
// events and the register of open connections that Stop closes.
#pragma once

#include "http/server/buffer_pool.h"
#include "http/server/io_types.h"
#include "http/server/server.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

namespace portico::http::server_detail {

class connection;
class lazy_trim;

// The blocks of the pools per I/O context: a read buffer an idle connection reads its next
// request into, and a pending wait of a connection's timer.
inline constexpr std::size_t read_block_bytes = 512;
inline constexpr std::size_t timer_wait_block_bytes = 128;

// A connection's place among the open ones; guarded by server_state's mutex.
struct open_link {
  connection* prev = nullptr;
  connection* next = nullptr;
};

// A connection's place among the idle ones of its I/O context; guarded by that list's
// mutex.
struct idle_link {
  connection* prev = nullptr;
  connection* next = nullptr;
  std::chrono::steady_clock::time_point since{};  // when it began to wait
  bool listed = false;
  bool parked = false;  // in the list's parked part
};

// The idle connections of one I/O context, longest waiting first, linked through the
// connections themselves (no allocation as a connection comes and goes). Its lock is
// taken by that context's thread on every request and by an acceptor only when it must
// make room, so it is seldom contended and its line stays on one core.
//
// Those that have waited a while are moved to the parked part, where they wait without
// a read buffer; every parked one began to wait before every one still waiting, so the
// parked part, then the waiting part, is the order they began to wait in.
struct idle_chain {
  connection* first = nullptr;
  connection* last = nullptr;
};
struct alignas(64) idle_list {
  std::mutex mutex;
  idle_chain waiting;
  idle_chain parked;
};

struct server_state {
  TServerOptions options;
  // Where the requests with large bodies are converted and handed to the application.
  boost::asio::io_context* workers = nullptr;
  // Told of each large request the workers finish (while there are workers).
  lazy_trim* trim = nullptr;
  TRequestEvent on_request;
  TConnectionEvent on_connect;
  TConnectionEvent on_disconnect;

  // The cap on open connections (set at start).
  std::size_t max_connections = 0;

  // Adds a connection; false once stopping has begun (the caller then closes it). Its
  // destructor removes it.
  bool add(connection* c);
  void remove(connection* c);
  std::size_t open_count();
  // One idle list and the pools of read buffers and timer waits per I/O context, made
  // before the first connection (by start) and kept until the server is destroyed.
  void make_idle_lists(std::size_t contexts);
  // The read buffers of context Index's connections.
  buffer_pool* read_buffers(std::size_t index) { return read_buffers_[index].get(); }
  // Where the pending waits of context Index's connection timers are made.
  buffer_pool* timer_waits(std::size_t index) { return timer_waits_[index].get(); }
  // A connection starts (at Since) or stops waiting for its next request, in its
  // context's list; the idle ones are kept in the order they began to wait.
  void now_idle(connection* c, std::chrono::steady_clock::time_point since);
  void now_busy(connection* c);
  // Closes the connection that has waited longest for its next request, of whichever
  // context; false when none waits.
  bool close_longest_idle();
  // On the thread of context Index, at Now: parks the connections of its list that have
  // waited Park_After or longer (connection::park), and closes the parked ones that have
  // waited Idle_Timeout or longer (a parked connection has no timer of its own). Gives
  // when the next parked one's idle timeout ends (time_point::max() when none is parked).
  std::chrono::steady_clock::time_point park_idle(std::size_t index,
                                                  std::chrono::steady_clock::time_point now);
  // Refuses new connections from now on and returns those still open.
  std::vector<std::shared_ptr<connection>> begin_stop();
  // Every connection still alive, for the last clean-up after the pool has ended.
  std::vector<std::shared_ptr<connection>> snapshot();
  // Accepts connections again (at the next start).
  void reset();

 private:
  std::mutex mutex_;
  bool stopping_ = false;
  // The open connections, linked through themselves: no allocation of its own per
  // connection. A connection being destroyed waits in remove() for the mutex, so under
  // it every one listed is still there (if perhaps no longer owned).
  connection* open_first_ = nullptr;
  std::size_t open_count_ = 0;
  std::vector<std::unique_ptr<idle_list>> idle_lists_;
  std::vector<std::unique_ptr<buffer_pool>> read_buffers_;
  std::vector<std::unique_ptr<buffer_pool>> timer_waits_;
  // With the list's mutex held.
  static void unlink_idle(idle_list& list, connection* c);
  static void append(idle_chain& chain, connection* c);
};

}  // namespace portico::http::server_detail
