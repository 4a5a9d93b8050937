// The HTTP server component: listens on one port (all IPv4 and, where the host has it,
// all IPv6 interfaces), serves each connection's requests one after the other on a small
// pool of threads, and raises the request event for GET, HEAD and POST. Knows nothing of
// the device protocol: each request is handed to a callback as a TDeviceRequest.
#pragma once

#include "http/device_request.h"
#include "http/server/reply_text.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <utility>
#include <vector>

namespace portico::http {

// The default listen backlog: the largest the system takes (Linux caps it further at
// net.core.somaxconn). A short accept queue loses connections in a burst of connects: on
// Linux a backlog of 0 queues a single connection, the kernel drops the handshakes beyond
// it, and with SYN cookies a client may even believe it is connected while no socket
// exists for it, its request waiting for retransmissions for seconds or minutes.
inline constexpr int Default_Listen_Backlog = SOMAXCONN;

// Who is on the other end of a connection.
struct TConnectionInfo {
  std::string Peer_Address;  // "127.0.0.1", "::1"
  std::uint16_t Peer_Port = 0;
};

// A request the server answered itself, refusing it (400, 405, 413, 431, 500), or one
// whose connection closed before it was complete or before its reply had left (Status 0:
// nobody was answered).
struct TRejection {
  TConnectionInfo Connection;
  unsigned Status = 0;
  std::string Reason;  // one line, e.g. "request head over 8192 bytes"
};

struct TServerOptions {
  // 0 picks any free port; Port() tells which one was taken.
  std::uint16_t Port = 5000;
  // The addresses to listen on (IPv4 or IPv6, e.g. "127.0.0.1", "::1"); empty: every
  // IPv4 and, where the host has it, every IPv6 address.
  std::vector<std::string> Bind_Addresses;
  // A body beyond this many bytes is answered 413 without being read.
  std::size_t Max_Body = std::size_t{16} * 1024 * 1024;
  // A request that has started must be complete within this time (else the connection
  // is closed).
  std::chrono::milliseconds Request_Timeout = std::chrono::seconds(30);
  // A kept-alive connection with no request under way is closed after this time.
  std::chrono::milliseconds Idle_Timeout = std::chrono::minutes(5);
  // A kept-alive connection that has waited this long for its next request gives back
  // its read buffer until the next byte comes (a little later: the idle ones are looked
  // at every half of this time, at most every second).
  std::chrono::milliseconds Park_After = std::chrono::seconds(2);
  // I/O threads; 0 means one per CPU the process may run on (UsableCpuCount).
  unsigned Threads = 0;
  // Connections held at once; 0 means as many as the descriptor limit allows, less a
  // reserve for the rest of the program. At the cap, and whenever descriptors run out, a
  // new connection makes the server close the one that has waited longest for its next
  // request, so a device that connects is served however many idle sockets a flood holds.
  std::size_t Max_Connections = 0;
  // The listen backlog, passed to the system as it stands (0 included: a queue of one).
  int Backlog = Default_Listen_Backlog;
  // Hands each request's bytes to the request event too (TDeviceRequest::Raw_Request),
  // for a capture; off, the bytes are never rebuilt.
  bool Keep_Raw_Request = false;
  // Hears of a failure that escaped one of the server's threads (an exception no handler
  // caught; the thread carries on), so that it is not swallowed without a word. From any
  // thread; must not block.
  std::function<void(const std::string& What)> Report_Failure;
  // Hears of each request refused by the server itself and of each connection lost in
  // the middle of a request or of its reply (not of an idle connection closing), so that
  // no request vanishes without a trace. On the connection's I/O thread; must not block.
  std::function<void(const TRejection&)> On_Rejected;
  // A request whose body is at least this many bytes is converted and handed to the
  // request event on a worker thread instead of its I/O thread, so that its work does not
  // hold up the other connections of that thread.
  std::size_t Worker_Body_Bytes = std::size_t{64} * 1024;
};

// What the application answers. Body is sent as it stands (already in the reply's
// character set); a HEAD request gets the same headers, Content-Length 0 and no body.
struct TServerReply {
  unsigned Status = 200;
  TReplyText Content_Type;  // the whole header value, e.g. "text/file; charset=ISO-8859-9"
  TReplyText Body;
};

// The media type of the server's own answers (bad input, refused methods) and of a
// failure's: plain text in UTF-8.
inline constexpr const char* Plain_Text_Content_Type = "text/plain; charset=UTF-8";

// The answer to a request whose handling failed: 500, and the failure's message in UTF-8.
// Every failure the server or the application turns into a reply is this one.
TServerReply FailureReply(std::string Message);

// Lets a held connection read its next request again: from any thread, however late; the
// first call counts, and none does anything once the connection has closed or the server
// has stopped.
using TResume = std::function<void()>;

// What a reply's On_Sent is given: the means to keep its connection from reading the next
// request until the application is ready for it (back-pressure from what it does with
// the answered requests). The connection's own thread never waits for that.
class TNextRead {
 public:
  virtual ~TNextRead() = default;
  // During On_Sent only: the connection reads nothing more (the peer's next request waits
  // in the socket, and no time-out runs) until the returned function is called.
  virtual TResume Hold() = 0;
};

// Runs on the connection's I/O thread once the whole reply has been handed to the
// system; never when the connection closes or the server stops before that. What it
// records was answered. Must not block; it may hold the connection (TNextRead).
using TReplySent = std::function<void(TNextRead& Next_Read)>;

// One request under way. The application keeps it while it works on the request and
// answers through it exactly once, from any thread. It keeps its connection alive; when
// the connection is closed or the server stops first, Reply does nothing.
class TRequestContext {
 public:
  virtual ~TRequestContext() = default;
  virtual const TConnectionInfo& Connection() const = 0;
  virtual bool Is_Head() const = 0;
  // Runs Then after Delay on the connection (a timer, no thread waits), unless the
  // connection closes or the server stops first, in which case Then never runs.
  virtual void After(std::chrono::milliseconds Delay, std::function<void()> Then) = 0;
  // Sends the reply (only the first call counts); On_Sent (may be empty) hears when it
  // has left.
  virtual void Reply(TServerReply Reply, TReplySent On_Sent) = 0;
  void Reply(TServerReply Reply) { this->Reply(std::move(Reply), nullptr); }
};

// The request event, for every GET, HEAD and POST: runs on an I/O thread, or on a worker
// thread for a body of Worker_Body_Bytes or more, and must not block (it may take the CPU
// time its request needs); the connection reads no further request until the context has
// been answered. Runs on several threads at once.
using TRequestEvent =
    std::function<void(TDeviceRequest Request, std::shared_ptr<TRequestContext> Context)>;
// The connect and disconnect events, on an I/O thread.
using TConnectionEvent = std::function<void(const TConnectionInfo&)>;

// Raises the process's descriptor limit to its hard limit and gives the new soft one.
std::size_t RaiseDescriptorLimit();
// The connection cap that Max_Connections 0 stands for, under a descriptor limit.
std::size_t DefaultMaxConnections(std::size_t Descriptor_Limit);

class TServer {
 public:
  TServer(TServerOptions Options, TRequestEvent On_Request, TConnectionEvent On_Connect = {},
          TConnectionEvent On_Disconnect = {});
  ~TServer();  // stops
  TServer(const TServer&) = delete;
  TServer& operator=(const TServer&) = delete;

  // Binds and listens, then serves on the pool. Throws std::system_error whose message
  // names the port and the system's reason when the port cannot be bound.
  void Start();
  // Closes the listeners and every connection; requests waiting for a delay or for
  // their reply are ended without one. Waits for request events under way to return (they
  // do not block), never for a reply the application has not given. Start may be called
  // again afterwards. Not from within one of the server's own events (it waits for the
  // threads to end).
  void Stop();
  bool Active() const;

  // The port listened on (the one chosen when Port was 0).
  std::uint16_t Port() const;
  // The addresses listened on, e.g. {"0.0.0.0", "::"}.
  std::vector<std::string> Addresses() const;

 private:
  class TImpl;
  std::unique_ptr<TImpl> FImpl;
};

}  // namespace portico::http
