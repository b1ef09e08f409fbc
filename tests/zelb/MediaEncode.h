// Compressed sound files for the media tests, made here with Debian's own
// encoders (libvorbisenc, LAME) so that the decoding path of the stand-in
// meets real files without any sample file in the tree.
#ifndef ZELB_TEST_MEDIA_ENCODE_H
#define ZELB_TEST_MEDIA_ENCODE_H

#include <cstdint>
#include <vector>

namespace zelb_test {

// Interleaved 16-bit stereo: a sine of `hertz` at `amplitude` (of full
// scale) on both channels, `frames` frames long.
std::vector<int16_t> makeTone(uint32_t rate, double hertz, double amplitude, uint32_t frames);

// An Ogg Vorbis file of the interleaved stereo samples.
std::vector<uint8_t> encodeOggVorbis(const std::vector<int16_t>& stereo, uint32_t rate);
// The same for the interleaved samples of `channels` channels.
std::vector<uint8_t> encodeOggVorbis(const std::vector<int16_t>& interleaved, uint32_t rate, int channels);

// An MPEG-1 layer III file of the interleaved stereo samples (not in builds
// that define ZELB_TEST_OGG_ONLY, which have no LAME).
std::vector<uint8_t> encodeMp3(const std::vector<int16_t>& stereo, uint32_t rate);

}  // namespace zelb_test

#endif
