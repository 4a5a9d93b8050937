// What a capture adds to one request on the server's I/O thread: rebuilding the request's
// bytes from the parsed message, and appending them to the capture file (one write under
// the lock, fdatasync at most once a second). The request is the card-read GET that
// bench/server-vs-nginx.sh sends. The file goes to $TMPDIR (default /var/tmp, a disk,
// so the syncs are real) and is removed afterwards.
#include "app/core/request_capture.h"
#include "http/raw_request_bytes.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace portico::bench {
namespace {

namespace bhttp = boost::beast::http;

http::TBeastRequest CardRead() {
  http::TBeastRequest Request{
      bhttp::verb::get,
      "/portico?Session_Id=S-1&Message_Type=1&Device_Id=1001&Reader_Num=2&Reader_Count=4&"
      "Card_Id=1234567&Process_Id=77&Log_Event=21&Log_Time=2026-12-14+10:11:12:345&door=front",
      11};
  Request.set(bhttp::field::host, "127.0.0.1:18082");
  Request.set(bhttp::field::user_agent, "wrk");
  Request.set(bhttp::field::accept, "*/*");
  return Request;
}

std::string CaptureFile() {
  const char* Dir = std::getenv("TMPDIR");
  return std::string(Dir != nullptr && *Dir != '\0' ? Dir : "/var/tmp") +
         "/portico-bench-capture-" + std::to_string(::getpid()) + ".http";
}

void BM_RawRequestBytes(benchmark::State& State) {
  const http::TBeastRequest Request = CardRead();
  for (auto _ : State) benchmark::DoNotOptimize(http::RawRequestBytes(Request));
}
BENCHMARK(BM_RawRequestBytes);

void BM_CaptureAppend(benchmark::State& State) {
  const std::string File = CaptureFile();
  const std::string Bytes = http::RawRequestBytes(CardRead());
  {
    app::TRequestCapture Capture({File, app::TCaptureFsync::Second}, {});
    for (auto _ : State) Capture.Append(Bytes);
  }
  std::remove(File.c_str());
}
BENCHMARK(BM_CaptureAppend)->Threads(1)->Threads(2);

}  // namespace
}  // namespace portico::bench
