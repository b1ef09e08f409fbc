// The sound writer: what its descriptions say, the samples it mixes and
// the WAV files it writes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "qv_SoundWriter.h"

namespace {

// Most tests here follow one path: parse turns a text into descriptions, renderSound turns one
// into 16-bit samples, and the test picks samples by index, where index divided by rate is the
// time in seconds. The WAV layout is tested apart, from hand-made samples, by reading header
// fields back out of the bytes. SoundErrors covers texts the parser must refuse. A text that parse
// finds refused counts as a failure but still returns, since ASSERT cannot be used in a function
// with a return value.
std::vector<qvtool::SoundDesc> parse(const std::string& text) {
  std::vector<qvtool::SoundDesc> sounds;
  std::string error;
  EXPECT_TRUE(qvtool::parseSounds(text, sounds, error)) << error;
  return sounds;
}

// Joins the bytes lowest first, whatever the machine's byte order: hex 22 56 00 00 gives 0x5622,
// which is 22050. The indexing is unchecked, so at + 3 must lie inside the buffer.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

uint16_t le16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

TEST(SoundWriter, WavFileHoldsSixteenBitMonoPcmOfItsSamples) {
  const std::vector<int16_t> samples = {0, 1000, -1000, 32767, -32767};
  const std::vector<uint8_t> wav = qvtool::writeWav(samples, 22050);
  ASSERT_EQ(wav.size(), 44u + 10u);
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  // The RIFF size leaves out the tag and the size field itself: 54 - 8 = 46.
  EXPECT_EQ(le32(wav, 4), wav.size() - 8);
  EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(le32(wav, 16), 16u);
  EXPECT_EQ(le16(wav, 20), 1);  // linear PCM
  EXPECT_EQ(le16(wav, 22), 1);  // one channel
  EXPECT_EQ(le32(wav, 24), 22050u);
  // Bytes a second: 22050 samples of 2 bytes in one channel.
  EXPECT_EQ(le32(wav, 28), 44100u);
  EXPECT_EQ(le16(wav, 32), 2);
  EXPECT_EQ(le16(wav, 34), 16);
  EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
  EXPECT_EQ(le32(wav, 40), 10u);
  EXPECT_EQ(int16_t(le16(wav, 44 + 2 * 3)), 32767);
  // The cast restores the sign: -32767 is stored as 0x8001, which le16 returns as 32769.
  EXPECT_EQ(int16_t(le16(wav, 44 + 2 * 4)), -32767);
}

TEST(SoundWriter, ToneHasItsFrequencyAmplitudeAndPlace) {
  const auto sounds = parse("sound t.wav rate=8000 length=1\n  tone freq=100 amp=0.5 start=0.25 length=0.5\n");
  ASSERT_EQ(sounds.size(), 1u);
  const std::vector<int16_t> s = qvtool::renderSound(sounds[0]);
  ASSERT_EQ(s.size(), 8000u);
  // Silent before and after its half second.
  for (size_t i = 0; i < 2000; ++i) ASSERT_EQ(s[i], 0) << i;
  for (size_t i = 6000; i < 8000; ++i) ASSERT_EQ(s[i], 0) << i;
  // 50 cycles: 100 rising zero crossings; peaks at half of full scale.
  int crossings = 0, peak = 0;
  // The tone fills samples 2000 to 5999, so starting at 2001 keeps s[i - 1] inside it.
  for (size_t i = 2001; i < 6000; ++i) {
    if (s[i - 1] < 0 && s[i] >= 0) ++crossings;
    peak = std::max(peak, int(std::abs(s[i])));
  }
  // A cycle crosses zero upwards once, so 100 Hz over half a second gives 50.
  EXPECT_NEAR(crossings, 50, 1);
  EXPECT_NEAR(peak, 16384, 40);
}

TEST(SoundWriter, LayersAddUpAndClip) {
  const auto sounds = parse(
      "sound a.wav rate=8000 length=0.1\n  tone freq=50 amp=0.8 wave=square\n  tone freq=50 amp=0.8 wave=square\n");
  const std::vector<int16_t> s = qvtool::renderSound(sounds[0]);
  // The sum is 1.6 of full scale and must stop at the limit, where a 16-bit wrap would turn
  // negative. Sample 10 is in the first, high half of a 160-sample period.
  EXPECT_EQ(s[10], 32767);
}

// A square wave has one magnitude throughout, so the absolute value of a sample shows the envelope
// directly.
TEST(SoundWriter, EnvelopeRisesAndFalls) {
  const auto sounds =
      parse("sound e.wav rate=8000 length=1\n  tone freq=200 amp=1 attack=0.5 release=0.25 wave=square\n");
  const std::vector<int16_t> s = qvtool::renderSound(sounds[0]);
  EXPECT_NEAR(std::abs(s[1000]), 32767 / 4, 100);  // a quarter of the way up at 0.125 s
  EXPECT_NEAR(std::abs(s[5000]), 32767, 1);        // full between attack and release
  EXPECT_NEAR(std::abs(s[7000]), 32767 / 2, 150);  // half way down at 0.875 s
}

TEST(SoundWriter, NoiseIsTheSameForTheSameSeedOnly) {
  const std::string text = "sound n.wav rate=8000 length=0.2\n  noise amp=0.5 seed=";
  const std::vector<int16_t> a = qvtool::renderSound(parse(text + "7\n")[0]);
  const std::vector<int16_t> b = qvtool::renderSound(parse(text + "7\n")[0]);
  const std::vector<int16_t> c = qvtool::renderSound(parse(text + "8\n")[0]);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  // Low-passed noise moves less from one sample to the next.
  const std::vector<int16_t> soft = qvtool::renderSound(parse(text + "7 lowpass=0.05\n")[0]);
  // Sums the steps between neighbouring samples. Both inputs share seed 7, so the filter alone
  // makes the difference.
  auto roughness = [](const std::vector<int16_t>& v) {
    double sum = 0;
    for (size_t i = 1; i < v.size(); ++i) sum += std::abs(v[i] - v[i - 1]);
    return sum;
  };
  EXPECT_LT(roughness(soft) * 5, roughness(a));
}

struct BadCase {
  const char* name;
  const char* text;
  const char* expected;
};

class SoundErrors : public testing::TestWithParam<BadCase> {};

TEST_P(SoundErrors, NameTheLineAndWhat) {
  std::vector<qvtool::SoundDesc> sounds;
  std::string error;
  EXPECT_FALSE(qvtool::parseSounds(GetParam().text, sounds, error));
  EXPECT_NE(error.find(GetParam().expected), std::string::npos) << error;
}

// The names become test names, so they hold only letters and digits. Lines count from 1, and a
// setting is checked against its statement: tone takes freq, noise refuses it.
INSTANTIATE_TEST_SUITE_P(
    Lines, SoundErrors,
    testing::Values(BadCase{"LayerBeforeSound", "tone freq=100\n", "line 1: a layer before any sound"},
                    BadCase{"FileInAFolder", "sound a/b.wav\n", "no folder"},
                    BadCase{"UnknownSetting", "sound a.wav\n tone pitch=3\n", "line 2: unknown setting 'pitch'"},
                    BadCase{"BadWave", "sound a.wav\n tone wave=pulse\n", "bad value of wave"},
                    BadCase{"RateOutOfRange", "sound a.wav rate=100\n", "bad setting rate"},
                    BadCase{"NoiseHasNoFrequency", "sound a.wav\n noise freq=3\n", "unknown setting 'freq'"},
                    BadCase{"UnknownStatement", "sound a.wav\n chord freq=3\n", "unknown statement 'chord'"}),
    [](const testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

}  // namespace
