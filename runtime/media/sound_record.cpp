/*
 * Reads 16-bit PCM from the OSS device on its own thread and passes each block, scaled if need be,
 * to a game callback. The game reaches it through the extension table: the start and stop slots go
 * through extCallPlatformFunction to the platform forms, while the property slots are called
 * directly. Starting stores the callback, opens and sets up the device, then creates the reader.
 * Stopping clears the flags, joins the reader and closes the device. Properties can change only
 * between recordings, because the reader uses them without a lock.
 */
#include "runtime/media/sound_record.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "runtime/kernel/extensions.h"
#include "runtime/kernel/service_table.h"
#include "runtime/kernel/stack_switch.h"
#include "runtime/kernel/string_helpers.h"
#include "runtime/media/sound_mixer.h"

namespace k7r {

namespace {

// OSS requests.
constexpr unsigned long kDspReset = 0x5000;
constexpr unsigned long kDspStereo = 0xC0045003;
constexpr unsigned long kDspSpeed = 0xC0045002;
constexpr unsigned long kDspSetFormat = 0xC0045005;
constexpr unsigned long kDspGetBlockSize = 0xC0045004;
constexpr int kSigned16LittleEndian = 16;

// One read is 2048 bytes, that is 1024 samples or 512 stereo frames. A piece holds 1024 samples
// too, so a whole block fits in one piece at unity step.
constexpr uint32_t kReadBytes = 2048;
constexpr int32_t kMostPieceSamples = 1024;

// Only the recording flag is atomic. The other fields are plain: they are filled in before the
// reader exists, and setSoundRecordProperty refuses to change them while a recording runs.
struct SoundRecordState {
  std::atomic<bool> recording;
  bool stereo;
  int32_t rate;
  int32_t volume;
  void* callback;
  void* userData;
};

SoundRecordState record;

struct RecordDevice {
  int descriptor = -1;
  // Tells the reader loop to go on. It is separate from record.recording, which answers the game's
  // calls.
  std::atomic<bool> running{false};
  std::thread reader;
};

RecordDevice device;

uint32_t recordHash() {
  static const uint32_t hash = hashNameNoCase("k7rSoundRecord");
  return hash;
}

void recordError(int32_t code) { extSetError(recordHash(), code, 1); }

const char* noErrorText() { return nullptr; }
int32_t takeRecordError() { return extTakeError(recordHash()); }

// The block record and the samples both lie on the reader's stack, so the game may use them only
// until its callback returns.
void callGame(const int16_t* samples, int32_t count) {
  const RecordedBlock block{reinterpret_cast<uintptr_t>(samples), static_cast<uintptr_t>(count), 0};
  setDirectCallbackFrame(&record);
  reinterpret_cast<GameFunction>(record.callback)(reinterpret_cast<uintptr_t>(&block),
                                                  reinterpret_cast<uintptr_t>(record.userData), 0, 0, 0, 0);
  setDirectCallbackFrame(nullptr);
}

// A volume of 256 hands over the block as read, without a copy. Other values scale it into a
// second array: 128 turns a sample of 1000 into 500.
void deliverRecordedSamples(const int16_t* samples, int32_t count) {
  if (record.volume == 256) {
    callGame(samples, count);
    return;
  }
  // The mixer's resampler at unity step scales each sample by the volume.
  // It runs as a last repeat, so each block comes out whole: a sample held
  // back into the next block would, in stereo, swap left and right.
  SoundResampler resampler{samples, samples + count, 1, 0, 4096, record.volume, 0, false};
  int16_t piece[kMostPieceSamples];
  for (;;) {
    bool ended = false;
    const int32_t produced = runSoundResampler(resampler, piece, kMostPieceSamples, false, &ended);
    if (produced > 0) callGame(piece, produced);
    // Testing for zero output as well as the end keeps the loop from running on without progress.
    if (ended || produced == 0) return;
  }
}

void readerThread() {
  int16_t block[kReadBytes / 2];
  while (device.running.load()) {
    // The device is opened in blocking mode, so this waits for samples, and a stop is noticed only
    // once the read and the callback have returned.
    const ssize_t got = ::read(device.descriptor, block, kReadBytes);
    // Bytes become samples: 2048 give 1024, counting left and right separately. An error or an
    // empty read gives 0, and at volume 256 the game is still called with that count.
    const int32_t count = got > 0 ? static_cast<int32_t>(got / 2) : 0;
    deliverRecordedSamples(block, count);
    // A device that gives nothing would make this loop spin.
    if (got <= 0) usleep(10000);
  }
}

bool openRecordDevice() {
  device.descriptor = ::open("/dev/dsp", O_RDONLY);
  if (device.descriptor == -1) return false;
  int stereo = record.stereo ? 1 : 0;
  int format = kSigned16LittleEndian;
  int blockSize = 0;
  // The first refused request ends the chain. The rate is passed by address and OSS writes back
  // the rate it really chose, so property 3 may afterwards differ from what the game set.
  if (::ioctl(device.descriptor, kDspReset, 0) == -1 || ::ioctl(device.descriptor, kDspStereo, &stereo) == -1 ||
      ::ioctl(device.descriptor, kDspSpeed, &record.rate) == -1 ||
      ::ioctl(device.descriptor, kDspSetFormat, &format) == -1 ||
      ::ioctl(device.descriptor, kDspGetBlockSize, &blockSize) == -1) {
    // A refused setting leaves nothing open behind it.
    ::close(device.descriptor);
    device.descriptor = -1;
    return false;
  }
  // Must be set before the thread is created, or the reader could see false and end at once.
  device.running.store(true);
  device.reader = std::thread(readerThread);
  return true;
}

// The order matters: the flag lets the loop end, the join waits for it, and only then is the
// descriptor closed, so the reader cannot read from a closed one. Joining a thread that was never
// started would throw, hence the joinable test.
void closeRecordDevice() {
  device.running.store(false);
  if (device.reader.joinable()) device.reader.join();
  if (device.descriptor != -1) ::close(device.descriptor);
  device.descriptor = -1;
}

template <typename Function>
void* slot(Function* function) {
  return reinterpret_cast<void*>(function);
}

// The platform-call forms, run where the extension support runs platform
// calls.
uint64_t platformStart(uintptr_t callback, uintptr_t userData, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                       uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  return static_cast<uint32_t>(
      startSoundRecording(reinterpret_cast<void*>(callback), reinterpret_cast<void*>(userData)));
}
uint64_t platformStop(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                      uintptr_t, uintptr_t, uintptr_t) {
  return static_cast<uint32_t>(stopSoundRecording());
}

int slotStart(void* callback, void* userData) {
  return static_cast<int>(extCallPlatformFunction(slot(platformStart), 2, reinterpret_cast<uintptr_t>(callback),
                                                  reinterpret_cast<uintptr_t>(userData)));
}
int slotStop() { return static_cast<int>(extCallPlatformFunction(slot(platformStop), 0)); }

}  // namespace

void registerSoundRecordExtension() {
  // The table holds bare addresses, so a slot is known only by its position; keep the order. The
  // size passed on is in bytes, not entries.
  void* const table[] = {
      slot(noErrorText), slot(takeRecordError), slot(getSoundRecordProperty), slot(setSoundRecordProperty),
      slot(slotStart),   slot(slotStop)};
  registerExtension("k7rSoundRecord", table, sizeof table, nullptr, initSoundRecord, terminateSoundRecord, 0);
}

int initSoundRecord() {
  record.recording.store(false);
  record.stereo = false;
  record.rate = 44100;
  record.volume = 256;
  record.callback = nullptr;
  record.userData = nullptr;
  return 0;
}

// Unlike stopSoundRecording, this accepts an idle recorder without recording an error.
void terminateSoundRecord() {
  if (record.recording.load()) {
    record.recording.store(false);
    closeRecordDevice();
  }
}

bool isSoundRecording() { return record.recording.load(); }

int startSoundRecording(void* callback, void* userData) {
  if (record.recording.load()) {
    recordError(14);
    return 1;
  }
  if (callback == nullptr) {
    recordError(1);
    return 1;
  }
  // Stored before the device opens, because the reader starts inside openRecordDevice and may call
  // the game before this function returns.
  record.callback = callback;
  record.userData = userData;
  if (!openRecordDevice()) return 1;
  // Set only after the device opened, so a failed start leaves the recorder idle and can be tried
  // again.
  record.recording.store(true);
  return 0;
}

int stopSoundRecording() {
  if (!record.recording.load()) {
    recordError(14);
    return 1;
  }
  record.recording.store(false);
  closeRecordDevice();
  return 0;
}

int32_t getSoundRecordProperty(int32_t property) {
  switch (property) {
    case 0: return record.recording.load() ? 1 : 0;
    case 1: return record.volume;
    case 2: return record.stereo ? 1 : 0;
    case 3: return record.rate;
    case 4: return 1;
    default: recordError(1); return -1;
  }
}

int setSoundRecordProperty(int32_t property, int32_t value) {
  if (record.recording.load()) {
    recordError(14);
    return 1;
  }
  // Properties 0 and 4 can be read but not set, so they end in the default case with error 1. A
  // new rate reaches the device at the next start.
  switch (property) {
    case 1: record.volume = value; return 0;
    case 2: record.stereo = value != 0; return 0;
    case 3: record.rate = value; return 0;
    default: recordError(1); return 1;
  }
}

}  // namespace k7r
