#include "pl_Threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Defined before the mutex it takes: if the mutex were built by a dynamic
// constructor, that constructor would run after this one and wipe the lock
// taken here.
struct TakesTheLockDuringStaticInitialisation {
  TakesTheLockDuringStaticInitialisation();
  bool took = false;
};
TakesTheLockDuringStaticInitialisation g_earlyUser;

// constinit: the build fails unless the mutex is ready before any code of
// the program runs, which is what static users of the engine heap rely on.
constinit ozm_mutex g_staticMutex;

TakesTheLockDuringStaticInitialisation::TakesTheLockDuringStaticInitialisation() {
  g_staticMutex.lock();
  took = true;
}

TEST(StaticMutex, LockTakenByAStaticInitialiserIsStillHeldInMain) {
  ASSERT_TRUE(g_earlyUser.took);
  EXPECT_FALSE(g_staticMutex.try_lock());
  g_staticMutex.unlock();
  EXPECT_TRUE(g_staticMutex.try_lock());
  g_staticMutex.unlock();
}

TEST(Mutex, TryLockFailsWhileHeldAndSucceedsAfterUnlock) {
  ozm_mutex m;
  ASSERT_TRUE(m.try_lock());
  EXPECT_FALSE(m.try_lock());
  std::thread other([&] { EXPECT_FALSE(m.try_lock()); });
  other.join();
  m.unlock();
  EXPECT_TRUE(m.try_lock());
  m.unlock();
}

struct Contention {
  int threads;
  int iterations;
  // Every that many iterations the holder yields inside the lock, so that
  // waiters outlast their spin and go to sleep in the kernel: the unlock
  // must then wake them.
  int yieldInsideEvery;
};

class MutualExclusion : public ::testing::TestWithParam<Contention> {};

// A plain counter and an "inside" mark, both written only under the lock:
// an increment lost or a second thread found inside means two holders at
// once.
TEST_P(MutualExclusion, NoIncrementIsLostAndNoTwoThreadsAreInside) {
  const Contention c = GetParam();
  ozm_mutex m;
  long counter = 0;
  int inside = 0;
  std::atomic<int> overlaps{0};
  std::atomic<int> ready{0};

  auto worker = [&] {
    // Start together, so the threads contend rather than run one by one.
    ready.fetch_add(1);
    while (ready.load() < c.threads) std::this_thread::yield();
    for (int i = 0; i < c.iterations; ++i) {
      std::lock_guard<ozm_mutex> hold(m);
      if (inside != 0) overlaps.fetch_add(1, std::memory_order_relaxed);
      inside = 1;
      long seen = counter;
      if (c.yieldInsideEvery != 0 && i % c.yieldInsideEvery == 0) std::this_thread::yield();
      counter = seen + 1;
      inside = 0;
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < c.threads; ++t) threads.emplace_back(worker);
  for (std::thread& t : threads) t.join();

  EXPECT_EQ(counter, long(c.threads) * c.iterations);
  EXPECT_EQ(overlaps.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, MutualExclusion,
                         ::testing::Values(Contention{2, 200000, 0}, Contention{4, 100000, 0}, Contention{3, 20000, 16},
                                           Contention{8, 5000, 4}));

// The lock goes back and forth between two threads many times, the waiting
// side each time blocked while the other holds it. What the holder wrote
// before its unlock must be what the next holder reads.
TEST(Mutex, LockHandedBetweenTwoThreadsWakesTheWaiterEveryTime) {
  constexpr int kRounds = 3000;
  ozm_mutex m;
  int payload = -1;      // written only under the lock
  int badHandovers = 0;  // read and written only under the lock
  std::atomic<int> heldRound{-1};
  std::atomic<int> doneRound{-1};

  std::thread waiter([&] {
    for (int r = 0; r < kRounds; ++r) {
      // The holder has the lock for round r; this lock must wait for it.
      while (heldRound.load(std::memory_order_acquire) < r) std::this_thread::yield();
      m.lock();
      if (payload != r) ++badHandovers;
      payload = -r - 1;
      m.unlock();
      doneRound.store(r, std::memory_order_release);
    }
  });
  for (int r = 0; r < kRounds; ++r) {
    m.lock();
    payload = r;
    heldRound.store(r, std::memory_order_release);
    // Long enough that the waiter, once it arrives, usually outlasts its
    // spin and sleeps; the handover must work either way.
    for (int i = 0; i < 3; ++i) std::this_thread::yield();
    m.unlock();
    while (doneRound.load(std::memory_order_acquire) < r) std::this_thread::yield();
  }
  waiter.join();

  m.lock();
  EXPECT_EQ(badHandovers, 0);
  EXPECT_EQ(payload, -kRounds);
  m.unlock();
}

}  // namespace
