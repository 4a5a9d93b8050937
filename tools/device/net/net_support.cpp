#include "tools/device/net/net_support.h"

#include <boost/asio/error.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include <cstdio>
#include <utility>

namespace portico::tools::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;

namespace {

// A server may send several "100 Continue"-like replies; beyond this many, the last one is
// taken as the reply so that a misbehaving server cannot keep the client reading forever.
constexpr int MaxInterimReplies = 8;

// Only the category is compared, so bad_version merely stands for it: the result is true for every
// Beast HTTP error, end_of_stream and body_limit included.
bool IsHttpParseError(const boost::system::error_code& Ec) {
  return Ec.category() == bhttp::make_error_code(bhttp::error::bad_version).category();
}

}  // namespace

std::string EndpointText(const TEndpoint& Endpoint) {
  if (Endpoint.Host.find(':') != std::string::npos)
    return "[" + Endpoint.Host + "]:" + Endpoint.Port;
  return Endpoint.Host + ":" + Endpoint.Port;
}

std::string SecondsText(std::chrono::milliseconds Duration) {
  const long long Ms = Duration.count();
  char Text[48];
  // The coarsest step that divides Ms picks the number of decimals, so nothing is rounded away:
  // 2000 gives "2 s", 300 gives "0.3 s", 1250 gives "1.25 s" and 1234 gives "1.234 s".
  if (Ms % 1000 == 0)
    std::snprintf(Text, sizeof Text, "%lld s", Ms / 1000);
  else if (Ms % 100 == 0)
    std::snprintf(Text, sizeof Text, "%.1f s", static_cast<double>(Ms) / 1000.0);
  else if (Ms % 10 == 0)
    std::snprintf(Text, sizeof Text, "%.2f s", static_cast<double>(Ms) / 1000.0);
  else
    std::snprintf(Text, sizeof Text, "%.3f s", static_cast<double>(Ms) / 1000.0);
  return Text;
}

// Searching from position 0 makes rfind a prefix test. The space keeps a longer method name that
// begins with HEAD from matching.
bool IsHeadRequest(const std::string& Raw_Request) { return Raw_Request.rfind("HEAD ", 0) == 0; }

asio::ip::tcp::resolver::results_type Resolve(asio::io_context& Ioc, const TEndpoint& Endpoint) {
  asio::ip::tcp::resolver Resolver(Ioc);
  boost::system::error_code Ec;
  auto Results = Resolver.resolve(Endpoint.Host, Endpoint.Port, Ec);
  // An empty list without an error is a failure too, so a returned list holds at least one
  // address.
  if (Ec || Results.empty()) {
    std::string Message = "cannot resolve host " + Endpoint.Host;
    if (Ec == asio::error::service_not_found) Message += " (unknown port " + Endpoint.Port + ")";
    throw TNetError(Message + (Ec ? ": " + Ec.message() : std::string(": no address")));
  }
  return Results;
}

TFailureKind FailureKindOf(const boost::system::error_code& Ec) {
  if (Ec == asio::error::connection_refused) return TFailureKind::fkRefused;
  if (Ec == beast::error::timeout) return TFailureKind::fkTimeOut;
  if (Ec == asio::error::connection_reset || Ec == asio::error::broken_pipe)
    return TFailureKind::fkReset;
  if (Ec == bhttp::error::end_of_stream || Ec == bhttp::error::partial_message ||
      Ec == asio::error::eof)
    return TFailureKind::fkClosed;
  if (IsHttpParseError(Ec)) return TFailureKind::fkBadReply;
  if (Ec == asio::error::operation_aborted) return TFailureKind::fkInterrupted;
  return TFailureKind::fkOther;
}

std::string FailuresText(TFailureKind Kind, std::size_t Count) {
  const bool One = Count == 1;
  std::string Text = std::to_string(Count) + " ";
  switch (Kind) {
    case TFailureKind::fkRefused:
      return Text + (One ? "refused connect" : "refused connects");
    case TFailureKind::fkTimeOut:
      return Text + (One ? "time-out" : "time-outs");
    case TFailureKind::fkReset:
      return Text + (One ? "reset" : "resets");
    case TFailureKind::fkClosed:
      return Text + "closed before the reply";
    case TFailureKind::fkBadReply:
      return Text + (One ? "reply that is not HTTP" : "replies that are not HTTP");
    case TFailureKind::fkOther:
      break;
    case TFailureKind::fkInterrupted:
      return Text + "cut short by the stop";
  }
  return Text + (One ? "other failure" : "other failures");
}

// The time runs from this call, so one arming covers all the rounds of a ReadReply that follows.
void ArmTimeout(beast::tcp_stream& Stream, std::chrono::milliseconds Timeout) {
  if (Timeout.count() > 0)
    Stream.expires_after(Timeout);
  else
    Stream.expires_never();
}

std::string DescribeFailure(TNetStep Step, const boost::system::error_code& Ec,
                            const TEndpoint& Endpoint, std::chrono::milliseconds Timeout,
                            bool Reply_Started) {
  const std::string Where = EndpointText(Endpoint);
  const std::string Within = " within " + SecondsText(Timeout) + " (time-out)";
  if (Ec == beast::error::timeout) {
    switch (Step) {
      case TNetStep::nsConnect:
        return "cannot connect to " + Where + Within;
      case TNetStep::nsSend:
        return "cannot send the request to " + Where + Within;
      case TNetStep::nsReceive:
        return Reply_Started ? "incomplete reply from " + Where + Within
                             : "no reply from " + Where + Within;
    }
  }
  if (Ec == asio::error::connection_refused) return "connection refused by " + Where;
  if (Ec == asio::error::connection_reset || Ec == asio::error::broken_pipe) {
    if (Step == TNetStep::nsSend)
      return "connection reset by " + Where + " while sending the request";
    return "connection reset by " + Where +
           (Reply_Started ? " in the middle of the reply" : " before it replied");
  }
  if (Ec == asio::error::host_unreachable || Ec == asio::error::network_unreachable)
    return "cannot reach " + Where + ": " + Ec.message();
  if (Ec == bhttp::error::end_of_stream) return Where + " closed the connection without replying";
  if (Ec == bhttp::error::partial_message)
    return Where + " closed the connection in the middle of the reply";
  if (Ec == bhttp::error::body_limit)
    return "the reply from " + Where + " is larger than " +
           std::to_string(MaxReplyBodyBytes >> 20) + " MiB";
  if (Ec == bhttp::error::header_limit)
    return "the reply from " + Where + " has headers larger than the parser accepts";
  // Must stay below the tests for end_of_stream, partial_message and the two limits: those codes
  // share this category and would be reported as invalid HTTP.
  if (IsHttpParseError(Ec))
    return "the reply from " + Where + " is not valid HTTP (" + Ec.message() + ")";
  switch (Step) {
    case TNetStep::nsConnect:
      return "cannot connect to " + Where + ": " + Ec.message();
    case TNetStep::nsSend:
      return "cannot send the request to " + Where + ": " + Ec.message();
    case TNetStep::nsReceive:
      break;
  }
  return "cannot read the reply from " + Where + ": " + Ec.message();
}

asio::awaitable<TReplyRead> ReadReply(beast::tcp_stream& Stream, beast::flat_buffer& Buffer,
                                      bool Head_Request) {
  TReplyRead Read;
  // Interim runs from 0 to 8: up to eight interim replies are skipped, and whatever the ninth read
  // brings is returned.
  for (int Interim = 0; Interim <= MaxInterimReplies; ++Interim) {
    // A Beast parser takes a single message, so each round needs a new one; Buffer carries over
    // bytes read past the previous message.
    bhttp::response_parser<bhttp::string_body> Parser;
    Parser.body_limit(MaxReplyBodyBytes);
    // A HEAD reply may state a Content-Length though no body follows; without skip the parser
    // would wait for that body.
    if (Head_Request) Parser.skip(true);
    co_await bhttp::async_read(Stream, Buffer, Parser,
                               asio::redirect_error(asio::use_awaitable, Read.Ec));
    // Accumulated over the rounds, because a new parser knows nothing of earlier replies, and set
    // before the error test so that a failed read reports it too.
    Read.Started = Read.Started || Parser.got_some();
    if (Read.Ec) co_return Read;

    const unsigned Status = Parser.get().result_int();
    // An interim reply announces the final one; a protocol switch (101) is final for us.
    if (Status >= 100 && Status < 200 && Status != 101 && Interim < MaxInterimReplies) continue;

    // A body that is ended by the close leaves no connection for another request.
    Read.Keep_Alive = Parser.keep_alive() && !Parser.need_eof();
    auto Message = Parser.release();
    Read.Reply.Status = Status;
    Read.Reply.Reason = std::string(Message.reason());
    Read.Reply.Body = std::move(Message.body());
    co_return Read;
  }
  co_return Read;  // not reached: the last round always returns
}

}  // namespace portico::tools::net
