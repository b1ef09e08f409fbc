/*
 * Makes sine tones as interleaved 16-bit samples and turns such samples into Ogg Vorbis or MP3
 * bytes held in memory. The Ogg path hands its samples to qvtool::writeOggVorbis. The MP3 path
 * drives LAME itself: settings first, then one encoding call for the whole sound, then a flush
 * whose bytes are joined to the rest. A LAME failure is thrown as a runtime_error carrying the
 * name of the call.
 */
#include "MediaEncode.h"

#ifndef ZELB_TEST_OGG_ONLY
#include <lame/lame.h>
#endif

#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "qv_OggWriter.h"

namespace zelb_test {

std::vector<int16_t> makeTone(uint32_t rate, double hertz, double amplitude, uint32_t frames) {
  std::vector<int16_t> samples(size_t{frames} * 2);
  for (uint32_t i = 0; i < frames; ++i) {
    // An amplitude of 1.0 peaks at 32767, the largest int16_t; anything above would not fit the
    // cast below. At 0.5 the peak is 16383.5, rounded to 16384.
    double value = amplitude * 32767.0 * std::sin(2.0 * M_PI * hertz * i / rate);
    samples[2 * i] = samples[2 * i + 1] = static_cast<int16_t>(std::lround(value));
  }
  return samples;
}

std::vector<uint8_t> encodeOggVorbis(const std::vector<int16_t>& stereo, uint32_t rate) {
  return encodeOggVorbis(stereo, rate, 2);
}

std::vector<uint8_t> encodeOggVorbis(const std::vector<int16_t>& interleaved, uint32_t rate, int channels) {
  return qvtool::writeOggVorbis(interleaved, rate, channels);
}

#ifndef ZELB_TEST_OGG_ONLY
std::vector<uint8_t> encodeMp3(const std::vector<int16_t>& stereo, uint32_t rate) {
  lame_t lame = lame_init();
  if (lame == nullptr) throw std::runtime_error("lame_init");
  lame_set_in_samplerate(lame, static_cast<int>(rate));
  lame_set_out_samplerate(lame, static_cast<int>(rate));
  lame_set_num_channels(lame, 2);
  lame_set_brate(lame, 128);
  lame_set_quality(lame, 5);
  if (lame_init_params(lame) < 0) {
    lame_close(lame);
    throw std::runtime_error("lame_init_params");
  }
  // LAME counts samples per channel, so 2000 interleaved values are 1000 frames.
  const int frames = static_cast<int>(stereo.size() / 2);
  // LAME's own bound for the output of one call.
  std::vector<uint8_t> out(static_cast<size_t>(1.25 * frames + 7200));
  int written = lame_encode_buffer_interleaved(lame, const_cast<short*>(stereo.data()), frames, out.data(),
                                               static_cast<int>(out.size()));
  if (written < 0) {
    lame_close(lame);
    throw std::runtime_error("lame_encode_buffer_interleaved");
  }
  std::vector<uint8_t> tail(7200);
  // LAME holds back the last samples until it is flushed; without this call the end of the sound
  // would be missing.
  int flushed = lame_encode_flush(lame, tail.data(), static_cast<int>(tail.size()));
  // Closed before the result is checked, so the handle is released on the failure path too.
  lame_close(lame);
  if (flushed < 0) throw std::runtime_error("lame_encode_flush");
  // Cuts the buffer from its upper bound to the bytes really written, or unused zeros would lie
  // before the tail.
  out.resize(static_cast<size_t>(written));
  out.insert(out.end(), tail.begin(), tail.begin() + flushed);
  return out;
}
#endif

}  // namespace zelb_test
