// The whole road of one multipart request through the application: a parsed Beast
// request is converted (ConvertRequest) and handled (HandleRequest: decoding, log lines).
// The body is 16 MiB with a few short-name parts; the figure shows what the body costs
// on the way. With the moving conversion the body the HTTP layer holds is read where it
// lies; the copying one adds one copy of it.
#include "app/core/request_pipeline.h"
#include "http/request_conversion.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <utility>

namespace portico::bench {
namespace {

constexpr std::size_t Body_Size = 16u << 20;

http::TBeastRequest MultipartRequest() {
  const std::string Boundary = "--------------------------d74496d66958873e";
  std::string Body = Boundary + "\r\n";
  const auto Part = [&](const std::string& Name, const std::string& Value) {
    Body += "Content-Disposition: form-data; name=\"" + Name + "\"\r\n\r\n" + Value + "\r\n" +
            Boundary + "\r\n";
  };
  Part("SA", "S-4096");
  Part("MT", "1");
  Part("CI", "123456789");
  // A large part the decoding skips: the body's size is what a copy would cost.
  Part("zz", std::string(Body_Size - Body.size() - 200, 'x'));
  http::TBeastRequest Request{boost::beast::http::verb::post, "/portico?door=1", 11};
  Request.set(boost::beast::http::field::content_type,
              "multipart/form-data; boundary=" + Boundary.substr(2));
  Request.body() = std::move(Body);
  return Request;
}

void Run(benchmark::State& State, bool Move) {
  const http::TBeastRequest Request = MultipartRequest();
  app::TRequestSettings Settings;
  Settings.Show_Fields = true;
  if (app::HandleRequest(http::ConvertRequest(Request), Settings).Entry_Lines.Count() < 8) {
    State.SkipWithError("the request did not decode");
    return;
  }
  for (auto _ : State) {
    // The parsed request is the HTTP layer's; making it is not timed.
    State.PauseTiming();
    http::TBeastRequest Copy = Request;
    State.ResumeTiming();
    const app::THandledRequest Handled = app::HandleRequest(
        Move ? http::ConvertRequest(std::move(Copy)) : http::ConvertRequest(Copy), Settings);
    benchmark::DoNotOptimize(Handled.Entry_Lines.Count());
  }
  State.SetBytesProcessed(State.iterations() * static_cast<std::int64_t>(Request.body().size()));
}

void BM_Pipeline_Multipart_MovedBody(benchmark::State& State) { Run(State, true); }
void BM_Pipeline_Multipart_CopiedBody(benchmark::State& State) { Run(State, false); }
BENCHMARK(BM_Pipeline_Multipart_MovedBody)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pipeline_Multipart_CopiedBody)->Unit(benchmark::kMillisecond);

// A device's small GET, as most requests are, without a command queue (0), with an empty
// one (1), and with one that holds a command for another device (2): what the queue adds
// to a request of a device with nothing queued.
void BM_Pipeline_DeviceGet(benchmark::State& State) {
  http::TBeastRequest Request{boost::beast::http::verb::get,
                              "/portico?Session_Id=S-4096&Message_Type=2&Device_Id=7&door=1", 11};
  app::TRequestSettings Settings;
  if (State.range(0) > 0) Settings.Command_Queue = std::make_shared<commands::TCommandQueue>();
  if (State.range(0) > 1) {
    commands::TCommandRequest Other;
    Other.Device_Id = 8;
    Other.Command = "OPEN 1";
    Settings.Command_Queue->Queue(Other);
  }
  for (auto _ : State) {
    const app::THandledRequest Handled =
        app::HandleRequest(http::ConvertRequest(Request), Settings);
    benchmark::DoNotOptimize(Handled.Reply.ContentText.size());
  }
}
BENCHMARK(BM_Pipeline_DeviceGet)->Arg(0)->Arg(1)->Arg(2);

}  // namespace
}  // namespace portico::bench
