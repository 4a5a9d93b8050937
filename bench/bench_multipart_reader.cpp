// TIHTTPFormData::Get_Post_Params on 16 MiB bodies: a few large parts of ordinary data,
// and parts whose values are nothing but near-boundaries (CR LF and the boundary with one
// byte changed), with a short and with a 200-byte boundary. The near-boundary bodies
// show whether the delimiter search stays linear.
#include "protocol/multipart_reader.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>

namespace portico::bench {
namespace {

constexpr std::size_t Body_Size = 16u << 20;
constexpr std::size_t Part_Count = 4;

enum TBoundaryKind : int { bkShort, bkLong };
enum TFiller : int { flRandom, flNearLastByte, flNearFirstByte };

// The boundary line, leading hyphens included. The long one is mostly hyphens, the shape
// that makes a naive search compare far into every near-match.
std::string BoundaryLine(TBoundaryKind Kind) {
  if (Kind == bkShort) return "--------------------------d74496d66958873e";
  std::string Line(172, '-');
  Line += "6b1e0f9a3c5d7e2f4a6b8c0d1e2f";
  return Line;  // 200 bytes
}

// Fills Count bytes of a part value. Random data never contains CR LF + boundary by
// chance at this size; near-boundaries are back to back, each one byte off a delimiter.
std::string PartValue(TFiller Filler, const std::string& Boundary, std::size_t Count,
                      std::mt19937_64& Random) {
  std::string Value;
  Value.reserve(Count);
  if (Filler == flRandom) {
    while (Value.size() < Count) {
      const std::uint64_t R = Random();
      for (int i = 0; i < 8 && Value.size() < Count; ++i) Value += static_cast<char>(R >> (8 * i));
    }
    return Value;
  }
  std::string Near = "\r\n" + Boundary;
  // The changed byte becomes a digit different from it, so no letter case can restore it.
  std::size_t Changed = Filler == flNearLastByte ? Near.size() - 1 : 2;
  Near[Changed] = Near[Changed] == '7' ? '8' : '7';
  while (Value.size() + Near.size() <= Count) Value += Near;
  Value.append(Count - Value.size(), 'x');
  return Value;
}

Bytes MakeBody(TBoundaryKind Kind, TFiller Filler) {
  const std::string Boundary = BoundaryLine(Kind);
  std::mt19937_64 Random(20240517);
  std::string Body = Boundary + "\r\n";
  // Leave room for the headers so that the whole body is 16 MiB.
  const std::size_t Per_Part_Overhead =
      std::string("Content-Disposition: form-data; name=\"partN\"\r\n\r\n").size() + 2 +
      Boundary.size() + 2;
  const std::size_t Value_Size =
      (Body_Size - Body.size() - Per_Part_Overhead * Part_Count - 2) / Part_Count;
  for (std::size_t i = 0; i < Part_Count; ++i) {
    Body += "Content-Disposition: form-data; name=\"part" + std::to_string(i) + "\"\r\n\r\n";
    Body += PartValue(Filler, Boundary, Value_Size, Random);
    Body += "\r\n" + Boundary + (i + 1 == Part_Count ? "--" : "") + "\r\n";
  }
  return Bytes(Body.begin(), Body.end());
}

void BM_Get_Post_Params(benchmark::State& State) {
  const auto Kind = static_cast<TBoundaryKind>(State.range(0));
  const auto Filler = static_cast<TFiller>(State.range(1));
  const Bytes Body = MakeBody(Kind, Filler);
  {
    TIHTTPFormData Check(0);
    Check.Get_Post_Params(Body);
    std::size_t Value_Bytes = 0;
    for (const auto& P : Check.Params) Value_Bytes += P.Value.size();
    if (Check.Params.size() != Part_Count || Value_Bytes < Body.size() - 4096) {
      State.SkipWithError("the body did not split into its parts");
      return;
    }
  }
  for (auto _ : State) {
    // The reader takes its body by value; the copy is the caller's and is not timed.
    State.PauseTiming();
    Bytes Copy = Body;
    State.ResumeTiming();
    TIHTTPFormData Reader(0);
    Reader.Get_Post_Params(std::move(Copy));
    benchmark::DoNotOptimize(Reader.Params.data());
  }
  State.SetBytesProcessed(State.iterations() * static_cast<std::int64_t>(Body.size()));
  State.SetLabel(std::string(Kind == bkShort ? "boundary 42 B" : "boundary 200 B") + ", " +
                 (Filler == flRandom         ? "random data"
                  : Filler == flNearLastByte ? "near-boundaries, last byte changed"
                                             : "near-boundaries, first byte changed"));
}
BENCHMARK(BM_Get_Post_Params)
    ->ArgNames({"boundary", "filler"})
    ->Args({bkShort, flRandom})
    ->Args({bkShort, flNearLastByte})
    ->Args({bkShort, flNearFirstByte})
    ->Args({bkLong, flRandom})
    ->Args({bkLong, flNearLastByte})
    ->Args({bkLong, flNearFirstByte})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace portico::bench
