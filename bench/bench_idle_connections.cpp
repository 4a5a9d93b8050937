// Memory of idle keep-alive connections: opens COUNT connections to a server on loopback,
// sends one request on each and waits for its reply, keeps them all open and idle, and
// prints how much the server's resident memory grew per connection.
//
//   bench_idle_connections [COUNT]              measures the server component itself, run
//                                               in a child process with a fixed reply
//   bench_idle_connections COUNT PORT PID       measures a running server (portico-server
//                                               --headless, nginx...) listening on PORT
//
// Client and server each need COUNT descriptors and more: the program raises its own soft
// limit to the hard one; bench/idle-connections.sh raises the shell's before.
#include "http/server/server.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr char Request[] = "GET /card?Reader=1&Card_Id=12345678 HTTP/1.1\r\nHost: bench\r\n\r\n";

void RaiseDescriptorLimit() {
  rlimit Limit{};
  if (getrlimit(RLIMIT_NOFILE, &Limit) == 0 && Limit.rlim_cur < Limit.rlim_max) {
    Limit.rlim_cur = Limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &Limit);
  }
}

long ResidentKiB(pid_t Pid) {
  std::ifstream Status("/proc/" + std::to_string(Pid) + "/status");
  std::string Line;
  while (std::getline(Status, Line))
    if (Line.rfind("VmRSS:", 0) == 0) return std::strtol(Line.c_str() + 6, nullptr, 10);
  return -1;
}

// Connects, sends one request and reads its reply (headers and Content-Length bytes of
// body); -1 on failure.
int OpenAndAsk(std::uint16_t Port) {
  int Fd = socket(AF_INET, SOCK_STREAM, 0);
  if (Fd < 0) return -1;
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_port = htons(Port);
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(Fd, reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0 ||
      send(Fd, Request, sizeof Request - 1, 0) != static_cast<ssize_t>(sizeof Request - 1)) {
    close(Fd);
    return -1;
  }
  std::string Reply;
  char Chunk[2048];
  for (;;) {
    auto const End = Reply.find("\r\n\r\n");
    if (End != std::string::npos) {
      auto const Length = Reply.find("Content-Length: ");
      std::size_t const Body =
          Length == std::string::npos ? 0 : std::strtoul(Reply.c_str() + Length + 16, nullptr, 10);
      if (Reply.size() >= End + 4 + Body) return Fd;
    }
    ssize_t const N = recv(Fd, Chunk, sizeof Chunk, 0);
    if (N <= 0) {
      close(Fd);
      return -1;
    }
    Reply.append(Chunk, static_cast<std::size_t>(N));
  }
}

// Runs the server component in a child process; gives its pid and port.
pid_t StartChildServer(std::uint16_t& Port) {
  int Pipe[2];
  if (pipe(Pipe) != 0) return -1;
  pid_t const Pid = fork();
  if (Pid == 0) {
    close(Pipe[0]);
    portico::http::TServerOptions Options;
    Options.Port = 0;
    portico::http::TServer Server(Options, [](portico::http::TDeviceRequest,
                                              std::shared_ptr<portico::http::TRequestContext> C) {
      C->Reply({200, "text/file; charset=ISO-8859-9",
                "<RL_BEGIN><RL0>2000</RL0><RL1>2000</RL1></RL_END>"});
    });
    Server.Start();
    std::uint16_t const Taken = Server.Port();
    if (write(Pipe[1], &Taken, sizeof Taken) != sizeof Taken) _exit(1);
    for (;;) pause();
  }
  close(Pipe[1]);
  if (read(Pipe[0], &Port, sizeof Port) != sizeof Port) return -1;
  close(Pipe[0]);
  return Pid;
}

}  // namespace

int main(int argc, char** argv) {
  RaiseDescriptorLimit();
  int const Count = argc > 1 ? std::atoi(argv[1]) : 10000;
  std::uint16_t Port = 0;
  pid_t Pid = -1;
  bool const Own = argc < 4;
  if (Own) {
    Pid = StartChildServer(Port);
  } else {
    Port = static_cast<std::uint16_t>(std::atoi(argv[2]));
    Pid = static_cast<pid_t>(std::atoi(argv[3]));
  }
  if (Pid <= 0) {
    std::fprintf(stderr, "no server to measure\n");
    return 2;
  }

  // Warm up: the first requests bring in the code and the allocator's first arenas.
  for (int I = 0; I < 50; ++I) {
    int const Fd = OpenAndAsk(Port);
    if (Fd >= 0) close(Fd);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  long const Idle = ResidentKiB(Pid);

  std::vector<int> Open;
  Open.reserve(static_cast<std::size_t>(Count));
  auto const Begin = std::chrono::steady_clock::now();
  for (int I = 0; I < Count; ++I) {
    int const Fd = OpenAndAsk(Port);
    if (Fd < 0) {
      std::fprintf(stderr, "connection %d failed\n", I + 1);
      break;
    }
    Open.push_back(Fd);
  }
  double const Seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - Begin).count();
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));
  long const Loaded = ResidentKiB(Pid);

  std::printf("server pid %d port %u: %zu idle keep-alive connections opened in %.1f s\n",
              static_cast<int>(Pid), Port, Open.size(), Seconds);
  std::printf("RSS idle %ld KiB, with the connections %ld KiB: %.2f KiB per connection\n", Idle,
              Loaded, Open.empty() ? 0.0 : double(Loaded - Idle) / double(Open.size()));

  for (int Fd : Open) close(Fd);
  if (Own) {
    kill(Pid, SIGTERM);
    waitpid(Pid, nullptr, 0);
  }
  return Open.size() == static_cast<std::size_t>(Count) ? 0 : 1;
}
