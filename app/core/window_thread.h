// The window's thread as something other threads can hand work to: the window's event
// loop runs hand-offs in the order they arrive.
#pragma once

#include <functional>

namespace portico::app {

class TWindowThread {
 public:
  virtual ~TWindowThread() = default;
  // Queues Work to run on the window's thread after every hand-off queued before it.
  // Returns at once, from any thread. Work queued after the thread has stopped is dropped
  // (destroyed without running, on the caller's thread).
  virtual void Post(std::function<void()> Work) = 0;
};

}  // namespace portico::app
