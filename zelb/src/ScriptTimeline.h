// When scripted events fall due. A script line's time is an offset from a
// milestone: the start (ZELB_SYSTEM_Initialize) or something the program
// does, such as registering its sensor callback or logging a line. Offsets
// count on the steady clock, or on a virtual clock that stands still until
// a test moves it, so a test never depends on how fast the machine is.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "Event.h"
#include "EventDispatcher.h"

namespace zelb {

// Milestones the stand-in marks itself (besides "log=TEXT").
inline constexpr std::string_view kMilestoneStart = "start";
inline constexpr std::string_view kMilestoneDisplay = "display";        // ZELB_SYSTEM_GetDisplayId answered
inline constexpr std::string_view kMilestoneResolution = "resolution";  // ZELB_SYSTEM_SetResolution succeeded
inline constexpr std::string_view kMilestoneSensors = "sensors";        // a sensor callback was registered
inline constexpr std::string_view kLogMilestonePrefix = "log=";

// True for the names a script may wait for.
bool isMilestoneName(std::string_view name);

class ScriptTimeline {
 public:
  using Clock = EventDispatcher::Clock;
  // Hands an event to the dispatcher, due at the given time.
  using Post = std::function<void(Clock::time_point, Event)>;

  // Replaces whatever was pending and reaches the start milestone at
  // `start`. With `virtualClock` no time passes until advance() moves it,
  // and nothing is handed over but by advance(): advance(0) delivers what
  // is due at the present virtual time.
  void begin(std::vector<Event> events, Clock::time_point start, bool virtualClock, Post post);
  // Drops every pending event (the platform stops).
  void end();

  // The first time a milestone is reached its events fall due, each its
  // offset later; later calls change nothing.
  void reach(std::string_view milestone);
  // A line the program logged: reaches every "log=TEXT" milestone whose
  // TEXT it contains.
  void logged(std::string_view text);

  // Virtual clock only: moves it on and hands over, in time order, every
  // event that fell due. False (and nothing moves) on the steady clock.
  bool advance(std::chrono::milliseconds step);
  int64_t virtualNowMs() const;

 private:
  struct Due {
    int64_t atMs;  // virtual clock
    uint64_t sequence;
    Event event;
  };
  // Called with the lock held; the events to post are collected in `out`.
  void reachLocked(std::string_view milestone, std::vector<std::pair<Clock::time_point, Event>>& out);
  void releaseLocked(std::vector<std::pair<Clock::time_point, Event>>& out);
  void postAll(std::vector<std::pair<Clock::time_point, Event>>& out);

  mutable std::mutex mutex_;
  bool active_ = false;
  bool virtualClock_ = false;
  int64_t virtualNowMs_ = 0;
  uint64_t nextSequence_ = 0;
  Post post_;
  // Events whose milestone has not been reached, in delivery order.
  std::vector<Event> waiting_;
  // Virtual clock: events whose milestone was reached, not yet due.
  std::vector<Due> due_;
  std::vector<std::string> reached_;
};

}  // namespace zelb
