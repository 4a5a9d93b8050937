// The page's reading threads: the records table's and a record's queries run here, off
// the web thread, so that a slow one holds up neither the page's other requests, the
// counters nor the live tail. A bounded number wait; each query keeps its own budget.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace portico::web {

class TQueryPool {
 public:
  using TJob = std::function<void()>;

  // Starts Threads reading threads (at least one); at most Max_Waiting jobs wait for one.
  TQueryPool(std::size_t Threads, std::size_t Max_Waiting);
  // Lets the running jobs finish, drops those still waiting (destroyed on this thread),
  // and stops the threads.
  ~TQueryPool();
  TQueryPool(const TQueryPool&) = delete;
  TQueryPool& operator=(const TQueryPool&) = delete;

  // Queues Job to run on a reading thread; false, with Job left as it was, when
  // Max_Waiting jobs wait already. Any thread. A job must not throw; it is destroyed on
  // its reading thread as soon as it returns.
  bool Run(TJob& Job);
  // Queues Job whatever waits already: the next step of work that holds its place (an
  // export's next batch), whose number its owner bounds. Dropped when the pool stops.
  void Continue(TJob Job);

 private:
  void Serve();

  const std::size_t FMax_Waiting;
  std::mutex FMutex;
  std::condition_variable FWake;
  std::deque<TJob> FWaiting;
  bool FStopping = false;
  std::vector<std::thread> FThreads;  // last: they start once the rest is ready
};

}  // namespace portico::web
