// The built-in extension k7rSoundRecord: signed 16-bit PCM read from the
// OSS device "/dev/dsp" on a reader thread and handed block by block to a
// game callback, scaled by a recording volume when that is not 256. One
// recording at a time. The callback runs on the reader thread, never on a
// game thread; stop joins the reader, so no callback runs after it.
#pragma once

#include <cstdint>

namespace k7r {

// Registers the extension (6 slots).
void registerSoundRecordExtension();

int initSoundRecord();
void terminateSoundRecord();
// Callback(block record, user data); the record holds the samples'
// address, their count and a zero word.
int startSoundRecording(void* callback, void* userData);
int stopSoundRecording();
// 0 recording, 1 volume, 2 stereo, 3 rate, 4 available (1).
int32_t getSoundRecordProperty(int32_t property);
int setSoundRecordProperty(int32_t property, int32_t value);

// Whether the extension was initialised and records now (the run loop's
// end of a game).
bool isSoundRecording();

// The block record passed to the callback.
struct RecordedBlock {
  uintptr_t samples;
  uintptr_t count;
  uintptr_t zero;
};

}  // namespace k7r
