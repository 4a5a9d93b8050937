/*
 * Tests a thread with a queue: Post hands it a function, and the functions run there one at a time
 * in the order posted. Stop drops what is queued without waiting for the function under way, and
 * the destructor joins the thread. The tests steer the timing with promises and watch ownership
 * through weak pointers.
 */
#include "app/core/window_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace portico::app {
namespace {

using namespace std::chrono_literals;

TEST(DedicatedWindowThread, RunsHandOffsOneAtATimeInArrivalOrder) {
  std::mutex Mutex;
  std::vector<int> Seen;  // per poster, in the order they ran
  std::atomic<int> Running{0};
  std::atomic<bool> Overlapped{false};
  std::promise<void> Done;
  constexpr int Posters = 4, Per_Poster = 2000;
  {
    TDedicatedWindowThread Window;
    std::vector<std::thread> Threads;
    for (int p = 0; p < Posters; ++p)
      Threads.emplace_back([&, p] {
        for (int i = 0; i < Per_Poster; ++i)
          Window.Post([&, p, i] {
            if (Running.fetch_add(1) != 0) Overlapped = true;
            {
              std::lock_guard Lock(Mutex);
              // Packs poster and index in one number: poster 2's hand-off 5 is 4005, and 4005 /
              // 2000 and 4005 % 2000 give back 2 and 5.
              Seen.push_back(p * Per_Poster + i);
            }
            Running.fetch_sub(1);
          });
      });
    for (auto& T : Threads) T.join();
    // Posted after the joins, so it is last in the queue; once it runs, the 8000 before it have
    // run.
    Window.Post([&] { Done.set_value(); });
    ASSERT_EQ(Done.get_future().wait_for(10s), std::future_status::ready);
  }
  EXPECT_FALSE(Overlapped);
  ASSERT_EQ(Seen.size(), std::size_t{Posters * Per_Poster});
  // Each poster's hand-offs ran in the order it posted them.
  std::vector<int> Last(Posters, -1);
  for (int V : Seen) {
    const int p = V / Per_Poster, i = V % Per_Poster;
    EXPECT_EQ(i, Last[p] + 1) << "poster " << p;
    Last[p] = i;
  }
}

TEST(DedicatedWindowThread, StopDropsPendingHandOffsWithoutWaitingForTheOneUnderWay) {
  std::promise<void> Started, Release;
  std::shared_future<void> Released = Release.get_future().share();
  auto Pending_Owner = std::make_shared<int>(0);  // stands for a waiting connection
  std::weak_ptr<int> Pending = Pending_Owner;
  std::atomic<bool> Pending_Ran{false};
  auto Window = std::make_unique<TDedicatedWindowThread>();
  Window->Post([&] {
    Started.set_value();
    Released.wait();  // a hand-off that takes long
  });
  // The closure holds the last strong reference, so Pending expires exactly when the closure is
  // destroyed.
  Window->Post([&Pending_Ran, Owner = std::move(Pending_Owner)] { Pending_Ran = true; });
  // Makes sure the first hand-off is under way, or Stop could drop it along with the second.
  Started.get_future().wait();

  const auto Before = std::chrono::steady_clock::now();
  Window->Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - Before, 1s);
  EXPECT_TRUE(Pending.expired()) << "the queued hand-off was not dropped by Stop";

  auto Late_Owner = std::make_shared<int>(0);
  std::weak_ptr<int> Late = Late_Owner;
  Window->Post([Owner = std::move(Late_Owner)] {});
  EXPECT_TRUE(Late.expired()) << "a hand-off posted after Stop was kept";

  // Must come before the reset, which joins the thread; otherwise the join would wait forever.
  Release.set_value();
  Window.reset();  // joins once the hand-off under way returns
  EXPECT_FALSE(Pending_Ran);
}

TEST(DedicatedWindowThread, SurvivesAHandOffThatThrowsAndGoesIdleWhenDrained) {
  std::atomic<int> Idle{0};
  std::promise<void> Done;
  TDedicatedWindowThread Window([&] { ++Idle; });
  Window.Post([] { throw std::runtime_error("bad hand-off"); });
  Window.Post([&] { Done.set_value(); });
  ASSERT_EQ(Done.get_future().wait_for(10s), std::future_status::ready);
  // The idle call may come just after Done is set, so wait up to about a second for it.
  for (int i = 0; i < 100 && Idle == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_GT(Idle.load(), 0);
}

}  // namespace
}  // namespace portico::app
