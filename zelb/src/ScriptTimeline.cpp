#include "ScriptTimeline.h"

#include <algorithm>

namespace zelb {

bool isMilestoneName(std::string_view name) {
  if (name == kMilestoneStart || name == kMilestoneDisplay || name == kMilestoneResolution || name == kMilestoneSensors)
    return true;
  return name.size() > kLogMilestonePrefix.size() && name.substr(0, kLogMilestonePrefix.size()) == kLogMilestonePrefix;
}

void ScriptTimeline::begin(std::vector<Event> events, Clock::time_point start, bool virtualClock, Post post) {
  std::vector<std::pair<Clock::time_point, Event>> out;
  {
    std::lock_guard lock(mutex_);
    active_ = true;
    virtualClock_ = virtualClock;
    virtualNowMs_ = 0;
    post_ = std::move(post);
    waiting_ = std::move(events);
    due_.clear();
    reached_.clear();
    if (virtualClock_) {
      reachLocked(kMilestoneStart, out);
    } else {
      // The start is a moment already past: offsets count from it, not
      // from now.
      reached_.emplace_back(kMilestoneStart);
      auto keep = std::stable_partition(waiting_.begin(), waiting_.end(),
                                        [](const Event& e) { return e.milestone != kMilestoneStart; });
      for (auto it = keep; it != waiting_.end(); ++it)
        out.emplace_back(start + std::chrono::milliseconds(it->timeMs), std::move(*it));
      waiting_.erase(keep, waiting_.end());
    }
  }
  postAll(out);
}

void ScriptTimeline::end() {
  std::lock_guard lock(mutex_);
  active_ = false;
  virtualClock_ = false;
  waiting_.clear();
  due_.clear();
  reached_.clear();
  post_ = nullptr;
}

void ScriptTimeline::reach(std::string_view milestone) {
  std::vector<std::pair<Clock::time_point, Event>> out;
  {
    std::lock_guard lock(mutex_);
    if (!active_) return;
    reachLocked(milestone, out);
  }
  postAll(out);
}

void ScriptTimeline::logged(std::string_view text) {
  std::vector<std::pair<Clock::time_point, Event>> out;
  {
    std::lock_guard lock(mutex_);
    if (!active_ || waiting_.empty()) return;
    std::vector<std::string> matching;
    for (const Event& e : waiting_) {
      std::string_view name = e.milestone;
      if (name.substr(0, kLogMilestonePrefix.size()) != kLogMilestonePrefix) continue;
      if (text.find(name.substr(kLogMilestonePrefix.size())) == std::string_view::npos) continue;
      if (std::find(matching.begin(), matching.end(), name) == matching.end()) matching.emplace_back(name);
    }
    for (const auto& name : matching) reachLocked(name, out);
  }
  postAll(out);
}

bool ScriptTimeline::advance(std::chrono::milliseconds step) {
  std::vector<std::pair<Clock::time_point, Event>> out;
  {
    std::lock_guard lock(mutex_);
    if (!virtualClock_ || step.count() < 0) return false;
    virtualNowMs_ += step.count();
    releaseLocked(out);
  }
  postAll(out);
  return true;
}

int64_t ScriptTimeline::virtualNowMs() const {
  std::lock_guard lock(mutex_);
  return virtualNowMs_;
}

void ScriptTimeline::reachLocked(std::string_view milestone, std::vector<std::pair<Clock::time_point, Event>>& out) {
  if (std::find(reached_.begin(), reached_.end(), milestone) != reached_.end()) return;
  reached_.emplace_back(milestone);
  auto keep =
      std::stable_partition(waiting_.begin(), waiting_.end(), [&](const Event& e) { return e.milestone != milestone; });
  const auto now = Clock::now();
  for (auto it = keep; it != waiting_.end(); ++it) {
    if (virtualClock_)
      due_.push_back(Due{virtualNowMs_ + it->timeMs, nextSequence_++, std::move(*it)});
    else
      out.emplace_back(now + std::chrono::milliseconds(it->timeMs), std::move(*it));
  }
  waiting_.erase(keep, waiting_.end());
}

void ScriptTimeline::releaseLocked(std::vector<std::pair<Clock::time_point, Event>>& out) {
  auto later = std::stable_partition(due_.begin(), due_.end(), [&](const Due& d) { return d.atMs <= virtualNowMs_; });
  std::sort(due_.begin(), later,
            [](const Due& a, const Due& b) { return a.atMs != b.atMs ? a.atMs < b.atMs : a.sequence < b.sequence; });
  // Handed over now, in this order: the dispatcher keeps the order of
  // events posted with the same due time.
  const auto now = Clock::now();
  for (auto it = due_.begin(); it != later; ++it) out.emplace_back(now, std::move(it->event));
  due_.erase(due_.begin(), later);
}

void ScriptTimeline::postAll(std::vector<std::pair<Clock::time_point, Event>>& out) {
  Post post;
  {
    std::lock_guard lock(mutex_);
    post = post_;
  }
  if (!post) return;
  for (auto& [due, event] : out) post(due, std::move(event));
}

}  // namespace zelb
