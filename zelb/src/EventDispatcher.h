// The stand-in's callback thread: events wait in a queue ordered by their
// due time and are handed, one at a time and in order, to the handler on
// this thread. Nothing is locked while the handler runs, so the handler may
// call back into the platform, post more events or even stop the
// dispatcher.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

#include "Event.h"

namespace zelb {

class EventDispatcher {
 public:
  using Clock = std::chrono::steady_clock;
  using Handler = std::function<void(const Event&)>;

  EventDispatcher() = default;
  EventDispatcher(const EventDispatcher&) = delete;
  EventDispatcher& operator=(const EventDispatcher&) = delete;
  ~EventDispatcher();

  void start(Handler handler);
  // After stop returns no handler runs any more; called from the handler
  // itself, that handler finishes and nothing runs after it. Events still
  // waiting are dropped.
  void stop();

  // Thread-safe; ignored while stopped. Events of equal due time keep the
  // order in which they were posted.
  void post(Clock::time_point due, Event event);

  // Waits until a handler running on another thread at the time of the
  // call has returned. Used when a registration is withdrawn: a handler
  // that started later sees the withdrawal.
  void waitForRunningHandler();

  // Waits until no event is due and no handler runs (events due later
  // may wait). From the dispatcher's own thread it returns at once.
  void waitUntilIdle();

 private:
  struct Item {
    Clock::time_point due;
    uint64_t sequence;
    Event event;
  };
  struct Later {
    bool operator()(const Item& a, const Item& b) const {
      return a.due != b.due ? a.due > b.due : a.sequence > b.sequence;
    }
  };
  // Shared with the thread, so a dispatcher stopped from its own handler
  // can let the (detached) thread finish while a new one starts.
  struct Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::priority_queue<Item, std::vector<Item>, Later> queue;
    uint64_t nextSequence = 0;
    uint64_t handlersStarted = 0;
    bool running = false;  // a handler is running
    bool stopping = false;
    std::thread::id threadId;
    Handler handler;
  };
  static void run(std::shared_ptr<Shared> shared);
  // The running dispatcher's state, kept alive for the caller even if the
  // dispatcher is stopped meanwhile; null when not started.
  std::shared_ptr<Shared> currentShared() const;

  mutable std::mutex sharedMutex_;
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace zelb
