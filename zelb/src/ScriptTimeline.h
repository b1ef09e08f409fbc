// When scripted events fall due. A script line's time is an offset from a
// milestone: the start (ZELB_SYSTEM_Initialize) or something the program
// does, such as registering its sensor callback or logging a line. Offsets
// count on the steady clock, or on a virtual clock that stands still until
// a test moves it, so a test never depends on how fast the machine is.
//
// The gaps a script writes between the lines of one milestone are kept even
// when the callback thread is held (a slow screenshot or callback): an event
// handed over later than it fell due moves the milestone's clock on by that
// lateness, so the next line of the milestone falls due its written gap after
// the moment the late one was actually handed over.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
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
  // Hands an event to the dispatcher, due at the given time. The event
  // carries a ticket; whoever runs it reports handedOver(ticket) just before
  // its callback, or the milestone's later lines never fall due.
  using Post = std::function<void(Clock::time_point, Event)>;
  // Virtual clock: returns once the events posted so far have been handed
  // over and their callbacks returned (at once on the callback thread, which
  // cannot wait for itself). Null when posting hands over at once.
  using Settle = std::function<void()>;

  // Replaces whatever was pending and reaches the start milestone at
  // `start`. With `virtualClock` no time passes until advance() moves it,
  // and nothing is handed over but by advance(): advance(0) delivers what
  // is due at the present virtual time.
  void begin(std::vector<Event> events, Clock::time_point start, bool virtualClock, Post post, Settle settle = nullptr);
  // Drops every pending event (the platform stops).
  void end();

  // The first time a milestone is reached its events fall due, each its
  // offset later; later calls change nothing.
  void reach(std::string_view milestone);
  // A line the program logged: reaches every "log=TEXT" milestone whose
  // TEXT it contains.
  void logged(std::string_view text);

  // The event with this ticket is being handed over at `at` (steady clock;
  // the virtual clock uses its own present). Schedules the next line of its
  // milestone. Tickets not (or no longer) outstanding are ignored.
  void handedOver(uint64_t ticket, Clock::time_point at);

  // Virtual clock only: moves it on and hands over, in time order, every
  // event that fell due, the clock standing at each event's due time while
  // it is handed over. False (and nothing moves) on the steady clock.
  bool advance(std::chrono::milliseconds step);
  int64_t virtualNowMs() const;

 private:
  using Out = std::vector<std::pair<Clock::time_point, Event>>;
  // The reached milestone's lines not yet handed over. Only the head is
  // scheduled at a time: its successor's due time depends on how late the
  // head was handed over.
  struct Group {
    std::string milestone;
    // When the milestone was reached (virtual clock: virtualTimeLocked()).
    Clock::time_point base;
    // Sum of the lateness of this milestone's events so far.
    Clock::duration shift{};
    std::deque<Event> pending;
    // Ticket of the scheduled head, 0 when none is scheduled.
    uint64_t ticket = 0;
    Clock::time_point headDue;
    // Tie-break among heads of equal due time: the order they were scheduled.
    uint64_t headSequence = 0;
    // Virtual clock: the scheduled head until advance() releases it.
    std::optional<Event> held;
  };
  // Called with the lock held; the events to post are collected in `out`.
  void reachLocked(std::string_view milestone, Clock::time_point at, Out& out);
  // Virtual clock: a head already due is handed over at once only with
  // `handOverIfDue`; otherwise it waits for a step, like every other event.
  void scheduleHeadLocked(Group& group, bool handOverIfDue, Out& out);
  Clock::time_point virtualTimeLocked() const;
  void postAll(Out& out);

  mutable std::mutex mutex_;
  bool active_ = false;
  bool virtualClock_ = false;
  int64_t virtualNowMs_ = 0;
  uint64_t nextSequence_ = 0;
  // Never reused across begin(): an event of an ended run cannot be taken
  // for one of the next.
  uint64_t nextTicket_ = 1;
  Post post_;
  Settle settle_;
  // Events whose milestone has not been reached, in delivery order.
  std::vector<Event> waiting_;
  std::vector<Group> groups_;
  std::vector<std::string> reached_;
};

}  // namespace zelb
