// Load-mode throughput of portico-device's networking against any HTTP server: sends one
// small GET Count times over Concurrency keep-alive connections and prints the load summary.
// A plain program (not Google Benchmark): bench/device-load.sh runs it against a local nginx.
//
//   bench_device_load HOST PORT COUNT CONCURRENCY [TARGET] [TIMEOUT_MS]
#include "tools/device/net/load_runner.h"

#include <chrono>
#include <exception>
#include <iostream>
#include <string>
#include <unistd.h>

int main(int Argc, char** Argv) {
  namespace net = portico::tools::net;
  if (Argc < 5 || Argc > 7) {
    std::cerr << "usage: " << Argv[0] << " HOST PORT COUNT CONCURRENCY [TARGET] [TIMEOUT_MS]\n";
    return 2;
  }
  std::size_t Count = 0, Concurrency = 0;
  long Timeout_Ms = 10'000;
  try {
    Count = std::stoull(Argv[3]);
    Concurrency = std::stoull(Argv[4]);
    if (Argc > 6) Timeout_Ms = std::stol(Argv[6]);
  } catch (const std::exception&) {
    std::cerr << "COUNT, CONCURRENCY and TIMEOUT_MS must be numbers\n";
    return 2;
  }
  const net::TEndpoint Endpoint{Argv[1], Argv[2]};
  const std::string Target = Argc > 5 ? Argv[5] : "/";
  const std::string Request = "GET " + Target +
                              " HTTP/1.1\r\nHost: " + net::EndpointText(Endpoint) +
                              "\r\nUser-Agent: bench_device_load\r\n\r\n";
  try {
    const net::TLoadSummary Summary =
        net::RunLoad(Endpoint, Request, Count, Concurrency, std::chrono::milliseconds(Timeout_Ms),
                     std::cerr, isatty(STDERR_FILENO) != 0);
    std::cout << "concurrency:          " << Concurrency << '\n';
    net::PrintLoadSummary(Summary, std::cout);
  } catch (const net::TNetError& Error) {
    std::cerr << Error.what() << '\n';
    return 1;
  }
  return 0;
}
