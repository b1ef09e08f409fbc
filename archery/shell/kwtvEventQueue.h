#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

// One platform event as the callbacks post it.
struct kwtvEvent {
  enum Type : int32_t { Message = 1, Key = 2, Pointer = 3 };
  int32_t type;
  // The platform message number (messages only).
  int32_t message;
  // Key code, or a pointer event's button code.
  int32_t code;
  // The platform's key condition: 0 and 2 press, 1 release.
  int32_t state;
  // Pointer events only.
  int32_t x;
  int32_t y;
};

// The 16-entry ring between the platform's callback threads (post) and the
// main thread (take). A full ring drops the new event without a word.
class kwtvEventQueue {
 public:
  static constexpr int32_t Capacity = 16;

  kwtvEventQueue() = default;
  kwtvEventQueue(const kwtvEventQueue&) = delete;
  kwtvEventQueue& operator=(const kwtvEventQueue&) = delete;

  // Any thread.
  void post(const kwtvEvent& event);
  // Main thread: the oldest event, or false when none is queued. The lock
  // is taken only when the empty flag says something may be there; a post
  // racing with that check is seen at the next call.
  bool take(kwtvEvent* event);

 private:
  kwtvEvent m_entries[Capacity] = {};
  int32_t m_head = 0;
  int32_t m_count = 0;
  std::mutex m_mutex;
  std::atomic<bool> m_empty{true};
};
