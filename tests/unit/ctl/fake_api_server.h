// A small stand-in for the server's web API on 127.0.0.1 (port chosen by the system), for
// portico-ctl's tests: it answers each "METHOD path" with the canned status and JSON body
// it was given (404 for any other), and keeps every request it read, so that a test sees
// the target, the token and the body portico-ctl sent.
#pragma once

#include <boost/asio/io_context.hpp>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace portico::tools::ctl::test {

struct TCannedAnswer {
  unsigned Status = 200;
  std::string Body;  // sent as application/json; empty: no body
};

struct TReadRequest {
  std::string Method;
  std::string Target;         // as sent, with its query
  std::string Authorization;  // the header's value; empty when absent
  std::string Body;
};

class TFakeApiServer {
 public:
  // Answers: "GET /api/devices" (the path without its query) -> the answer. Starts at once.
  explicit TFakeApiServer(std::map<std::string, TCannedAnswer> Answers);
  ~TFakeApiServer();
  TFakeApiServer(const TFakeApiServer&) = delete;
  TFakeApiServer& operator=(const TFakeApiServer&) = delete;

  // "http://127.0.0.1:PORT", for --url.
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(FPort); }
  std::vector<TReadRequest> Requests() const;

 private:
  struct TSession;
  friend struct TSession;

  void Note(TReadRequest Request);
  TCannedAnswer AnswerFor(const std::string& Method, const std::string& Target) const;

  const std::map<std::string, TCannedAnswer> FAnswers;
  boost::asio::io_context FIoc{1};
  std::uint16_t FPort = 0;
  mutable std::mutex FMutex;
  std::vector<TReadRequest> FRequests;
  std::thread FThread;
};

// "http://127.0.0.1:PORT" where nothing listens (bound once by the system, then released).
std::string ClosedPortUrl();

}  // namespace portico::tools::ctl::test
