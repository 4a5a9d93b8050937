// Waiting for an event in a test: the condition is looked at until it holds or the limit
// passes, so that a test waits as long as the event takes and no longer. The limit only
// tells a hang from a slow machine; it decides nothing about order.
#pragma once

#include <chrono>
#include <thread>

namespace portico::test {

// True as soon as Condition() holds; false when Limit passed first.
template <typename TCondition>
bool WaitUntil(TCondition&& Condition, std::chrono::milliseconds Limit = std::chrono::seconds(10)) {
  const auto End = std::chrono::steady_clock::now() + Limit;
  while (!Condition()) {
    if (std::chrono::steady_clock::now() > End) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace portico::test
