// Encodes a sound as Ogg Vorbis (quality 0.4) with Debian's libvorbisenc.
// The stream's serial number is fixed, so the same samples give the same
// bytes on every run.
#pragma once

#include <cstdint>
#include <vector>

namespace qvtool {

// `samples` holds `channels` interleaved channels (mono by default).
std::vector<uint8_t> writeOggVorbis(const std::vector<int16_t>& samples, uint32_t rate, int channels = 1);

}  // namespace qvtool
