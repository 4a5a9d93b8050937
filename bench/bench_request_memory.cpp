// Peak memory of handling one hostile request, per byte of its body: for each shape a
// child process builds the request, runs it through the whole road (conversion, decoding
// with a fresh TPortico, log entry) and reports how far its peak resident size rose.
// A plain program (not Google Benchmark); the figure to watch is "bytes per body byte".
//
//   bench_request_memory [MEBIBYTES]     (default 16; the first-line shape uses twice that)
#include "app/core/request_pipeline.h"
#include "http/request_conversion.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace bhttp = boost::beast::http;
using portico::http::TBeastRequest;

long PeakKiB() {
  rusage Usage{};
  getrusage(RUSAGE_SELF, &Usage);
  return Usage.ru_maxrss;
}

TBeastRequest Post(const char* Content_Type, std::string Body) {
  TBeastRequest Request(bhttp::verb::post, "/", 11);
  Request.set(bhttp::field::content_type, Content_Type);
  Request.body() = std::move(Body);
  Request.prepare_payload();
  return Request;
}

// A url-encoded form of nothing but "&": one empty piece per byte.
std::string Ampersands(std::size_t Size) { return std::string(Size, '&'); }

// A multipart body whose first line (the boundary) is the whole body.
std::string LongFirstLine(std::size_t Size) { return std::string(Size - 2, '-') + "\r\n"; }

// A multipart body with one part "b" holding "x&" over and over: one block item per two
// bytes.
std::string BlockOfItems(std::size_t Size) {
  const std::string Head = "--B\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\n";
  const std::string Tail = "\r\n--B--\r\n";
  std::string Body = Head;
  Body.reserve(Size);
  while (Body.size() + 2 + Tail.size() <= Size) Body += "x&";
  return Body + Tail;
}

// A url-encoded form of distinct short names: every piece a user parameter.
std::string DistinctNames(std::size_t Size) {
  std::string Body;
  Body.reserve(Size + 16);
  char Piece[24];
  for (unsigned long N = 0; Body.size() < Size; ++N) {
    std::snprintf(Piece, sizeof Piece, "p%lx=1&", N);
    Body += Piece;
  }
  return Body;
}

struct TShape {
  const char* Name;
  const char* Content_Type;
  std::string (*Make)(std::size_t);
  std::size_t Scale;  // body size in units of the chosen size
};

// Runs in the child: the request is built here so that it counts as part of the peak.
void Measure(const TShape& Shape, std::size_t Size) {
  const long Before = PeakKiB();
  std::size_t Body_Bytes = 0;
  {
    const TBeastRequest Request = Post(Shape.Content_Type, Shape.Make(Size * Shape.Scale));
    Body_Bytes = Request.body().size();
    const portico::http::TDeviceRequest Converted = portico::http::ConvertRequest(Request);
    const portico::app::THandledRequest Handled =
        portico::app::HandleRequest(Converted, portico::app::TRequestSettings{});
    if (Handled.Log_Lines.empty()) std::abort();
  }
  const long Rise = PeakKiB() - Before;
  std::printf("%-22s body %6.1f MiB  peak rise %8.1f MiB  %6.2f bytes per body byte\n", Shape.Name,
              static_cast<double>(Body_Bytes) / (1 << 20), static_cast<double>(Rise) / 1024,
              static_cast<double>(Rise) * 1024 / static_cast<double>(Body_Bytes));
}

}  // namespace

int main(int Argc, char** Argv) {
  const std::size_t MiB = Argc > 1 ? std::strtoul(Argv[1], nullptr, 10) : 16;
  if (MiB == 0) {
    std::fprintf(stderr, "usage: %s [MEBIBYTES]\n", Argv[0]);
    return 2;
  }
  const TShape Shapes[] = {
      {"form of '&'", "application/x-www-form-urlencoded", Ampersands, 1},
      {"multipart first line", "multipart/form-data", LongFirstLine, 2},
      {"multipart b of 'x&'", "multipart/form-data", BlockOfItems, 1},
      {"form of distinct names", "application/x-www-form-urlencoded", DistinctNames, 1},
  };
  for (const TShape& Shape : Shapes) {
    std::fflush(stdout);
    const pid_t Child = fork();
    if (Child == 0) {
      Measure(Shape, MiB << 20);
      std::fflush(stdout);
      _exit(0);
    }
    int Status = 0;
    waitpid(Child, &Status, 0);
    if (!WIFEXITED(Status) || WEXITSTATUS(Status) != 0) std::printf("%-22s failed\n", Shape.Name);
  }
  return 0;
}
