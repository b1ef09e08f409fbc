// Clip files, without names (every line adds one clip) and with them (every
// line up to the first without a name adds a named clip): playing the
// clips, alone or as a queue, keeps every clock inside its clip whatever
// the numbers say.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "AnimationTake.h"
#include "StreamDataFile.h"

namespace {

int64_t lengthOf(const AnimationClipParams& clip) { return std::llabs(int64_t(clip.length)); }

// A clock that has not ended is inside its clip; one that ended holds the
// clip's end.
void checkClock(const AnimationClipTime& clock, bool ended) {
  const int64_t length = lengthOf(clock.clip);
  if (ended) {
    if (int64_t(clock.time) != (length > INT32_MAX ? INT32_MAX : length) || clock.overshoot < 0) std::abort();
  } else if (std::llabs(int64_t(clock.time)) >= length) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::istringstream file(bytes);
  AnimationTake take;
  loadAnimationTakeNoNames(file, take);
  std::istringstream again(bytes);
  size_t lines = 0;
  for (LinesIterator it(again), end; it != end; ++it) ++lines;
  if (take.clips.size() != lines || !take.names.empty()) std::abort();

  std::istringstream named(bytes);
  AnimationTake namedTake;
  loadAnimationTakeNamed(named, namedTake);
  if (namedTake.names.size() != namedTake.clips.size() || namedTake.clips.size() > lines) std::abort();
  for (const std::string& name : namedTake.names)
    if (name.empty() || name.find_first_of(" \t\r") != std::string::npos || namedTake.findClip(name.c_str()) == nullptr)
      std::abort();
  take.clips.insert(take.clips.end(), namedTake.clips.begin(), namedTake.clips.end());

  const int32_t steps[] = {0, 1, 16, 333, 100000, INT32_MAX};
  for (const AnimationClipParams& clip : take.clips) {
    AnimationClipTime clock(clip);
    for (int32_t dt : steps) checkClock(clock, clock.advance(dt));
    (void)clock.position();
  }
  if (take.clips.empty()) return 0;
  AnimationClipTimeQueue queue;
  queue.start(take.clips.front());
  for (size_t i = 1; i < take.clips.size(); ++i) queue.append(take.clips[i]);
  for (int32_t dt : steps) {
    queue.advance(dt);
    if (queue.clipIndex < 0 || size_t(queue.clipIndex) > take.clips.size()) std::abort();
    if (queue.finished != (size_t(queue.clipIndex) == take.clips.size())) std::abort();
    (void)queue.position();
  }
  return 0;
}
