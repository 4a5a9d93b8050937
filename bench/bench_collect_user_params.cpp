// LoadParams of a GET whose parameters are all outside the vocabulary and which has no
// Session_Id, so that almost all of the work is copying them into User_Params. Ten times
// the parameters should cost about ten times the time; the sizes between show how the
// cost per parameter moves as the lists outgrow the processor's caches.
#include "bench/bench_support.h"
#include "protocol/portico.h"

#include <benchmark/benchmark.h>

#include <string>

namespace portico::bench {
namespace {

TNameValueList UnreservedParams(std::size_t Count) {
  TNameValueList List;
  for (std::size_t i = 0; i < Count; ++i) {
    const std::string Name = "Param_" + std::to_string(i);
    const std::string Value = "value-" + std::to_string(i * 7919 % 100003);
    List.AddPair(AsciiToText(Name), AsciiToText(Value));
  }
  return List;
}

void BM_CollectUserParams(benchmark::State& State) {
  const auto Count = static_cast<std::size_t>(State.range(0));
  TNameValueList Request = UnreservedParams(Count);
  const Text URI = RequestLine(u"GET", Request);
  {
    TPortico Check(u"Kapi-2024!", false);
    const TNameValueList Copy = Request;
    Check.LoadParams(URI, Copy, nullptr);
    if (Check.Params.User_Params.Count() != Count) {
      State.SkipWithError("not every parameter reached User_Params");
      return;
    }
  }
  // One fresh list per iteration: each request's list is indexed anew.
  TRequestPool Pool(std::move(Request), 1);
  for (auto _ : State) {
    const TNameValueList& Request_Params = Pool.Next(State);
    TPortico Portico(u"Kapi-2024!", false);
    Portico.LoadParams(URI, Request_Params, nullptr);
    benchmark::DoNotOptimize(Portico.Params.User_Params.Count());
  }
  State.SetItemsProcessed(State.iterations() * State.range(0));
}
BENCHMARK(BM_CollectUserParams)
    ->ArgName("params")
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(30'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace portico::bench
