/*
 * Turns interleaved 16-bit samples into an Ogg Vorbis byte vector in memory. Samples become floats
 * in libvorbis's analysis buffer, come back as blocks and then packets, and libogg gathers the
 * packets into pages that are appended to the result. Three header packets go ahead of the audio,
 * and a zero-length write closes the stream.
 */
#include "qv_OggWriter.h"

#include <vorbis/vorbisenc.h>

#include <stdexcept>

namespace qvtool {

namespace {

// Copies at once, because the page points into memory of the ogg stream that later calls on it may
// reuse.
void appendPage(std::vector<uint8_t>& out, const ogg_page& page) {
  out.insert(out.end(), page.header, page.header + page.header_len);
  out.insert(out.end(), page.body, page.body + page.body_len);
}

}  // namespace

std::vector<uint8_t> writeOggVorbis(const std::vector<int16_t>& samples, uint32_t rate, int channels) {
  std::vector<uint8_t> out;
  vorbis_info info;
  vorbis_info_init(&info);
  if (channels < 1 || vorbis_encode_init_vbr(&info, channels, static_cast<long>(rate), 0.4f) != 0) {
    vorbis_info_clear(&info);
    throw std::runtime_error("the encoder refuses the rate");
  }
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  vorbis_dsp_state dsp;
  vorbis_analysis_init(&dsp, &info);
  vorbis_block block;
  vorbis_block_init(&dsp, &block);
  ogg_stream_state stream;
  ogg_stream_init(&stream, 1);

  ogg_packet identification, comments, codebooks;
  vorbis_analysis_headerout(&dsp, &comment, &identification, &comments, &codebooks);
  ogg_stream_packetin(&stream, &identification);
  ogg_stream_packetin(&stream, &comments);
  ogg_stream_packetin(&stream, &codebooks);
  // Flushing, rather than waiting for a full page, makes the audio start on a fresh page, as
  // Vorbis in Ogg requires.
  ogg_page page;
  while (ogg_stream_flush(&stream, &page) != 0) appendPage(out, page);

  // Feeds the frames in blocks, then an empty write that ends the stream.
  constexpr std::size_t Block = 1024;
  const std::size_t width = static_cast<std::size_t>(channels);
  // An incomplete last frame is dropped: 7 samples in 2 channels make 3 frames.
  const std::size_t frames = samples.size() / width;
  std::size_t done = 0;
  bool ended = false;
  while (!ended) {
    const std::size_t n = frames - done < Block ? frames - done : Block;
    if (n > 0) {
      float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(n));
      for (std::size_t i = 0; i < n; ++i)
        for (std::size_t c = 0; c < width; ++c)
          buffer[c][i] = static_cast<float>(samples[width * (done + i) + c]) / 32768.0f;
      done += n;
    }
    // With n at 0 this tells the encoder that no input follows: 2500 frames take writes of 1024,
    // 1024, 452 and 0.
    vorbis_analysis_wrote(&dsp, static_cast<int>(n));
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
      vorbis_analysis(&block, nullptr);
      vorbis_bitrate_addblock(&block);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&dsp, &packet) != 0) {
        ogg_stream_packetin(&stream, &packet);
        while (ogg_stream_pageout(&stream, &page) != 0) {
          appendPage(out, page);
          if (ogg_page_eos(&page) != 0) ended = true;
        }
      }
    }
    if (n == 0 && !ended) {
      // Nothing more to analyse: whatever the stream holds is its end.
      while (ogg_stream_flush(&stream, &page) != 0) appendPage(out, page);
      ended = true;
    }
  }

  // The analysis state refers to info, so info is cleared last.
  ogg_stream_clear(&stream);
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  return out;
}

}  // namespace qvtool
