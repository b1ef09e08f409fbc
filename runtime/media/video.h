// The video subsystem (bit Video, error index 8): one video at a time from
// a file or a buffer, through the media stream that compressed audio uses.
// The TV decodes it into its video plane under the GL layer, which the
// presentation keeps transparent while a video plays. The data is probed
// first and played only when the platform's codec table takes it.
#pragma once

#include <cstdint>

namespace k7r {

int initVideo();
void terminateVideo();
// A yield's part: a stream that ended is stopped, with its event.
void videoPoll();

// Function-table entries 505-514.
int32_t getVideoProperty(int32_t property);
int32_t isVideoCodecSupported(int32_t kind);
int32_t isVideoPlaying();
int pauseVideo();
int playVideoFile(const char* path, int32_t repeats, int32_t x, int32_t y, int32_t width, int32_t height);
int playVideoFromMemory(const void* buffer, int32_t size, int32_t repeats, int32_t x, int32_t y, int32_t width,
                        int32_t height);
int unpauseVideo();
int setVideoProperty(int32_t property, int32_t value);
void stopVideo();

// The volume (property 0), for the device's volume keys.
int32_t getVideoMasterVolume();
void setVideoMasterVolume(int32_t volume);

}  // namespace k7r
