// Peak memory of handling one hostile request, per byte of its body: for each shape, and
// for the text log and the --json log, a child process builds the request, runs it through
// the whole road (conversion, decoding with a fresh TPortico, the log entry as the
// headless server writes it) and reports how far its peak resident size rose, and how
// many bytes of log the request wrote per byte it carried. A plain program (not Google
// Benchmark); the figures to watch are "bytes per body byte" (target at most 10).
//
//   bench_request_memory [MEBIBYTES]     (default 16; the first-line shape uses twice that)
#include "app/console/request_json.h"
#include "app/core/log_sink.h"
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

// A GET whose Data_Count pads Data with zeros: a few bytes that decode to a megabyte.
std::string PaddedData(std::size_t) { return {}; }

struct TShape {
  const char* Name;
  const char* Content_Type;
  std::string (*Make)(std::size_t);
  std::size_t Scale;  // body size in units of the chosen size
  const char* Target = "/";
};

// Runs in the child: the request is built here so that it counts as part of the peak.
void Measure(const TShape& Shape, std::size_t Size, bool Json) {
  const long Before = PeakKiB();
  std::size_t Request_Bytes = 0;
  std::size_t Log_Bytes = 0;
  {
    portico::http::TDeviceRequest Converted;
    {
      // As the server does it: the message goes once converted.
      TBeastRequest Request = Post(Shape.Content_Type, Shape.Make(Size * Shape.Scale));
      Request.target(Shape.Target);
      Request_Bytes = Request.body().size() + Request.target().size();
      Converted = portico::http::ConvertRequest(std::move(Request));
    }
    portico::app::TRequestSettings Settings;
    Settings.Clear_List = false;
    Settings.Want_Json = Json;
    Settings.Want_Lines = !Json;
    portico::app::TRequestRecord Record;
    Record.Handled = portico::app::HandleRequest(std::move(Converted), Settings);
    // What the headless server writes for it.
    std::string Entry;
    if (Json) {
      Entry = portico::console::RequestRecordJson(std::move(Record));
    } else {
      Entry.reserve(Record.Handled->Entry_Lines.Chars() + Record.Handled->Entry_Lines.Count() +
                    256);
      portico::app::TUtf8Log Log(Entry);
      portico::app::ShowEntry(Log, *Record.Handled);
    }
    Log_Bytes = Entry.size();
  }
  const long Rise = PeakKiB() - Before;
  std::printf(
      "%-22s %-4s request %6.1f MiB  peak rise %8.1f MiB  %7.2f bytes per request "
      "byte  log %7.2f bytes per request byte\n",
      Shape.Name, Json ? "json" : "text", static_cast<double>(Request_Bytes) / (1 << 20),
      static_cast<double>(Rise) / 1024,
      static_cast<double>(Rise) * 1024 / static_cast<double>(Request_Bytes),
      static_cast<double>(Log_Bytes) / static_cast<double>(Request_Bytes));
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
      {"Data_Count padding", "text/plain", PaddedData, 1,
       "/?Session_Id=D&Data_Count=2147483647&Data=a"},
  };
  for (const TShape& Shape : Shapes) {
    for (const bool Json : {false, true}) {
      std::fflush(stdout);
      const pid_t Child = fork();
      if (Child == 0) {
        Measure(Shape, MiB << 20, Json);
        std::fflush(stdout);
        _exit(0);
      }
      int Status = 0;
      waitpid(Child, &Status, 0);
      if (!WIFEXITED(Status) || WEXITSTATUS(Status) != 0)
        std::printf("%-22s %-4s failed\n", Shape.Name, Json ? "json" : "text");
    }
  }
  return 0;
}
