#include "web/query_pool.h"

#include <algorithm>
#include <utility>

namespace portico::web {

TQueryPool::TQueryPool(std::size_t Threads, std::size_t Max_Waiting) : FMax_Waiting(Max_Waiting) {
  for (std::size_t I = 0; I < std::max<std::size_t>(Threads, 1); ++I)
    FThreads.emplace_back([this] { Serve(); });
}

TQueryPool::~TQueryPool() {
  // Declared outside the lock's scope, so the jobs still waiting are destroyed with the mutex free
  // and the threads joined.
  std::deque<TJob> Dropped;
  {
    std::lock_guard Lock(FMutex);
    FStopping = true;
    Dropped.swap(FWaiting);
  }
  FWake.notify_all();
  for (std::thread& Thread : FThreads) Thread.join();
}

bool TQueryPool::Run(TJob& Job) {
  {
    std::lock_guard Lock(FMutex);
    if (FStopping || FWaiting.size() >= FMax_Waiting) return false;
    FWaiting.push_back(std::move(Job));
  }
  FWake.notify_one();
  return true;
}

void TQueryPool::Continue(TJob Job) {
  {
    std::lock_guard Lock(FMutex);
    if (FStopping) return;
    FWaiting.push_back(std::move(Job));
  }
  FWake.notify_one();
}

void TQueryPool::Serve() {
  for (;;) {
    TJob Job;
    {
      std::unique_lock Lock(FMutex);
      FWake.wait(Lock, [this] { return FStopping || !FWaiting.empty(); });
      if (FStopping) return;
      Job = std::move(FWaiting.front());
      FWaiting.pop_front();
    }
    Job();
  }
}

}  // namespace portico::web
