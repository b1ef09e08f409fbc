// The sound subsystem (bit Sound, error index 11): 24 channels of signed
// 16-bit PCM that games hand over, mixed into the TV's PCM output.
//
// Game calls never touch the channels the mixer renders: they post commands
// into a ring of 256 words, which the rendering side (the sound output
// thread, or a yielding thread while that thread does not run) takes before
// each block. The ring has no lock: each side moves only its own index, and
// the write index moves only once a whole command is stored. Game callbacks
// (end of sample, stopped, generate) run on the rendering thread.
//
// The master volume is not applied in the mix: it drives the TV volume.
#pragma once

#include <cstdint>

namespace k7r {

constexpr int32_t kSoundChannelCount = 24;
constexpr int32_t kMixerRingWords = 256;
constexpr uint32_t kMixerCommandMarker = 0x12345678;

// Records passed to game callbacks, with the user data as the second
// argument. Words are pointer-sized so that the sample pointers fit.
struct SoundEndRecord {
  uintptr_t channel;
  uintptr_t repeatsLeft;
  uintptr_t newSample;  // out: a sample to continue with, or 0
  uintptr_t newCount;   // out
};
struct SoundStoppedRecord {
  uintptr_t channel;
  uintptr_t unused[3];
};
struct SoundGenerateRecord {
  uintptr_t channel;
  uintptr_t destination;  // int16_t values
  uintptr_t framesWanted;
  uintptr_t mix;  // non-zero: add into the destination; zero: write it
  uintptr_t position;
  uintptr_t samplesLeft;
  uintptr_t reserved;
  uint8_t endFlag;  // set by the callback to end the sample
  uint8_t stereo;
};

int initSound();
void terminateSound();

// The render function given to the sound output: takes the posted
// commands and, with a destination, mixes frames into it (interleaved
// when stereo).
void renderMixer(void* mixer, int16_t* destination, int32_t frames);
// A yield's part: without the output thread the mixer still advances in
// time, so samples end and callbacks fire.
void mixWhenNoOutputThread(uint64_t nowMs);
// Stops and joins the output thread when it runs (a game image ended).
void stopSoundOutputThread();

// Function-table entries 460-475.
int32_t getSoundChannelProperty(int32_t channel, int32_t property);
int pauseSoundChannel(int32_t channel);
int playSound(int32_t channel, const int16_t* samples, int32_t count, int32_t repeats, int32_t loopFrom);
int setSoundChannelCallback(int32_t channel, int32_t kind, void* function, void* userData);
int resumeSoundChannel(int32_t channel);
int setSoundChannelProperty(int32_t channel, int32_t property, int32_t value);
int stopSoundChannel(int32_t channel);
int clearSoundChannelCallbacks(int32_t channel, int32_t kind);
int32_t getFreeSoundChannel();
int32_t getSoundProperty(int32_t property);
int pauseAllSounds();
int resumeAllSounds();
int setSoundProperty(int32_t property, int32_t value);
int stopAllSounds();

// The master volume (property 0), for the device's volume keys.
int32_t getSoundMasterVolume();
void setSoundMasterVolume(int32_t volume);

// The resampler the mixer's channels use, for the recording's volume: one
// run over a block of samples with a 12-bit fraction step and a volume of 8
// fractional bits. Keeps the block's last sample when the block ends
// without a further repeat, so the next block continues from it.
struct SoundResampler {
  const int16_t* position;
  const int16_t* end;
  int32_t repeatsLeft;
  uint32_t fraction;
  uint32_t step;
  int32_t volume;
  int16_t heldSample;
  bool holding;
};
// Writes (or, mixing, adds) up to frames values; returns how many, and sets
// *ended when the block is used up.
int32_t runSoundResampler(SoundResampler& resampler, int16_t* destination, int32_t frames, bool mix, bool* ended);

// Whether the output thread runs, and whether the ring stalled (tests).
bool isSoundOutputThreadRunning();
bool isMixerStalled();

}  // namespace k7r
