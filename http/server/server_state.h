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

struct server_state {
  TServerOptions options;
  // Where the requests with large bodies are converted and handed to the application.
  boost::asio::io_context* workers = nullptr;
  TRequestEvent on_request;
  TConnectionEvent on_connect;
  TConnectionEvent on_disconnect;

  // Adds a connection; false once stopping has begun (the caller then closes it).
  bool add(connection* c, std::weak_ptr<connection> w);
  void remove(connection* c);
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
};

}  // namespace portico::http::server_detail
