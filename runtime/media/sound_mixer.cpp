/*
 * Mixes the game's sound channels into blocks of 16-bit values and carries the game's calls over
 * to the thread that renders. Calls check their arguments and post commands into a ring; the
 * output thread, or the silent advance while no such thread runs, drains the ring and then
 * renders, so positions move only on the rendering side. A few values, such as rates and busy
 * bits, are also written directly, so that queries see them before the command is taken. Fades,
 * sample ends and game callbacks are handled during rendering. initSound must come first.
 */
#include "runtime/media/sound_mixer.h"

#include <atomic>
#include <cstring>

#include "runtime/kernel/config.h"
#include "runtime/kernel/error_state.h"
#include "runtime/kernel/os_memory.h"
#include "runtime/kernel/service_table.h"
#include "runtime/kernel/stack_switch.h"
#include "runtime/kernel/state_blocks.h"
#include "runtime/kernel/subsystems.h"
#include "runtime/kernel/timers.h"
#include "runtime/platform/sound_output.h"
#include "runtime/platform/tv_platform.h"

namespace k7r {

namespace {

// One source sample per output frame. Positions move in steps with 12 fraction bits, so 4096 is
// 1.0, 2048 half speed and 6144 one and a half.
constexpr uint32_t kUnityStep = 4096;
constexpr int32_t kMaxChannelRate = 0x40000;
constexpr int32_t kDefaultRate = 11000;
constexpr int32_t kDefaultFadeSteps = 15;
// Values faded per fade step: 20 frames.
constexpr uint32_t kFadeFrames = 20;
// Longest wait of a post for ring room before the mixer counts as stalled.
constexpr uint64_t kStallMs = 1000;
// Frames of one silent-advance block, and the most time one advance covers.
constexpr int32_t kSilentBlockFrames = 128;
constexpr uint64_t kMostSilentAdvanceMs = 100;

// The code sits in the upper 16 bits of a command's first word and the channel in the low 8: a
// stop of channel 3 is 0x10003. The posting calls and takeMixerCommands must agree on the argument
// words of each code.
enum MixerCommand : uint32_t {
  kCommandPlay = 0,
  kCommandStop = 1,
  kCommandStopAll = 2,
  kCommandVolume = 3,
  kCommandMasterVolume = 4,
  kCommandPause = 6,
  kCommandResume = 7,
  kCommandPauseAll = 8,
  kCommandResumeAll = 9,
  kCommandRate = 10,
  kCommandEndCallback = 11,
  kCommandGenerateCallback = 12,
  kCommandStereoGenerateCallback = 13,
  kCommandStoppedCallback = 14,
  kCommandClearCallbacks = 18,
};

enum CallbackKind : int32_t {
  kCallbackEndOfSample = 0,
  kCallbackGenerate = 1,
  kCallbackStopped = 2,
  kCallbackStereoGenerate = 3,
};

// After the start, game calls write requestedVolume, userValue and rate directly; the rest changes
// on the rendering side. The samples are not copied, so the game's buffer has to stay in place
// while position points into it.
struct SoundChannel {
  void* endFunction;
  void* endUserData;
  void* generateFunction;
  void* generateUserData;
  void* stereoGenerateFunction;
  void* stereoGenerateUserData;
  void* stoppedUserData;
  void* stoppedFunction;
  // The volume last asked for, kept so that a read returns it at once and an unchanged value posts
  // nothing. The volume field follows when the command is taken.
  int32_t requestedVolume;
  int32_t index;
  int32_t volume;
  const int16_t* position;  // null: idle
  const int16_t* loopStart;
  const int16_t* end;
  int32_t repeatsLeft;  // -1 while looping for ever
  // The part of a sample already passed, in 1/4096. While crossLoop is set it may go beyond 4095.
  uint32_t fraction;
  uint32_t step;
  int32_t effectiveVolume;
  int16_t heldSample;
  // Set while the output lies between heldSample, the last sample before a loop, and the first
  // sample after the jump.
  bool crossLoop;
  bool paused;
  int32_t userValue;
  std::atomic<int32_t> rate;
  bool loopForever;
  uint32_t fadeStepsLeft;
  bool fadeIn;
  bool stopPending;
  // Values faded since startFade, counted across blocks so that the length of a fade does not
  // depend on the block size.
  uint32_t fadeCounter;
};

struct SoundMixer {
  SoundChannel channels[kSoundChannelCount];
  // One bit per busy channel, rebuilt by mixFrames after a block and set ahead of time by
  // playSound.
  std::atomic<uint32_t> activeMask;
  // Channels whose play still waits in the ring. mixFrames adds them to activeMask, because their
  // position may still be null and the rebuild would report them as free.
  std::atomic<uint32_t> pendingMask;
  std::atomic<int32_t> masterVolume;
  int32_t volumeScale;
  // 2^20 divided by the output rate, the fixed-point factor of stepFor. It has to be renewed
  // whenever outputRate changes.
  int32_t rateFactor;
  int32_t outputRate;
  int32_t channelCount;
  void* stereoGeneratorSet;
  void* generatorSet;
  std::atomic<int32_t> defaultRate;
  uint32_t fadeSteps;
  int16_t* monoBuffer;
  uint32_t monoBufferBytes;
  // The channel's own values of a block while it fades, before they count
  // in the target.
  int16_t* fadeBuffer;
  uint32_t fadeBufferBytes;
  // Commands of varying length, each closed by kMixerCommandMarker. Equal indices mean an empty
  // ring.
  uint32_t ring[kMixerRingWords];
  std::atomic<uint32_t> readIndex;
  std::atomic<uint32_t> writeIndex;
};

struct SoundState {
  // Set from the start of initSound: the start's own volume setting comes
  // before the subsystem counts as running.
  bool started;
  bool stereo;
  uint64_t lastSilentAdvanceMs;
  std::atomic<bool> mixerStalled;
  std::atomic<bool> outputThreadRunning;
  // The thread rendering now: a post from it must never wait for ring room,
  // which only it could make.
  std::atomic<bool> renderingOnOutputThread;
  SoundMixer mixer;
};

SoundState sound;
// Set while the rendering side runs on the calling thread.
thread_local bool renderingHere = false;

bool soundRunning() { return isSubsystemInitialised(kSubsystemSound); }

void soundError(int32_t code, int32_t severity) { setSubsystemError(kErrorIndexSound, code, severity); }

bool readOwnInt(const char* key, int32_t* value) {
  enterInternalUse();
  const bool present = readConfigInt(key, value) == 0;
  leaveInternalUse();
  return present;
}

bool validChannel(int32_t channel) { return channel >= 0 && channel < sound.mixer.channelCount; }

int16_t clampSample(int64_t value) {
  return static_cast<int16_t>(value < -32768 ? -32768 : value > 32767 ? 32767 : value);
}

// One value into the target: written, or added with clamping.
void emit(int16_t* target, int64_t value, bool mix) {
  *target = mix ? clampSample(*target + value) : clampSample(value);
}

uint32_t stepFor(int32_t rate) {
  const SoundMixer& mixer = sound.mixer;
  // The exact match comes first because the factor is rounded down: at an output rate of 22050 it
  // is 47, and 22050 * 47 >> 8 gives 4048 instead of 4096, which would also miss the plain copy in
  // renderChannel.
  if (rate == mixer.outputRate) return kUnityStep;
  // At an output rate of 22050, a rate of 11000 gives 11000 * 47 >> 8 = 2019, about half a sample
  // per frame.
  const int64_t step = (static_cast<int64_t>(rate) * mixer.rateFactor) >> 8;
  // A rate beyond about sixteen times the output rate does not fit the
  // 16-bit step: it plays at the fastest step instead of a wrapped one.
  return static_cast<uint32_t>(step > 0xFFFF ? 0xFFFF : step);
}

// Game callbacks run on the rendering thread, marked as a direct callback
// frame so that their runtime calls take no lock there.
uintptr_t callDirect(void* function, const void* record, void* userData) {
  // The mark is cleared afterwards, not put back to an earlier value, so callDirect must not nest:
  // the outer callback would go on unmarked. A post from a callback queues or drops its command
  // and does not render.
  setDirectCallbackFrame(&sound);
  const uint64_t result = reinterpret_cast<GameFunction>(function)(reinterpret_cast<uintptr_t>(record),
                                                                   reinterpret_cast<uintptr_t>(userData), 0, 0, 0, 0);
  setDirectCallbackFrame(nullptr);
  return static_cast<uintptr_t>(result);
}

// The channel is already idle when this runs, but its bit in activeMask stays until mixFrames
// stores the new mask. A callback that asks for a free channel therefore does not get this one
// back.
void callStopped(SoundChannel& channel) {
  if (channel.stoppedFunction == nullptr) return;
  const SoundStoppedRecord record{static_cast<uintptr_t>(channel.index), {0, 0, 0}};
  callDirect(channel.stoppedFunction, &record, channel.stoppedUserData);
}

// The null position alone makes mixFrames skip the channel; callbacks, rate and volume stay for
// the next play.
void makeIdle(SoundChannel& channel) {
  channel.position = nullptr;
  channel.crossLoop = false;
}

// A fade lasts fadeSteps times 20 frames, 300 with the default of 15. With fadeSteps 0 nothing is
// left to fade, and mixChannel carries out the stop or pause at the next block.
void startFade(SoundChannel& channel, bool fadeIn) {
  channel.fadeIn = fadeIn;
  channel.fadeCounter = 0;
  channel.fadeStepsLeft = sound.mixer.fadeSteps;
}

// Ring -------------------------------------------------------------------

bool commandFits(uint32_t read, uint32_t write, uint32_t words) {
  // The command must end by index 255, or wrap and still leave room before the read index: with
  // read 10 and write 200, 60 words fit, since 260 is at most 263. The limits are plain numbers
  // and do not follow kMixerRingWords.
  if (read <= write) return write + words <= 255 || read + 253 >= write + words;
  // The write index must stay below the read index, as reaching it would make a full ring look
  // empty. With read 20 and write 12, 7 words fit and 8 do not.
  return read > write + words;
}

bool tryStore(const uint32_t* words, uint32_t count) {
  SoundMixer& mixer = sound.mixer;
  const uint32_t write = mixer.writeIndex.load(std::memory_order_relaxed);
  // The acquire pairs with the release in takeMixerCommands, so a slot is written again only after
  // the reader has finished with it.
  const uint32_t read = mixer.readIndex.load(std::memory_order_acquire);
  if (!commandFits(read, write, count)) return false;
  for (uint32_t at = 0; at < count; ++at) mixer.ring[(write + at) % kMixerRingWords] = words[at];
  // Published last and for the whole command at once, so the reader never sees an index that
  // covers words not yet written.
  mixer.writeIndex.store((write + count) % kMixerRingWords, std::memory_order_release);
  return true;
}

// Posts a command; false when it was dropped (the ring stayed full), which
// records error 2. The rendering thread never waits here: it alone drains
// the ring, so a callback that posts into a full ring drops at once.
bool postMixerCommand(uint32_t code, int32_t channel, const uint32_t* arguments, uint32_t argumentCount) {
  // Room for the head word, up to 14 arguments and the marker. The longest command here, a play on
  // a 64-bit host, takes 9 words.
  uint32_t words[16];
  words[0] = (code << 16) | (static_cast<uint32_t>(channel) & 0xFF);
  for (uint32_t at = 0; at < argumentCount; ++at) words[1 + at] = arguments[at];
  words[1 + argumentCount] = kMixerCommandMarker;
  const uint32_t count = argumentCount + 2;
  if (tryStore(words, count)) return true;
  const uint64_t first = getTimerMs();
  // Room appears when the output thread drains the ring or, without such a thread, through the
  // pump call in this loop.
  while (!renderingHere && !sound.mixerStalled.load() && getTimerMs() - first <= kStallMs) {
    mixWhenNoOutputThread(hostServices().getElapsedMs());
    hostServices().platformPollInput(2);
    if (tryStore(words, count)) return true;
  }
  // Once this is set, later posts into a full ring drop at once rather than wait another second
  // each. A drop on the rendering thread does not count as a stall, since it never waited.
  if (!renderingHere) sound.mixerStalled.store(true);
  soundError(2, 1);
  return false;
}

bool post(uint32_t code, int32_t channel) { return postMixerCommand(code, channel, nullptr, 0); }

bool postPointers(uint32_t code, int32_t channel, const void* first, const void* second) {
  // Pointers take one word each on the TV; on a 64-bit host two.
  uintptr_t values[2] = {reinterpret_cast<uintptr_t>(first), reinterpret_cast<uintptr_t>(second)};
  // Sized for 64-bit pointers; a 32-bit host fills and posts just the first two words.
  uint32_t words[4];
  std::memcpy(words, values, sizeof values);
  return postMixerCommand(code, channel, words, 2 * sizeof(uintptr_t) / sizeof(uint32_t));
}

constexpr uint32_t kPointerWords = sizeof(uintptr_t) / sizeof(uint32_t);

// Reads a word at the read index, advancing it.
uint32_t takeWord(uint32_t& read) {
  const uint32_t word = sound.mixer.ring[read];
  read = (read + 1) % kMixerRingWords;
  return word;
}

const void* takePointer(uint32_t& read) {
  uint32_t words[kPointerWords];
  for (uint32_t& word : words) word = takeWord(read);
  uintptr_t value = 0;
  std::memcpy(&value, words, sizeof value);
  return reinterpret_cast<const void*>(value);
}

// The channel is not silenced here: it plays on while it fades, and mixChannel makes it idle and
// calls the stopped callback once no fade steps are left. On an idle channel just the flag stays,
// until the next play or resume clears it.
void applyStop(SoundChannel& channel) {
  channel.stopPending = true;
  if (channel.position != nullptr) startFade(channel, false);
}

void applyPause(SoundChannel& channel) {
  channel.paused = true;
  if (channel.position != nullptr) startFade(channel, false);
}

// A resume also withdraws a stop that is still fading. The fade in starts from silence, however
// far the fade out had come.
void applyResume(SoundChannel& channel) {
  channel.stopPending = false;
  channel.paused = false;
  if (channel.position != nullptr) startFade(channel, true);
}

void clearCallbacks(SoundChannel& channel) {
  channel.endFunction = channel.endUserData = nullptr;
  channel.generateFunction = channel.generateUserData = nullptr;
  channel.stoppedFunction = channel.stoppedUserData = nullptr;
}

void takeMixerCommands() {
  SoundMixer& mixer = sound.mixer;
  // Read once, so that commands posted during the take wait for the next one and the loop is sure
  // to end.
  const uint32_t write = mixer.writeIndex.load(std::memory_order_acquire);
  uint32_t read = mixer.readIndex.load(std::memory_order_relaxed);
  while (read != write) {
    const uint32_t word = takeWord(read);
    const int32_t index = static_cast<int32_t>(word & 0xFF);
    // A channel beyond the count gives null, and its command is skipped unless it is meant for all
    // channels.
    SoundChannel* channel = index < mixer.channelCount ? &mixer.channels[index] : nullptr;
    const uint32_t code = word >> 16;
    // Commands for every channel name none.
    const bool forAll = code == kCommandStopAll || code == kCommandMasterVolume || code == kCommandPauseAll ||
                        code == kCommandResumeAll || code == kCommandClearCallbacks;
    if (channel != nullptr || forAll) {
      switch (code) {
        case kCommandPlay: {
          // The arguments come in the order in which playSound packs them: start, end, repeats,
          // loop start.
          const auto* start = static_cast<const int16_t*>(takePointer(read));
          const auto* end = static_cast<const int16_t*>(takePointer(read));
          const auto repeats = static_cast<int32_t>(takeWord(read));
          const auto* loopStart = static_cast<const int16_t*>(takePointer(read));
          // A play replaces whatever the channel was doing, whether paused, fading or about to
          // stop, and the old sound gets no stopped callback.
          channel->paused = false;
          channel->fadeStepsLeft = 0;
          channel->stopPending = false;
          channel->step = stepFor(channel->rate.load());
          channel->effectiveVolume = channel->volume;
          // From here on the position itself shows the channel as busy, so the pending bit has
          // done its work.
          mixer.pendingMask.fetch_and(~(1u << index));
          channel->position = start;
          channel->end = end;
          channel->loopStart = loopStart;
          // The count is of whole passes: 2 plays the sample twice. 0 means for ever, and the
          // count then turns to -1 at the first end.
          channel->repeatsLeft = repeats;
          channel->loopForever = repeats == 0;
          channel->fraction = 0;
          channel->heldSample = 0;
          channel->crossLoop = false;
          break;
        }
        case kCommandStop: applyStop(*channel); break;
        case kCommandStopAll:
          for (int32_t at = 0; at < mixer.channelCount; ++at) applyStop(mixer.channels[at]);
          break;
        case kCommandVolume: {
          const auto volume = static_cast<int32_t>(takeWord(read));
          channel->volume = volume;
          channel->effectiveVolume = volume;
          break;
        }
        case kCommandMasterVolume:
          for (int32_t at = 0; at < mixer.channelCount; ++at) {
            mixer.channels[at].effectiveVolume = mixer.channels[at].volume;
          }
          break;
        case kCommandPause: applyPause(*channel); break;
        case kCommandResume: applyResume(*channel); break;
        case kCommandPauseAll:
          for (int32_t at = 0; at < mixer.channelCount; ++at) applyPause(mixer.channels[at]);
          break;
        case kCommandResumeAll:
          for (int32_t at = 0; at < mixer.channelCount; ++at) applyResume(mixer.channels[at]);
          break;
        case kCommandRate: {
          const auto rate = static_cast<int32_t>(takeWord(read));
          // The step is what changes the sound; the rate is stored again so that it matches the
          // step just set.
          channel->rate.store(rate);
          channel->step = stepFor(rate);
          break;
        }
        case kCommandEndCallback:
        case kCommandGenerateCallback:
        case kCommandStereoGenerateCallback:
        case kCommandStoppedCallback: {
          void* function = const_cast<void*>(takePointer(read));
          void* userData = const_cast<void*>(takePointer(read));
          if (code == kCommandEndCallback) {
            channel->endFunction = function;
            channel->endUserData = userData;
          } else if (code == kCommandGenerateCallback) {
            channel->generateFunction = function;
            channel->generateUserData = userData;
          } else if (code == kCommandStereoGenerateCallback) {
            channel->stereoGenerateFunction = function;
            channel->stereoGenerateUserData = userData;
          } else {
            channel->stoppedFunction = function;
            channel->stoppedUserData = userData;
          }
          break;
        }
        case kCommandClearCallbacks:
          for (int32_t at = 0; at < mixer.channelCount; ++at) clearCallbacks(mixer.channels[at]);
          break;
        default: break;
      }
    }
    // Up to the marker; a command cut short by the noted write index ends
    // the take.
    bool marked = false;
    // A handled command has read its arguments by now, so an argument that happens to equal the
    // marker does not end it early. For skipped commands this loop passes over the arguments.
    while (read != write) {
      if (takeWord(read) == kMixerCommandMarker) {
        marked = true;
        break;
      }
    }
    // Given back after each command, so that a waiting post finds room before the whole ring is
    // drained.
    mixer.readIndex.store(read, std::memory_order_release);
    if (!marked) break;
  }
  mixer.readIndex.store(read, std::memory_order_release);
}

// Rendering --------------------------------------------------------------

enum class SampleEnd { kContinue, kStopped };

// Decides what follows the end of a sample: another pass, a new sample from the end callback, or
// idle. The rest is the part of the block not yet written; after kContinue the caller goes on
// filling it, after kStopped it does not.
SampleEnd handleSampleEnd(SoundChannel& channel, int16_t* rest, int32_t restValues, bool mix) {
  // With 2 repeats the count goes 2, 1, 0: the first end loops and the second stops. An endless
  // loop is put back to -1 each time.
  if (channel.repeatsLeft != 0) --channel.repeatsLeft;
  if (channel.loopForever) channel.repeatsLeft = -1;
  int64_t overshoot = 0;
  // A generator's values do not come from position, so there is no overshoot to carry over.
  if (channel.generateFunction != nullptr || channel.stereoGenerateFunction != nullptr) {
    channel.position = channel.end;
  } else if (channel.position > channel.end) {
    // With a step above 1.0 the position can jump past the end. The surplus goes into the next
    // pass, so that a loop keeps its length in time.
    overshoot = channel.position - channel.end;
  }
  bool stop = false;
  if (channel.endFunction != nullptr) {
    SoundEndRecord record{static_cast<uintptr_t>(channel.index), static_cast<uintptr_t>(channel.repeatsLeft), 0, 0};
    // The callback's answer alone decides: 0 stops the channel even if passes are left, and
    // another value goes on even when repeatsLeft is 0.
    if (callDirect(channel.endFunction, &record, channel.endUserData) == 0) {
      stop = true;
    } else if (record.newSample != 0 && static_cast<intptr_t>(record.newCount) > 0) {
      // A new sample shorter than the overshoot starts from its beginning
      // rather than past its end.
      if (overshoot >= static_cast<int64_t>(record.newCount)) overshoot = 0;
      // With an overshoot of 2 and a new sample of 100 values, playing starts at value 2 and ends
      // after value 99; later passes return to value 2 as well.
      channel.loopStart = reinterpret_cast<const int16_t*>(record.newSample) + overshoot;
      channel.position = channel.loopStart;
      // The end is the new sample's own: counted from the loop start it
      // would lie past the sample by the overshoot.
      channel.end = reinterpret_cast<const int16_t*>(record.newSample) + record.newCount;
    } else {
      channel.position = channel.loopStart;
    }
  } else if (channel.repeatsLeft == 0) {
    stop = true;
  } else {
    // A loop shorter than the overshoot wraps within itself.
    const int64_t loopLength = channel.end - channel.loopStart;
    // An overshoot of 3 in a loop of 2 samples lands on its sample 1. The length test keeps the
    // remainder from dividing by zero.
    channel.position = channel.loopStart + (loopLength > 0 ? overshoot % loopLength : 0);
  }
  if (!stop) return SampleEnd::kContinue;
  makeIdle(channel);
  callStopped(channel);
  // When this channel is the first in the block, nothing else has written the rest, so it must be
  // silenced here. When mixing, the rest already holds the other channels' values and must stay.
  if (!mix && restValues > 0) std::memset(rest, 0, static_cast<size_t>(restValues) * sizeof(int16_t));
  return SampleEnd::kStopped;
}

SoundResampler resamplerOf(const SoundChannel& channel) {
  return {channel.position,        channel.end,        channel.repeatsLeft, channel.fraction, channel.step,
          channel.effectiveVolume, channel.heldSample, channel.crossLoop};
}

// Only what the resampler moves is copied back; end, count, step and volume change through
// commands and sample ends.
void keepResampler(SoundChannel& channel, const SoundResampler& resampler) {
  channel.position = resampler.position;
  channel.fraction = resampler.fraction;
  channel.heldSample = resampler.heldSample;
  channel.crossLoop = resampler.holding;
}

// Renders the channel's values of the block; true when the channel ended.
bool renderChannel(SoundChannel& channel, int16_t* target, int32_t frames, bool mix, bool stereo) {
  void* generator = stereo ? channel.stereoGenerateFunction : channel.generateFunction;
  void* generatorUserData = stereo ? channel.stereoGenerateUserData : channel.generateUserData;
  const int32_t valuesPerFrame = stereo ? 2 : 1;
  // A generator fills the target itself and is told by the record's mix field whether to add to
  // it. The channel's volume and rate are not applied to its values.
  if (generator != nullptr) {
    while (frames > 0) {
      SoundGenerateRecord record{};
      record.channel = static_cast<uintptr_t>(channel.index);
      record.destination = reinterpret_cast<uintptr_t>(target);
      record.framesWanted = static_cast<uintptr_t>(frames);
      record.mix = mix ? 1 : 0;
      record.position = reinterpret_cast<uintptr_t>(channel.position);
      record.samplesLeft = static_cast<uintptr_t>(channel.end - channel.position);
      record.stereo = stereo ? 1 : 0;
      // The answer counts values, not frames: a stereo generator that fills 64 frames returns 128.
      int64_t produced = static_cast<intptr_t>(callDirect(generator, &record, generatorUserData));
      // A count beyond what was asked for, or below 0, is cut to the block.
      if (produced < 0) produced = 0;
      if (produced > static_cast<int64_t>(frames) * valuesPerFrame)
        produced = static_cast<int64_t>(frames) * valuesPerFrame;
      target += produced;
      frames -= static_cast<int32_t>(produced / valuesPerFrame);
      if (record.endFlag != 0) {
        if (handleSampleEnd(channel, target, frames * valuesPerFrame, mix) == SampleEnd::kStopped) return true;
      } else if (produced == 0) {
        // A generator that gives nothing would be asked again for ever.
        if (!mix) std::memset(target, 0, static_cast<size_t>(frames * valuesPerFrame) * sizeof(int16_t));
        return false;
      }
    }
    return false;
  }
  // At the output's own rate the samples are taken in runs without interpolation. Volume 128 turns
  // a sample of 1000 into 1000 * 128 >> 8 = 500, and 256 leaves it as it is.
  if (channel.step == kUnityStep) {
    while (frames > 0) {
      const int64_t left = channel.end - channel.position;
      const int32_t run = left < frames ? static_cast<int32_t>(left) : frames;
      const int32_t volume = channel.effectiveVolume;
      // A silent channel still moves its position, so that it loops and ends on time.
      if (volume == 0) {
        if (!mix) std::memset(target, 0, static_cast<size_t>(run) * sizeof(int16_t));
      } else {
        for (int32_t at = 0; at < run; ++at) emit(target + at, (channel.position[at] * volume) >> 8, mix);
      }
      channel.position += run;
      target += run;
      frames -= run;
      // Tested even when the block is full, so that an end on the block's last frame is handled
      // now and not one block later.
      if (channel.position >= channel.end && handleSampleEnd(channel, target, frames, mix) == SampleEnd::kStopped) {
        return true;
      }
    }
    return false;
  }
  while (frames > 0) {
    // The resampler returns early at a sample end; handleSampleEnd then sets the new position and
    // the loop asks for the remaining frames. A short loop can pass here several times in one
    // block.
    SoundResampler resampler = resamplerOf(channel);
    bool ended = false;
    const int32_t written = runSoundResampler(resampler, target, frames, mix, &ended);
    keepResampler(channel, resampler);
    target += written;
    frames -= written;
    if (!ended) continue;
    if (handleSampleEnd(channel, target, frames, mix) == SampleEnd::kStopped) {
      channel.crossLoop = false;
      return true;
    }
  }
  return false;
}

// Fades the channel's values of the block in place.
void applyChannelFade(SoundChannel& channel, int16_t* values, int32_t count, bool stereo) {
  // The counter counts values, and a stereo frame has two, so a step takes 40 values there and
  // lasts equally long.
  const uint32_t unit = stereo ? kFadeFrames * 2 : kFadeFrames;
  const uint32_t steps = sound.mixer.fadeSteps;
  for (int32_t at = 0; at < count; ++at) {
    // After a finished fade out the remainder is silenced; after a finished fade in it stays at
    // full strength.
    if (channel.fadeStepsLeft == 0) {
      if (!channel.fadeIn) std::memset(values + at, 0, static_cast<size_t>(count - at) * sizeof(int16_t));
      return;
    }
    // With 15 steps and 5 left, 3000 becomes 3000 * 5 / 15 = 1000 in a fade out and 3000 * 10 / 15
    // = 2000 in a fade in. The divisor is not 0 here, because fadeStepsLeft was taken from it.
    const uint32_t factor = channel.fadeIn ? steps - channel.fadeStepsLeft : channel.fadeStepsLeft;
    values[at] = static_cast<int16_t>(values[at] * static_cast<int32_t>(factor) / static_cast<int32_t>(steps));
    if (++channel.fadeCounter % unit == 0) --channel.fadeStepsLeft;
  }
}

// A buffer only grows and is kept for later blocks until terminateSound frees it. When the
// allocation fails, the stored pointer and size stay unchanged and the caller gives up its part of
// the block.
int16_t* growBuffer(int16_t*& buffer, uint32_t& size, uint32_t bytes) {
  if (size < bytes) {
    void* grown = k7rReallocOS(buffer, bytes, false);
    if (grown == nullptr) return nullptr;
    buffer = static_cast<int16_t*>(grown);
    size = bytes;
  }
  return buffer;
}

// True when the channel wrote into the target.
bool mixChannel(SoundChannel& channel, int16_t* target, int32_t frames, bool mix, bool stereo) {
  if (channel.fadeStepsLeft == 0) {
    // With no fade steps left, the fade out of a stop has run its course. This is tested before
    // paused, so that a paused channel can be stopped too.
    if (channel.stopPending) {
      channel.stopPending = false;
      makeIdle(channel);
      callStopped(channel);
      return false;
    }
    if (channel.paused) return false;
    renderChannel(channel, target, frames, mix, stereo);
    // True even if the channel ended in this block: its values and the silence after them are in
    // the target.
    return true;
  }
  const int32_t values = frames * (stereo ? 2 : 1);
  SoundMixer& mixer = sound.mixer;
  // A fading channel is rendered apart, because the factor must apply to its own values and not to
  // the channels already in the target.
  int16_t* own = growBuffer(mixer.fadeBuffer, mixer.fadeBufferBytes, static_cast<uint32_t>(values) * sizeof(int16_t));
  if (own == nullptr) return false;
  std::memset(own, 0, static_cast<size_t>(values) * sizeof(int16_t));
  // The sample ended before the fade did, and handleSampleEnd has already called the stopped
  // callback, so the pending stop and the remaining steps are dropped.
  if (renderChannel(channel, own, frames, false, stereo)) {
    channel.stopPending = false;
    channel.fadeStepsLeft = 0;
  } else {
    applyChannelFade(channel, own, values, stereo);
  }
  for (int32_t at = 0; at < values; ++at) emit(target + at, own[at], mix);
  return true;
}

void mixFrames(int16_t* destination, int32_t frames) {
  SoundMixer& mixer = sound.mixer;
  const bool stereo = sound.stereo;
  // Without stereo output the channels go straight into the destination. With it, mono channels
  // are collected in their own buffer and copied to both sides at the end.
  int16_t* mono = destination;
  if (stereo) {
    mono = growBuffer(mixer.monoBuffer, mixer.monoBufferBytes, static_cast<uint32_t>(frames) * 2);
    if (mono == nullptr) return;
    std::memset(mono, 0, static_cast<size_t>(frames) * 2);
    std::memset(destination, 0, static_cast<size_t>(frames) * 4);
  }
  // These flags choose between writing and adding: the first channel of a target overwrites the
  // block and later ones add with clamping. A channel that reports true must therefore have filled
  // all frames, the silent tail included.
  bool wroteMono = false;
  bool wroteStereo = false;
  uint32_t active = 0;
  for (int32_t index = mixer.channelCount - 1; index >= 0; --index) {
    SoundChannel& channel = mixer.channels[index];
    if (channel.position == nullptr) continue;
    if (stereo && channel.stereoGenerateFunction != nullptr) {
      if (mixChannel(channel, destination, frames, wroteStereo, true)) wroteStereo = true;
    } else if (mixChannel(channel, mono, frames, wroteMono, false)) {
      wroteMono = true;
    }
    // Taken after rendering, so that a channel that ended in this block is free once the mask is
    // stored.
    if (channel.position != nullptr) active |= 1u << index;
  }
  // Needed above all in mono, where the destination was not cleared and still holds what the
  // caller left in it.
  if (!wroteMono && !wroteStereo) {
    std::memset(destination, 0, static_cast<size_t>(frames) * (stereo ? 4 : 2));
  } else if (stereo && wroteMono) {
    for (int32_t at = 0; at < frames; ++at) {
      emit(destination + 2 * at, mono[at], wroteStereo);
      emit(destination + 2 * at + 1, mono[at], wroteStereo);
    }
  }
  mixer.activeMask.store(active | mixer.pendingMask.load());
}

void advanceMixerWithoutOutput(uint64_t now) {
  // A step of less than 20 ms is put off; lastSilentAdvanceMs stays as it is, so the time counts
  // in a later call.
  if (now - sound.lastSilentAdvanceMs < 20) return;
  SoundMixer& mixer = sound.mixer;
  renderingHere = true;
  // With no busy channel just the commands are taken. The time of the last advance is not moved
  // on, and the cap below limits what the first busy advance then covers.
  if (mixer.activeMask.load() == 0) {
    takeMixerCommands();
    renderingHere = false;
    return;
  }
  const uint64_t elapsed = now - sound.lastSilentAdvanceMs;
  sound.lastSilentAdvanceMs = now;
  // After a gap of 1000 ms the cap leaves 100 ms; at an output rate of 48000 that is 4800 frames,
  // or 37 blocks of 128 and one of 64.
  int64_t frames =
      static_cast<int64_t>(elapsed < kMostSilentAdvanceMs ? elapsed : kMostSilentAdvanceMs) * mixer.outputRate / 1000;
  // The values are thrown away. Rendering them still moves positions, runs fades and calls
  // callbacks, so the game sees its sounds end although none is heard.
  int16_t scratch[kSilentBlockFrames * 2];
  while (frames > 0) {
    const int32_t block = frames < kSilentBlockFrames ? static_cast<int32_t>(frames) : kSilentBlockFrames;
    // Taken before each block, so that a command posted by a callback can act from the next block
    // on.
    takeMixerCommands();
    mixFrames(scratch, block);
    frames -= block;
  }
  renderingHere = false;
}

void startSoundOutputIfNeeded() {
  // Master volume 0 needs no output thread, as the silent advance does the work. If the platform
  // fails to start, the flag stays false and the next play tries again.
  if (!soundRunning() || sound.outputThreadRunning.load() || sound.mixer.masterVolume.load() == 0) return;
  if (startPlatformSoundOutput() == 0) sound.outputThreadRunning.store(true);
}

void stopOutput() {
  // The flag falls after the platform call because it is what lets mixWhenNoOutputThread render;
  // lowered earlier, both sides could render at once.
  stopPlatformSoundOutput();
  sound.outputThreadRunning.store(false);
}

void setDefaultChannelRate(int32_t rate) {
  SoundMixer& mixer = sound.mixer;
  mixer.defaultRate.store(rate);
  mixer.rateFactor = 0x100000 / mixer.outputRate;
  for (int32_t at = 0; at < mixer.channelCount; ++at) {
    // Idle channels take the new default, while a playing one keeps the rate it has.
    if (mixer.channels[at].position == nullptr) mixer.channels[at].rate.store(rate);
  }
}

void setChannelRate(int32_t channel, int32_t rate) {
  // A rate of 0 gives step 0: the channel stays on its position until the rate is raised.
  if (rate < 0) rate = 0;
  if (rate > kMaxChannelRate) rate = kMaxChannelRate;
  // Stored at once for readers and for a later play, which works out its step from it. The command
  // changes the step of a sound already playing.
  sound.mixer.channels[channel].rate.store(rate);
  const uint32_t argument = static_cast<uint32_t>(rate);
  postMixerCommand(kCommandRate, channel, &argument, 1);
}

void renderFromOutputThread(void* mixer, int16_t* destination, int32_t frames) {
  // Marks this thread, so that a post from a callback drops on a full ring instead of waiting for
  // itself.
  renderingHere = true;
  renderMixer(mixer, destination, frames);
  renderingHere = false;
}

// Resamples while both samples of a step lie inside the block: the bulk
// of every resampled channel, kept free of the block's edge cases.
template <bool kMix, typename Volume>
int16_t* resampleStretch(int16_t* out, int16_t* outEnd, const int16_t*& position, const int16_t* last,
                         uint32_t& fraction, uint32_t step, Volume volume) {
  while (out < outEnd && position < last) {
    const int32_t s0 = position[0];
    // The final sample is excluded by the loop test, so position[1] can be read. Samples 100 and
    // 200 at fraction 1024 give 100 + (100 * 1024 >> 12) = 125.
    const int32_t value = s0 + (((position[1] - s0) * static_cast<int32_t>(fraction)) >> 12);
    const Volume scaled = (volume * value) >> 8;
    const Volume sum = kMix ? *out + scaled : scaled;
    *out = static_cast<int16_t>(sum < -32768 ? -32768 : sum > 32767 ? 32767 : sum);
    ++out;
    fraction += step;
    // A step of 6144 from fraction 0 moves one sample on and leaves a fraction of 2048.
    position += fraction >> 12;
    fraction &= kUnityStep - 1;
  }
  return out;
}

}  // namespace

// Works on the caller's copy of the channel and stops at the end of the block or of the sample,
// whichever comes first; ended is set for the latter. Three cases take turns: the stretch inside
// the sample, the join across a loop, and the last sample.
int32_t runSoundResampler(SoundResampler& r, int16_t* destination, int32_t frames, bool mix, bool* ended) {
  int32_t written = 0;
  *ended = false;
  const int64_t volume = r.volume;
  while (written < frames) {
    // The common stretch: both samples of each step inside the block.
    if (!r.holding && r.position < r.end - 1) {
      const int16_t* position = r.position;
      const int16_t* last = r.end - 1;
      uint32_t fraction = r.fraction;
      const uint32_t step = r.step;
      int16_t* out = destination + written;
      int16_t* const outEnd = destination + frames;
      // The mixer's volumes (0..256) keep every product within 32 bits;
      // a recording's may be any.
      if (volume >= 0 && volume <= 256) {
        const auto small = static_cast<int32_t>(volume);
        out = mix ? resampleStretch<true>(out, outEnd, position, last, fraction, step, small)
                  : resampleStretch<false>(out, outEnd, position, last, fraction, step, small);
      } else {
        out = mix ? resampleStretch<true>(out, outEnd, position, last, fraction, step, volume)
                  : resampleStretch<false>(out, outEnd, position, last, fraction, step, volume);
      }
      written = static_cast<int32_t>(out - destination);
      r.position = position;
      r.fraction = fraction;
      continue;
    }
    if (r.holding) {
      // Between the held sample and the first one of the next pass: held 100, first 300 and
      // fraction 2048 give 200. The fraction is not cut to 12 bits here, which is how this test
      // notices that the join is over.
      if (r.fraction < kUnityStep && r.position < r.end) {
        const int32_t first = *r.position;
        const int32_t value = r.heldSample + (((first - r.heldSample) * static_cast<int32_t>(r.fraction)) >> 12);
        emit(destination + written++, (volume * value) >> 8, mix);
        r.fraction += r.step;
        continue;
      }
      r.holding = false;
      if (r.fraction >= kUnityStep) {
        // The first whole step leads from the held sample to position itself, hence the minus one:
        // a fraction of 8292 is two steps and 100, so position moves by one and 100 remains.
        r.position += (r.fraction >> 12) - 1;
        r.fraction &= kUnityStep - 1;
      }
      continue;
    }
    if (r.position >= r.end) {
      *ended = true;
      return written;
    }
    const int32_t s0 = r.position[0];
    int32_t value;
    if (r.position == r.end - 1) {
      // Another pass may follow, and only the caller knows which sample comes next. So the last
      // one is held, the caller moves position, and the next call interpolates across the join.
      // The count 0 of an endless loop before its first end also comes here.
      if (r.repeatsLeft != 1) {
        r.heldSample = static_cast<int16_t>(s0);
        r.holding = true;
        r.position = r.end;
        *ended = true;
        return written;
      }
      // The last pass has no next sample, so the value runs towards 0: 1000 at fraction 2048 gives
      // 500.
      value = s0 - ((s0 * static_cast<int32_t>(r.fraction)) >> 12);
    } else {
      const int32_t s1 = r.position[1];
      value = s0 + (((s1 - s0) * static_cast<int32_t>(r.fraction)) >> 12);
    }
    emit(destination + written++, (volume * value) >> 8, mix);
    r.fraction += r.step;
    r.position += r.fraction >> 12;
    r.fraction &= kUnityStep - 1;
  }
  return written;
}

int initSound() {
  claimStateBlock(kStateBlockSound, &sound, sizeof sound);
  sound.started = true;
  SoundMixer& mixer = sound.mixer;
  mixer.volumeScale = 100;
  mixer.masterVolume.store(255);
  mixer.defaultRate.store(kDefaultRate);
  mixer.fadeSteps = kDefaultFadeSteps;
  int32_t fading = 0;
  if (readOwnInt("SoundFadingDuration", &fading)) {
    // One step for every 20 of the setting: 300 gives 15, the default, and a value below 20 gives
    // 0 and so no fade. The most is 125 steps.
    mixer.fadeSteps = fading < 0 ? 0 : fading > 2500 ? 125 : static_cast<uint32_t>(fading) / 20;
  }
  int32_t scale = 100;
  if (readOwnInt("SoundVolScale", &scale)) mixer.volumeScale = scale < 0 ? 0 : scale > 100 ? 100 : scale;
  enterInternalUse();
  sound.stereo = getConfigBool("SoundStereo", 0) != 0;
  leaveInternalUse();
  configureSoundOutput(renderFromOutputThread, &mixer, sound.stereo);
  if (isPlatformSoundOutputRunning()) stopOutput();
  mixer.outputRate = getSoundOutputRate();
  mixer.rateFactor = 0x100000 / mixer.outputRate;
  for (int32_t at = 0; at < kSoundChannelCount; ++at) {
    SoundChannel& channel = mixer.channels[at];
    channel.index = at;
    channel.volume = channel.requestedVolume = 256;
    channel.effectiveVolume = 256;
    channel.rate.store(kDefaultRate);
    channel.step = 1;
  }
  // setDefaultChannelRate below loops up to this count and divides by outputRate, so both must be
  // set before it is called.
  mixer.channelCount = kSoundChannelCount;
  sound.lastSilentAdvanceMs = hostServices().getElapsedMs();
  setDefaultChannelRate(kDefaultRate);
  initPlatformSound();
  return 0;
}

void terminateSound() {
  // The output stops first, since rendering uses the buffers freed below. The state block goes
  // last, because it holds their pointers.
  stopOutput();
  closePlatformSoundOutput();
  configureSoundOutput(nullptr, nullptr, false);
  freeOSMemory(sound.mixer.monoBuffer);
  freeOSMemory(sound.mixer.fadeBuffer);
  releaseStateBlock(kStateBlockSound, &sound, sizeof sound);
}

// With a null destination or no frames the commands are still taken, so the ring empties.
void renderMixer(void*, int16_t* destination, int32_t frames) {
  takeMixerCommands();
  if (destination != nullptr && frames > 0) mixFrames(destination, frames);
}

void mixWhenNoOutputThread(uint64_t nowMs) {
  platformSoundIdleHook(0);
  if (!soundRunning() || sound.outputThreadRunning.load()) return;
  advanceMixerWithoutOutput(nowMs);
}

void stopSoundOutputThread() {
  if (!soundRunning()) return;
  if (sound.outputThreadRunning.load()) stopOutput();
}

bool isSoundOutputThreadRunning() { return sound.outputThreadRunning.load(); }
bool isMixerStalled() { return sound.mixerStalled.load(); }

int32_t getSoundChannelProperty(int32_t channel, int32_t property) {
  if (!soundRunning() || !validChannel(channel)) {
    soundError(1, 2);
    return -1;
  }
  const SoundMixer& mixer = sound.mixer;
  const SoundChannel& c = mixer.channels[channel];
  switch (property) {
    // The pitch against the default rate, with 16 fraction bits: 22000 over 11000 gives 131072,
    // which is 2.0.
    case 0: return static_cast<int32_t>((static_cast<int64_t>(c.rate.load()) << 16) / mixer.defaultRate.load());
    case 1: return c.rate.load();
    case 2: return c.userValue;
    case 3: return c.requestedVolume;
    // Also 1 for a play that has not been taken from the ring yet.
    case 4: return (mixer.activeMask.load() >> channel) & 1;
    // Changes when the command is taken, not when pauseSoundChannel returns.
    case 5: return c.paused ? 1 : 0;
    default: soundError(1, 1); return -1;
  }
}

namespace {

int postForChannel(int32_t channel, uint32_t code) {
  if (!soundRunning() || !validChannel(channel)) {
    soundError(1, 2);
    return 1;
  }
  // The result of the post is not passed on: a dropped command shows in the recorded error 2,
  // while the call returns 0.
  post(code, channel);
  return 0;
}

}  // namespace

int pauseSoundChannel(int32_t channel) { return postForChannel(channel, kCommandPause); }
int resumeSoundChannel(int32_t channel) { return postForChannel(channel, kCommandResume); }
int stopSoundChannel(int32_t channel) { return postForChannel(channel, kCommandStop); }

int playSound(int32_t channel, const int16_t* samples, int32_t count, int32_t repeats, int32_t loopFrom) {
  if (!soundRunning() || !validChannel(channel)) {
    soundError(1, 2);
    return 1;
  }
  // A loop point outside the sample would read past its end.
  if (samples == nullptr || count <= 0 || loopFrom < 0 || loopFrom >= count || repeats < 0) {
    soundError(1, 1);
    return 1;
  }
  // Tried on each play, because the output may have been stopped by master volume 0 or by
  // stopSoundOutputThread.
  startSoundOutputIfNeeded();
  SoundMixer& mixer = sound.mixer;
  const uint32_t bit = 1u << channel;
  // Marked busy before the command can be taken, so that the take's clear
  // of the pending bit is never overtaken by this set.
  mixer.pendingMask.fetch_or(bit);
  // Remembers whether an older sound holds the channel: if this play is dropped, the busy bit must
  // survive for that sound.
  const bool wasActive = (mixer.activeMask.fetch_or(bit) & bit) != 0;
  uint32_t arguments[3 * kPointerWords + 1];
  uint32_t at = 0;
  for (const int16_t* pointer : {samples, samples + count}) {
    const auto value = reinterpret_cast<uintptr_t>(pointer);
    std::memcpy(arguments + at, &value, sizeof value);
    at += kPointerWords;
  }
  arguments[at++] = static_cast<uint32_t>(repeats);
  const auto loopStart = reinterpret_cast<uintptr_t>(samples + loopFrom);
  std::memcpy(arguments + at, &loopStart, sizeof loopStart);
  at += kPointerWords;
  if (!postMixerCommand(kCommandPlay, channel, arguments, at)) {
    // A dropped play leaves its channel as it was, not busy for ever.
    mixer.pendingMask.fetch_and(~bit);
    if (!wasActive) mixer.activeMask.fetch_and(~bit);
    return 1;
  }
  return 0;
}

int setSoundChannelCallback(int32_t channel, int32_t kind, void* function, void* userData) {
  // A null function is refused and does not remove a callback; clearSoundChannelCallbacks does
  // that.
  if (!soundRunning() || !validChannel(channel) || function == nullptr) {
    soundError(1, 2);
    return 1;
  }
  SoundMixer& mixer = sound.mixer;
  switch (kind) {
    case kCallbackEndOfSample: postPointers(kCommandEndCallback, channel, function, userData); return 0;
    case kCallbackGenerate:
      mixer.generatorSet = function;
      postPointers(kCommandGenerateCallback, channel, function, userData);
      return 0;
    case kCallbackStopped: postPointers(kCommandStoppedCallback, channel, function, userData); return 0;
    case kCallbackStereoGenerate:
      // A stereo generator is taken only after a mono one was set on some channel, since
      // generatorSet is one for the whole mixer. Otherwise nothing is posted and the call still
      // returns 0.
      if (mixer.generatorSet == nullptr) return 0;
      mixer.stereoGeneratorSet = function;
      postPointers(kCommandStereoGenerateCallback, channel, function, userData);
      return 0;
    default: soundError(1, 1); return 1;
  }
}

int setSoundChannelProperty(int32_t channel, int32_t property, int32_t value) {
  if (!soundRunning() || !validChannel(channel)) {
    soundError(1, 2);
    return 1;
  }
  SoundMixer& mixer = sound.mixer;
  SoundChannel& c = mixer.channels[channel];
  switch (property) {
    case 0: {
      // The inverse of the read: 131072 >> 8 is 512, and 512 * 11000 / 256 gives 22000. The low 8
      // bits of the value have no effect.
      const int64_t rate = ((static_cast<int64_t>(value) >> 8) * mixer.defaultRate.load()) / 256;
      setChannelRate(channel, static_cast<int32_t>(rate > kMaxChannelRate ? kMaxChannelRate : rate));
      return 0;
    }
    case 1: setChannelRate(channel, value); return 0;
    case 2: c.userValue = value; return 0;
    case 3: {
      const int32_t volume = value < 0 ? 0 : value > 256 ? 256 : value;
      if (volume != c.requestedVolume) {
        c.requestedVolume = volume;
        const uint32_t argument = static_cast<uint32_t>(volume);
        postMixerCommand(kCommandVolume, channel, &argument, 1);
      }
      return 0;
    }
    default: soundError(1, 1); return 1;
  }
}

int clearSoundChannelCallbacks(int32_t channel, int32_t kind) {
  if (!soundRunning()) {
    soundError(1, 2);
    return 1;
  }
  if (channel == -1) {
    // The kind is not looked at for channel -1: the command clears the end, generator and stopped
    // callbacks of all channels and leaves the stereo generators.
    post(kCommandClearCallbacks, 0);
    return 0;
  }
  if (!validChannel(channel)) {
    soundError(1, 2);
    return 1;
  }
  if (kind < -1 || kind > 3) {
    soundError(1, 2);
    return 1;
  }
  SoundMixer& mixer = sound.mixer;
  // Kind -1 covers kinds 0 to 2; a stereo generator goes only when kind 3 is named.
  const int32_t first = kind == -1 ? 0 : kind;
  const int32_t last = kind == -1 ? 2 : kind;
  for (int32_t each = first; each <= last; ++each) {
    switch (each) {
      case kCallbackEndOfSample: postPointers(kCommandEndCallback, channel, nullptr, nullptr); break;
      case kCallbackGenerate:
        postPointers(kCommandGenerateCallback, channel, nullptr, nullptr);
        if (mixer.stereoGeneratorSet == nullptr) mixer.generatorSet = nullptr;
        break;
      case kCallbackStopped: postPointers(kCommandStoppedCallback, channel, nullptr, nullptr); break;
      default:
        postPointers(kCommandStereoGenerateCallback, channel, nullptr, nullptr);
        mixer.stereoGeneratorSet = nullptr;
        break;
    }
  }
  return 0;
}

int32_t getFreeSoundChannel() {
  if (!soundRunning()) return -1;
  const SoundMixer& mixer = sound.mixer;
  // Nothing is reserved here: a second caller may get the same channel until playSound marks it
  // busy.
  const uint32_t active = mixer.activeMask.load();
  for (int32_t at = 0; at < mixer.channelCount; ++at) {
    if ((active & (1u << at)) == 0) return at;
  }
  return -1;
}

int32_t getSoundProperty(int32_t property) {
  if (property < 0 || property > 7) {
    soundError(1, 1);
    return -1;
  }
  if (!soundRunning()) {
    soundError(5, 1);
    return property == 3 || property == 5 ? 0 : -1;
  }
  const SoundMixer& mixer = sound.mixer;
  switch (property) {
    case 0: return mixer.masterVolume.load();
    case 1: return mixer.outputRate;
    case 2: return mixer.defaultRate.load();
    case 3: return mixer.channelCount;
    case 4: {
      // Channels beyond the count read as busy: with 8 channels the added bits are 0xFFFFFF00. A
      // count of 32 is handled apart, because shifting a 32-bit value by 32 is undefined.
      const uint32_t unused = mixer.channelCount >= 32 ? 0 : ~((1u << mixer.channelCount) - 1);
      return static_cast<int32_t>(mixer.activeMask.load() | unused);
    }
    case 5: return 1;
    case 6: return getDefaultSoundVolume();
    default: return sound.stereo ? 1 : 0;
  }
}

namespace {

int postForAll(uint32_t code) {
  if (!soundRunning()) return 0;
  // Here 1 means that the command was posted, unlike the calls for a single channel, where 0 is
  // success.
  return post(code, 0) ? 1 : 0;
}

}  // namespace

int pauseAllSounds() { return postForAll(kCommandPauseAll); }
int resumeAllSounds() { return postForAll(kCommandResumeAll); }
int stopAllSounds() { return postForAll(kCommandStopAll); }

int setSoundProperty(int32_t property, int32_t value) {
  if (!soundRunning()) return 1;
  switch (property) {
    case 0: setSoundMasterVolume(value < 0 ? 0 : value > 256 ? 256 : value); return 0;
    case 2:
      // A rate of 0 or below would divide by zero in the pitch and stop
      // every channel.
      if (value > 0 && value <= kMaxChannelRate) {
        setDefaultChannelRate(value);
        return 0;
      }
      break;
    default: break;
  }
  soundError(1, 1);
  return 1;
}

int32_t getSoundMasterVolume() { return sound.started ? sound.mixer.masterVolume.load() : 0; }

void setSoundMasterVolume(int32_t volume) {
  if (!sound.started) return;
  SoundMixer& mixer = sound.mixer;
  if (volume > 256) volume = 256;
  const int32_t before = mixer.masterVolume.load();
  if (volume == before) return;
  // Stored before the start below, because startSoundOutputIfNeeded does nothing while the master
  // volume is 0.
  mixer.masterVolume.store(volume);
  if (volume == 0) {
    // The silent advance takes over from this moment. The time is set before the output flag
    // falls, so that the time the output thread played is not advanced again.
    sound.lastSilentAdvanceMs = hostServices().getElapsedMs();
    stopOutput();
  } else if (before == 0) {
    startSoundOutputIfNeeded();
  }
  // The platform applies the master volume; it is not multiplied into the samples. Volume 200 at a
  // scale of 50 gives 100.
  setPlatformSoundVolume(volume * mixer.volumeScale / 100);
  post(kCommandMasterVolume, 0);
}

}  // namespace k7r
