// Animation clips: stretches of a scene's animation time (start and length
// in milliseconds, a negative length playing backwards) with a loop flag,
// tables of named clips, the clock that plays one clip, and the clip files
// (one "start length loop" line a clip). The keeper and the menu buttons
// and screens share them.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

// A clip by group and name. Only the keeper's group "left" is told apart
// (it plays on the left skeleton); an empty `clip` stands for no clip.
struct AnimationClipName {
  std::string group;
  std::string clip;
  bool empty() const { return clip.empty(); }
  bool operator==(const AnimationClipName& other) const { return group == other.group && clip == other.clip; }
};

struct AnimationClipParams {
  // Scene animation time of the clip's first frame, in ms.
  int32_t start = 0;
  // In ms; its sign gives the direction, 0 holds `start`.
  int32_t length = 0;
  bool loop = false;
};

// The clock of one playing clip.
struct AnimationClipTime {
  AnimationClipTime() = default;
  // The clip from its beginning.
  explicit AnimationClipTime(const AnimationClipParams& params) : clip(params) {}

  // The scene time to show: start + time forward, start - time backward,
  // start for a clip of length 0.
  int32_t position() const;
  // Moves the clock on by dt ms. A looping clip (without stopAtEnd) wraps
  // by the remainder, however many cycles dt spans; any other clip stops at
  // its end, keeps the time that ran past the end in `overshoot` and
  // answers true (again at every later step, with the whole step as
  // overshoot). A clip of length 0 ends at its first step even when it
  // loops: there is nothing to wrap.
  bool advance(int32_t dt);
  // The same clip (or `params`) again from its beginning.
  void restart() { *this = AnimationClipTime(clip); }
  void restart(const AnimationClipParams& params) { *this = AnimationClipTime(params); }

  AnimationClipParams clip;
  // ms into the clip, counted up from 0.
  int32_t time = 0;
  // ms by which the clock ran past the end when the clip stopped.
  int32_t overshoot = 0;
  // Stop at the end even if the clip loops.
  bool stopAtEnd = false;
};

// The clip of i-th name is the i-th clip. Copyable.
class AnimationTake {
 public:
  void add(const std::string& name, const AnimationClipParams& clip);
  // The clip of the first entry of that name, or null.
  const AnimationClipParams* findClip(const char* name) const;
  // The clip of the first entry of that name; a name the take lacks gives
  // a clip of length 0 at time 0, which ends at once.
  AnimationClipParams getClip(const char* name) const;

  std::vector<std::string> names;
  std::vector<AnimationClipParams> clips;
};

// Named takes; the take of i-th name is the i-th take.
class AnimationTakes {
 public:
  // The take of the first entry of that name, or one shared empty take.
  const AnimationTake& getTake(const char* name) const;

  std::vector<AnimationTake> takes;
  std::vector<std::string> names;
};

// Appends one clip per line of the stream, without names, until the stream
// ends. A field that does not parse counts as 0 (a line still adds its
// clip, so line k stays clip k).
void loadAnimationTakeNoNames(std::istream& stream, AnimationTake& take);

// Appends one named clip per line: name, start, length and loop flag,
// blank-separated; a number that does not parse counts as 0. Stops at the
// end or at the first line without a name.
void loadAnimationTakeNamed(std::istream& stream, AnimationTake& take);

// Plays clips one after another: a clip that ends hands the time left over
// to the next, so one long step may end several short clips; a looping
// clip wraps and stays current. After the last clip the queue is finished
// and holds that clip's end.
struct AnimationClipTimeQueue {
  // Replaces the queue by one clip and starts it.
  void start(const AnimationClipParams& first);
  // Appends a clip after the present ones.
  void append(const AnimationClipParams& next) { clips.push_back(next); }
  // Starts the queue again at its first clip (nothing plays when empty).
  void restart();
  // Moves the queue on by dt ms; nothing unless playing and not finished.
  void advance(int32_t dt);
  int32_t position() const { return clip.position(); }

  std::vector<AnimationClipParams> clips;
  int32_t clipIndex = 0;
  AnimationClipTime clip;
  bool playing = false;
  bool finished = false;
};
