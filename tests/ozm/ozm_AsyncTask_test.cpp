// The load task: its done flag publishes what the job wrote, a job that
// throws still ends the task with its failure kept, and destroying a task
// whose job runs waits for the job.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <vector>

#include "ozm_AsyncTask.h"

namespace {

TEST(AsyncTask, DoneFlagPublishesWhatTheJobWrote) {
  for (int round = 0; round < 20; ++round) {
    std::vector<int> written;
    AsyncTask task;
    EXPECT_FALSE(task.isDone());
    ASSERT_TRUE(task.run([&] {
      for (int i = 0; i < 1000; ++i) written.push_back(i);
    }));
    while (!task.isDone()) std::this_thread::yield();
    // Read without a lock: the flag is the only synchronisation.
    ASSERT_EQ(written.size(), 1000u);
    EXPECT_EQ(written.back(), 999);
    EXPECT_TRUE(task.failure().empty());
    // `done` is set before `running` is cleared, so a poller may still see
    // the task running just after it read done; once the thread has ended
    // it never does.
    task.join();
    EXPECT_FALSE(task.running.load());
  }
}

TEST(AsyncTask, ThrowingJobEndsTheTaskWithItsFailure) {
  struct Case {
    std::function<void()> job;
    const char* failure;
  } cases[] = {
      {[] { throw std::runtime_error("the engine refused a load"); }, "the engine refused a load"},
      {[] { throw std::out_of_range("map::at"); }, "map::at"},
      {[] { throw 7; }, "unknown failure"},
      {[] { throw std::runtime_error(""); }, "unknown failure"},
  };
  for (const Case& c : cases) {
    AsyncTask task;
    ASSERT_TRUE(task.run(c.job));
    while (!task.isDone()) std::this_thread::yield();
    EXPECT_EQ(task.failure(), c.failure);
  }
}

TEST(AsyncTask, RunsOneJobOnly) {
  std::atomic<int> runs{0};
  AsyncTask task;
  ASSERT_TRUE(task.run([&] { ++runs; }));
  EXPECT_FALSE(task.run([&] { ++runs; }));
  task.join();
  EXPECT_EQ(runs.load(), 1);
}

TEST(AsyncTask, DestroyingARunningTaskWaitsForItsJob) {
  std::atomic<bool> release{false};
  std::atomic<bool> finished{false};
  auto task = std::make_unique<AsyncTask>();
  ASSERT_TRUE(task->run([&] {
    while (!release.load()) std::this_thread::yield();
    finished.store(true);
  }));
  // Released from another thread once the destruction below has begun
  // waiting (the job cannot end before that).
  std::thread releaser([&] { release.store(true); });
  task.reset();
  EXPECT_TRUE(finished.load());
  releaser.join();
}

}  // namespace
