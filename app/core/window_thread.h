// The window's thread: where every request is decoded and logged, one hand-off at a
// time in the order the hand-offs arrive. The window runs hand-offs in its event loop;
// without a window a dedicated thread with a queue stands in for it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace portico::app {

class TWindowThread {
 public:
  virtual ~TWindowThread() = default;
  // Queues Work to run on the window's thread after every hand-off queued before it.
  // Returns at once, from any thread. Work queued after the thread has stopped is dropped
  // (destroyed without running, on the caller's thread).
  virtual void Post(std::function<void()> Work) = 0;
};

// The headless window's thread: one thread running queued hand-offs in order.
class TDedicatedWindowThread final : public TWindowThread {
 public:
  // On_Idle runs on the thread each time the queue has been drained, before it waits for
  // more (the standard-output log flushes there, so a busy server writes in large pieces).
  explicit TDedicatedWindowThread(std::function<void()> On_Idle = {});
  ~TDedicatedWindowThread() override;  // Stop, then waits for the hand-off under way
  TDedicatedWindowThread(const TDedicatedWindowThread&) = delete;
  TDedicatedWindowThread& operator=(const TDedicatedWindowThread&) = delete;

  void Post(std::function<void()> Work) override;

  // Drops the hand-offs not yet begun and lets the thread end after the one under way.
  // Returns without waiting for it. An exception escaping a hand-off is swallowed so
  // that one bad hand-off does not stop the rest.
  void Stop();
  // Stop, then waits for the hand-off under way (if any) to return, so that what the
  // hand-offs use may be destroyed afterwards.
  void Join();

 private:
  void Run();

  std::function<void()> FOn_Idle;
  std::mutex FMutex;
  std::condition_variable FWake;
  std::deque<std::function<void()>> FQueue;  // guarded by FMutex
  std::atomic<bool> FStopping = false;       // set under FMutex, read without it too
  bool FWaiting = false;                     // guarded by FMutex: the thread sleeps on FWake
  std::thread FThread;                       // last: starts after the members above exist
};

}  // namespace portico::app
