#include "fuzz/loopback_peer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

namespace portico::fuzz {
namespace {

// Owns one socket descriptor; closes it with a reset.
class TSocket {
 public:
  TSocket() : FFd(::socket(AF_INET, SOCK_STREAM, 0)) {
    if (FFd < 0) throw std::runtime_error("socket() failed");
  }
  ~TSocket() {
    const linger Reset{1, 0};
    ::setsockopt(FFd, SOL_SOCKET, SO_LINGER, &Reset, sizeof Reset);
    ::close(FFd);
  }
  TSocket(const TSocket&) = delete;
  TSocket& operator=(const TSocket&) = delete;
  int Fd() const { return FFd; }

 private:
  int FFd;
};

// A connected socket, or null when connect failed; Error then holds errno.
std::unique_ptr<TSocket> Connect(std::uint16_t Port, std::chrono::milliseconds Patience,
                                 int& Error) {
  auto Socket = std::make_unique<TSocket>();
  timeval Timeout{};
  Timeout.tv_sec = static_cast<time_t>(Patience.count() / 1000);
  Timeout.tv_usec = static_cast<suseconds_t>((Patience.count() % 1000) * 1000);
  ::setsockopt(Socket->Fd(), SOL_SOCKET, SO_RCVTIMEO, &Timeout, sizeof Timeout);
  ::setsockopt(Socket->Fd(), SOL_SOCKET, SO_SNDTIMEO, &Timeout, sizeof Timeout);

  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_port = htons(Port);
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(Socket->Fd(), reinterpret_cast<const sockaddr*>(&Address), sizeof Address) == 0)
    return Socket;
  Error = errno;
  return nullptr;
}

}  // namespace

std::optional<std::string> Exchange(std::uint16_t Port, std::string_view Bytes,
                                    std::chrono::milliseconds Patience) {
  // A connect can fail for reasons of the machine rather than of the server (tens of
  // thousands of loopback connections a minute, other tests' storms on the same host), so
  // it is tried a few times; a server that stopped accepting fails every attempt.
  constexpr int Attempts = 3;
  std::unique_ptr<TSocket> Connected;
  int Error = 0;
  for (int Attempt = 0; Attempt < Attempts && !Connected; ++Attempt) {
    if (Attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Connected = Connect(Port, Patience, Error);
  }
  if (!Connected)
    throw std::runtime_error("cannot connect to the server under test: " +
                             std::string(std::strerror(Error)));
  const TSocket& Socket = *Connected;

  // The server may close early (a refused request); what it did not take is dropped.
  std::size_t Sent = 0;
  while (Sent < Bytes.size()) {
    const ssize_t N = ::send(Socket.Fd(), Bytes.data() + Sent, Bytes.size() - Sent, MSG_NOSIGNAL);
    if (N <= 0) break;
    Sent += static_cast<std::size_t>(N);
  }
  ::shutdown(Socket.Fd(), SHUT_WR);

  std::string Received;
  char Buffer[16384];
  while (true) {
    const ssize_t N = ::recv(Socket.Fd(), Buffer, sizeof Buffer, 0);
    if (N > 0) {
      Received.append(Buffer, static_cast<std::size_t>(N));
      continue;
    }
    if (N == 0 || errno == ECONNRESET) return Received;
    if (errno == EINTR) continue;
    return std::nullopt;  // timed out: the server kept the connection open
  }
}

}  // namespace portico::fuzz
