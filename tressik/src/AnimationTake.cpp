/*
 * Turns lines of clip text into clip tables and runs the clocks that play them. The loaders append
 * to a take, lookups scan it by name, and the queue keeps one clock that it resets for each clip
 * in turn, feeding it the time the clip before left over. Clock sums are made in 64 bits and
 * clamped to 32.
 */
#include "AnimationTake.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <istream>

#include "StreamDataFile.h"

namespace {

// Clip files are data from outside: their numbers may sit at the ends of
// the 32-bit range, where the clock's sums must not overflow.
int32_t clamp32(int64_t v) { return int32_t(std::min<int64_t>(std::max<int64_t>(v, INT32_MIN), INT32_MAX)); }

}  // namespace

int32_t AnimationClipTime::position() const {
  if (clip.length > 0) return clamp32(int64_t(clip.start) + time);
  if (clip.length < 0) return clamp32(int64_t(clip.start) - time);
  return clip.start;
}

bool AnimationClipTime::advance(int32_t dt) {
  const int64_t t = int64_t(time) + dt;
  // Widened before the absolute value is taken, since INT32_MIN has no positive counterpart in 32
  // bits.
  const int64_t length = std::llabs(int64_t(clip.length));
  const int64_t elapsed = std::llabs(t);
  if (elapsed < length) {
    time = int32_t(t);
    return false;
  }
  if (clip.loop && !stopAtEnd && length != 0) {
    // With length 1000, time 900 and dt 250, the sum 1150 wraps to 150; a clip that stops gets
    // time 1000 and overshoot 150 instead.
    time = int32_t(t % length);
    return false;
  }
  overshoot = clamp32(elapsed - length);
  time = clamp32(length);
  return true;
}

void AnimationTake::add(const std::string& name, const AnimationClipParams& clip) {
  names.push_back(name);
  clips.push_back(clip);
}

const AnimationClipParams* AnimationTake::findClip(const char* name) const {
  // Bounded by both lists, because a take loaded without names has clips only. The returned
  // pointer goes stale when the clip list grows.
  for (size_t i = 0; i < names.size() && i < clips.size(); ++i)
    if (std::strcmp(names[i].c_str(), name) == 0) return &clips[i];
  return nullptr;
}

AnimationClipParams AnimationTake::getClip(const char* name) const {
  const AnimationClipParams* found = findClip(name);
  return found != nullptr ? *found : AnimationClipParams();
}

const AnimationTake& AnimationTakes::getTake(const char* name) const {
  for (size_t i = 0; i < names.size() && i < takes.size(); ++i)
    if (std::strcmp(names[i].c_str(), name) == 0) return takes[i];
  static const AnimationTake empty;
  return empty;
}

namespace {

// Start, length and loop flag from the text at `p`; fields from the first
// that does not parse on count as 0.
AnimationClipParams parseClip(const char* p) {
  int64_t fields[3] = {0, 0, 0};
  for (int64_t& field : fields) {
    char* end = nullptr;
    const long long v = std::strtoll(p, &end, 10);
    // No digits were found: "100 x 1" gives start 100, length 0 and no loop.
    if (end == p) break;
    field = v;
    p = end;
  }
  AnimationClipParams clip;
  clip.start = clamp32(fields[0]);
  clip.length = clamp32(fields[1]);
  clip.loop = fields[2] != 0;
  return clip;
}

}  // namespace

void loadAnimationTakeNoNames(std::istream& stream, AnimationTake& take) {
  for (LinesIterator line(stream), end; line != end; ++line) take.clips.push_back(parseClip(line->c_str()));
}

void loadAnimationTakeNamed(std::istream& stream, AnimationTake& take) {
  for (LinesIterator line(stream), end; line != end; ++line) {
    const std::string& text = *line;
    const size_t nameStart = text.find_first_not_of(" \t\r");
    if (nameStart == std::string::npos) return;
    // If the name ends the line, the search gives npos and the minimum makes it the text's size,
    // so parsing starts at the closing NUL and yields zeros.
    const size_t nameEnd = std::min(text.find_first_of(" \t\r", nameStart), text.size());
    take.add(text.substr(nameStart, nameEnd - nameStart), parseClip(text.c_str() + nameEnd));
  }
}

void AnimationClipTimeQueue::start(const AnimationClipParams& first) {
  clips.clear();
  clips.push_back(first);
  restart();
}

void AnimationClipTimeQueue::restart() {
  clipIndex = 0;
  finished = false;
  playing = !clips.empty();
  if (playing) clip.restart(clips[0]);
}

void AnimationClipTimeQueue::advance(int32_t dt) {
  if (!playing || finished) return;
  bool ended = clip.advance(dt);
  while (ended) {
    // Read before restart resets it to 0. With clips of 100, 50 and 200 ms, a first step of 180
    // leaves 80, then 30, where the third clip stands.
    const int32_t left = clip.overshoot;
    ++clipIndex;
    if (clipIndex >= int32_t(clips.size())) {
      finished = true;
      return;
    }
    clip.restart(clips[size_t(clipIndex)]);
    ended = clip.advance(left);
  }
}
