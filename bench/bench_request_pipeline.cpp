// The whole road of one multipart request through the application: a parsed Beast
// request is converted (ConvertRequest) and handled (HandleRequest: decoding, log lines).
// The body is 16 MiB with a few short-name parts; the figure shows what the body costs
// on the way. With the moving conversion the body the HTTP layer holds is read where it
// lies; the copying one adds one copy of it.
#include "app/core/request_pipeline.h"
#include "http/request_conversion.h"

#include <benchmark/benchmark.h>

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

}  // namespace
}  // namespace portico::bench
