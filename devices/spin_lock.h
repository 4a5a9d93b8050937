// TSpinLock: a lock for a few instructions' work between two threads at most, such as a
// shard's pointer swap (observation_shards.h): taking and giving it back are one atomic
// operation each, where a mutex costs a call into the thread library both ways.
#pragma once

#include <atomic>
#include <thread>

namespace portico::devices {

class TSpinLock {
 public:
  void lock() {
    while (FHeld.test_and_set(std::memory_order_acquire))
      // Read, not written, while it is held: the holder's cache line stays its own.
      while (FHeld.test(std::memory_order_relaxed)) std::this_thread::yield();
  }
  void unlock() { FHeld.clear(std::memory_order_release); }

 private:
  std::atomic_flag FHeld;
};

}  // namespace portico::devices
