// A tiny HTTP server on 127.0.0.1 (port chosen by the system) for the client and load runner
// tests. It reads each request with Beast and answers with hand-written reply bytes, so that
// every reply shape a real server may send (keep-alive, close, HTTP/1.0, chunked, body ended by
// the close, interim replies, silence, garbage) can be produced exactly.
#pragma once

#include "tools/device/net/net_support.h"

#include <boost/asio/io_context.hpp>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace portico::tools::net::test {

enum class TServerReply {
  srKeepAlive,          // Content-Length, connection kept
  srCloseHeader,        // Content-Length and "Connection: close", then closes
  srHttp10,             // HTTP/1.0 without keep-alive, then closes
  srCloseDelimited,     // no length at all: the body ends with the close
  srCloseUnannounced,   // Content-Length, connection seemingly kept, but closed after the reply
  srChunked,            // chunked body, connection kept
  srInterimFirst,       // "100 Continue" before the reply, connection kept
  srNever,              // reads the request and never answers
  srCloseWithoutReply,  // reads the request and closes
  srGarbage,            // answers with bytes that are not HTTP, then closes
};

class TTestServer {
 public:
  // Starts serving at once; every reply carries Status, Reason and Body.
  explicit TTestServer(TServerReply Reply, unsigned Status = 200, std::string Reason = "OK",
                       std::string Body = "hello from the test server");
  ~TTestServer();
  TTestServer(const TTestServer&) = delete;
  TTestServer& operator=(const TTestServer&) = delete;

  TEndpoint Endpoint() const { return {"127.0.0.1", std::to_string(FPort)}; }
  std::size_t RequestsRead() const { return FRequests_Read.load(); }
  // The last request read: "METHOD target" and its body on the next line.
  std::string LastRequest() const;

 private:
  void NoteRequest(std::string Request);
  std::string ReplyBytes() const;

  struct TSession;
  friend struct TSession;

  TServerReply FReply;
  unsigned FStatus;
  std::string FReason;
  std::string FBody;
  boost::asio::io_context FIoc{1};
  std::uint16_t FPort = 0;
  std::atomic<std::size_t> FRequests_Read{0};
  mutable std::mutex FMutex;
  std::string FLast_Request;
  std::thread FThread;
};

// A loopback port where nothing listens (bound once by the system, then released).
TEndpoint ClosedEndpoint();

}  // namespace portico::tools::net::test
