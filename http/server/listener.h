// The listening side: binding the port on all IPv4 and, where the host has it, all IPv6
// interfaces, and one listener per socket that accepts connections and starts each on
// its own strand.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/error.hpp>
#include <cstdint>
#include <memory>
#include <system_error>
#include <vector>

namespace portico::http::server_detail {

struct server_state;

// Opens, binds and listens (Nagle off) on 0.0.0.0 and, unless the host has no
// IPv6, on :: (v6-only), both on the same port; port 0 takes a free port for both. Throws
// std::system_error naming the port and the system's reason (and, for a port below 1024
// refused for lack of rights, saying that privileges are needed).
std::vector<boost::asio::ip::tcp::acceptor> open_acceptors(boost::asio::io_context& ioc,
                                                           std::uint16_t port, int backlog);

// The failure open_acceptors throws: "cannot listen on port 80 (ports below 1024 need
// administrator privileges): Permission denied".
std::system_error bind_failure(boost::beast::error_code ec, std::uint16_t port);

class listener : public std::enable_shared_from_this<listener> {
 public:
  listener(server_state& state, boost::asio::io_context& ioc,
           boost::asio::ip::tcp::acceptor acceptor);

  // Starts accepting; from any thread.
  void run();
  // Closes the listening socket; from any thread.
  void stop();

 private:
  void do_accept();
  void on_accept(boost::beast::error_code ec, boost::asio::ip::tcp::socket socket);

  server_state& state_;
  boost::asio::io_context& ioc_;
  boost::asio::ip::tcp::acceptor acceptor_;
  // Out of descriptors, accepting again at once would spin; wait a little instead.
  boost::asio::steady_timer retry_timer_;
};

}  // namespace portico::http::server_detail
