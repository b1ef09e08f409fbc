/*
 * Checks a ring of fixed capacity that passes events from posting threads to one taker. Posting to
 * a full ring loses the new event and keeps the old ones, so a taker may see gaps but must not see
 * a changed order. The single-threaded tests cover overfilling and wrapping, the last one posts
 * concurrently.
 */
#include "kwtvEventQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

kwtvEvent keyEvent(int32_t code) { return {kwtvEvent::Key, 0, code, 0, 0, 0}; }

TEST(EventQueue, FullRingDropsNewEventsAndKeepsOrder) {
  kwtvEventQueue queue;
  for (int32_t i = 0; i < 20; ++i) queue.post(keyEvent(i));
  kwtvEvent event{};
  for (int32_t i = 0; i < kwtvEventQueue::Capacity; ++i) {
    ASSERT_TRUE(queue.take(&event));
    EXPECT_EQ(event.code, i);
  }
  EXPECT_FALSE(queue.take(&event));
}

TEST(EventQueue, RingWrapsAroundItsEnd) {
  kwtvEventQueue queue;
  kwtvEvent event{};
  // Fifty events pass through in all, more than the ring holds, but each round empties it again,
  // so none may be dropped while the positions wrap.
  for (int32_t round = 0; round < 5; ++round) {
    for (int32_t i = 0; i < 10; ++i) queue.post(keyEvent(round * 10 + i));
    for (int32_t i = 0; i < 10; ++i) {
      ASSERT_TRUE(queue.take(&event));
      EXPECT_EQ(event.code, round * 10 + i);
    }
    EXPECT_FALSE(queue.take(&event));
  }
}

// Posts from several threads while the main thread takes: each thread's
// events come out in the order it posted them, none twice, and once the
// posters are done the ring is found empty.
TEST(EventQueue, PostsFromPlatformThreadsKeepTheirOrder) {
  kwtvEventQueue queue;
  constexpr int Threads = 3;
  constexpr int PerThread = 2000;
  std::atomic<int> finished{0};
  std::vector<std::thread> posters;
  for (int t = 0; t < Threads; ++t)
    posters.emplace_back([&queue, &finished, t] {
      for (int i = 0; i < PerThread; ++i) queue.post(kwtvEvent{kwtvEvent::Key, t, i, 0, 0, 0});
      finished.fetch_add(1);
    });
  std::vector<int> next(Threads, 0);
  int taken = 0;
  bool ordered = true;
  const auto drain = [&] {
    kwtvEvent event{};
    while (queue.take(&event)) {
      ++taken;
      int& expectedAtLeast = next[static_cast<std::size_t>(event.message)];
      // A full ring drops events, so codes may skip but not go back: after code 4 the bound is 5,
      // code 7 passes and raises it to 8, and a second 7 would fail.
      ordered = ordered && event.code >= expectedAtLeast;
      expectedAtLeast = event.code + 1;
    }
  };
  while (finished.load() < Threads) drain();
  for (std::thread& poster : posters) poster.join();
  // A poster can add events after the last drain found the ring empty and before its finish is
  // seen, so the rest is taken once all have been joined.
  drain();
  EXPECT_TRUE(ordered);
  EXPECT_GT(taken, 0);
  EXPECT_LE(taken, Threads * PerThread);
  kwtvEvent event{};
  EXPECT_FALSE(queue.take(&event));
}

}  // namespace
