#include "fake_api_server.h"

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

#include <utility>

namespace portico::tools::ctl::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using asio::ip::tcp;

namespace {

std::string_view ReasonOf(unsigned Status) {
  return bhttp::obsolete_reason(static_cast<bhttp::status>(Status));
}

}  // namespace

struct TFakeApiServer::TSession {
  // One request and its answer per connection, as portico-ctl sends them.
  static asio::awaitable<void> Serve(TFakeApiServer& Server, tcp::socket Socket) {
    beast::flat_buffer Buffer;
    boost::system::error_code Ec;
    bhttp::request<bhttp::string_body> Request;
    co_await bhttp::async_read(Socket, Buffer, Request,
                               asio::redirect_error(asio::use_awaitable, Ec));
    if (Ec) co_return;
    TReadRequest Read{std::string(Request.method_string()), std::string(Request.target()),
                      std::string(Request[bhttp::field::authorization]), Request.body()};
    const TCannedAnswer Answer = Server.AnswerFor(Read.Method, Read.Target);
    Server.Note(std::move(Read));

    std::string Reply = "HTTP/1.1 " + std::to_string(Answer.Status) + " " +
                        std::string(ReasonOf(Answer.Status)) + "\r\n";
    if (!Answer.Body.empty()) Reply += "Content-Type: application/json; charset=utf-8\r\n";
    Reply += "Content-Length: " + std::to_string(Answer.Body.size()) +
             "\r\nConnection: close\r\n\r\n" + Answer.Body;
    co_await asio::async_write(Socket, asio::buffer(Reply),
                               asio::redirect_error(asio::use_awaitable, Ec));
    Socket.shutdown(tcp::socket::shutdown_send, Ec);
  }

  static asio::awaitable<void> Accept(TFakeApiServer& Server, tcp::acceptor Acceptor) {
    boost::system::error_code Ec;
    while (!Ec) {
      tcp::socket Socket =
          co_await Acceptor.async_accept(asio::redirect_error(asio::use_awaitable, Ec));
      if (!Ec)
        asio::co_spawn(Acceptor.get_executor(), Serve(Server, std::move(Socket)), asio::detached);
    }
  }
};

TFakeApiServer::TFakeApiServer(std::map<std::string, TCannedAnswer> Answers)
    : FAnswers(std::move(Answers)) {
  tcp::acceptor Acceptor(FIoc, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  FPort = Acceptor.local_endpoint().port();
  asio::co_spawn(FIoc, TSession::Accept(*this, std::move(Acceptor)), asio::detached);
  FThread = std::thread([this] { FIoc.run(); });
}

TFakeApiServer::~TFakeApiServer() {
  FIoc.stop();
  FThread.join();
}

std::vector<TReadRequest> TFakeApiServer::Requests() const {
  std::lock_guard Lock(FMutex);
  return FRequests;
}

void TFakeApiServer::Note(TReadRequest Request) {
  std::lock_guard Lock(FMutex);
  FRequests.push_back(std::move(Request));
}

TCannedAnswer TFakeApiServer::AnswerFor(const std::string& Method,
                                        const std::string& Target) const {
  const auto Found = FAnswers.find(Method + " " + Target.substr(0, Target.find('?')));
  if (Found != FAnswers.end()) return Found->second;
  return {404, R"({"error":"no such route in the test server"})"};
}

std::string ClosedPortUrl() {
  asio::io_context Ioc;
  tcp::acceptor Acceptor(Ioc, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  const auto Port = Acceptor.local_endpoint().port();
  Acceptor.close();
  return "http://127.0.0.1:" + std::to_string(Port);
}

}  // namespace portico::tools::ctl::test
