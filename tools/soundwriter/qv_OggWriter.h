// Encodes a sound as Ogg Vorbis (mono, quality 0.4) with Debian's
// libvorbisenc. The stream's serial number is fixed, so the same samples
// give the same bytes on every run.
#pragma once

#include <cstdint>
#include <vector>

namespace qvtool {

std::vector<uint8_t> writeOggVorbis(const std::vector<int16_t>& samples, uint32_t rate);

}  // namespace qvtool
