#include "tools/ctl/api_client.h"

#include "tools/device/message_error.h"
#include "tools/device/target_url.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <cstdio>
#include <exception>
#include <utility>

namespace portico::tools::ctl {

namespace asio = boost::asio;
namespace beast = boost::beast;

namespace {

bool IsSegmentCharacter(char C) {
  return (C >= '0' && C <= '9') || (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || C == '-' ||
         C == '.' || C == '_' || C == '~' || C == ':';
}

// The arguments are references into CallApi's frame, which outlives the io_context run.
asio::awaitable<net::TReply> Exchange(const net::TEndpoint& Endpoint,
                                      const asio::ip::tcp::resolver::results_type& Addresses,
                                      const std::string& Raw_Request,
                                      std::chrono::milliseconds Timeout) {
  beast::tcp_stream Stream(co_await asio::this_coro::executor);
  boost::system::error_code Ec;

  net::ArmTimeout(Stream, Timeout);
  co_await Stream.async_connect(Addresses, asio::redirect_error(asio::use_awaitable, Ec));
  // A refused connection is the usual fault (no server, or not with --web): say it in the
  // words of the system, after the address that was tried.
  if (Ec == asio::error::connection_refused)
    throw net::TNetError("cannot connect to " + net::EndpointText(Endpoint) + ": " + Ec.message());
  if (Ec)
    throw net::TNetError(net::DescribeFailure(net::TNetStep::nsConnect, Ec, Endpoint, Timeout));

  net::ArmTimeout(Stream, Timeout);
  co_await asio::async_write(Stream, asio::buffer(Raw_Request),
                             asio::redirect_error(asio::use_awaitable, Ec));
  if (Ec) throw net::TNetError(net::DescribeFailure(net::TNetStep::nsSend, Ec, Endpoint, Timeout));

  beast::flat_buffer Buffer;
  net::TReplyRead Read = co_await net::ReadReply(Stream, Buffer, false);
  if (Read.Ec)
    throw net::TNetError(
        net::DescribeFailure(net::TNetStep::nsReceive, Read.Ec, Endpoint, Timeout, Read.Started));

  boost::system::error_code Ignored;
  Stream.socket().shutdown(asio::ip::tcp::socket::shutdown_both, Ignored);
  co_return std::move(Read.Reply);
}

}  // namespace

TApiServer ParseServerUrl(std::string_view Url) {
  // The device tool's reading of a URL, with the faults that only this tool can make
  // named in its own words first.
  if (Url.starts_with("https://"))
    throw TMessageError("--url: only http:// is supported (got \"" + std::string(Url) + "\")");
  if (Url.find_first_of("?#") != std::string_view::npos)
    throw TMessageError("--url: the server's URL takes no query or fragment (got \"" +
                        std::string(Url) + "\")");
  if (Url.find('@') != std::string_view::npos)
    throw TMessageError(
        "--url: the server's URL takes no user name or password; the token goes in "
        "--token-file or PORTICO_TOKEN");
  TRequestTarget Target;
  try {
    Target = ParseTargetUrl(Url);
  } catch (const TMessageError& E) {
    throw TMessageError(std::string("--url: ") + E.what());
  }
  TApiServer Server;
  Server.Endpoint = {Target.Host, Target.Port};
  Server.Host_Header = HostHeaderValue(Target);
  Server.Base_Path = Target.Path;
  while (!Server.Base_Path.empty() && Server.Base_Path.back() == '/') Server.Base_Path.pop_back();
  return Server;
}

std::string PathSegment(std::string_view Id) {
  std::string Out;
  for (const char C : Id) {
    if (IsSegmentCharacter(C)) {
      Out += C;
      continue;
    }
    char Escape[4];
    std::snprintf(Escape, sizeof Escape, "%%%02X", static_cast<unsigned char>(C));
    Out += Escape;
  }
  return Out;
}

std::string ApiRequestBytes(const TApiServer& Server, std::string_view Method,
                            std::string_view Target, std::string_view Body) {
  std::string Raw;
  Raw.append(Method).append(" ").append(Server.Base_Path).append(Target).append(" HTTP/1.1\r\n");
  Raw.append("Host: ").append(Server.Host_Header).append("\r\n");
  Raw.append("Accept: application/json\r\n");
  if (!Server.Token.empty())
    Raw.append("Authorization: Bearer ").append(Server.Token).append("\r\n");
  Raw.append("Connection: close\r\n");
  if (!Body.empty())
    Raw.append("Content-Type: application/json\r\n")
        .append("Content-Length: ")
        .append(std::to_string(Body.size()))
        .append("\r\n");
  else if (Method == "POST")
    Raw.append("Content-Length: 0\r\n");
  Raw.append("\r\n").append(Body);
  return Raw;
}

net::TReply CallApi(const TApiServer& Server, std::string_view Method, std::string_view Target,
                    std::string_view Body, std::chrono::milliseconds Timeout) {
  asio::io_context Ioc(1);
  const auto Addresses = net::Resolve(Ioc, Server.Endpoint);
  const std::string Raw_Request = ApiRequestBytes(Server, Method, Target, Body);

  std::exception_ptr Failure;
  net::TReply Reply;
  asio::co_spawn(Ioc, Exchange(Server.Endpoint, Addresses, Raw_Request, Timeout),
                 [&](std::exception_ptr Error, net::TReply Result) {
                   Failure = std::move(Error);
                   Reply = std::move(Result);
                 });
  Ioc.run();
  if (Failure) std::rethrow_exception(Failure);
  return Reply;
}

}  // namespace portico::tools::ctl
