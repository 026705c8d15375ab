#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "plugin/container/task_group.h"

namespace tarnwick::container {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Polls `done` until it holds or `limit` passes; whether it held.
bool Eventually(const std::function<bool()>& done, milliseconds limit = seconds(10)) {
  const auto giveUp = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= giveUp) return false;
    std::this_thread::sleep_for(milliseconds(1));
  }
  return true;
}

// Tasks that hold until `expected` of them run at the same time: proof that
// none waits for a thread another task occupies. A task that gives up
// after 10 s records the failure instead of hanging the test, and every
// task after it gives up at once.
class Rendezvous {
 public:
  explicit Rendezvous(int expected) : expected_(expected) {}

  std::function<void()> Task() {
    return [this] {
      std::unique_lock lock(mu_);
      ++arrived_;
      ids_.insert(std::this_thread::get_id());
      cv_.notify_all();
      if (gaveUp_ > 0 ||
          !cv_.wait_for(lock, seconds(10), [this] { return arrived_ >= expected_; })) {
        ++gaveUp_;
      }
      ++left_;
    };
  }

  bool AllLeft() {
    std::lock_guard lock(mu_);
    return left_ == expected_;
  }
  int gaveUp() {
    std::lock_guard lock(mu_);
    return gaveUp_;
  }
  std::set<std::thread::id> ids() {
    std::lock_guard lock(mu_);
    return ids_;
  }

 private:
  const int expected_;
  std::mutex mu_;
  std::condition_variable cv_;
  int arrived_ = 0;
  int left_ = 0;
  int gaveUp_ = 0;
  std::set<std::thread::id> ids_;
};

TEST(TaskGroupTest, EveryTaskRunsAtOnceOnAThreadOfItsOwn) {
  // The second wave finds the threads of the first idle and must still run
  // all its tasks side by side, on those threads, without new ones.
  constexpr int kTasks = 16;
  TaskGroup group;
  Rendezvous first(kTasks);
  for (int i = 0; i < kTasks; ++i) ASSERT_TRUE(group.Spawn(first.Task()));
  ASSERT_TRUE(Eventually([&] { return first.AllLeft(); }));
  EXPECT_EQ(first.gaveUp(), 0);
  EXPECT_EQ(first.ids().size(), static_cast<std::size_t>(kTasks));
  ASSERT_TRUE(Eventually([&] { return group.idle() == kTasks; }));

  Rendezvous second(kTasks);
  for (int i = 0; i < kTasks; ++i) ASSERT_TRUE(group.Spawn(second.Task()));
  ASSERT_TRUE(Eventually([&] { return second.AllLeft(); }));
  EXPECT_EQ(second.gaveUp(), 0);
  EXPECT_EQ(second.ids(), first.ids());
  EXPECT_EQ(group.size(), static_cast<std::size_t>(kTasks));
}

TEST(TaskGroupTest, MoreTasksThanIdleThreadsStartNewThreads) {
  // Two idle threads and a burst: two tasks go to them, every other one
  // gets a new thread, none waits in line behind another.
  constexpr int kBurst = 64;
  TaskGroup group;
  Rendezvous warmUp(2);
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(group.Spawn(warmUp.Task()));
  ASSERT_TRUE(Eventually([&] { return group.idle() == 2; }));

  Rendezvous burst(kBurst);
  for (int i = 0; i < kBurst; ++i) ASSERT_TRUE(group.Spawn(burst.Task()));
  ASSERT_TRUE(Eventually([&] { return burst.AllLeft(); }, seconds(30)));
  EXPECT_EQ(burst.gaveUp(), 0);
  EXPECT_EQ(burst.ids().size(), static_cast<std::size_t>(kBurst));
  EXPECT_EQ(group.size(), static_cast<std::size_t>(kBurst));
}

TEST(TaskGroupTest, IdleThreadsEndAfterTheIdleTimeoutAndAreJoined) {
  TaskGroup group(milliseconds(20));
  std::atomic<int> ran{0};
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(group.Spawn([&ran] { ran.fetch_add(1); }));
  EXPECT_TRUE(Eventually([&] {
    group.ReapFinished();
    return group.size() == 0;
  }));
  EXPECT_EQ(ran.load(), 3);
  // The group starts threads again after all of them ended.
  ASSERT_TRUE(group.Spawn([&ran] { ran.fetch_add(1); }));
  group.JoinAll();
  EXPECT_EQ(ran.load(), 4);
}

TEST(TaskGroupTest, ThreadsBeyondTheMostAllowedToIdleEnd) {
  TaskGroup group(std::chrono::hours(1), 2);
  Rendezvous burst(5);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(group.Spawn(burst.Task()));
  ASSERT_TRUE(Eventually([&] { return burst.AllLeft(); }));
  EXPECT_EQ(burst.gaveUp(), 0);
  EXPECT_TRUE(Eventually([&] {
    group.ReapFinished();
    return group.size() == 2;
  }));
  EXPECT_EQ(group.idle(), 2u);
}

TEST(TaskGroupTest, JoinAllWaitsForRunningTasksAndEndsIdleThreads) {
  // With an idle timeout of an hour, JoinAll returns only if it ends the
  // idle threads itself. It runs on a thread of its own so that a JoinAll
  // that never returns fails the test instead of hanging it; the group is
  // then left behind on purpose.
  auto* group = new TaskGroup(std::chrono::hours(1));
  std::atomic<bool> slowDone{false};
  ASSERT_TRUE(group->Spawn([] {}));
  ASSERT_TRUE(Eventually([&] { return group->idle() == 1; }));
  ASSERT_TRUE(group->Spawn([] {}));  // to the idle thread
  ASSERT_TRUE(group->Spawn([&slowDone] {
    std::this_thread::sleep_for(milliseconds(50));
    slowDone.store(true);
  }));
  ASSERT_TRUE(Eventually([&] { return group->idle() >= 1; }));

  std::atomic<bool> joined{false};
  std::thread joiner([group, &joined] {
    group->JoinAll();
    joined.store(true);
  });
  if (!Eventually([&] { return joined.load(); })) {
    joiner.detach();
    FAIL() << "JoinAll did not return";
  }
  joiner.join();
  EXPECT_TRUE(slowDone.load());
  EXPECT_EQ(group->size(), 0u);
  EXPECT_EQ(group->idle(), 0u);
  delete group;
}

TEST(TaskGroupTest, ConcurrentSpawnsFromTasksAreAllRunAndJoined) {
  // Each task starts the next of its chain, as an export thread hands
  // reading on; chains run side by side, and JoinAll is called while they
  // still grow. With few threads allowed to idle, both a hand-over to an
  // idle thread and a new thread are taken.
  constexpr int kChains = 6;
  constexpr int kLength = 200;
  TaskGroup group(seconds(10), /*maxIdle=*/2);
  std::atomic<int> ran{0};
  std::atomic<int> refused{0};
  std::function<void(int)> link = [&](int left) {
    ran.fetch_add(1);
    if (left > 0 && !group.Spawn([&link, left] { link(left - 1); })) refused.fetch_add(1);
  };
  for (int c = 0; c < kChains; ++c) ASSERT_TRUE(group.Spawn([&link] { link(kLength - 1); }));
  ASSERT_TRUE(Eventually([&] { return ran.load() >= kChains * kLength / 4; }));
  group.JoinAll();
  EXPECT_EQ(ran.load() + refused.load(), kChains * kLength);
  EXPECT_EQ(refused.load(), 0);
  EXPECT_EQ(group.size(), 0u);
}

TEST(TaskGroupTest, SpawnFailsWithoutRunningTheTaskWhenNoThreadCanStart) {
  // The system starts one thread, then no more.
  std::atomic<int> startsLeft{1};
  std::atomic<int> startsTried{0};
  TaskGroup group(std::chrono::hours(1), TaskGroup::kMaxIdle, [&](std::function<void()> body) {
    startsTried.fetch_add(1);
    if (startsLeft.fetch_sub(1) <= 0) return std::thread();
    return TaskGroup::StartThread(std::move(body));
  });
  std::atomic<int> ran{0};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  ASSERT_TRUE(group.Spawn([&ran] { ran.fetch_add(1); }));
  ASSERT_TRUE(Eventually([&] { return group.idle() == 1; }));
  // The idle thread takes the next task without a start, and keeps it.
  ASSERT_TRUE(group.Spawn([&ran, released] {
    released.wait();
    ran.fetch_add(1);
  }));
  // No thread is idle and none can start: refused, and never run.
  EXPECT_FALSE(group.Spawn([&ran] { ran.fetch_add(100); }));
  EXPECT_EQ(startsTried.load(), 2);
  release.set_value();
  group.JoinAll();
  EXPECT_EQ(ran.load(), 2);
}

TEST(TaskGroupTest, ATasksCapturesAreReleasedWhenItReturns) {
  // The thread stays idle, but what the task held (a request body, say)
  // must not stay with it.
  TaskGroup group(std::chrono::hours(1));
  auto held = std::make_shared<int>(7);
  std::weak_ptr<int> watch = held;
  ASSERT_TRUE(group.Spawn([held = std::move(held)] { (void)*held; }));
  EXPECT_TRUE(Eventually([&] { return watch.expired(); }));
  group.JoinAll();
}

}  // namespace
}  // namespace tarnwick::container
