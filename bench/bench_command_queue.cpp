// The command queue's cost for a fleet: 10,000 commands queued for 1,000 devices (ten
// each), then each device's next reply takes its commands and they are sent, as the
// request path does it; and, beside it, what a request of a device with nothing queued
// pays when other devices have commands waiting (one lookup, no delivery).
#include "commands/command_queue.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace portico::bench {
namespace {

using commands::TCommandQueue;
using commands::TCommandRequest;

constexpr std::uint32_t Devices = 1000;
constexpr int Per_Device = 10;

TCommandRequest Request(std::uint32_t Device_Id, int N) {
  TCommandRequest R;
  R.Device_Id = Device_Id;
  R.Command = "OPEN " + std::to_string(N);
  R.Queued_By = "127.0.0.1";
  R.Time = std::chrono::system_clock::now();
  return R;
}

void BM_QueueAndDeliverToAFleet(benchmark::State& State) {
  for (auto _ : State) {
    TCommandQueue Queue;
    for (int N = 0; N < Per_Device; ++N)
      for (std::uint32_t Device = 1; Device <= Devices; ++Device)
        benchmark::DoNotOptimize(Queue.Queue(Request(Device, N)));
    std::int64_t Record = 0;
    for (std::uint32_t Device = 1; Device <= Devices; ++Device) {
      commands::TCommandDelivery Delivery = Queue.TakeForReply(Device);
      Delivery.Sent(++Record, std::chrono::system_clock::now());
    }
  }
  State.SetItemsProcessed(State.iterations() * Devices * Per_Device);
  State.counters["commands"] = Devices * Per_Device;
}
BENCHMARK(BM_QueueAndDeliverToAFleet)->Unit(benchmark::kMillisecond);

void BM_ARequestWithNothingQueuedAmongAFleetWithCommands(benchmark::State& State) {
  TCommandQueue Queue;
  for (std::uint32_t Device = 1; Device <= Devices; ++Device) Queue.Queue(Request(Device, 1));
  for (auto _ : State) {
    commands::TCommandDelivery Delivery = Queue.TakeForReply(Devices + 7);
    benchmark::DoNotOptimize(Delivery.Empty());
  }
}
BENCHMARK(BM_ARequestWithNothingQueuedAmongAFleetWithCommands);

void BM_ARequestWhenNothingIsQueuedAnywhere(benchmark::State& State) {
  TCommandQueue Queue;
  for (auto _ : State) {
    commands::TCommandDelivery Delivery = Queue.TakeForReply(7);
    benchmark::DoNotOptimize(Delivery.Empty());
  }
}
BENCHMARK(BM_ARequestWhenNothingIsQueuedAnywhere);

}  // namespace
}  // namespace portico::bench
