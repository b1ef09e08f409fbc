// The media service's chunk log: with KWTV_MEDIA_CAPTURE set, every piece
// handed to a channel and every stop, pause and resume is a line of
// <dir>/media.txt (milliseconds since the service's first call), and the
// bytes of each piece the channel took are appended to
// <dir>/channel<N>.fed, as the program sent them (before any decoding).
#pragma once

#include <cstdint>

namespace zelb::media {

void logMediaPiece(int32_t channel, const void* data, uint32_t size, int result);
void logMediaCall(const char* call, int32_t channel, int result);

}  // namespace zelb::media
