// The WAV reader of the media channels: WAV bytes cut into pieces anywhere
// give the same samples as the whole file, a looping sound's next pass is
// read as a new file, and what the stand-in cannot play is refused.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "LittleEndianBytes.h"
#include "MediaWav.h"

namespace {

using zelb_test::Bytes;
using zelb_test::put16;
using zelb_test::put32;
void putTag(Bytes& b, const char* tag) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(tag[i]));
}

// Describes one WAV file, correct or deliberately broken. The cases below fill it by position, so
// the order of the fields matters; the defaults give plain 16-bit stereo PCM.
struct WavDesc {
  uint16_t tag = 1;
  uint16_t channels = 2;
  uint32_t rate = 22050;
  uint16_t bits = 16;
  // Added to the correct block align, so that a non-zero value makes the header contradict itself.
  int blockAlignDelta = 0;
  // The basic fields fill 16 bytes. A larger size appends zeros, a smaller one cuts fields off the
  // end; it has no effect on an extensible header, which is 40 bytes long.
  uint32_t fmtSize = 16;
  bool extensible = false;
  bool listBeforeData = false;  // an odd-sized chunk (with its pad byte)
  bool trailerAfterData = false;
  bool dataBeforeFmt = false;
};

// Steps of 7 run through all 256 byte values before repeating (3, 10, 17 and so on), so a lost,
// doubled or swapped byte shows up in the comparison.
Bytes samples(size_t n) {
  Bytes s(n);
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<uint8_t>(i * 7 + 3);
  return s;
}

// Builds the fmt fields first, then the body from the WAVE tag on, and puts the RIFF header before
// it last, because that header needs the finished body's size.
Bytes makeWav(const WavDesc& desc, const Bytes& pcm) {
  Bytes fmt;
  // An extensible header carries the marker 0xFFFE here and moves the real format tag into its
  // extension.
  put16(fmt, desc.extensible ? 0xFFFE : desc.tag);
  put16(fmt, desc.channels);
  put32(fmt, desc.rate);
  // With the defaults this is 2 * 16 / 8 + 0 = 4 bytes per frame.
  uint16_t align = static_cast<uint16_t>(desc.channels * desc.bits / 8 + desc.blockAlignDelta);
  put32(fmt, desc.rate * align);
  put16(fmt, align);
  put16(fmt, desc.bits);
  if (desc.extensible) {
    // The extension: its size of 22, the valid bits, the speaker mask and a 16-byte subformat that
    // begins with the real tag. The last 14 bytes are mere filler, and the Extensible case expects
    // the file to play all the same.
    put16(fmt, 22);
    put16(fmt, desc.bits);
    put32(fmt, 3);
    put16(fmt, desc.tag);
    fmt.resize(40, 0x11);
  }
  while (fmt.size() < desc.fmtSize) fmt.push_back(0);
  fmt.resize(desc.extensible ? 40 : desc.fmtSize);

  Bytes body;
  putTag(body, "WAVE");
  auto fmtChunk = [&] {
    putTag(body, "fmt ");
    put32(body, static_cast<uint32_t>(fmt.size()));
    body.insert(body.end(), fmt.begin(), fmt.end());
  };
  auto dataChunk = [&] {
    putTag(body, "data");
    put32(body, static_cast<uint32_t>(pcm.size()));
    body.insert(body.end(), pcm.begin(), pcm.end());
    // The pad byte is not part of the chunk's size: 333 bytes of samples are announced as 333 but
    // take up 334. A reader that forgot it would look for the next tag one byte too early.
    if (pcm.size() % 2) body.push_back(0);  // pad byte
  };
  if (desc.dataBeforeFmt) dataChunk();
  fmtChunk();
  if (desc.listBeforeData) {
    putTag(body, "LIST");
    put32(body, 5);
    body.insert(body.end(), {'I', 'N', 'F', 'O', 'x', 0 /* pad */});
  }
  if (!desc.dataBeforeFmt) dataChunk();
  if (desc.trailerAfterData) {
    putTag(body, "id3 ");
    put32(body, 4);
    body.insert(body.end(), {1, 2, 3, 4});
  }
  Bytes file;
  putTag(file, "RIFF");
  // The RIFF size leaves out the tag and the size field themselves, so it covers exactly the body.
  put32(file, static_cast<uint32_t>(body.size()));
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

// Feeds `bytes` in pieces of `piece` bytes; false when the parser refused.
bool feedInPieces(zelb::media::WavStreamParser& parser, const Bytes& bytes, size_t piece, Bytes& pcm) {
  for (size_t at = 0; at < bytes.size(); at += piece) {
    size_t n = std::min(piece, bytes.size() - at);
    if (!parser.feed(bytes.data() + at, n, pcm)) return false;
  }
  return true;
}

struct LayoutCase {
  const char* name;
  WavDesc desc;
  size_t pcmBytes;
};

class WavLayouts : public ::testing::TestWithParam<LayoutCase> {};

// One-byte pieces cut through every multi-byte field. 44 is the length of the plain header (12 +
// 24 + 8), so there the samples start exactly on a piece boundary. The last size hands the whole
// file over at once.
TEST_P(WavLayouts, GivesTheSamplesWhateverThePieceSize) {
  const auto& param = GetParam();
  const Bytes pcm = samples(param.pcmBytes);
  const Bytes file = makeWav(param.desc, pcm);
  for (size_t piece : {size_t{1}, size_t{3}, size_t{7}, size_t{13}, size_t{44}, size_t{2048}, file.size()}) {
    zelb::media::WavStreamParser parser;
    Bytes out;
    ASSERT_TRUE(feedInPieces(parser, file, piece, out)) << "piece " << piece;
    EXPECT_EQ(pcm, out) << "piece " << piece;
    EXPECT_EQ(param.desc.rate, parser.format().rate);
    EXPECT_EQ(param.desc.channels, parser.format().channels);
    EXPECT_EQ(param.desc.bits, parser.format().bitsPerSample);
  }
}

// LongFmt appends two zero bytes to the fmt chunk, and OddData ends in a pad byte that must not
// come out as a sample. EmptyData has a data chunk of size 0, which is accepted and still reports
// its format.
INSTANTIATE_TEST_SUITE_P(
    Files, WavLayouts,
    ::testing::Values(LayoutCase{"Plain", WavDesc{}, 400}, LayoutCase{"Mono8Bit", WavDesc{1, 1, 8000, 8}, 333},
                      LayoutCase{"LongFmt", WavDesc{1, 2, 44100, 16, 0, 18}, 64},
                      LayoutCase{"Extensible", WavDesc{1, 2, 48000, 24, 0, 16, true}, 96},
                      LayoutCase{"ChunkBeforeData", WavDesc{1, 2, 22050, 16, 0, 16, false, true}, 40},
                      LayoutCase{"ChunkAfterData", WavDesc{1, 2, 22050, 16, 0, 16, false, false, true}, 40},
                      LayoutCase{"OddData", WavDesc{1, 1, 11025, 8}, 7}, LayoutCase{"EmptyData", WavDesc{}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Three files are joined, and the middle one has another format, so each RIFF header must be read
// afresh. None of the chunks around the samples, nor the pad after 301 bytes, may reach the
// output.
TEST(WavStream, ALoopingSoundsNextPassIsReadAsTheFileAgain) {
  WavDesc withTrailer;
  withTrailer.trailerAfterData = true;
  withTrailer.listBeforeData = true;
  const Bytes pcm = samples(301);
  Bytes stream = makeWav(withTrailer, pcm);
  // An odd data chunk carries a pad byte before the next RIFF header.
  WavDesc oddMono{1, 1, 8000, 8};
  const Bytes second = makeWav(oddMono, pcm);
  Bytes twice = stream;
  twice.insert(twice.end(), second.begin(), second.end());
  twice.insert(twice.end(), stream.begin(), stream.end());
  // The joined stream is 372 + 346 + 372 = 1090 bytes, so a piece of 2048 makes the parser cross
  // both file boundaries within one call, while 5 splits the headers.
  for (size_t piece : {size_t{5}, size_t{2048}}) {
    zelb::media::WavStreamParser parser;
    Bytes out;
    ASSERT_TRUE(feedInPieces(parser, twice, piece, out));
    Bytes expected = pcm;
    expected.insert(expected.end(), pcm.begin(), pcm.end());
    expected.insert(expected.end(), pcm.begin(), pcm.end());
    EXPECT_EQ(expected, out);
  }
}

struct RefusedCase {
  const char* name;
  Bytes bytes;
};

class WavRefused : public ::testing::TestWithParam<RefusedCase> {};

// A refusal must be final and must come before any sample is given out, hence the further feed and
// the check that out is still empty.
TEST_P(WavRefused, FailsAndStaysFailed) {
  zelb::media::WavStreamParser parser;
  Bytes out;
  EXPECT_FALSE(feedInPieces(parser, GetParam().bytes, 3, out));
  EXPECT_TRUE(parser.failed());
  const uint8_t more[4] = {0, 0, 0, 0};
  EXPECT_FALSE(parser.feed(more, sizeof more, out));
  EXPECT_TRUE(out.empty());
}

Bytes withTag(const char* tag) {
  Bytes b = makeWav(WavDesc{}, samples(8));
  std::memcpy(b.data(), tag, 4);
  return b;
}

// The form type stands at offset 8, after the RIFF tag and the four bytes of size.
Bytes withWaveTag(const char* tag) {
  Bytes b = makeWav(WavDesc{}, samples(8));
  std::memcpy(b.data() + 8, tag, 4);
  return b;
}

// FloatInExtensible hides tag 3 behind 0xFFFE, so the subformat has to be looked at.
// BlockAlignWrong announces 4 + 1 = 5 bytes per frame, and ShortFmt stops after 14 bytes, which
// cuts off the bits field.
INSTANTIATE_TEST_SUITE_P(
    Streams, WavRefused,
    ::testing::Values(RefusedCase{"NotRiff", withTag("RIFX")}, RefusedCase{"NotWave", withWaveTag("AVI ")},
                      RefusedCase{"DataBeforeFmt",
                                  makeWav(WavDesc{1, 2, 22050, 16, 0, 16, false, false, false, true}, samples(8))},
                      RefusedCase{"Adpcm", makeWav(WavDesc{2, 2, 22050, 4}, samples(8))},
                      RefusedCase{"FloatInExtensible", makeWav(WavDesc{3, 2, 48000, 32, 0, 16, true}, samples(8))},
                      RefusedCase{"NoChannels", makeWav(WavDesc{1, 0, 22050, 16}, samples(8))},
                      RefusedCase{"NineChannels", makeWav(WavDesc{1, 9, 22050, 16}, samples(8))},
                      RefusedCase{"TwelveBits", makeWav(WavDesc{1, 2, 22050, 12}, samples(8))},
                      RefusedCase{"RateZero", makeWav(WavDesc{1, 2, 0, 16}, samples(8))},
                      RefusedCase{"BlockAlignWrong", makeWav(WavDesc{1, 2, 22050, 16, 1}, samples(8))},
                      RefusedCase{"ShortFmt", makeWav(WavDesc{1, 2, 22050, 16, 0, 14}, samples(8))}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
