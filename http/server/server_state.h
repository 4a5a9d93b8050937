// What the listeners and connections of one server share: the options, the application's
// events and the register of open connections that Stop closes.
#pragma once

#include "http/server/io_types.h"
#include "http/server/server.h"

#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace portico::http::server_detail {

class connection;

// A connection's place among the idle ones; guarded by server_state's mutex.
struct idle_link {
  connection* prev = nullptr;
  connection* next = nullptr;
  bool listed = false;
};

struct server_state {
  TServerOptions options;
  // Where the requests with large bodies are converted and handed to the application.
  boost::asio::io_context* workers = nullptr;
  TRequestEvent on_request;
  TConnectionEvent on_connect;
  TConnectionEvent on_disconnect;

  // The cap on open connections (set at start).
  std::size_t max_connections = 0;

  // Adds a connection; false once stopping has begun (the caller then closes it).
  bool add(connection* c, std::weak_ptr<connection> w);
  void remove(connection* c);
  std::size_t open_count();
  // A connection starts or stops waiting for its next request; the idle ones are kept in
  // the order they began to wait.
  void now_idle(connection* c);
  void now_busy(connection* c);
  // Closes the connection that has waited longest for its next request; false when none
  // waits.
  bool close_longest_idle();
  // Refuses new connections from now on and returns those still open.
  std::vector<std::shared_ptr<connection>> begin_stop();
  // Every connection still alive, for the last clean-up after the pool has ended.
  std::vector<std::shared_ptr<connection>> snapshot();
  // Accepts connections again (at the next start).
  void reset();

 private:
  std::mutex mutex_;
  bool stopping_ = false;
  std::unordered_map<connection*, std::weak_ptr<connection>> open_;
  // The idle connections, longest waiting first, linked through the connections
  // themselves (no allocation as a connection comes and goes).
  connection* idle_first_ = nullptr;
  connection* idle_last_ = nullptr;
  void unlink_idle(connection* c);
};

}  // namespace portico::http::server_detail
