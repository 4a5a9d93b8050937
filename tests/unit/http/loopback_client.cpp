/*
 * Talks to a server over one TCP connection, sending raw bytes and reading replies within a time
 * limit. The reads are asynchronous operations that run on the client's own io_context, inside the
 * calling thread, for no longer than the timeout. They share one buffer: bytes that arrive beyond
 * what a call returns stay there for the next, so reads by delimiter, by reply and up to the close
 * can follow each other on a connection. When time runs out, the open operation is cancelled and
 * its handler run to the end before the call throws, because the handler uses that call's local
 * variables.
 */
#include "loopback_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>

#include <functional>
#include <optional>
#include <system_error>

namespace portico::http::test {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = net::ip::tcp;

// The context must be constructed before the socket that uses it. Host has to be a numeric
// address, since make_address resolves no names.
TLoopbackClient::TLoopbackClient(std::uint16_t Port, std::string_view Host) : FSocket(FIo) {
  FSocket.connect({net::ip::make_address(Host), Port});
}

// Op starts an operation and passes on the handler it is given. Result stays empty until that
// handler is called, which tells a timeout from a finished operation, failed or not.
template <class Operation>
void TLoopbackClient::Run(Operation&& Op, std::chrono::milliseconds Timeout) {
  std::optional<beast::error_code> Result;
  // The defaulted size lets the handler serve completions with and without a byte count.
  Op([&Result](beast::error_code Ec, std::size_t = 0) { Result = Ec; });
  // A context that ran out of work counts as stopped, and run_for would return at once without the
  // restart.
  FIo.restart();
  FIo.run_for(Timeout);
  if (!Result) {
    // Cancelling only requests the end of the operation. The second run delivers the aborted
    // handler while Result still exists; left queued, it would write to a dead stack frame during
    // a later call.
    FSocket.cancel();
    FIo.restart();
    FIo.run();
    throw std::system_error(std::make_error_code(std::errc::timed_out), "test client");
  }
  if (*Result) throw std::system_error(*Result, "test client");
}

void TLoopbackClient::Send(std::string_view Bytes) {
  // Blocks until the bytes are written in full, and throws on an error.
  net::write(FSocket, net::buffer(Bytes.data(), Bytes.size()));
}

TReplyMessage TLoopbackClient::ReadReply(bool Head, std::chrono::milliseconds Timeout) {
  bhttp::response_parser<bhttp::string_body> Parser;
  // A reply to HEAD may announce a Content-Length with no body behind it. Without skip the parser
  // would wait for those bytes until the timeout.
  Parser.skip(Head);
  // Raises Beast's default limit, so that large replies can be read whole.
  Parser.body_limit(64 * 1024 * 1024);
  Run([&](auto Handler) { bhttp::async_read(FSocket, FBuffer, Parser, Handler); }, Timeout);
  return Parser.release();
}

std::string TLoopbackClient::ReadToClose(std::chrono::milliseconds Timeout) {
  // Starts with what earlier reads left in the buffer, so nothing received before this call is
  // lost from the result.
  std::string Received(static_cast<const char*>(FBuffer.data().data()), FBuffer.size());
  FBuffer.clear();
  std::optional<beast::error_code> Result;
  char Chunk[4096];
  // Held in a std::function so that the lambda can pass itself to the next read. It refers to
  // locals, so no read may be outstanding when this function returns.
  std::function<void(beast::error_code, std::size_t)> OnRead;
  OnRead = [&](beast::error_code Ec, std::size_t N) {
    Received.append(Chunk, N);
    if (Ec) {
      Result = Ec;
      return;
    }
    FSocket.async_read_some(net::buffer(Chunk), OnRead);
  };
  FSocket.async_read_some(net::buffer(Chunk), OnRead);
  FIo.restart();
  FIo.run_for(Timeout);
  if (!Result) {
    // The aborted read still calls OnRead, which touches Chunk and Received, so it has to finish
    // before the exception unwinds them.
    FSocket.cancel();
    FIo.restart();
    FIo.run();
    // Still open: what arrived stays pending for the next read.
    FBuffer.commit(net::buffer_copy(FBuffer.prepare(Received.size()), net::buffer(Received)));
    throw std::system_error(std::make_error_code(std::errc::timed_out), "test client");
  }
  // A reset after the reply still counts as a close; what arrived is what the test wants.
  if (*Result != net::error::eof && *Result != net::error::connection_reset)
    throw std::system_error(*Result, "test client");
  return Received;
}

std::string TLoopbackClient::ReadUntil(std::string_view Delimiter,
                                       std::chrono::milliseconds Timeout) {
  // Each read searches only the bytes it brought (and the delimiter's length before them).
  std::size_t Searched = 0;
  // Steps back by the delimiter's length less one, to find a delimiter split over two reads. With
  // 10 bytes searched and a 4-byte delimiter the next search starts at 7.
  const auto Found = [&] {
    const std::size_t From = Searched >= Delimiter.size() ? Searched - Delimiter.size() + 1 : 0;
    Searched = Pending().size();
    return Pending().find(Delimiter, From);
  };
  // The delimiter may already be in the buffer, in which case the socket is not read at all.
  std::size_t At = Found();
  std::function<void(beast::error_code, std::size_t)> OnRead;
  std::function<void(beast::error_code, std::size_t)> Done;
  OnRead = [&](beast::error_code Ec, std::size_t N) {
    // prepare only lends space; the bytes become part of Pending() through commit, which must
    // therefore come before the search.
    FBuffer.commit(N);
    if (Ec || (At = Found()) != std::string_view::npos) return Done(Ec, 0);
    FSocket.async_read_some(FBuffer.prepare(4096), OnRead);
  };
  if (At == std::string_view::npos)
    Run(
        [&](auto Handler) {
          // The handler from Run is kept until the last read of the chain, so Timeout covers the
          // chain as a whole and not each read.
          Done = Handler;
          FSocket.async_read_some(FBuffer.prepare(4096), OnRead);
        },
        Timeout);
  // With "abc\r\nxy" pending and "\r\n" as delimiter, At is 3 and End is 5: "abc\r\n" is returned
  // and "xy" stays.
  const std::size_t End = At + Delimiter.size();
  std::string Bytes(Pending().substr(0, End));
  FBuffer.consume(End);
  return Bytes;
}

bool TLoopbackClient::ClosedWithin(std::chrono::milliseconds Timeout) {
  try {
    ReadToClose(Timeout);
    return true;
  } catch (const std::system_error&) {
    // Reached on a timeout and also on a read error other than an end of stream or a reset.
    return false;
  }
}

std::string_view TLoopbackClient::Pending() const {
  // The view points into the buffer and holds only until the next call that reads or consumes.
  return {static_cast<const char*>(FBuffer.data().data()), FBuffer.size()};
}

std::string HeaderLines(const TReplyMessage& Reply, bool Mask_Date) {
  std::string Lines;
  for (auto const& Field : Reply) {
    Lines += Field.name_string();
    Lines += ": ";
    // The date changes from run to run, so masking it lets tests compare the block with a fixed
    // text.
    if (Mask_Date && Field.name() == bhttp::field::date)
      Lines += "<date>";
    else
      Lines += Field.value();
    Lines += "\r\n";
  }
  return Lines;
}

bool HasIpv6Loopback() {
  try {
    net::io_context Io;
    // Port 0 takes a free port. The connection completes in the listen queue, so no accept is
    // needed, and a failure at any step means no IPv6 loopback.
    tcp::acceptor Acceptor(Io, {net::ip::address_v6::loopback(), 0});
    tcp::socket Socket(Io);
    Socket.connect(Acceptor.local_endpoint());
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace portico::http::test
