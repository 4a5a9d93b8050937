/*
 * Runs a scripted HTTP server on one background thread. The constructor binds the port and starts
 * an accept coroutine; each connection then gets its own coroutine, which reads a request, notes
 * it and answers with bytes chosen by the reply shape. After the reply it either waits for another
 * request or closes. The request text is shared with the test thread under a mutex and the count
 * is atomic. The destructor stops the event loop before it joins the thread.
 */
#include "fake_server.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include <cstdio>
#include <utility>

namespace portico::tools::net::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using asio::ip::tcp;

struct TTestServer::TSession {
  // The coroutine owns its socket, so returning closes the connection. The server is held by
  // reference and must outlive the event loop's run.
  static asio::awaitable<void> Serve(TTestServer& Server, tcp::socket Socket) {
    // Kept across rounds because a read may take in bytes beyond the current request; those begin
    // the next one.
    beast::flat_buffer Buffer;
    boost::system::error_code Ec;
    // Bounded by the client: every round needs a request, and the tests send a few hundred.
    while (true) {
      bhttp::request<bhttp::string_body> Request;
      co_await bhttp::async_read(Socket, Buffer, Request,
                                 asio::redirect_error(asio::use_awaitable, Ec));
      if (Ec) co_return;
      // Noted before any answer is sent, so a client that has its reply already finds the request
      // in RequestsRead and LastRequest.
      Server.NoteRequest(std::string(Request.method_string()) + " " +
                         std::string(Request.target()) + "\n" + Request.body());

      switch (Server.FReply) {
        case TServerReply::srNever: {
          // Hold the connection until the client gives up and closes it.
          char Byte;
          while (!Ec)
            co_await Socket.async_read_some(asio::buffer(&Byte, 1),
                                            asio::redirect_error(asio::use_awaitable, Ec));
          co_return;
        }
        case TServerReply::srCloseWithoutReply:
          co_return;
        default:
          break;
      }
      // The buffer given to async_write only refers to the text, so the string must live until the
      // write has finished.
      const std::string Reply = Server.ReplyBytes();
      co_await asio::async_write(Socket, asio::buffer(Reply),
                                 asio::redirect_error(asio::use_awaitable, Ec));
      if (Ec) co_return;
      switch (Server.FReply) {
        case TServerReply::srKeepAlive:
        case TServerReply::srChunked:
        case TServerReply::srInterimFirst:
          break;
        default:
          // Ends the sending side after the reply's bytes; for a reply without a length, this is
          // what marks the end of the body.
          Socket.shutdown(tcp::socket::shutdown_send, Ec);
          co_return;
      }
    }
  }

  static asio::awaitable<void> Accept(TTestServer& Server, tcp::acceptor Acceptor) {
    boost::system::error_code Ec;
    while (!Ec) {
      tcp::socket Socket =
          co_await Acceptor.async_accept(asio::redirect_error(asio::use_awaitable, Ec));
      // Each connection is served in its own detached coroutine, so a silent one does not keep
      // others from being accepted.
      if (!Ec)
        asio::co_spawn(Acceptor.get_executor(), Serve(Server, std::move(Socket)), asio::detached);
    }
  }
};

TTestServer::TTestServer(TServerReply Reply, unsigned Status, std::string Reason, std::string Body)
    : FReply(Reply), FStatus(Status), FReason(std::move(Reason)), FBody(std::move(Body)) {
  // Port 0 lets the system choose. The socket already listens when the constructor returns, so a
  // client may connect at once, even before the thread first runs.
  tcp::acceptor Acceptor(FIoc, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  FPort = Acceptor.local_endpoint().port();
  asio::co_spawn(FIoc, TSession::Accept(*this, std::move(Acceptor)), asio::detached);
  // Started last, when the other members are ready. The pending accept gives run() work, so it
  // does not return by itself.
  FThread = std::thread([this] { FIoc.run(); });
}

TTestServer::~TTestServer() {
  // Stop makes run() return even with connections open. Without it the join would wait forever on
  // the pending accept; without the join, destroying a running std::thread would end the process.
  FIoc.stop();
  FThread.join();
}

std::string TTestServer::LastRequest() const {
  std::lock_guard Lock(FMutex);
  return FLast_Request;
}

void TTestServer::NoteRequest(std::string Request) {
  {
    std::lock_guard Lock(FMutex);
    FLast_Request = std::move(Request);
  }
  // Raised after the text is stored, so whoever sees the new count also finds this request, or a
  // later one, in LastRequest.
  ++FRequests_Read;
}

std::string TTestServer::ReplyBytes() const {
  const std::string Status_Line = std::to_string(FStatus) + " " + FReason + "\r\n";
  const std::string Length = "Content-Length: " + std::to_string(FBody.size()) + "\r\n";
  switch (FReply) {
    case TServerReply::srKeepAlive:
    case TServerReply::srCloseUnannounced:
      return "HTTP/1.1 " + Status_Line + Length + "\r\n" + FBody;
    case TServerReply::srCloseHeader:
      return "HTTP/1.1 " + Status_Line + Length + "Connection: close\r\n\r\n" + FBody;
    case TServerReply::srHttp10:
      return "HTTP/1.0 " + Status_Line + Length + "\r\n" + FBody;
    case TServerReply::srCloseDelimited:
      return "HTTP/1.1 " + Status_Line + "\r\n" + FBody;
    case TServerReply::srChunked: {
      // Two chunks, so that joining them is tested too.
      const std::size_t Half = FBody.size() / 2;
      // The size line is hexadecimal: the default body of 26 bytes goes out as two chunks of 13,
      // each announced as "d". The body needs at least two bytes, because a chunk of size 0 ends
      // it.
      auto Chunk = [](const std::string& Part) {
        char Size[20];
        std::snprintf(Size, sizeof Size, "%zx\r\n", Part.size());
        return std::string(Size) + Part + "\r\n";
      };
      return "HTTP/1.1 " + Status_Line + "Transfer-Encoding: chunked\r\n\r\n" +
             Chunk(FBody.substr(0, Half)) + Chunk(FBody.substr(Half)) + "0\r\n\r\n";
    }
    case TServerReply::srInterimFirst:
      return "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 " + Status_Line + Length + "\r\n" + FBody;
    case TServerReply::srGarbage:
      return "this is not an HTTP reply\r\n\r\n";
    // Serve returns before it asks for the bytes of these two shapes.
    case TServerReply::srNever:
    case TServerReply::srCloseWithoutReply:
      break;
  }
  return {};
}

// The port is read while still bound. The acceptor then closes on return, so a later connect finds
// no listener.
TEndpoint ClosedEndpoint() {
  asio::io_context Ioc;
  tcp::acceptor Acceptor(Ioc, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  const auto Port = Acceptor.local_endpoint().port();
  return {"127.0.0.1", std::to_string(Port)};
}

}  // namespace portico::tools::net::test
