// The event loop: delayed tasks, cross-thread calls, stopping by watch variable.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "media/net/EventLoop.h"
#include "support/TestSupport.h"

using namespace media;
using namespace std::chrono_literals;

namespace {

struct RunningLoop : testing::Test {
  EventLoop loop;
  std::atomic<char> watch{0};
  std::thread thread;
  void SetUp() override {
    thread = std::thread([this] { loop.run(watch); });
    ASSERT_TRUE(vtx::test::eventually([&] { return loop.running(); }, 2000ms));
  }
  void TearDown() override {
    watch = 1;
    if (thread.joinable()) thread.join();
  }
};

TEST_F(RunningLoop, DelayedTasksRunByDeadlineAndCancelledOnesNever) {
  std::vector<int> order;
  loop.call([&] {
    loop.scheduleDelayedTask(30ms, [&] { order.push_back(3); });
    loop.scheduleDelayedTask(10ms, [&] { order.push_back(1); });
    auto cancelled = loop.scheduleDelayedTask(5ms, [&] { order.push_back(99); });
    loop.unscheduleDelayedTask(cancelled);
    EXPECT_EQ(cancelled, 0u);
    EventLoop::TaskToken moved = loop.scheduleDelayedTask(1ms, [&] { order.push_back(98); });
    loop.rescheduleDelayedTask(moved, 20ms, [&] { order.push_back(2); });
    loop.unscheduleDelayedTask(moved);  // a second cancel of the same task is harmless
    loop.rescheduleDelayedTask(moved, 20ms, [&] { order.push_back(2); });
  });
  ASSERT_TRUE(vtx::test::eventually([&] { return loop.call([&] { return order.size(); }) >= 3; }, 2000ms));
  std::this_thread::sleep_for(50ms);
  loop.call([&] { EXPECT_EQ(order, (std::vector<int>{1, 2, 3})); });
}

TEST_F(RunningLoop, CallRunsOnTheLoopThreadAndReturnsItsResult) {
  auto loopThread = loop.call([] { return std::this_thread::get_id(); });
  EXPECT_NE(loopThread, std::this_thread::get_id());
  EXPECT_EQ(loopThread, thread.get_id());
  // Nested: a call from the loop thread runs inline instead of deadlocking.
  int value = loop.call([&] { return loop.call([] { return 41; }) + 1; });
  EXPECT_EQ(value, 42);
  loop.call([] {});  // void works too
}

TEST_F(RunningLoop, ManyThreadsCallingWhileTheLoopStopsAllReturn) {
  std::atomic<int> done{0};
  int counter = 0;  // touched only on the loop (or inline once stopped)
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t)
    callers.emplace_back([&] {
      for (int i = 0; i < 200; ++i) loop.call([&] { ++counter; });
      ++done;
    });
  std::this_thread::sleep_for(5ms);
  watch = 1;
  thread.join();
  for (auto& c : callers) c.join();
  EXPECT_EQ(done, 4);
  EXPECT_EQ(counter, 800);
}

TEST(EventLoop, StopsSoonAfterTheWatchVariableIsSet) {
  EventLoop loop;
  std::atomic<char> watch{0};
  std::atomic<bool> ended{false};
  std::thread thread([&] {
    loop.run(watch);
    ended = true;
  });
  ASSERT_TRUE(vtx::test::eventually([&] { return loop.running(); }, 2000ms));
  watch = 1;
  // The loop looks at the variable every 10 ms; allow generous slack.
  EXPECT_TRUE(vtx::test::eventually([&] { return ended.load(); }, 1000ms));
  thread.join();
  EXPECT_FALSE(loop.running());
}

TEST(EventLoop, CallRunsInlineWhenNoThreadRunsTheLoop) {
  EventLoop loop;
  EXPECT_EQ(loop.call([] { return std::this_thread::get_id(); }), std::this_thread::get_id());
  // A loop can be run again after it stopped.
  std::atomic<char> watch{0};
  int ran = 0;
  loop.post([&] {
    ++ran;
    watch = 1;
  });
  loop.run(watch);
  EXPECT_EQ(ran, 1);
}

}  // namespace
