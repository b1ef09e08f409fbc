// The sound output thread: pulls mixed 16-bit PCM from the sound mixer and
// hands it to the platform's direct-audio output, keeping about
// KWOB40SoundTimeLeftInBuffer (70 ms) of sound ahead of the platform by its
// own estimate and the clock. It never blocks on the mixer: it wakes every
// KWOB40SoundSleepInterval (3000 us) and feeds at most one frame a wake.
// The mixer starts and stops it (configure, start, stop or close).
#pragma once

#include <cstdint>

namespace k7r {

// Fills frames of 16-bit samples (interleaved when stereo).
using SoundRenderFunction = void (*)(void* userData, int16_t* destination, int32_t frames);

// The output rate chosen for SoundOuputFreq, and its rate code in kHz.
struct SoundOutputRate {
  int32_t rate;
  int32_t code;
};
SoundOutputRate soundOutputRateFor(int32_t frequency);

// Milliseconds of sound one frame adds to the estimate: the process
// interval (us) when set, else the frame's playing time, frameSize / 2
// sample frames at the rate. A stereo frame holds as many sample frames
// as a mono one (twice the bytes): counting it as half would feed the TV
// twice as fast as it plays and grow its queue without end.
double soundFrameTimeMs(int32_t frameSize, int32_t processIntervalUs, int32_t rate);

// Takes the render function and reads SoundOuputFreq (default 44100).
// Always 1.
int configureSoundOutput(SoundRenderFunction render, void* userData, bool stereo);
// Starts the thread at real-time priority (time-sliced, 99) where the
// system allows it, else at the normal one. 0, or 1 when no thread starts.
int startPlatformSoundOutput();
// Stops the thread and waits for it; nothing when it does not run.
void stopPlatformSoundOutput();
void closePlatformSoundOutput();
bool isPlatformSoundOutputRunning();
int32_t getSoundOutputRate();

}  // namespace k7r
