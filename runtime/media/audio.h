// The audio subsystem (bit Audio, error index 3): one compressed sound at a
// time (MIDI, MP3, AAC, AMR, PCM WAV, QCP or SPF) from a file or a buffer.
// The runtime recognises the format and streams the bytes to the TV's
// media player, which decodes them; the volume is the TV's. Starting audio
// stops a video and the other way round. A stop sends the Audio event 2
// with the channel number.
#pragma once

#include <cstdint>

namespace k7r {

int initAudio();
void terminateAudio();
// A yield's part: a stream that ended is stopped, with its event.
void platformAudioPoll();

// Function-table entries 276-285.
int32_t getAudioProperty(int32_t property);
int32_t isAudioFormatSupported(int32_t format);
int32_t isAudioPlaying();
int pauseAudio();
int playAudioFile(const char* path, int32_t repeats);
int playAudioFromBuffer(const void* buffer, int32_t size, int32_t repeats);
int unpauseAudio();
int setAudioProperty(int32_t property, int32_t value);
void stopAudio();

// The platform's stop, for the video's play from memory.
void platformAudioStop();

// The volume (property 0), for the device's volume keys.
int32_t getAudioMasterVolume();
void setAudioMasterVolume(int32_t volume);

}  // namespace k7r
