/*
 * Speaks to the page in raw HTTP bytes over loopback and reads the answer in one of three ways: a
 * whole reply, a stream split into events, or just a status line from a bare socket. StartServer
 * has to come first in a test, because the port, the Host and the requests are taken from the
 * server it creates. Failures to connect, send or read in time are thrown, so a test that expects
 * them must catch them.
 */
#include "web_fixture.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace portico::web::test {

// User_Params stands both in its own field and inside the Record text; a test that changes one
// must change the other if they are to agree.
records::TStoredRecord CardRead(std::string Time_Received) {
  records::TStoredRecord Record;
  Record.Time_Received = std::move(Time_Received);
  Record.Peer_Address = "127.0.0.1";
  Record.Peer_Port = 40000;
  Record.Method = "GET";
  Record.Path = "/portico";
  Record.Form = "query";
  Record.Block = "none";
  Record.Message_Type = 1;
  Record.Device_Id = 1001;
  Record.Session_Id = "S-1";
  Record.Card_Id = "1234567";
  Record.Reader_Num = 2;
  Record.Log_Time = "2026-12-15T10:11:12.000";
  Record.Log_Event = 21;
  Record.User_Params = R"([["door","front"]])";
  Record.Record = R"({"User_Params":[["door","front"]],"Session_Id":"S-1","Password":"********"})";
  Record.Reply = "<RL_BEGIN><RL0>2000</RL0></RL_END>";
  return Record;
}

TWebOptions WebTest::TestOptions() {
  TWebOptions Options;
  Options.Batch_Interval = std::chrono::milliseconds(5);
  return Options;
}

void WebTest::StartServer(TWebOptions Options, TWebAddress Address) {
  // Book is a member declared before FServer, so it outlives the server that is given it. On a
  // second call the new server is built before the old one is destroyed.
  FServer = std::make_unique<TWebServer>(std::move(Address), Book, std::move(Options));
}

// The address is fixed, so a test whose server listens elsewhere must write its own Host.
std::string WebTest::Host() const { return "127.0.0.1:" + std::to_string(Port()); }

// An empty Host_Header stands for the default, so a request without Host cannot be made here.
// More_Headers must end in CR LF, as the last CR LF added closes the head.
TReplyMessage WebTest::Request(std::string_view Method, std::string_view Target,
                               std::string_view Host_Header, std::string_view More_Headers) {
  TLoopbackClient Client(Port());
  std::string Bytes = std::string(Method) + " " + std::string(Target) + " HTTP/1.1\r\nHost: " +
                      (Host_Header.empty() ? Host() : std::string(Host_Header)) + "\r\n" +
                      std::string(More_Headers) + "\r\n";
  Client.Send(Bytes);
  // A HEAD reply states a Content-Length but has no body; the flag keeps the reader from waiting
  // for one.
  return Client.ReadReply(Method == "HEAD");
}

TViewer::TViewer(std::uint16_t Port, const std::string& Host) : FClient(Port) {
  FClient.Send("GET /events HTTP/1.1\r\nHost: " + Host + "\r\nAccept: text/event-stream\r\n\r\n");
  FHead = FClient.ReadUntil("\r\n\r\n");
  if (FHead.rfind("HTTP/1.1 200 ", 0) != 0) throw std::runtime_error("no stream: " + FHead);
}

TSseEvent TViewer::Next(std::chrono::milliseconds Timeout) {
  for (;;) {
    const std::string Block = FClient.ReadUntil("\n\n", Timeout);
    TSseEvent Event{"message", ""};
    bool Has_Data = false;
    std::size_t Start = 0;
    while (Start < Block.size()) {
      // Block has to end in a line feed: with End at npos, End + 1 would wrap to 0 and the loop
      // would start over.
      const std::size_t End = Block.find('\n', Start);
      const std::string Line = Block.substr(Start, End - Start);
      Start = End + 1;
      if (Line.rfind("event: ", 0) == 0) Event.Name = Line.substr(7);
      if (Line.rfind("data: ", 0) == 0) {
        Event.Data += Line.substr(6);
        Has_Data = true;
      }
    }
    // A block without data, such as a comment, leaves Has_Data false, and the next block is read.
    if (Has_Data) return Event;
  }
}

// Events passed over are dropped; a later call does not see them.
TSseEvent TViewer::NextNamed(std::string_view Name, std::chrono::milliseconds Timeout) {
  for (;;) {
    TSseEvent Event = Next(Timeout);
    if (Event.Name == Name) return Event;
  }
}

TRawConnections::~TRawConnections() {
  for (const int Socket : FSockets) ::close(Socket);
}

std::size_t TRawConnections::Open(std::uint16_t Port) {
  const int Socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (Socket < 0) throw std::system_error(errno, std::system_category(), "socket");
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_port = htons(Port);
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(Socket, reinterpret_cast<const sockaddr*>(&Address), sizeof Address) != 0) {
    // close may overwrite errno, so it is saved first.
    const int Error = errno;
    ::close(Socket);
    throw std::system_error(Error, std::system_category(), "connect");
  }
  FSockets.push_back(Socket);
  // Sockets are added at the end and not removed before the destructor, so an index stays valid.
  return FSockets.size() - 1;
}

void TRawConnections::Send(std::size_t Index, std::string_view Bytes) {
  while (!Bytes.empty()) {
    // send may take part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a closed
    // connection into an error, where SIGPIPE would end the test program.
    const ssize_t Sent = ::send(FSockets.at(Index), Bytes.data(), Bytes.size(), MSG_NOSIGNAL);
    if (Sent < 0 && errno == EINTR) continue;
    if (Sent < 0) throw std::system_error(errno, std::system_category(), "send");
    Bytes.remove_prefix(static_cast<std::size_t>(Sent));
  }
}

std::string TRawConnections::StatusLine(std::size_t Index, std::chrono::milliseconds Timeout) {
  // The deadline is set once, so bytes that trickle in do not extend it.
  const auto End = std::chrono::steady_clock::now() + Timeout;
  std::string Received;
  for (;;) {
    const auto Line_End = Received.find("\r\n");
    if (Line_End != std::string::npos) return Received.substr(0, Line_End);
    const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(
        End - std::chrono::steady_clock::now());
    if (Left.count() <= 0) throw std::runtime_error("no status line in time: " + Received);
    pollfd Wait{FSockets.at(Index), POLLIN, 0};
    // A timeout or a signal goes back to the top, where the deadline decides.
    if (::poll(&Wait, 1, static_cast<int>(Left.count())) <= 0) continue;
    // One byte at a time: what follows the status line stays unread.
    char Byte = 0;
    const ssize_t Got = ::recv(FSockets[Index], &Byte, 1, 0);
    if (Got == 0 || (Got < 0 && errno != EINTR && errno != EAGAIN)) return {};
    if (Got == 1) Received.push_back(Byte);
  }
}

}  // namespace portico::web::test
