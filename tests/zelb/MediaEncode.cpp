#include "MediaEncode.h"

#ifndef ZELB_TEST_OGG_ONLY
#include <lame/lame.h>
#endif
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace zelb_test {

std::vector<int16_t> makeTone(uint32_t rate, double hertz, double amplitude, uint32_t frames) {
  std::vector<int16_t> samples(size_t{frames} * 2);
  for (uint32_t i = 0; i < frames; ++i) {
    double value = amplitude * 32767.0 * std::sin(2.0 * M_PI * hertz * i / rate);
    samples[2 * i] = samples[2 * i + 1] = static_cast<int16_t>(std::lround(value));
  }
  return samples;
}

namespace {

void appendPage(std::vector<uint8_t>& out, const ogg_page& page) {
  out.insert(out.end(), page.header, page.header + page.header_len);
  out.insert(out.end(), page.body, page.body + page.body_len);
}

}  // namespace

std::vector<uint8_t> encodeOggVorbis(const std::vector<int16_t>& stereo, uint32_t rate) {
  return encodeOggVorbis(stereo, rate, 2);
}

std::vector<uint8_t> encodeOggVorbis(const std::vector<int16_t>& interleaved, uint32_t rate, int channels) {
  vorbis_info info;
  vorbis_info_init(&info);
  if (vorbis_encode_init_vbr(&info, channels, static_cast<long>(rate), 0.4f) != 0)
    throw std::runtime_error("vorbis_encode_init_vbr");
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  vorbis_dsp_state dsp;
  vorbis_analysis_init(&dsp, &info);
  vorbis_block block;
  vorbis_block_init(&dsp, &block);
  ogg_stream_state stream;
  ogg_stream_init(&stream, 1);

  std::vector<uint8_t> out;
  ogg_packet header, commentHeader, codeHeader;
  vorbis_analysis_headerout(&dsp, &comment, &header, &commentHeader, &codeHeader);
  ogg_stream_packetin(&stream, &header);
  ogg_stream_packetin(&stream, &commentHeader);
  ogg_stream_packetin(&stream, &codeHeader);
  ogg_page page;
  while (ogg_stream_flush(&stream, &page) != 0) appendPage(out, page);

  const size_t width = static_cast<size_t>(channels);
  const size_t frames = interleaved.size() / width;
  const size_t chunk = 1024;
  for (size_t done = 0;;) {
    size_t n = std::min(chunk, frames - done);
    float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(n));
    for (size_t i = 0; i < n; ++i)
      for (size_t c = 0; c < width; ++c) buffer[c][i] = interleaved[width * (done + i) + c] / 32768.0f;
    // A write of 0 frames marks the end of the stream.
    vorbis_analysis_wrote(&dsp, static_cast<int>(n));
    done += n;
    bool ended = false;
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
      vorbis_analysis(&block, nullptr);
      vorbis_bitrate_addblock(&block);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&dsp, &packet) != 0) {
        ogg_stream_packetin(&stream, &packet);
        while (ogg_stream_pageout(&stream, &page) != 0) {
          appendPage(out, page);
          if (ogg_page_eos(&page)) ended = true;
        }
      }
    }
    if (n == 0 || ended) break;
  }
  while (ogg_stream_flush(&stream, &page) != 0) appendPage(out, page);

  ogg_stream_clear(&stream);
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  return out;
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
  int flushed = lame_encode_flush(lame, tail.data(), static_cast<int>(tail.size()));
  lame_close(lame);
  if (flushed < 0) throw std::runtime_error("lame_encode_flush");
  out.resize(static_cast<size_t>(written));
  out.insert(out.end(), tail.begin(), tail.begin() + flushed);
  return out;
}
#endif

}  // namespace zelb_test
