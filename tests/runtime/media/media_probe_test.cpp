/*
 * Checks two recognisers on byte images built by the fixtures, and the list of video kinds the
 * platform takes. detectAudioFormat gets a pointer and a length, while probeMediaFile reads
 * through a MemoryMediaReader and fills in brand, video and audio kinds. The tables pair input
 * bytes with the expected answer, and one parameterised body runs for each row on its own copy of
 * the bytes. Small builders make the damaged or oddly ordered files that the probe table needs.
 */
#include "runtime/media/media_probe.h"

#include <gtest/gtest.h>

#include "media_fixtures.h"

using namespace k7r;
using namespace media_fixtures;

namespace {

struct SniffCase {
  const char* name;
  Bytes bytes;
  int32_t format;
};

// gtest finds this by the argument's namespace; without it a failing row would show as raw bytes
// of the struct instead of its name.
void PrintTo(const SniffCase& c, std::ostream* out) { *out << c.name; }

class SniffAudio : public ::testing::TestWithParam<SniffCase> {};

TEST_P(SniffAudio, RecognisesTheFormatFromTheFirstBytesOnly) {
  const SniffCase& c = GetParam();
  // The sniffer gets its own copy of exactly the bytes, so that a read past
  // them shows under the sanitizers.
  std::vector<uint8_t> copy(c.bytes);
  EXPECT_EQ(detectAudioFormat(copy.data(), static_cast<uint32_t>(copy.size())), c.format);
}

// count must not exceed the size of bytes, since nothing checks the end iterator.
Bytes firstBytes(const Bytes& bytes, size_t count) { return Bytes(bytes.begin(), bytes.begin() + count); }

// The same WAVE head is PCM at 32 bytes and unknown at 31, which fixes the shortest input. In the
// ADTS rows the third byte decides: 0x50 has profile bits 01 and rate index 4 and is AAC, while
// 0xD0 (profile bits 11) and 0x40 (rate index 0) are unknown.
INSTANTIATE_TEST_SUITE_P(
    Table, SniffAudio,
    ::testing::Values(SniffCase{"wav", riff("WAVE"), kAudioPcm}, SniffCase{"qcp", riff("QLCM"), kAudioQcp},
                      SniffCase{"riff other", riff("AVI "), kAudioUnknown},
                      SniffCase{"mp3 id3", textHead("ID3\x03"), kAudioMp3},
                      SniffCase{"mp3 frame fb", head({0xFF, 0xFB, 0x90}), kAudioMp3},
                      SniffCase{"mp3 frame f3", head({0xFF, 0xF3, 0x90}), kAudioMp3},
                      SniffCase{"mp3 frame fa", head({0xFF, 0xFA, 0x90}), kAudioMp3},
                      SniffCase{"mp3 frame f2", head({0xFF, 0xF2, 0x90}), kAudioMp3},
                      SniffCase{"adts", head({0xFF, 0xF1, 0x50, 0x80}), kAudioAac},
                      SniffCase{"adts mpeg2", head({0xFF, 0xF9, 0x4C, 0x80}), kAudioAac},
                      SniffCase{"adts reserved profile bits", head({0xFF, 0xF1, 0xD0}), kAudioUnknown},
                      SniffCase{"adts no rate bits", head({0xFF, 0xF1, 0x40}), kAudioUnknown},
                      SniffCase{"adif", textHead("ADIF"), kAudioAac}, SniffCase{"midi", textHead("MThd"), kAudioMidi},
                      SniffCase{"spf", textHead("MMMD"), kAudioSpf}, SniffCase{"amr", textHead("#!AMR\n"), kAudioAmr},
                      SniffCase{"amr without line feed", textHead("#!AMR-WB"), kAudioUnknown},
                      SniffCase{"text", textHead("hello"), kAudioUnknown},
                      SniffCase{"exactly 32", firstBytes(riff("WAVE"), 32), kAudioPcm},
                      SniffCase{"31 bytes", firstBytes(riff("WAVE"), 31), kAudioUnknown},
                      SniffCase{"empty", Bytes{}, kAudioUnknown}));

// The length of 64 would be enough for a head, so the null pointer alone has to give the answer.
TEST(SniffAudio, ANullBufferIsUnknown) { EXPECT_EQ(detectAudioFormat(nullptr, 64), kAudioUnknown); }

struct ProbeCase {
  const char* name;
  Bytes bytes;
  bool found;
  MediaKinds kinds;
};

void PrintTo(const ProbeCase& c, std::ostream* out) { *out << c.name; }

class ProbeMedia : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(ProbeMedia, FindsBrandVideoAndAudioKinds) {
  const ProbeCase& c = GetParam();
  std::vector<uint8_t> copy(c.bytes);
  MemoryMediaReader reader(copy.data(), static_cast<int64_t>(copy.size()));
  // No row expects -1, so a probe that returns false without having written all three kinds fails
  // its row.
  MediaKinds kinds{-1, -1, -1};
  EXPECT_EQ(probeMediaFile(reader, kinds), c.found);
  EXPECT_EQ(kinds.brand, c.kinds.brand);
  EXPECT_EQ(kinds.video, c.kinds.video);
  EXPECT_EQ(kinds.audio, c.kinds.audio);
}

// Each level adds an 8-byte header around a 12-byte "free" atom, so 16 levels make 140 bytes after
// the ftyp. The sizes are all correct; only the depth is unusual.
Bytes nested(int depth) {
  Bytes inner = atom("free", Bytes(4, 0));
  for (int at = 0; at < depth; ++at) inner = atom("moov", inner);
  return concat({ftyp({"isom"}), inner});
}

// Writes the header by hand because atom() would compute a correct size. The ftyp takes 20 bytes
// and the false atom really spans 40, so a size of 4000 points far past the 60-byte end. The brand
// is still expected as 1, since the ftyp comes first.
Bytes withSizeWord(uint32_t size) {
  Bytes out = ftyp({"isom"});
  append32(out, size);
  appendText(out, "moov");
  out.resize(out.size() + 32, 0);
  return out;
}

// drop must not exceed the size. The table drops the 72-byte mdat and 20 bytes more, which leaves
// 12 of the stsd's 32 bytes: its header and version word, but no entry count.
Bytes cutShort(const Bytes& bytes, size_t drop) { return Bytes(bytes.begin(), bytes.end() - static_cast<long>(drop)); }

// The expected kinds 5 and 7 are those avc1 and mp4a give in a 3gp file; after an isom brand they
// are 9 and 10.
Bytes moovFirst() {
  // Sample entries before the brand is known count as outside the family,
  // and the walk ends with both kinds, before the brand.
  return concat({atom("moov", concat({track("avc1"), track("mp4a")})), ftyp({"isom"})});
}

// Byte 10 is the zero that ends "JFIF": six marker and length bytes, then four letters.
Bytes badJpeg() {
  Bytes out = jpeg(false);
  out[10] = 1;
  return out;
}

// ftyp() writes "isom" as the major brand in each movie, yet "abcd" gives brand 0 and "3gp4" gives
// 2, so the compatible brands decide. A video kind is needed for true: audio alone fills its kind
// but returns false.
INSTANTIATE_TEST_SUITE_P(
    Table, ProbeMedia,
    ::testing::Values(
        ProbeCase{"mp4 h264 aac", movie({"isom", "avc1"}, {"avc1", "mp4a"}), true, {1, 9, 10}},
        ProbeCase{"mp4 mp42", movie({"mp42"}, {"avc1"}), true, {1, 9, 0}},
        ProbeCase{"mp4 mp41 mpeg4 amr", movie({"mp41"}, {"mp4v", "samr"}), true, {1, 8, 6}},
        ProbeCase{"mp4 iso2 enca", movie({"iso2"}, {"encv", "enca"}), true, {1, 4, 10}},
        ProbeCase{"quicktime", movie({"qt  "}, {"avc1"}), true, {1, 9, 0}},
        ProbeCase{"3gp h264 aac", movie({"3gp4"}, {"avc1", "mp4a"}), true, {2, 5, 7}},
        ProbeCase{"3gp h263 amr-wb", movie({"3gp6"}, {"s263", "sawb"}), true, {2, 4, 6}},
        ProbeCase{"last brand wins", movie({"isom", "3gp5"}, {"avc1"}), true, {2, 5, 0}},
        ProbeCase{"audio only mp4", movie({"isom"}, {"mp4a"}), false, {1, 0, 10}},
        ProbeCase{"amr only 3gp", movie({"3gp4"}, {"samr"}), false, {2, 0, 6}},
        ProbeCase{"unknown sample entry", movie({"isom"}, {"xyzw"}), false, {1, 0, 0}},
        ProbeCase{"no known brand", movie({"abcd"}, {"avc1"}), false, {0, 0, 0}},
        ProbeCase{"moov before ftyp", moovFirst(), false, {0, 5, 7}},
        ProbeCase{"jpeg jfif", jpeg(false), true, {3, 3, 3}}, ProbeCase{"jpeg exif", jpeg(true), true, {3, 3, 3}},
        ProbeCase{"jpeg byte 10 set", badJpeg(), false, {0, 0, 0}},
        ProbeCase{"swf compressed", swf(true), true, {11, 11, 11}}, ProbeCase{"swf", swf(false), true, {11, 11, 11}},
        ProbeCase{"eleven bytes",
                  textHead("CWS").size() ? Bytes{'C', 'W', 'S', 0, 0, 0, 0, 0, 0, 0, 0} : Bytes{},
                  false,
                  {0, 0, 0}},
        ProbeCase{"empty", Bytes{}, false, {0, 0, 0}}, ProbeCase{"atom size 0", withSizeWord(0), false, {1, 0, 0}},
        ProbeCase{"atom size 1 (64-bit)", withSizeWord(1), false, {1, 0, 0}},
        ProbeCase{"atom size 7", withSizeWord(7), false, {1, 0, 0}},
        ProbeCase{"atom past the end", withSizeWord(4000), false, {1, 0, 0}},
        ProbeCase{"cut inside stsd", cutShort(movie({"isom"}, {"avc1"}), 64 + 8 + 20), false, {1, 0, 0}},
        ProbeCase{"sixteen levels", nested(16), false, {1, 0, 0}},
        ProbeCase{"seventeen levels", nested(17), false, {1, 0, 0}}));

// The range runs past the kinds on both sides. Kind 5, which the probe gives for avc1 in a 3gp
// file, must be refused although 9, the same entry in an mp4 file, is taken.
TEST(CodecTable, ThePlatformTakesMp4FamilyH264Mpeg4VideoAndAac) {
  for (int32_t kind = -1; kind <= 12; ++kind) {
    EXPECT_EQ(platformVideoCodecSupported(kind), kind == 1 || kind == 8 || kind == 9 || kind == 10) << kind;
  }
}

}  // namespace
