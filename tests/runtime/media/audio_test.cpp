/*
 * Checks audio playback from buffers and files by what reaches a captured output: the bytes fed to
 * the channel, the pieces, pauses and resumes logged, and the events the callback receives. A test
 * starts the subsystem, plays something and either pumps until the sound has ended or stops it
 * itself. Failures are read in two steps, the call's result first and then the code in the
 * thread's audio error slot. The file tests add a rom folder to the same fixture.
 */
#include "runtime/media/audio.h"

#include "media_capture.h"
#include "media_fixtures.h"
#include "runtime/media/media_probe.h"
#include "runtime/storage/file_system.h"

using namespace k7r;
using media_fixtures::Bytes;
using media_test::Event;
using media_test::recorder;
using media_test::tag;

namespace {

class Audio : public media_test::CapturedMedia {
 protected:
  static ErrorSlot audioError() { return getThreadState()->errorSlots[kErrorIndexAudio]; }
  // An ASSERT that fails in here leaves only this helper; the test that called it goes on.
  void startAudio() {
    start(kSubsystemAudio);
    ASSERT_EQ(addAudioCallback(2, recorder(), tag(2, 4)), 0);
  }
};

// One row of the format table. A result of 0 means the sound plays and 1 that it is refused; error
// is the code then expected in the slot, 0 for none.
struct FormatCase {
  const char* name;
  Bytes bytes;
  const char* setting;  // a support key set to 1, or null
  int32_t result;
  int32_t error;
};

// gtest finds this by argument-dependent lookup and shows a failing case by name instead of
// dumping its bytes.
void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.name; }

// Audio already is a test fixture, so only the parameter interface is added; TestWithParam would
// bring in a second Test base.
class AudioFormats : public Audio, public ::testing::WithParamInterface<FormatCase> {};

// The size must not exceed that of the bytes, as the end iterator is not checked.
Bytes cut(const Bytes& bytes, size_t size) { return Bytes(bytes.begin(), bytes.begin() + static_cast<long>(size)); }

TEST_P(AudioFormats, PlayFromABufferWhenTheFormatIsKnownAndSupported) {
  const FormatCase& c = GetParam();
  // Set before the subsystem starts, so the key is in place whether the start or the play reads
  // it.
  if (c.setting != nullptr) set(c.setting, "1");
  startAudio();
  EXPECT_EQ(playAudioFromBuffer(c.bytes.data(), static_cast<int32_t>(c.bytes.size()), 1), c.result);
  EXPECT_EQ(audioError().code, c.error);
  // A refused format must leave nothing playing and no piece fed. The accepted inputs are short
  // enough for a single piece.
  EXPECT_EQ(isAudioPlaying(), c.result == 0 ? 1 : 0);
  EXPECT_EQ(logLines("piece").size(), c.result == 0 ? 1u : 0u);
  stopAudio();
}

// Input that is too short gives error 1, while unknown and unsupported formats share 1000. The
// MIDI and AMR keys turn a refusal into a play. For a movie container the track decides: mp4a
// plays without a key, samr needs the same AMR key as a bare AMR file.
INSTANTIATE_TEST_SUITE_P(
    Table, AudioFormats,
    ::testing::Values(FormatCase{"wav", media_test::wavFile(100), nullptr, 0, 0},
                      FormatCase{"31 bytes", cut(media_test::wavFile(100), 31), nullptr, 1, 1},
                      FormatCase{"mp3 without id3", media_fixtures::head({0xFF, 0xFB, 0x90, 0x44}), nullptr, 0, 0},
                      FormatCase{"adts", media_fixtures::head({0xFF, 0xF1, 0x50, 0x80}), nullptr, 0, 0},
                      FormatCase{"midi", media_fixtures::textHead("MThd"), nullptr, 1, 1000},
                      FormatCase{"midi with its key", media_fixtures::textHead("MThd"), "WinMobAudioSupportMIDI", 0, 0},
                      FormatCase{"qcp", media_fixtures::riff("QLCM"), nullptr, 1, 1000},
                      FormatCase{"amr", media_fixtures::textHead("#!AMR\n"), nullptr, 1, 1000},
                      FormatCase{"amr with its key", media_fixtures::textHead("#!AMR\n"), "WinMobAudioSupportAMR", 0,
                                 0},
                      FormatCase{"spf", media_fixtures::textHead("MMMD"), nullptr, 1, 1000},
                      FormatCase{"mp4 with aac", media_fixtures::movie({"isom"}, {"mp4a"}), nullptr, 0, 0},
                      FormatCase{"3gp with aac", media_fixtures::movie({"3gp4"}, {"mp4a"}), nullptr, 0, 0},
                      FormatCase{"mp4 with amr", media_fixtures::movie({"isom"}, {"samr"}), nullptr, 1, 1000},
                      FormatCase{"mp4 with amr and its key", media_fixtures::movie({"isom"}, {"samr"}),
                                 "WinMobAudioSupportAMR", 0, 0},
                      FormatCase{"unknown", media_fixtures::textHead("nothing known"), nullptr, 1, 1000}));

TEST_F(Audio, RepeatTwoFeedsTheBytesTwiceThenStopsWithItsEvent) {
  startAudio();
  // 5044 bytes: three chunks a pass.
  const Bytes wav = media_test::wavFile(2500);
  ASSERT_EQ(playAudioFromBuffer(wav.data(), static_cast<int32_t>(wav.size()), 2), 0);
  ASSERT_TRUE(pumpUntil([] { return isAudioPlaying() == 0; }));
  Bytes twice = wav;
  twice.insert(twice.end(), wav.begin(), wav.end());
  const std::string fed = readCaptured("channel0.fed");
  // The whole file is fed on each pass, header included, so 10088 bytes in six pieces. The stopped
  // event comes once, after the last pass, not after each.
  EXPECT_EQ(Bytes(fed.begin(), fed.end()), twice);
  EXPECT_EQ(logLines("piece").size(), 6u);
  EXPECT_EQ(takeEvents(), (std::vector<Event>{{2, {0}}}));
  EXPECT_EQ(getAudioProperty(1), 0);
}

// A stopped callback that tries to play while the play that stopped the
// sound before it is still running.
int32_t nestedResult = -1;
// The user data is the address of the test's own buffer, not a copy, so that buffer has to be
// alive whenever this runs.
uint64_t playFromStoppedCallback(uintptr_t, uintptr_t buffer, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  const auto* wav = reinterpret_cast<const Bytes*>(buffer);
  nestedResult = playAudioFromBuffer(wav->data(), static_cast<int32_t>(wav->size()), 1);
  return 0;
}

TEST_F(Audio, ASecondPlayDuringAPlayIsError1001) {
  start(kSubsystemAudio);
  const Bytes wav = media_test::wavFile(20000);
  // Registers its own callback in place of startAudio's recorder, since the nested play has to
  // happen inside the stopped event.
  ASSERT_EQ(addAudioCallback(2, reinterpret_cast<void*>(playFromStoppedCallback), const_cast<Bytes*>(&wav)), 0);
  ASSERT_EQ(playAudioFromBuffer(wav.data(), static_cast<int32_t>(wav.size()), 1), 0);
  // The second play stops the first, whose stopped event runs at once.
  ASSERT_EQ(playAudioFromBuffer(wav.data(), static_cast<int32_t>(wav.size()), 1), 0);
  // The nested call is refused while the outer play still goes through, and the outer success
  // leaves the nested call's 1001 in the error slot.
  EXPECT_EQ(nestedResult, 1);
  EXPECT_EQ(audioError().code, 1001);
  EXPECT_EQ(isAudioPlaying(), 1);
  stopAudio();
}

TEST_F(Audio, AStreamingAddressIsError7AndTheNextPlayWorks) {
  startAudio();
  EXPECT_EQ(playAudioFile("http://example.invalid/a.mp3", 1), 1);
  EXPECT_EQ(audioError().code, 7);
  EXPECT_EQ(playAudioFile("https://example.invalid/a.mp3", 1), 1);
  EXPECT_EQ(audioError().code, 7);
  // A refused address must not leave the player busy, or this play would fail too.
  const Bytes wav = media_test::wavFile(100);
  EXPECT_EQ(playAudioFromBuffer(wav.data(), static_cast<int32_t>(wav.size()), 1), 0);
  stopAudio();
}

TEST_F(Audio, PauseAndResumeFollowTheState) {
  startAudio();
  // Pausing with nothing playing is refused, and so is the unpause further down while the sound is
  // still running.
  EXPECT_EQ(pauseAudio(), 1);
  EXPECT_EQ(audioError().code, 1001);
  const Bytes wav = media_test::wavFile(40000);
  ASSERT_EQ(playAudioFromBuffer(wav.data(), static_cast<int32_t>(wav.size()), 0), 0);
  EXPECT_EQ(unpauseAudio(), 1);
  EXPECT_EQ(pauseAudio(), 0);
  // Property 1 is the state: 0 stopped, 1 playing, 2 paused.
  EXPECT_EQ(getAudioProperty(1), 2);
  // Two readings in a row must agree, as the position stands still during a pause.
  const int32_t position = getAudioProperty(2);
  EXPECT_EQ(getAudioProperty(2), position);
  EXPECT_EQ(unpauseAudio(), 0);
  EXPECT_EQ(getAudioProperty(1), 1);
  stopAudio();
  EXPECT_EQ(getAudioProperty(1), 0);
  // One line each shows that the refused pause and unpause did not reach the output.
  EXPECT_EQ(logLines("pause").size(), 1u);
  EXPECT_EQ(logLines("resume").size(), 1u);
}

TEST_F(Audio, PropertiesAndTheNotRunningAnswers) {
  // Property 6 can be asked before the start and tells whether the subsystem runs; property 0
  // gives error 5 until then.
  EXPECT_EQ(getAudioProperty(6), 0);
  EXPECT_EQ(getAudioProperty(0), 0);
  EXPECT_EQ(audioError().code, 5);
  EXPECT_EQ(isAudioFormatSupported(kAudioMp3), 0);
  start(kSubsystemAudio);
  EXPECT_EQ(getAudioProperty(6), 1);
  EXPECT_EQ(getAudioProperty(0), 256);
  EXPECT_EQ(getAudioProperty(5), 1);
  EXPECT_EQ(getAudioProperty(8), -1);
  EXPECT_EQ(audioError().code, 7);
  EXPECT_EQ(setAudioProperty(4, 1), 1);
  // Property 2, the position, can be read but not set.
  EXPECT_EQ(setAudioProperty(2, 0), 1);
  EXPECT_EQ(audioError().code, 7);
  // 300 is accepted, yet the value read back is still 256, the same as before the call.
  EXPECT_EQ(setAudioProperty(0, 300), 0);
  EXPECT_EQ(getAudioProperty(0), 256);
  // An unknown format number answers 0 just like an unsupported one; only error 1 tells them
  // apart.
  EXPECT_EQ(isAudioFormatSupported(9), 0);
  EXPECT_EQ(audioError().code, 1);
  // With no support key set, 2, 3 and 6 are the supported formats among 1 to 8.
  for (int32_t format = 1; format <= 8; ++format) {
    EXPECT_EQ(isAudioFormatSupported(format), format == 2 || format == 3 || format == 6 ? 1 : 0) << format;
  }
}

}  // namespace

namespace {

class AudioFiles : public media_test::RomFiles<Audio> {};

TEST_F(AudioFiles, AFileOfAKnownFormatPlaysFromItsHostPath) {
  startAudio();
  const Bytes wav = media_test::wavFile(300);
  writeRom("song.wav", wav);
  ASSERT_EQ(playAudioFile("rom://song.wav", 1), 0);
  EXPECT_EQ(isAudioPlaying(), 1);
  ASSERT_TRUE(pumpUntil([] { return isAudioPlaying() == 0; }));
  const std::string fed = readCaptured("channel0.fed");
  // The file reaches the channel unchanged, header included.
  EXPECT_EQ(Bytes(fed.begin(), fed.end()), wav);
}

TEST_F(AudioFiles, AnUnknownFilePlaysOnlyWithDefaultAudioFormat) {
  startAudio();
  writeRom("mystery.bin", media_fixtures::textHead("nothing known here"));
  EXPECT_EQ(playAudioFile("rom://mystery.bin", 1), 1);
  EXPECT_EQ(audioError().code, 1000);
  // Set after the subsystem has started, so the same file, refused a moment ago, plays without a
  // restart.
  setConfigValue("K7R", "DefaultAudioFormat", "2", 1);
  EXPECT_EQ(playAudioFile("rom://mystery.bin", 1), 0);
  EXPECT_EQ(isAudioPlaying(), 1);
  stopAudio();
}

TEST_F(AudioFiles, AMissingFileIsError6AndAnMp4WithAnAacTrackPlaysAsAac) {
  startAudio();
  EXPECT_EQ(playAudioFile("rom://missing.wav", 1), 1);
  EXPECT_EQ(audioError().code, 6);
  // The brand is the general isom, so it is the mp4a track that makes the file playable, as in the
  // format table.
  writeRom("track.m4a", media_fixtures::movie({"isom"}, {"mp4a"}));
  EXPECT_EQ(playAudioFile("rom://track.m4a", 1), 0);
  stopAudio();
}

}  // namespace
