// A small HTTP client for the server tests: sends raw bytes over loopback and reads
// replies with Beast, every wait bounded so that a hanging server fails the test instead
// of hanging it.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace portico::http::test {

using TReplyMessage = boost::beast::http::response<boost::beast::http::string_body>;

class TLoopbackClient {
 public:
  // Connects to Host:Port; throws boost::system::system_error when it cannot.
  explicit TLoopbackClient(std::uint16_t Port, std::string_view Host = "127.0.0.1");

  void Send(std::string_view Bytes);
  // Reads one reply (interim 100 replies included); a reply to HEAD has no body.
  // Throws std::system_error on a failure or after Timeout.
  TReplyMessage ReadReply(bool Head = false,
                          std::chrono::milliseconds Timeout = std::chrono::seconds(5));
  // Everything the server sends until it closes the connection; throws after Timeout,
  // leaving what arrived meanwhile pending.
  std::string ReadToClose(std::chrono::milliseconds Timeout = std::chrono::seconds(5));
  // True when the server closes the connection within Timeout (bytes it sends meanwhile
  // are dropped when it does, pending when it does not).
  bool ClosedWithin(std::chrono::milliseconds Timeout);
  // The bytes up to and including the first Delimiter, received or pending; what follows
  // stays pending. Throws std::system_error on a close or a failure, or after Timeout.
  std::string ReadUntil(std::string_view Delimiter,
                        std::chrono::milliseconds Timeout = std::chrono::seconds(5));
  // The bytes already received and not yet read as a reply.
  std::string_view Pending() const;

 private:
  template <class Operation>
  void Run(Operation&& Op, std::chrono::milliseconds Timeout);

  boost::asio::io_context FIo;
  boost::asio::ip::tcp::socket FSocket;
  boost::beast::flat_buffer FBuffer;
};

// The reply's header block as sent, "Name: value\r\n" per field in order (Date's value
// replaced by "<date>" when Mask_Date).
std::string HeaderLines(const TReplyMessage& Reply, bool Mask_Date = true);

// True when the host can listen on and connect to ::1.
bool HasIpv6Loopback();

}  // namespace portico::http::test
