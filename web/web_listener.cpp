/*
 * Binds the web page's listening socket and runs its accept loop. StartListener opens, binds and
 * listens before it returns, so a failure reaches the caller as an exception, and then hands the
 * acceptor to a shared listener. One accept is pending at a time: its completion passes the socket
 * to ServeConnection or lets it close, then starts the next. A failed accept waits on a timer
 * first, and an aborted one ends the loop.
 */
#include "web/web_listener.h"

#include "web/http_session.h"
#include "web/web_site.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/error.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <system_error>

namespace portico::web {

namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;

namespace {

// Kept alive by the shared pointer inside the pending accept or timer handler; once no handler is
// left, the object and its acceptor are destroyed.
class listener : public std::enable_shared_from_this<listener> {
 public:
  listener(net::io_context& ioc, tcp::acceptor acceptor, TSite& site)
      : ioc_(ioc), acceptor_(std::move(acceptor)), site_(site) {}

  void run() { do_accept(); }

 private:
  void do_accept() {
    acceptor_.async_accept(ioc_,
                           beast::bind_front_handler(&listener::on_accept, shared_from_this()));
  }

  void on_accept(beast::error_code ec, tcp::socket socket) {
    if (ec == net::error::operation_aborted) return;
    if (ec) {
      // Out of descriptors, accepting again at once would spin: wait a little.
      retry_timer_.expires_after(retry_delay);
      retry_timer_.async_wait([self = shared_from_this()](beast::error_code wait_ec) {
        if (!wait_ec) self->do_accept();
      });
      return;
    }
    // At the cap, the connection that has waited longest for a request makes room; when
    // none waits, a flood of connections costs a descriptor each for a moment, never a
    // session.
    if (site_.Connections < site_.Options.Max_Connections || site_.CloseLongestIdle()) {
      // The family is read while the socket still owns the descriptor, since release takes it
      // away. If either call fails, this one connection is dropped and accepting goes on.
      const bool ipv6 = socket.local_endpoint(ec).address().is_v6();
      if (!ec) {
        const int descriptor = socket.release(ec);
        if (!ec) ServeConnection(ioc_, descriptor, ipv6, site_);
      }
    }
    do_accept();
  }

  static constexpr auto retry_delay = std::chrono::milliseconds(100);

  net::io_context& ioc_;
  tcp::acceptor acceptor_;
  net::steady_timer retry_timer_{ioc_};
  TSite& site_;
};

}  // namespace

std::uint16_t StartListener(net::io_context& Io, const TWebAddress& Address, TSite& Site) {
  const auto fail = [&Address](beast::error_code ec) {
    return std::system_error(std::error_code(ec.value(), std::system_category()),
                             "cannot listen on " + Address.Address + " port " +
                                 std::to_string(Address.Port) + " for the web page");
  };
  beast::error_code ec;
  const auto ip = net::ip::make_address(Address.Address, ec);
  if (ec) throw fail(ec);
  const tcp::endpoint endpoint(ip, Address.Port);
  tcp::acceptor acceptor(Io);
  // The chain stops at the first call that sets an error. The address reuse option has to come
  // before bind to count; it lets a restarted server bind while old connections are still in
  // TIME_WAIT.
  if (acceptor.open(endpoint.protocol(), ec) ||
      acceptor.set_option(net::socket_base::reuse_address(true), ec) ||
      acceptor.bind(endpoint, ec) || acceptor.listen(net::socket_base::max_listen_connections, ec))
    throw fail(ec);
  const std::uint16_t port = acceptor.local_endpoint().port();
  std::make_shared<listener>(Io, std::move(acceptor), Site)->run();
  return port;
}

}  // namespace portico::web
