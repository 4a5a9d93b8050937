// What the web page's text filter costs over large user parameters: 20 records whose user
// parameters are 1 MiB of "a", asked for a needle of N - 1 "a" and one "b" (found nowhere,
// and the costliest shape for a search that compares at each place: each place almost
// matches). Through the store's file and through the records in memory; the figure is the
// time of one page, which should grow with the data, not with data x needle. The file goes
// to $TMPDIR (default /var/tmp) and is removed afterwards.
#include "records/record_ring.h"
#include "records/record_store.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace portico::bench {
namespace {

using records::TRecordFilter;
using records::TStoredRecord;

constexpr int Record_Count = 20;
constexpr std::size_t Params_Bytes = std::size_t{1} << 20;

std::shared_ptr<const TStoredRecord> Large(std::int64_t Id) {
  auto R = std::make_shared<TStoredRecord>();
  R->Id = Id;
  R->Time_Received = "2026-12-14T09:11:12.345Z";
  R->Peer_Address = "127.0.0.1";
  R->User_Params = std::string(Params_Bytes, 'a');
  return R;
}

std::string StoreFile() {
  const char* Dir = std::getenv("TMPDIR");
  return std::string(Dir != nullptr && *Dir != '\0' ? Dir : "/var/tmp") + "/portico-bench-text-" +
         std::to_string(::getpid()) + ".db";
}

TRecordFilter Needle(std::int64_t Length) {
  TRecordFilter Filter;
  Filter.Text = std::string(static_cast<std::size_t>(Length - 1), 'a') + "b";
  return Filter;
}

void BM_StoreTextFilter(benchmark::State& State) {
  const std::string Path = StoreFile();
  {
    records::TRecordStore Store(records::TRecordStoreOptions{Path});
    for (int Id = 1; Id <= Record_Count; ++Id) Store.Add(Large(Id));
    Store.Flush();
    const TRecordFilter Filter = Needle(State.range(0));
    for (auto _ : State) {
      const records::TRecordPage Page = Store.Find(Filter);
      if (!Page.Records.empty()) State.SkipWithError("the needle was found");
    }
  }
  std::filesystem::remove(Path);
  std::filesystem::remove(Path + "-wal");
  std::filesystem::remove(Path + "-shm");
  State.SetBytesProcessed(State.iterations() * Record_Count * std::int64_t{Params_Bytes});
}
BENCHMARK(BM_StoreTextFilter)->Arg(256)->Arg(7000)->Unit(benchmark::kMillisecond);

void BM_MemoryTextFilter(benchmark::State& State) {
  records::TRecordRing Ring(1000, std::size_t{1} << 30);
  for (int Id = 1; Id <= Record_Count; ++Id) Ring.Add(Large(Id));
  const TRecordFilter Filter = Needle(State.range(0));
  for (auto _ : State) {
    const records::TRecordPage Page = Ring.Find(Filter);
    if (!Page.Records.empty()) State.SkipWithError("the needle was found");
  }
  State.SetBytesProcessed(State.iterations() * Record_Count * std::int64_t{Params_Bytes});
}
BENCHMARK(BM_MemoryTextFilter)->Arg(256)->Arg(7000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace portico::bench
