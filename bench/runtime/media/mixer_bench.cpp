// One second of 44.1 kHz stereo output from 24 looping channels, each at a
// rate other than the output's, so every one is resampled. The engine is the
// mixer's render function as the output thread calls it (1024 frames a
// block); the peer is what a game programmer would write for the same job:
// float phase accumulators, linear interpolation, a float sum per block,
// then clamping into 16-bit stereo.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "runtime/kernel/config.h"
#include "runtime/kernel/device_services.h"
#include "runtime/kernel/game_memory.h"
#include "runtime/kernel/service_table.h"
#include "runtime/kernel/state_blocks.h"
#include "runtime/kernel/subsystems.h"
#include "runtime/media/media_subsystems.h"
#include "runtime/media/sound_mixer.h"

using namespace k7r;

namespace {

constexpr int32_t kOutputRate = 44100;
constexpr int32_t kBlockFrames = 1024;
constexpr int32_t kSampleLength = 4096;
constexpr int32_t kRates[] = {8000, 11025, 16000, 22050, 32000, 48000};

std::vector<std::vector<int16_t>> makeSamples() {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> value(-12000, 12000);
  std::vector<std::vector<int16_t>> samples(kSoundChannelCount);
  for (auto& sample : samples) {
    sample.resize(kSampleLength);
    for (int16_t& v : sample) v = static_cast<int16_t>(value(random));
  }
  return samples;
}

int32_t rateOf(int32_t channel) { return kRates[channel % 6] + channel * 7; }

// The runtime with Config and Sound running, the master volume 0 so that
// no output thread starts: the benchmark renders.
struct SoundScope {
  SoundScope() {
    HostServices table = defaultHostServices();
    addMediaServices(table);
    installHostServices(table);
    registerKernelSubsystems();
    registerMediaSubsystems();
    initLoaderHeap();
    initSubsystems(0);
    createThreadState();
    initSubsystems(kSubsystemConfig);
    setConfigValue("k7r", "SoundVolDefault", "0", 1);
    setConfigValue("k7r", "SoundStereo", "1", 1);
    setConfigValue("k7r", "SoundOuputFreq", "44100", 1);
    initSubsystems(kSubsystemSound);
  }
  ~SoundScope() {
    terminateSubsystems(kSubsystemSound | kSubsystemConfig);
    destroyThreadState();
    terminateSubsystems(kAllSubsystems);
    terminateLoaderHeap();
    resetStateBlocks();
    installHostServices(defaultHostServices());
  }
};

void BM_Engine_MixResampled24Channels(benchmark::State& state) {
  SoundScope scope;
  const auto samples = makeSamples();
  for (int32_t channel = 0; channel < kSoundChannelCount; ++channel) {
    setSoundChannelProperty(channel, 1, rateOf(channel));
    setSoundChannelProperty(channel, 3, 200);
    playSound(channel, samples[channel].data(), kSampleLength, 0, 0);
  }
  std::vector<int16_t> block(kBlockFrames * 2);
  int64_t sum = 0;
  for (auto _ : state) {
    for (int32_t done = 0; done < kOutputRate; done += kBlockFrames) {
      renderMixer(nullptr, block.data(), std::min(kBlockFrames, kOutputRate - done));
      sum += block[7];
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * kOutputRate);
}
BENCHMARK(BM_Engine_MixResampled24Channels)->Unit(benchmark::kMicrosecond);

void BM_Peer_MixResampled24Channels(benchmark::State& state) {
  const auto samples = makeSamples();
  std::vector<std::vector<float>> floats(kSoundChannelCount);
  std::vector<float> steps(kSoundChannelCount);
  std::vector<float> phases(kSoundChannelCount, 0.0f);
  for (int32_t channel = 0; channel < kSoundChannelCount; ++channel) {
    floats[channel].assign(samples[channel].begin(), samples[channel].end());
    floats[channel].push_back(floats[channel][0]);  // the loop's way back to its start
    steps[channel] = static_cast<float>(rateOf(channel)) / kOutputRate;
  }
  const float volume = 200.0f / 256.0f;
  std::vector<float> mix(kBlockFrames);
  std::vector<int16_t> block(kBlockFrames * 2);
  int64_t sum = 0;
  for (auto _ : state) {
    for (int32_t done = 0; done < kOutputRate; done += kBlockFrames) {
      const int32_t frames = std::min(kBlockFrames, kOutputRate - done);
      std::fill(mix.begin(), mix.begin() + frames, 0.0f);
      for (int32_t channel = 0; channel < kSoundChannelCount; ++channel) {
        const float* data = floats[channel].data();
        float phase = phases[channel];
        const float step = steps[channel];
        for (int32_t at = 0; at < frames; ++at) {
          const int32_t index = static_cast<int32_t>(phase);
          const float fraction = phase - static_cast<float>(index);
          mix[at] += volume * (data[index] + (data[index + 1] - data[index]) * fraction);
          phase += step;
          if (phase >= kSampleLength) phase -= kSampleLength;
        }
        phases[channel] = phase;
      }
      for (int32_t at = 0; at < frames; ++at) {
        const auto value = static_cast<int16_t>(std::clamp(mix[at], -32768.0f, 32767.0f));
        block[2 * at] = value;
        block[2 * at + 1] = value;
      }
      sum += block[7];
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * kOutputRate);
}
BENCHMARK(BM_Peer_MixResampled24Channels)->Unit(benchmark::kMicrosecond);

}  // namespace
