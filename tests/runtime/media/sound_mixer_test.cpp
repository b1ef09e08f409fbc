/*
 * Drives the sound mixer through its public calls and compares samples, callbacks, properties and
 * errors with what is expected. The golden scenarios replay a list of steps with the output thread
 * off, so the test itself renders and can compare exact values. The callbacks are plain functions
 * that keep their state in namespace variables, which a test that uses them must reset before its
 * first sound. The remaining tests cover argument checks, property limits, the clock used without
 * an output thread, and a full command ring.
 */
#include "runtime/media/sound_mixer.h"

#include <string>
#include <vector>

#include "media_test_support.h"
#include "mixer_golden.h"

using namespace k7r;

namespace {

// What the game's callbacks saw, and the render they came in.
int32_t renders = 0;
// In the order the callbacks came, which the golden test compares as well.
std::vector<mixer_golden::Stop> stops;
// Shared by all channels of a scenario, so only the first end-of-sample callback switches,
// whichever channel it comes from.
int32_t switchCalls = 0;

// limit and made count frames, not values: a stereo frame is one step of n but two numbers.
struct RampState {
  int32_t limit;
  int32_t made;
  bool stereo;
};
// Indexed by the channel in the generate record, one entry for each of the channels 0 to 23.
RampState ramps[24];

// The render counter rises after renderMixer returns, so a stop reported inside the first render
// is recorded with render 0.
uint64_t onStopped(uintptr_t record, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  stops.push_back({renders, static_cast<int32_t>(reinterpret_cast<const SoundStoppedRecord*>(record)->channel)});
  return 0;
}

// Continues once with the sample whose index is the user data, then stops.
uint64_t endSwitch(uintptr_t record, uintptr_t userData, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  auto* end = reinterpret_cast<SoundEndRecord*>(record);
  // A return of 0 leaves the record as it was and lets the channel end; the 1 below tells the
  // mixer to go on with the new sample.
  if (++switchCalls > 1) return 0;
  const mixer_golden::Sample& next = mixer_golden::kSamples[userData];
  end->newSample = reinterpret_cast<uintptr_t>(next.values);
  end->newCount = static_cast<uintptr_t>(next.count);
  return 1;
}

// Has an end callback installed that declines to continue, a different case from having none.
uint64_t endZero(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) { return 0; }

// Values 1000 + 7n (stereo: 500 + 3n, -500 - 3n) up to the channel's limit,
// then the end flag.
uint64_t ramp(uintptr_t record, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  auto* request = reinterpret_cast<SoundGenerateRecord*>(record);
  RampState& state = ramps[request->channel];
  auto* target = reinterpret_cast<int16_t*>(request->destination);
  const int32_t wanted = static_cast<int32_t>(request->framesWanted);
  // With limit 100, made 90 and 64 frames wanted, count is 10. Once made has reached the limit it
  // is 0, and the end flag is set again.
  const int32_t count = std::min(wanted, state.limit - state.made);
  const int32_t width = state.stereo ? 2 : 1;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t n = state.made + k;
    // The second value is read only in stereo, as the loop below stops at width.
    const int32_t values[2] = {state.stereo ? 500 + 3 * n : 1000 + 7 * n, -500 - 3 * n};
    for (int32_t j = 0; j < width; ++j) {
      int16_t& slot = target[k * width + j];
      // When mix is set the slot already holds other sound to add to. The sum is made in 32 bits
      // and then limited, so 32000 + 1000 gives 32767 and does not wrap.
      const int32_t sum = request->mix != 0 ? slot + values[j] : values[j];
      slot = static_cast<int16_t>(std::clamp(sum, -32768, 32767));
    }
  }
  // made carries over to the next request, so the ramp goes on without a jump however the mixer
  // divides its requests. The end flag goes out with the last frames, not one call later.
  state.made += count;
  if (state.made >= state.limit) request->endFlag = 1;
  // The answer counts 16-bit values, not frames: 10 stereo frames return 20.
  return static_cast<uint64_t>(count * width);
}

// setSoundChannelCallback takes its function as a void pointer; the parameter type here makes the
// compiler check the signature before the cast drops it.
void* function(uint64_t (*f)(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t)) {
  return reinterpret_cast<void*>(f);
}

}  // namespace

namespace mixer_golden {
// Must stand in the namespace of Scenario for gtest to find it, hence the break in the unnamed
// namespace.
void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }
}  // namespace mixer_golden

namespace {

// MediaRuntime already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class MixerGolden : public media_test::MediaRuntime, public ::testing::WithParamInterface<mixer_golden::Scenario> {};

TEST_P(MixerGolden, RendersWhatTheReferenceModelComputes) {
  const mixer_golden::Scenario& scenario = GetParam();
  // These variables outlive a test, and scenarios may run one after another in the same process.
  renders = 0;
  stops.clear();
  switchCalls = 0;
  for (RampState& state : ramps) state = {};
  // Master volume 0 keeps the output thread off: the test renders.
  set("SoundVolDefault", "0");
  // Settings go in before the start, which is when the mixer reads them.
  for (int32_t at = 0; at < scenario.settingCount; ++at) {
    set(scenario.settings[at].key, std::to_string(scenario.settings[at].value));
  }
  start(kSubsystemSound);
  // A running output thread would render too and take sound away from the blocks compared below.
  ASSERT_FALSE(isSoundOutputThreadRunning());
  // Kind 2 is the stopped callback and goes on all channels. Steps install the others: 0 for the
  // end of a sample, 1 for mono and 3 for stereo generation.
  for (int32_t channel = 0; channel < kSoundChannelCount; ++channel) {
    ASSERT_EQ(setSoundChannelCallback(channel, 2, function(onStopped), nullptr), 0);
  }
  std::vector<int16_t> rendered;
  for (int32_t at = 0; at < scenario.stepCount; ++at) {
    const mixer_golden::Step& step = scenario.steps[at];
    switch (step.op) {
      case mixer_golden::kOp_play: {
        // Step field b is an index into the sample table; c and d pass on as the repeat count,
        // where 0 loops, and the loop point.
        const mixer_golden::Sample& sample = mixer_golden::kSamples[step.b];
        ASSERT_EQ(playSound(step.a, sample.values, sample.count, step.c, step.d), 0);
        break;
      }
      case mixer_golden::kOp_rate: ASSERT_EQ(setSoundChannelProperty(step.a, 1, step.b), 0); break;
      case mixer_golden::kOp_pitch: ASSERT_EQ(setSoundChannelProperty(step.a, 0, step.b), 0); break;
      case mixer_golden::kOp_volume: ASSERT_EQ(setSoundChannelProperty(step.a, 3, step.b), 0); break;
      case mixer_golden::kOp_pause: ASSERT_EQ(pauseSoundChannel(step.a), 0); break;
      case mixer_golden::kOp_resume: ASSERT_EQ(resumeSoundChannel(step.a), 0); break;
      case mixer_golden::kOp_stop: ASSERT_EQ(stopSoundChannel(step.a), 0); break;
      case mixer_golden::kOp_end_switch:
        // The user data is no real pointer: it carries the sample index that endSwitch uses.
        ASSERT_EQ(setSoundChannelCallback(step.a, 0, function(endSwitch), reinterpret_cast<void*>(step.b)), 0);
        break;
      case mixer_golden::kOp_end_zero:
        ASSERT_EQ(setSoundChannelCallback(step.a, 0, function(endZero), nullptr), 0);
        break;
      case mixer_golden::kOp_generate:
        // Starts the channel's ramp again at n = 0 with a limit of step.b frames.
        ramps[step.a] = {step.b, 0, false};
        ASSERT_EQ(setSoundChannelCallback(step.a, 1, function(ramp), nullptr), 0);
        break;
      case mixer_golden::kOp_stereo_generate:
        ramps[step.a] = {step.b, 0, true};
        ASSERT_EQ(setSoundChannelCallback(step.a, 3, function(ramp), nullptr), 0);
        break;
      case mixer_golden::kOp_render: {
        // step.a counts frames, so the block needs twice as many values when property 7 reports
        // stereo: 64 frames take 128.
        const int32_t width = getSoundProperty(7) != 0 ? 2 : 1;
        // Left-over values would show where the mixer writes nothing.
        std::vector<int16_t> block(static_cast<size_t>(step.a * width), 0x1234);
        renderMixer(nullptr, block.data(), step.a);
        ++renders;
        rendered.insert(rendered.end(), block.begin(), block.end());
        break;
      }
      case mixer_golden::kOp_default_rate: ASSERT_EQ(setSoundProperty(2, step.a), 0); break;
      default: FAIL() << "unknown step " << step.op;
    }
  }
  // The blocks of all render steps are joined and must match exactly in both length and value.
  const std::vector<int16_t> expected(scenario.expected, scenario.expected + scenario.expectedCount);
  EXPECT_EQ(rendered, expected);
  // Pairs have equality and print readably in gtest, so a missing, extra or reordered stop shows
  // in the failure.
  std::vector<std::pair<int32_t, int32_t>> heard;
  for (const auto& stop : stops) heard.emplace_back(stop.render, stop.channel);
  std::vector<std::pair<int32_t, int32_t>> wanted;
  for (int32_t at = 0; at < scenario.stopCount; ++at) {
    wanted.emplace_back(scenario.stops[at].render, scenario.stops[at].channel);
  }
  EXPECT_EQ(heard, wanted);
}

// The scenario name becomes part of the test name, so names must be unique and use only characters
// gtest accepts there.
INSTANTIATE_TEST_SUITE_P(Scenarios, MixerGolden, ::testing::ValuesIn(mixer_golden::kScenarios),
                         [](const ::testing::TestParamInfo<mixer_golden::Scenario>& info) {
                           return std::string(info.param.name);
                         });

class Mixer : public media_test::MediaRuntime {
 protected:
  // Returns a copy of the calling thread's slot, so it must be read before the next failing call
  // overwrites it.
  static ErrorSlot soundError() { return getThreadState()->errorSlots[kErrorIndexSound]; }
};

// Values stay within 16 bits up to 3277 samples; the 1000 used here end at 9990.
std::vector<int16_t> ramp16(int32_t count) {
  std::vector<int16_t> values(static_cast<size_t>(count));
  for (int32_t at = 0; at < count; ++at) values[static_cast<size_t>(at)] = static_cast<int16_t>(at * 10);
  return values;
}

// The severity tells the errors apart: a channel out of range or a null callback gives 2, while a
// null sample, a zero count or an unknown callback kind gives 1.
TEST_F(Mixer, ChannelTwentyFourAndBadArgumentsAreErrors) {
  set("SoundVolDefault", "0");
  start(kSubsystemSound);
  const std::vector<int16_t> sample = ramp16(10);
  EXPECT_EQ(playSound(24, sample.data(), 10, 1, 0), 1);
  EXPECT_EQ(soundError().code, 1);
  EXPECT_EQ(soundError().severity, 2);
  EXPECT_EQ(playSound(-1, sample.data(), 10, 1, 0), 1);
  EXPECT_EQ(soundError().severity, 2);
  EXPECT_EQ(playSound(3, nullptr, 10, 1, 0), 1);
  EXPECT_EQ(soundError().severity, 1);
  EXPECT_EQ(playSound(3, sample.data(), 0, 1, 0), 1);
  EXPECT_EQ(soundError().severity, 1);
  // A loop point past the sample would read beyond it.
  EXPECT_EQ(playSound(3, sample.data(), 10, 1, 10), 1);
  EXPECT_EQ(setSoundChannelCallback(3, 0, nullptr, nullptr), 1);
  EXPECT_EQ(soundError().severity, 2);
  EXPECT_EQ(setSoundChannelCallback(3, 4, function(endZero), nullptr), 1);
  EXPECT_EQ(soundError().severity, 1);
  EXPECT_EQ(getSoundChannelProperty(3, 6), -1);
  EXPECT_EQ(getSoundProperty(8), -1);
  // The default rate is refused above 0x40000, whereas a channel's rate is cut down to that limit.
  EXPECT_EQ(setSoundProperty(2, 0x40001), 1);
  EXPECT_EQ(setSoundProperty(2, 0), 1);
}

// Nothing renders here, so the play is still only a queued command, and the channel must count as
// taken all the same.
TEST_F(Mixer, APendingPlayMakesItsChannelBusy) {
  set("SoundVolDefault", "0");
  start(kSubsystemSound);
  const std::vector<int16_t> sample = ramp16(10);
  EXPECT_EQ(getFreeSoundChannel(), 0);
  ASSERT_EQ(playSound(0, sample.data(), 10, 0, 0), 0);
  EXPECT_EQ(getFreeSoundChannel(), 1);
  EXPECT_EQ(getSoundChannelProperty(0, 4), 1);
  // Bit 0 is channel 0. The top eight bits have no channel behind them and read as busy, so a
  // search for a clear bit cannot choose 24 to 31.
  EXPECT_EQ(static_cast<uint32_t>(getSoundProperty(4)), 0xFF000001u);
}

TEST_F(Mixer, PropertiesReadBackAsSet) {
  set("SoundVolDefault", "0");
  set("SoundOuputFreq", "46001");
  start(kSubsystemSound);
  // The output rate is not taken literally: 46001 becomes 48000.
  EXPECT_EQ(getSoundProperty(1), 48000);
  EXPECT_EQ(getSoundProperty(2), 11000);
  EXPECT_EQ(getSoundProperty(3), 24);
  EXPECT_EQ(getSoundProperty(5), 1);
  EXPECT_EQ(getSoundProperty(6), 0);
  ASSERT_EQ(setSoundChannelProperty(2, 0, 0x10000), 0);
  EXPECT_EQ(getSoundChannelProperty(2, 1), 11000);
  EXPECT_EQ(getSoundChannelProperty(2, 0), 0x10000);
  ASSERT_EQ(setSoundChannelProperty(2, 1, 0x50000), 0);
  EXPECT_EQ(getSoundChannelProperty(2, 1), 0x40000);
  ASSERT_EQ(setSoundChannelProperty(2, 3, 300), 0);
  // Volume is limited to 256, while property 2 below keeps even a negative value unchanged.
  EXPECT_EQ(getSoundChannelProperty(2, 3), 256);
  ASSERT_EQ(setSoundChannelProperty(2, 2, -7), 0);
  EXPECT_EQ(getSoundChannelProperty(2, 2), -7);
}

// Uses no fixture, so the sound subsystem is not running and the getters must answer without its
// state.
TEST(MixerBeforeStart, PropertiesGiveTheirNotRunningValues) {
  EXPECT_EQ(getSoundProperty(3), 0);
  EXPECT_EQ(getSoundProperty(5), 0);
  EXPECT_EQ(getSoundProperty(0), -1);
  EXPECT_EQ(getFreeSoundChannel(), -1);
  EXPECT_EQ(setSoundProperty(0, 100), 1);
}

TEST_F(Mixer, MasterVolumeZeroStopsTheOutputThreadAndChannelsStillEndDuringYields) {
  set("SoundOuputFreq", "16000");
  start(kSubsystemSound);
  stops.clear();
  renders = 0;
  const std::vector<int16_t> sample = ramp16(1000);
  ASSERT_EQ(setSoundChannelProperty(4, 1, 16000), 0);
  // A repeat count of 0 loops, so channel 4 would never end by itself; it is stopped below before
  // the timed part.
  ASSERT_EQ(playSound(4, sample.data(), 1000, 0, 0), 0);
  EXPECT_TRUE(isSoundOutputThreadRunning());
  ASSERT_EQ(setSoundProperty(0, 0), 0);
  EXPECT_FALSE(isSoundOutputThreadRunning());
  ASSERT_EQ(stopSoundChannel(4), 0);
  // Without the thread, yields advance the mixer by their own clock: 16
  // frames a millisecond, 100 ms at most an advance.
  const uint64_t base = hostServices().getElapsedMs();
  // Brings the mixer's clock to base + 30 before channel 6 is queued, so each later call advances
  // it by 30 ms, or 480 frames.
  mixWhenNoOutputThread(base + 30);
  ASSERT_EQ(setSoundChannelCallback(6, 2, function(onStopped), nullptr), 0);
  ASSERT_EQ(playSound(6, sample.data(), 1000, 1, 0), 0);
  ASSERT_EQ(setSoundChannelProperty(6, 1, 16000), 0);
  mixWhenNoOutputThread(base + 60);
  // At 16000 Hz in and out, 960 of the 1000 frames have now played and the channel is still busy.
  // The next advance would reach 1440, so the sample ends within it.
  mixWhenNoOutputThread(base + 90);
  EXPECT_TRUE(stops.empty());
  EXPECT_EQ(getSoundChannelProperty(6, 4), 1);
  mixWhenNoOutputThread(base + 120);
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(stops[0].channel, 6);
  EXPECT_EQ(getSoundChannelProperty(6, 4), 0);
  EXPECT_FALSE(isSoundOutputThreadRunning());
  ASSERT_EQ(setSoundProperty(0, 200), 0);
  EXPECT_TRUE(isSoundOutputThreadRunning());
}

// An end-of-sample callback that floods the ring, on the thread that would
// have to drain it.
int32_t floodResults[2];
uint64_t flood(uintptr_t, uintptr_t userData, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  const auto* sample = reinterpret_cast<const std::vector<int16_t>*>(userData);
  // More commands than the ring holds. Nothing can drain it meanwhile, because the mixer is
  // waiting for this callback to return.
  for (int32_t at = 0; at < 200; ++at) setSoundChannelProperty(1, 3, at % 2 == 0 ? 100 : 101);
  floodResults[0] = playSound(2, sample->data(), 10, 1, 0);
  // Read at once, while the ring is still full: a refused play must not leave channel 2 marked
  // busy as a queued one would.
  floodResults[1] = getSoundChannelProperty(2, 4);
  return 0;
}

TEST_F(Mixer, ACallbackPostingIntoAFullRingDropsTheCommandAtOnceAndLeavesItsChannelFree) {
  set("SoundVolDefault", "0");
  set("SoundOuputFreq", "16000");
  start(kSubsystemSound);
  const std::vector<int16_t> sample = ramp16(10);
  ASSERT_EQ(setSoundChannelProperty(0, 1, 16000), 0);
  // The cast only fits the vector to the void pointer parameter; flood reads it as const. The
  // vector must live until the callback has run.
  ASSERT_EQ(setSoundChannelCallback(0, 0, function(flood), const_cast<std::vector<int16_t>*>(&sample)), 0);
  ASSERT_EQ(playSound(0, sample.data(), 10, 1, 0), 0);
  // Ten frames at 16000 Hz last under a millisecond, so 50 ms is ample to end the sample and run
  // flood on this thread.
  mixWhenNoOutputThread(hostServices().getElapsedMs() + 50);
  // Also shows that the callback ran, as the array starts at zero.
  EXPECT_EQ(floodResults[0], 1);
  EXPECT_EQ(floodResults[1], 0);
  // Code 2 marks the full ring, where bad arguments gave 1.
  EXPECT_EQ(soundError().code, 2);
  EXPECT_FALSE(isMixerStalled());
  // The ring drains at the next render and takes commands again.
  renderMixer(nullptr, nullptr, 0);
  // A render of zero frames into no buffer is enough to drain the ring, so the play refused inside
  // the callback is now accepted.
  EXPECT_EQ(playSound(2, sample.data(), 10, 1, 0), 0);
}

}  // namespace
