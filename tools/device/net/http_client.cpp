/*
 * Wraps one asynchronous HTTP exchange in a blocking call. SendOnce resolves the host, spawns the
 * Exchange coroutine on an io_context of its own and runs it on the calling thread. Exchange
 * connects, writes the request and reads the reply in turn, and the first step to fail ends it
 * with a TNetError describing that step.
 */
#include "tools/device/net/http_client.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <exception>
#include <utility>

namespace portico::tools::net {

namespace asio = boost::asio;
namespace beast = boost::beast;

namespace {

// The arguments are references into SendOnce's frame, which outlives the io_context run.
asio::awaitable<TReply> Exchange(const TEndpoint& Endpoint,
                                 const asio::ip::tcp::resolver::results_type& Addresses,
                                 const std::string& Raw_Request,
                                 std::chrono::milliseconds Timeout) {
  beast::tcp_stream Stream(co_await asio::this_coro::executor);
  boost::system::error_code Ec;

  ArmTimeout(Stream, Timeout);
  // redirect_error stores a failure in Ec instead of throwing, so the message can name the step,
  // the endpoint and the time-out.
  co_await Stream.async_connect(Addresses, asio::redirect_error(asio::use_awaitable, Ec));
  if (Ec) throw TNetError(DescribeFailure(TNetStep::nsConnect, Ec, Endpoint, Timeout));

  // One deadline for the request and its reply: the user waits for both.
  ArmTimeout(Stream, Timeout);
  co_await asio::async_write(Stream, asio::buffer(Raw_Request),
                             asio::redirect_error(asio::use_awaitable, Ec));
  if (Ec) throw TNetError(DescribeFailure(TNetStep::nsSend, Ec, Endpoint, Timeout));

  beast::flat_buffer Buffer;
  TReplyRead Read = co_await ReadReply(Stream, Buffer, IsHeadRequest(Raw_Request));
  if (Read.Ec)
    throw TNetError(DescribeFailure(TNetStep::nsReceive, Read.Ec, Endpoint, Timeout, Read.Started));

  // The reply is already complete, so a failed shutdown, for instance after the server closed
  // first, must not turn it into an error.
  boost::system::error_code Ignored;
  Stream.socket().shutdown(asio::ip::tcp::socket::shutdown_both, Ignored);
  co_return std::move(Read.Reply);
}

}  // namespace

TReply SendOnce(const TEndpoint& Endpoint, const std::string& Raw_Request,
                std::chrono::milliseconds Timeout) {
  asio::io_context Ioc(1);
  const auto Addresses = Resolve(Ioc, Endpoint);

  std::exception_ptr Failure;
  TReply Reply;
  asio::co_spawn(Ioc, Exchange(Endpoint, Addresses, Raw_Request, Timeout),
                 [&](std::exception_ptr Error, TReply Result) {
                   Failure = std::move(Error);
                   Reply = std::move(Result);
                 });
  // run() returns once no work is left, so by then the handler has filled Failure or Reply; an
  // exception from Exchange reaches the caller through the rethrow.
  Ioc.run();
  if (Failure) std::rethrow_exception(Failure);
  return Reply;
}

}  // namespace portico::tools::net
