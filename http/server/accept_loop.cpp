#include "http/server/accept_loop.h"

#include "http/server/connection.h"
#include "http/server/server_state.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/beast/core/bind_handler.hpp>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>

namespace portico::http::server_detail {

namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;

namespace {

// Attempts at finding a free port that is free on both protocols.
constexpr int any_port_attempts = 16;
constexpr auto accept_retry_delay = std::chrono::milliseconds(100);

// Opens a listening socket on the wildcard address of one protocol; ec tells why not.
acceptor_type open_one(net::io_context& ioc, const tcp::endpoint& endpoint, int backlog,
                       beast::error_code& ec) {
  acceptor_type acceptor(ioc.get_executor());
  if (acceptor.open(endpoint.protocol(), ec)) return acceptor;
  if (endpoint.protocol() == tcp::v6() && acceptor.set_option(net::ip::v6_only(true), ec))
    return acceptor;
  if (acceptor.set_option(net::socket_base::reuse_address(true), ec)) return acceptor;
  if (acceptor.set_option(tcp::no_delay(true), ec)) return acceptor;
  if (acceptor.bind(endpoint, ec)) return acceptor;
  // The backlog goes to the system as it is, not the library's default.
  acceptor.listen(backlog, ec);
  return acceptor;
}

bool lacks_ipv6(beast::error_code ec) {
  return ec == net::error::address_family_not_supported || ec.value() == EADDRNOTAVAIL ||
         ec == net::error::no_protocol_option;
}

}  // namespace

std::system_error bind_failure(beast::error_code ec, std::uint16_t port, std::string_view address) {
  std::string what = "cannot listen on ";
  if (!address.empty()) what += std::string(address) + " ";
  what += "port " + std::to_string(port);
  if (ec == net::error::access_denied && port != 0 && port < 1024)
    what +=
        " (a port below 1024 needs root or the CAP_NET_BIND_SERVICE capability; a port above "
        "1023 needs neither)";
  return std::system_error(std::error_code(ec.value(), std::system_category()), what);
}

namespace {

std::vector<acceptor_type> open_named(net::io_context& ioc, std::uint16_t port, int backlog,
                                      const std::vector<std::string>& addresses) {
  std::vector<net::ip::address> parsed;
  for (const std::string& text : addresses) {
    beast::error_code ec;
    parsed.push_back(net::ip::make_address(text, ec));
    if (ec) throw std::invalid_argument("\"" + text + "\" is not an IPv4 or IPv6 address");
  }
  for (int attempt = 0;; ++attempt) {
    std::vector<acceptor_type> acceptors;
    std::uint16_t taken = port;
    beast::error_code ec;
    for (std::size_t i = 0; i < parsed.size() && !ec; ++i) {
      acceptors.push_back(open_one(ioc, {parsed[i], taken}, backlog, ec));
      if (!ec) taken = acceptors.back().local_endpoint().port();
      // With any port asked for, the one the first address gave may be taken on another.
      if (ec == net::error::address_in_use && port == 0 && i > 0 && attempt + 1 < any_port_attempts)
        break;
      if (ec) throw bind_failure(ec, taken, addresses[i]);
    }
    if (!ec) return acceptors;
  }
}

}  // namespace

std::vector<acceptor_type> open_acceptors(net::io_context& ioc, std::uint16_t port, int backlog,
                                          const std::vector<std::string>& addresses) {
  if (!addresses.empty()) return open_named(ioc, port, backlog, addresses);
  for (int attempt = 0;; ++attempt) {
    beast::error_code ec;
    std::vector<acceptor_type> acceptors;
    acceptors.push_back(open_one(ioc, {net::ip::address_v4::any(), port}, backlog, ec));
    if (ec) throw bind_failure(ec, port);
    std::uint16_t const taken = acceptors.front().local_endpoint().port();
    auto v6 = open_one(ioc, {net::ip::address_v6::any(), taken}, backlog, ec);
    if (!ec) {
      acceptors.push_back(std::move(v6));
      return acceptors;
    }
    if (lacks_ipv6(ec)) return acceptors;
    // With any port asked for, the one IPv4 gave may be taken on IPv6: try another.
    if (port == 0 && ec == net::error::address_in_use && attempt + 1 < any_port_attempts) continue;
    throw bind_failure(ec, taken);
  }
}

accept_loop::accept_loop(server_state& state, std::vector<net::io_context*> pool,
                         acceptor_type acceptor)
    : state_(state),
      pool_(std::move(pool)),
      acceptor_(std::move(acceptor)),
      retry_timer_(acceptor_.get_executor()) {}

void accept_loop::run() {
  net::dispatch(acceptor_.get_executor(),
                beast::bind_front_handler(&accept_loop::do_accept, shared_from_this()));
}

void accept_loop::stop() {
  net::dispatch(acceptor_.get_executor(), [self = shared_from_this()] {
    beast::error_code ec;
    self->acceptor_.close(ec);
    self->retry_timer_.cancel();
  });
}

void accept_loop::do_accept() {
  if (!acceptor_.is_open()) return;
  // Connections are spread over the pool's threads in turn; each stays on its thread.
  target_ = next_++ % pool_.size();
  acceptor_.async_accept(*pool_[target_],
                         beast::bind_front_handler(&accept_loop::on_accept, shared_from_this()));
}

void accept_loop::on_accept(beast::error_code ec, socket_type socket) {
  if (ec == net::error::operation_aborted || !acceptor_.is_open()) return;
  // Out of descriptors: the connection that has waited longest for a request makes room.
  if ((ec == net::error::no_descriptors || ec.value() == ENFILE) && state_.close_longest_idle())
    return do_accept();
  if (ec == net::error::no_descriptors || ec.value() == ENFILE ||
      ec == net::error::no_buffer_space || ec == net::error::no_memory) {
    retry_timer_.expires_after(accept_retry_delay);
    retry_timer_.async_wait([self = shared_from_this()](beast::error_code wait_ec) {
      if (!wait_ec) self->do_accept();
    });
    return;
  }
  if (!ec) {
    // At the cap, the longest-idle connection goes; when none is idle, the newcomer does.
    if (state_.open_count() >= state_.max_connections && !state_.close_longest_idle()) {
      beast::error_code ignored;
      socket.close(ignored);
    } else {
      std::make_shared<connection>(state_, std::move(socket), target_)->run();
    }
  }
  do_accept();
}

}  // namespace portico::http::server_detail
