// The listening side: binding the port on all IPv4 and, where the host has it, all IPv6
// interfaces, and one accept loop per socket that accepts connections and hands them out in
// turn to the pool's io_contexts.
#pragma once

#include "http/server/io_types.h"

#include <boost/beast/core/error.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace portico::http::server_detail {

struct server_state;

// Opens, binds and listens (Nagle off) on each of addresses, or, when there are none, on
// 0.0.0.0 and, unless the host has no IPv6, on :: (v6-only); all on the same port, port 0
// taking a free port for all. Throws std::system_error naming the port (and the address)
// and the system's reason (and, for a port below 1024 refused for lack of rights, saying
// that privileges are needed), or std::invalid_argument for an address that is none.
std::vector<acceptor_type> open_acceptors(boost::asio::io_context& ioc, std::uint16_t port,
                                          int backlog,
                                          const std::vector<std::string>& addresses = {});

// The failure open_acceptors throws: "cannot listen on port 80 (a port below 1024 needs
// root or the CAP_NET_BIND_SERVICE capability; a port above 1023 needs neither): Permission
// denied"; with an address, "cannot listen on 127.0.0.1 port 80 ...".
std::system_error bind_failure(boost::beast::error_code ec, std::uint16_t port,
                               std::string_view address = {});

class accept_loop : public std::enable_shared_from_this<accept_loop> {
 public:
  // Connections go to the contexts of Pool in turn; the loop runs on the acceptor's.
  accept_loop(server_state& state, std::vector<boost::asio::io_context*> pool,
              acceptor_type acceptor);

  // Starts accepting; from any thread.
  void run();
  // Closes the listening socket; from any thread.
  void stop();

 private:
  void do_accept();
  void on_accept(boost::beast::error_code ec, socket_type socket);

  server_state& state_;
  std::vector<boost::asio::io_context*> pool_;
  std::size_t next_ = 0;
  std::size_t target_ = 0;  // the pool's context the accept under way gives to
  acceptor_type acceptor_;
  // Out of descriptors, accepting again at once would spin; wait a little instead.
  timer_type retry_timer_;
};

}  // namespace portico::http::server_detail
