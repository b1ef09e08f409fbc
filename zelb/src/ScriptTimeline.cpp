/*
 * Releases scripted events one at a time per milestone. Events sit in waiting_ until reachLocked
 * moves those of a reached milestone into a Group, whose first event scheduleHeadLocked gives a
 * due time and a ticket. On the steady clock it is posted at once with that time; on the virtual
 * clock it is held until advance releases it. The handedOver report for its ticket then schedules
 * the next. Shared state changes under mutex_, while events to post are collected in an Out and
 * passed on by postAll after the lock is released.
 */
#include "ScriptTimeline.h"

#include <algorithm>

namespace zelb {

bool isMilestoneName(std::string_view name) {
  if (name == kMilestoneStart || name == kMilestoneDisplay || name == kMilestoneResolution || name == kMilestoneSensors)
    return true;
  // A bare "log=" is refused; its empty text would be found in every logged line.
  return name.size() > kLogMilestonePrefix.size() && name.substr(0, kLogMilestonePrefix.size()) == kLogMilestonePrefix;
}

void ScriptTimeline::begin(std::vector<Event> events, Clock::time_point start, bool virtualClock, Post post,
                           Settle settle) {
  Out out;
  {
    std::lock_guard lock(mutex_);
    active_ = true;
    virtualClock_ = virtualClock;
    virtualNowMs_ = 0;
    post_ = std::move(post);
    settle_ = std::move(settle);
    waiting_ = std::move(events);
    groups_.clear();
    reached_.clear();
    // On the steady clock the start is a moment already past: offsets
    // count from it, not from now.
    reachLocked(kMilestoneStart, virtualClock_ ? virtualTimeLocked() : start, out);
  }
  postAll(out);
}

void ScriptTimeline::end() {
  std::lock_guard lock(mutex_);
  active_ = false;
  virtualClock_ = false;
  waiting_.clear();
  groups_.clear();
  reached_.clear();
  post_ = nullptr;
  settle_ = nullptr;
}

void ScriptTimeline::reach(std::string_view milestone) {
  Out out;
  {
    std::lock_guard lock(mutex_);
    if (!active_) return;
    reachLocked(milestone, virtualClock_ ? virtualTimeLocked() : Clock::now(), out);
  }
  postAll(out);
}

void ScriptTimeline::logged(std::string_view text) {
  Out out;
  {
    std::lock_guard lock(mutex_);
    if (!active_ || waiting_.empty()) return;
    // Names are copied because reachLocked moves events out of waiting_, which would leave views
    // into them dangling.
    std::vector<std::string> matching;
    for (const Event& e : waiting_) {
      std::string_view name = e.milestone;
      if (name.substr(0, kLogMilestonePrefix.size()) != kLogMilestonePrefix) continue;
      if (text.find(name.substr(kLogMilestonePrefix.size())) == std::string_view::npos) continue;
      if (std::find(matching.begin(), matching.end(), name) == matching.end()) matching.emplace_back(name);
    }
    const auto now = virtualClock_ ? virtualTimeLocked() : Clock::now();
    for (const auto& name : matching) reachLocked(name, now, out);
  }
  postAll(out);
}

void ScriptTimeline::handedOver(uint64_t ticket, Clock::time_point at) {
  Out out;
  {
    std::lock_guard lock(mutex_);
    // Groups with nothing scheduled have ticket 0, so a zero ticket must not reach the search.
    if (!active_ || ticket == 0) return;
    auto group = std::find_if(groups_.begin(), groups_.end(), [&](const Group& g) { return g.ticket == ticket; });
    if (group == groups_.end() || group->held) return;
    const auto now = virtualClock_ ? virtualTimeLocked() : at;
    // headDue already contains the earlier shift, so only new lateness is added. With lines at 100
    // and 150 ms, handing the first over at 130 makes shift 30 and the second due at 180.
    if (now > group->headDue) group->shift += now - group->headDue;
    group->ticket = 0;
    scheduleHeadLocked(*group, true, out);
  }
  postAll(out);
}

// With lines at start+100 and start+250, advance(200) from 0 releases the first at 100, keeps the
// second held and leaves the clock at 200.
bool ScriptTimeline::advance(std::chrono::milliseconds step) {
  int64_t target = 0;
  {
    std::lock_guard lock(mutex_);
    if (!virtualClock_ || step.count() < 0) return false;
    target = virtualNowMs_ + step.count();
  }
  // One event at a time, the clock standing at its due time, and each
  // handed over before the clock moves on: a callback that moves the clock
  // itself (as a slow one would) makes the events after it late, not the
  // ones before.
  for (;;) {
    Out out;
    Settle settle;
    {
      std::lock_guard lock(mutex_);
      if (!virtualClock_) break;
      const auto limit = Clock::time_point{} + std::chrono::milliseconds(target);
      Group* next = nullptr;
      for (Group& g : groups_) {
        if (!g.held || g.headDue > limit) continue;
        if (!next || g.headDue < next->headDue || (g.headDue == next->headDue && g.headSequence < next->headSequence))
          next = &g;
      }
      if (!next) {
        virtualNowMs_ = std::max(virtualNowMs_, target);
        break;
      }
      const auto dueMs = std::chrono::duration_cast<std::chrono::milliseconds>(next->headDue.time_since_epoch());
      // A late event may be due before the present; max keeps the clock from running backwards.
      virtualNowMs_ = std::max(virtualNowMs_, static_cast<int64_t>(dueMs.count()));
      // Posted for the real present, since headDue is virtual time and means nothing on the
      // dispatcher's steady clock.
      out.emplace_back(Clock::now(), std::move(*next->held));
      next->held.reset();
      settle = settle_;
    }
    postAll(out);
    // Called without the lock, because handedOver needs it to schedule the successor that the next
    // round looks for.
    if (settle) settle();
  }
  return true;
}

int64_t ScriptTimeline::virtualNowMs() const {
  std::lock_guard lock(mutex_);
  return virtualNowMs_;
}

void ScriptTimeline::reachLocked(std::string_view milestone, Clock::time_point at, Out& out) {
  if (std::find(reached_.begin(), reached_.end(), milestone) != reached_.end()) return;
  // Recorded even when no event waits for it, so that later calls return early.
  reached_.emplace_back(milestone);
  auto keep =
      std::stable_partition(waiting_.begin(), waiting_.end(), [&](const Event& e) { return e.milestone != milestone; });
  if (keep == waiting_.end()) return;
  Group group;
  group.milestone = std::string(milestone);
  group.base = at;
  // Time order, lines of equal offset in the order given (the file's).
  std::stable_sort(keep, waiting_.end(), [](const Event& a, const Event& b) { return a.timeMs < b.timeMs; });
  for (auto it = keep; it != waiting_.end(); ++it) group.pending.push_back(std::move(*it));
  waiting_.erase(keep, waiting_.end());
  groups_.push_back(std::move(group));
  // Passing false makes even a start+0 event wait for advance(0) on the virtual clock.
  scheduleHeadLocked(groups_.back(), false, out);
}

void ScriptTimeline::scheduleHeadLocked(Group& group, bool handOverIfDue, Out& out) {
  if (group.pending.empty()) return;
  Event event = std::move(group.pending.front());
  group.pending.pop_front();
  group.headDue = group.base + std::chrono::milliseconds(event.timeMs) + group.shift;
  group.headSequence = nextSequence_++;
  group.ticket = nextTicket_++;
  event.scriptTicket = group.ticket;
  if (!virtualClock_) {
    out.emplace_back(group.headDue, std::move(event));
  } else if (handOverIfDue && group.headDue <= virtualTimeLocked()) {
    // Its predecessor was just handed over by a step, and this one is due
    // as well (an equal time, or a late predecessor): part of that step.
    out.emplace_back(Clock::now(), std::move(event));
  } else {
    group.held = std::move(event);
  }
}

ScriptTimeline::Clock::time_point ScriptTimeline::virtualTimeLocked() const {
  return Clock::time_point{} + std::chrono::milliseconds(virtualNowMs_);
}

// post is copied and called without the lock, so it may call back into the timeline. After end()
// it is null and the collected events are dropped.
void ScriptTimeline::postAll(Out& out) {
  Post post;
  {
    std::lock_guard lock(mutex_);
    post = post_;
  }
  if (!post) return;
  for (auto& [due, event] : out) post(due, std::move(event));
}

}  // namespace zelb
