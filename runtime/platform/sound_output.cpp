/*
 * Plays 16-bit sound from a thread of its own, paced by an estimate of the milliseconds still
 * queued at the TV. One shared record carries the render function, channels and rate from
 * configuration, and the pacing settings from start, to the thread. Configuration has to come
 * before start, because the thread opens the device once with the rate and channel count it finds.
 * Stop clears the running flag and waits for the thread.
 */
#include "runtime/platform/sound_output.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "runtime/kernel/config.h"
#include "runtime/kernel/device_services.h"
#include "runtime/kernel/os_memory.h"
#include "runtime/kernel/timers.h"
#include "zelb.h"

namespace k7r {

namespace {

// The settings the thread runs with, read when it starts (on the starting
// game thread: a read on the output thread, which has no error slots,
// would leave a missing key's error for whichever game thread makes the
// next platform call).
struct OutputSettings {
  // Bytes for one channel, even and at least 2: 2048 makes 1024 sample frames, and a stereo buffer
  // of 4096 bytes.
  int32_t frameSize;
  int32_t timeLeftMs;
  int32_t sleepIntervalUs;
  int32_t processIntervalUs;
};

struct SoundOutput {
  bool stereo;
  SoundRenderFunction render;
  void* userData;
  int32_t rate;
  int32_t rateCode;
  // Stays true until a stop even if the thread has ended by itself, so after a successful start a
  // set flag means there is a thread to join.
  std::atomic<bool> running;
  pthread_t thread;
  OutputSettings settings;
};

SoundOutput output{false, nullptr, nullptr, 44100, 44, {false}, {}, {}};

// The bounds ascend and the first one not below the frequency wins: 22050 passes 20000 and falls
// under 28000, giving 24000.
constexpr struct {
  int32_t upTo;
  SoundOutputRate rate;
} kRates[] = {
    {10000, {8000, 8}},   {14000, {12000, 12}}, {20000, {16000, 16}},
    {28000, {24000, 24}}, {38000, {32000, 32}}, {46000, {44100, 44}},
};

void* soundOutputThread(void*) {
  const OutputSettings settings = output.settings;
  const int32_t channels = output.stereo ? 2 : 1;
  const ZELB_DIRECTAUDIO_CONFIG_T config{{1, 1, output.rateCode, channels, 16}};
  if (ZELB_DIRECTAUDIO_Open(&config) != 0) return nullptr;
  const uint32_t bufferBytes = static_cast<uint32_t>(settings.frameSize * channels);
  auto* buffer = static_cast<int16_t*>(k7rMallocOS(bufferBytes, false));
  if (buffer != nullptr) {
    const double frameTime = soundFrameTimeMs(settings.frameSize, settings.processIntervalUs, output.rate);
    // Nothing is buffered yet: counting a second as already there would
    // leave the platform without sound for the first second.
    double estimate = 0.0;
    uint64_t previous = getTimerMs();
    while (output.running.load(std::memory_order_acquire) && !isQuitRequested()) {
      const uint64_t now = getTimerMs();
      estimate -= static_cast<double>(now - previous);
      previous = now;
      // With the defaults a frame is 1024 * 1000 / 44100 = 23.2 ms. Feeding from empty at 3 ms
      // wakes, the estimate peaks at 23.2, 43.4, 63.7 and 83.9; it must then drain to 70 or less
      // before another frame goes out.
      if (estimate <= settings.timeLeftMs) {
        // After a late wake the estimate can be below zero. Carrying that debt would send extra
        // frames to catch up on time already spent in silence.
        if (estimate < 0) estimate = 0;
        if (output.render != nullptr) {
          std::memset(buffer, 0, bufferBytes);
          output.render(output.userData, buffer, settings.frameSize / 2);
          ZELB_DIRECTAUDIO_Play(buffer, bufferBytes);
          estimate += frameTime;
        }
      }
      usleep(static_cast<useconds_t>(settings.sleepIntervalUs));
    }
  }
  ZELB_DIRECTAUDIO_Close();
  freeOSMemory(buffer);
  return nullptr;
}

}  // namespace

SoundOutputRate soundOutputRateFor(int32_t frequency) {
  for (const auto& band : kRates) {
    if (frequency <= band.upTo) return band.rate;
  }
  return {48000, 48};
}

double soundFrameTimeMs(int32_t frameSize, int32_t processIntervalUs, int32_t rate) {
  if (processIntervalUs != 0) return processIntervalUs / 1000.0;
  if (rate <= 0) return 0;
  return (frameSize / 2) * 1000.0 / static_cast<double>(rate);
}

int configureSoundOutput(SoundRenderFunction render, void* userData, bool stereo) {
  output.render = render;
  output.userData = userData;
  output.stereo = stereo;
  const SoundOutputRate rate = soundOutputRateFor(getOwnConfigInt("SoundOuputFreq", 44100));
  output.rate = rate.rate;
  output.rateCode = rate.code;
  return 1;
}

int startPlatformSoundOutput() {
  if (output.running.load()) return 0;
  OutputSettings& settings = output.settings;
  settings.frameSize = getOwnConfigInt("KWOB40SoundFrameSize", 2048);
  // A frame holds whole 16-bit samples of every channel.
  if (settings.frameSize < 2) settings.frameSize = 2;
  settings.frameSize &= ~1;
  settings.timeLeftMs = getOwnConfigInt("KWOB40SoundTimeLeftInBuffer", 70);
  settings.sleepIntervalUs = getOwnConfigInt("KWOB40SoundSleepInterval", 3000);
  if (settings.sleepIntervalUs < 0) settings.sleepIntervalUs = 0;
  settings.processIntervalUs = getOwnConfigInt("KWOB40SoundProcessInterval", 0);
  output.running.store(true, std::memory_order_release);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // Without explicit scheduling the new thread inherits its creator's policy, and the policy and
  // priority set below are ignored.
  pthread_attr_setinheritsched(&attributes, PTHREAD_EXPLICIT_SCHED);
  pthread_attr_setschedpolicy(&attributes, SCHED_RR);
  sched_param priority{};
  priority.sched_priority = 99;
  pthread_attr_setschedparam(&attributes, &priority);
  int created = pthread_create(&output.thread, &attributes, soundOutputThread, nullptr);
  pthread_attr_destroy(&attributes);
  // Without the right to real-time scheduling (a desktop user) the thread
  // runs at the normal priority.
  if (created != 0) created = pthread_create(&output.thread, nullptr, soundOutputThread, nullptr);
  // The flag was raised before creation so that the loop's first test passes; with no thread it
  // must fall again, or a stop would join one that does not exist.
  if (created != 0) {
    output.running.store(false);
    return 1;
  }
  return 0;
}

void stopPlatformSoundOutput() {
  // The exchange lets only one of several callers see true, so the thread is joined once.
  if (!output.running.exchange(false)) return;
  pthread_join(output.thread, nullptr);
}

void closePlatformSoundOutput() { stopPlatformSoundOutput(); }

bool isPlatformSoundOutputRunning() { return output.running.load(); }

int32_t getSoundOutputRate() { return output.rate; }

}  // namespace k7r
