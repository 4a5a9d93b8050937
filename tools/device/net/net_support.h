// What the one-request client and the load runner share: the endpoint and reply types, the
// error they throw, resolving a host, reading one reply with Beast, and the user-facing text
// of a failed connect, send or receive.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>

namespace portico::tools::net {

// Where requests go: a host name or address literal ("127.0.0.1", "::1", "localhost") and a
// port number or service name ("5000").
struct TEndpoint {
  std::string Host;
  std::string Port;
};

// The final reply to a request (interim 1xx replies are skipped).
struct TReply {
  unsigned Status = 0;
  std::string Reason;
  std::string Body;
};

// A failure the user must hear about; what() is a complete sentence fragment for standard
// error, e.g. "connection refused by 127.0.0.1:5000".
class TNetError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The largest reply body read; a longer one is a failure ("larger than 64 MiB").
inline constexpr std::size_t MaxReplyBodyBytes = 64u << 20;

// "host:port", with an IPv6 address literal in brackets ("[::1]:5000").
std::string EndpointText(const TEndpoint& Endpoint);

// A duration for messages: "0.3 s", "2 s", "1.25 s".
std::string SecondsText(std::chrono::milliseconds Duration);

// True when Raw_Request is a HEAD request, whose reply has headers but no body.
bool IsHeadRequest(const std::string& Raw_Request);

// Resolves Endpoint with the system resolver (whose own time-out applies). Throws TNetError
// "cannot resolve host X: why" when the host or port is unknown.
boost::asio::ip::tcp::resolver::results_type Resolve(boost::asio::io_context& Ioc,
                                                     const TEndpoint& Endpoint);

// Puts Timeout on the stream's next operations; zero or less means no time-out.
void ArmTimeout(boost::beast::tcp_stream& Stream, std::chrono::milliseconds Timeout);

enum class TNetStep { nsConnect, nsSend, nsReceive };

// What a failed request met, as a load's summary counts it.
enum class TFailureKind {
  fkRefused,      // nothing listened: the connect was refused
  fkTimeOut,      // the connect, the write or the reply took longer than the time-out
  fkReset,        // the server reset the connection (or the pipe broke while writing)
  fkClosed,       // the server closed the connection before the whole reply
  fkBadReply,     // a reply that is not HTTP, or larger than the parser takes
  fkOther,        // anything else the system said (an unreachable network, ...)
  fkInterrupted,  // written, or being written, when the run was stopped
};
inline constexpr std::size_t FailureKindCount = 7;

// The kind of a failed step's error; operation_aborted counts as fkInterrupted, as only a
// stop cancels an operation.
TFailureKind FailureKindOf(const boost::system::error_code& Ec);

// How a summary says Count failures of a kind: "1 refused connect", "2 time-outs", ...
std::string FailuresText(TFailureKind Kind, std::size_t Count);

// The user-facing text of a failed step: "connection refused by X:P", "no reply from X:P within
// 0.3 s (time-out)", "X:P closed the connection without replying", ... Reply_Started tells
// whether part of the reply had arrived when receiving failed.
std::string DescribeFailure(TNetStep Step, const boost::system::error_code& Ec,
                            const TEndpoint& Endpoint, std::chrono::milliseconds Timeout,
                            bool Reply_Started = false);

struct TReplyRead {
  boost::system::error_code Ec;  // set when no complete reply was read
  bool Started = false;          // some bytes of a reply had arrived
  bool Keep_Alive = false;       // the connection may carry the next request
  TReply Reply;
};

// Reads one final reply (Content-Length, chunked or ended by the close) from Stream with Beast's
// parser, skipping interim 1xx replies. Buffer keeps bytes that arrived beyond the reply; it
// must live as long as the connection. The stream's time-out, if armed, bounds the read.
boost::asio::awaitable<TReplyRead> ReadReply(boost::beast::tcp_stream& Stream,
                                             boost::beast::flat_buffer& Buffer, bool Head_Request);

}  // namespace portico::tools::net
