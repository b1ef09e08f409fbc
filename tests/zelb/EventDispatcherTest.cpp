/*
 * Checks that posted events reach the handler on the dispatcher's own thread, in order of due
 * time, and that stopping and waiting work from inside and outside that handler. Each test starts
 * a dispatcher with a handler, posts events with a due time and then looks at what the handler
 * left behind. Because delivery happens on another thread, the tests poll with a time limit or
 * call one of the dispatcher's waits before they check. Results shared between the threads are
 * atomics or sit behind the recorder's mutex.
 */
#include "EventDispatcher.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "TestSupport.h"

using zelb::Event;
using zelb::EventDispatcher;
using Clock = EventDispatcher::Clock;
using namespace std::chrono_literals;

namespace {

// Only the code is set, and it serves as the event's identity in the checks.
Event keyEvent(uint32_t code) {
  Event ev;
  ev.code = code;
  return ev;
}

// Notes every delivery. The three vectors grow together under the lock, so one index means the
// same event in all of them. The tests hand it over inside a lambda that captures by reference,
// since a mutex cannot be copied.
struct Recorder {
  std::mutex mutex;
  std::vector<uint32_t> codes;
  std::vector<Clock::time_point> times;
  std::vector<std::thread::id> threads;

  void operator()(const Event& ev) {
    std::lock_guard lock(mutex);
    codes.push_back(ev.code);
    times.push_back(Clock::now());
    threads.push_back(std::this_thread::get_id());
  }
  size_t count() {
    std::lock_guard lock(mutex);
    return codes.size();
  }
};

TEST(EventDispatcherDelivery, RunsHandlerOnItsOwnThreadInDueOrder) {
  Recorder recorder;
  EventDispatcher dispatcher;
  dispatcher.start([&](const Event& ev) { recorder(ev); });
  auto now = Clock::now();
  // Posted as 3, 1, 2 but due as 1, 2, 3, so delivery in posting order would fail the check.
  dispatcher.post(now + 40ms, keyEvent(3));
  dispatcher.post(now + 10ms, keyEvent(1));
  dispatcher.post(now + 20ms, keyEvent(2));
  ASSERT_TRUE(zelb_test::waitUntil([&] { return recorder.count() == 3; }));
  dispatcher.stop();
  // stop() has returned, so no handler can still be appending and the vectors are read without the
  // lock.
  EXPECT_EQ((std::vector<uint32_t>{1, 2, 3}), recorder.codes);
  for (auto id : recorder.threads) EXPECT_NE(std::this_thread::get_id(), id);
}

TEST(EventDispatcherDelivery, WaitUntilIdleReturnsAfterEveryDueEventWasHandled) {
  Recorder recorder;
  EventDispatcher dispatcher;
  dispatcher.start([&](const Event& ev) {
    // A slow handler: the wait must cover the one running, not only the queue.
    std::this_thread::sleep_for(2ms);
    recorder(ev);
  });
  auto now = Clock::now();
  for (uint32_t i = 0; i < 10; ++i) dispatcher.post(now, keyEvent(i));
  dispatcher.post(now + 1h, keyEvent(99));  // not due: not waited for
  dispatcher.waitUntilIdle();
  // Checked without polling: with 2 ms of sleep per event, a wait that returned early would find
  // fewer than ten.
  EXPECT_EQ(10u, recorder.count());
  dispatcher.stop();
  dispatcher.waitUntilIdle();  // stopped: returns at once
}

TEST(EventDispatcherDelivery, KeepsPostingOrderForEqualDueTimes) {
  Recorder recorder;
  EventDispatcher dispatcher;
  dispatcher.start([&](const Event& ev) { recorder(ev); });
  // All fifty share this one time point, so nothing but the posting order can decide between them.
  auto due = Clock::now() + 5ms;
  for (uint32_t i = 0; i < 50; ++i) dispatcher.post(due, keyEvent(i));
  ASSERT_TRUE(zelb_test::waitUntil([&] { return recorder.count() == 50; }));
  dispatcher.stop();
  for (uint32_t i = 0; i < 50; ++i) EXPECT_EQ(i, recorder.codes[i]);
}

TEST(EventDispatcherDelivery, NeverDeliversBeforeTheDueTime) {
  Recorder recorder;
  EventDispatcher dispatcher;
  dispatcher.start([&](const Event& ev) { recorder(ev); });
  auto due = Clock::now() + 60ms;
  dispatcher.post(due, keyEvent(1));
  ASSERT_TRUE(zelb_test::waitUntil([&] { return recorder.count() == 1; }));
  dispatcher.stop();
  // The recorder reads the same clock as the due time, so the two can be compared directly.
  EXPECT_GE(recorder.times[0], due);
}

TEST(EventDispatcherStop, NoHandlerRunsAfterStopReturns) {
  std::atomic<int> delivered{0};
  EventDispatcher dispatcher;
  dispatcher.start([&](const Event&) {
    std::this_thread::sleep_for(1ms);
    ++delivered;
  });
  // With at least 1 ms of handling each, 200 events need 200 ms or more, so plenty are still
  // queued when the first delivery is seen and stop() is called.
  for (uint32_t i = 0; i < 200; ++i) dispatcher.post(Clock::now(), keyEvent(i));
  ASSERT_TRUE(zelb_test::waitUntil([&] { return delivered > 0; }));
  dispatcher.stop();
  int atStop = delivered;
  dispatcher.post(Clock::now(), keyEvent(999));
  // Gives a late handler, or the event posted after the stop, time to show up in the counter.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(atStop, delivered.load());
  EXPECT_LT(atStop, 200);  // the waiting events were dropped
}

TEST(EventDispatcherStop, StopFromInsideTheHandlerEndsDeliveryWithoutDeadlock) {
  std::atomic<int> delivered{0};
  EventDispatcher dispatcher;
  dispatcher.start([&](const Event&) {
    // Here stop() runs on the thread it is meant to end, so waiting for that thread to finish
    // would never return. The second event is already due and must still be dropped.
    if (++delivered == 1) dispatcher.stop();
  });
  dispatcher.post(Clock::now(), keyEvent(1));
  dispatcher.post(Clock::now(), keyEvent(2));
  ASSERT_TRUE(zelb_test::waitUntil([&] { return delivered >= 1; }));
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(1, delivered.load());
}

TEST(EventDispatcherStop, CanStartAgainAfterStop) {
  Recorder recorder;
  EventDispatcher dispatcher;
  dispatcher.start([&](const Event& ev) { recorder(ev); });
  // Stops before anything was posted, so the restart is tested on a dispatcher that has delivered
  // nothing.
  dispatcher.stop();
  dispatcher.start([&](const Event& ev) { recorder(ev); });
  dispatcher.post(Clock::now(), keyEvent(7));
  ASSERT_TRUE(zelb_test::waitUntil([&] { return recorder.count() == 1; }));
  EXPECT_EQ(7u, recorder.codes[0]);
}

TEST(EventDispatcherWait, WaitsForTheHandlerRunningOnAnotherThread) {
  std::atomic<bool> inHandler{false};
  std::atomic<bool> release{false};
  std::atomic<bool> handlerDone{false};
  EventDispatcher dispatcher;
  dispatcher.start([&](const Event&) {
    inHandler = true;
    while (!release) std::this_thread::sleep_for(1ms);
    handlerDone = true;
  });
  dispatcher.post(Clock::now(), keyEvent(1));
  // The handler must already be running before the waiter starts; otherwise the wait could find
  // nothing to wait for and return at once.
  ASSERT_TRUE(zelb_test::waitUntil([&] { return inHandler.load(); }));
  std::atomic<bool> waited{false};
  std::thread waiter([&] {
    dispatcher.waitForRunningHandler();
    // handlerDone is the last thing the handler sets, so finding it true shows that the wait
    // lasted through the handler's work.
    EXPECT_TRUE(handlerDone.load());
    waited = true;
  });
  std::this_thread::sleep_for(20ms);
  // Must be checked before release is set, while the handler is still held in its loop.
  EXPECT_FALSE(waited.load());
  release = true;
  waiter.join();
  EXPECT_TRUE(waited.load());
  dispatcher.stop();
}

TEST(EventDispatcherWait, ReturnsAtOnceInsideTheHandler) {
  std::atomic<bool> returned{false};
  EventDispatcher dispatcher;
  dispatcher.start([&](const Event&) {
    // A handler that waited for itself would hang here, and returned would never be set.
    dispatcher.waitForRunningHandler();
    returned = true;
  });
  dispatcher.post(Clock::now(), keyEvent(1));
  EXPECT_TRUE(zelb_test::waitUntil([&] { return returned.load(); }));
  dispatcher.stop();
}

}  // namespace
