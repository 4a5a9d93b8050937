// A TWebServer on a free loopback port over a book that keeps its records in memory, a
// maker of records, and requests to the page over loopback.
#pragma once

#include "records/record_book.h"
#include "tests/unit/http/loopback_client.h"
#include "web/web_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace portico::web::test {

using http::test::TLoopbackClient;
using http::test::TReplyMessage;

// A card read from device 1001 as the server would keep it; tests change what they look at.
records::TStoredRecord CardRead(std::string Time_Received = "2026-12-15T10:11:12.345Z");

class WebTest : public ::testing::Test {
 protected:
  // The options a test starts with: a short batch window, else the defaults.
  static TWebOptions TestOptions();

  void TearDown() override { FServer.reset(); }
  // Creates the server (on 127.0.0.1 unless Address says otherwise).
  void StartServer(TWebOptions Options = TestOptions(), TWebAddress Address = {});
  // Stops the server (its connections close) before the test ends.
  void StopServer() { FServer.reset(); }
  TWebServer& Server() { return *FServer; }
  std::uint16_t Port() const { return FServer->Port(); }
  // "127.0.0.1:PORT", the Host a browser on the same machine sends.
  std::string Host() const;

  std::int64_t Add(records::TStoredRecord Record) { return Book.Add(std::move(Record)); }

  // One request on a connection of its own: METHOD TARGET with Host (the page's own when
  // empty) and any further header lines ("Name: value\r\n").
  TReplyMessage Request(std::string_view Method, std::string_view Target,
                        std::string_view Host_Header = {}, std::string_view More_Headers = {});
  TReplyMessage Get(std::string_view Target) { return Request("GET", Target); }

  records::TRecordBook Book{records::TRecordBookOptions{}};

 private:
  std::unique_ptr<TWebServer> FServer;
};

// One Server-Sent Event as read from the stream.
struct TSseEvent {
  std::string Name;  // "message" when the event names none
  std::string Data;
};

// A viewer of /events: connects, checks the head, and reads events one at a time.
class TViewer {
 public:
  // Connects and reads the head; throws when the server does not answer as a stream.
  TViewer(std::uint16_t Port, const std::string& Host);
  // The next event, skipping comments; throws after Timeout or when the stream closes.
  TSseEvent Next(std::chrono::milliseconds Timeout = std::chrono::seconds(5));
  // The next event of that name, skipping others.
  TSseEvent NextNamed(std::string_view Name,
                      std::chrono::milliseconds Timeout = std::chrono::seconds(5));
  const std::string& Head() const { return FHead; }
  TLoopbackClient& Client() { return FClient; }

 private:
  TLoopbackClient FClient;
  std::string FHead;
};

// Many plain loopback connections at once, for floods: one descriptor each and nothing
// more (no event loop of their own), closed when the set goes.
class TRawConnections {
 public:
  TRawConnections() = default;
  ~TRawConnections();
  TRawConnections(const TRawConnections&) = delete;
  TRawConnections& operator=(const TRawConnections&) = delete;

  // Opens a connection to 127.0.0.1:Port and returns its index; throws when it cannot.
  std::size_t Open(std::uint16_t Port);
  void Send(std::size_t Index, std::string_view Bytes);
  // The reply's status line (without its CR LF) once it has arrived; empty when the
  // server closes the connection first. Throws after Timeout.
  std::string StatusLine(std::size_t Index,
                         std::chrono::milliseconds Timeout = std::chrono::seconds(5));
  std::size_t Size() const { return FSockets.size(); }

 private:
  std::vector<int> FSockets;
};

}  // namespace portico::web::test
