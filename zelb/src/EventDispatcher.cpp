/*
 * Runs a handler on its own thread for events taken from a queue by due time. The queue and flags
 * live in a Shared block that the thread co-owns, so the thread never touches the dispatcher
 * object itself. sharedMutex_ guards which block is current, and the block's own mutex guards its
 * contents. Posting signals wake; the waiting calls sleep on idle.
 */
#include "EventDispatcher.h"

namespace zelb {

EventDispatcher::~EventDispatcher() { stop(); }

void EventDispatcher::start(Handler handler) {
  stop();
  auto shared = std::make_shared<Shared>();
  shared->handler = std::move(handler);
  // Held to the end, so no post can reach the new block before threadId is set, and no handler can
  // run without it.
  std::lock_guard lock(sharedMutex_);
  shared_ = shared;
  thread_ = std::thread(&EventDispatcher::run, shared);
  std::lock_guard sharedLock(shared->mutex);
  shared->threadId = thread_.get_id();
}

void EventDispatcher::stop() {
  std::shared_ptr<Shared> shared;
  // Both are moved out under the lock but joined without it, so a handler that is still running
  // can post or call stop without deadlock.
  std::thread thread;
  {
    std::lock_guard lock(sharedMutex_);
    shared = std::move(shared_);
    thread = std::move(thread_);
  }
  if (!shared) return;
  {
    std::lock_guard lock(shared->mutex);
    shared->stopping = true;
    shared->queue = {};
  }
  shared->wake.notify_all();
  shared->idle.notify_all();
  if (thread.get_id() == std::this_thread::get_id())
    thread.detach();  // the running handler is our caller; the loop ends after it
  else if (thread.joinable())
    thread.join();
}

void EventDispatcher::post(Clock::time_point due, Event event) {
  std::shared_ptr<Shared> shared = currentShared();
  if (!shared) return;
  {
    std::lock_guard lock(shared->mutex);
    if (shared->stopping) return;
    shared->queue.push(Item{due, shared->nextSequence++, std::move(event)});
  }
  shared->wake.notify_all();
}

void EventDispatcher::waitForRunningHandler() {
  std::shared_ptr<Shared> shared = currentShared();
  if (!shared) return;
  std::unique_lock lock(shared->mutex);
  if (shared->threadId == std::this_thread::get_id()) return;
  // The count tells the handler seen now from a later one: if the next starts before this waiter
  // wakes, running is true again but the count has moved on.
  uint64_t started = shared->handlersStarted;
  shared->idle.wait(lock, [&] { return !shared->running || shared->handlersStarted != started; });
}

void EventDispatcher::waitUntilIdle() {
  std::shared_ptr<Shared> shared = currentShared();
  if (!shared) return;
  std::unique_lock lock(shared->mutex);
  if (shared->threadId == std::this_thread::get_id()) return;
  shared->idle.wait(lock, [&] {
    return shared->stopping || (!shared->running && (shared->queue.empty() || shared->queue.top().due > Clock::now()));
  });
}

std::shared_ptr<EventDispatcher::Shared> EventDispatcher::currentShared() const {
  std::lock_guard lock(sharedMutex_);
  return shared_;
}

void EventDispatcher::run(std::shared_ptr<Shared> shared) {
  std::unique_lock lock(shared->mutex);
  while (!shared->stopping) {
    if (shared->queue.empty()) {
      shared->wake.wait(lock);
      continue;
    }
    auto due = shared->queue.top().due;
    if (due > Clock::now()) {
      shared->wake.wait_until(lock, due);
      continue;
    }
    // Copied, because top gives only const access and pop destroys the element.
    Event event = shared->queue.top().event;
    shared->queue.pop();
    shared->running = true;
    ++shared->handlersStarted;
    lock.unlock();
    shared->handler(event);
    lock.lock();
    shared->running = false;
    shared->idle.notify_all();
  }
  // Wake any waiter still counting on this thread.
  shared->idle.notify_all();
}

}  // namespace zelb
