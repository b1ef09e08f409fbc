// The media service's start and end behave as on the TV: only after the
// system start, once at a time, ended by its own finalize or with the
// system; every call is journaled. Its channels play what they are given
// piece by piece and call back for more.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "LittleEndianBytes.h"
#include "MediaEncode.h"
#include "MediaEngine.h"
#include "TestSupport.h"

namespace {

// Stereo, 16-bit, 44100 Hz: the format that bytes without a container are played in.
// MediaRawFormat below checks how the words are read.
const ZELB_MEDIA_CONFIG_T kMediaConfig{{1, 2, 2, 6}};
const ZELB_CALLBACKS_T kNoCallbacks{};

// The tests of start and end need a callback to pass but play nothing, so it has no work to do.
void onMediaEvent(ZELB_CHANNEL, ZELB_CB_MSG) {}

class MediaApi : public zelb_test::PlatformTest {};

TEST_F(MediaApi, StartsOnlyAfterTheSystem) {
  EXPECT_EQ(ZELB_ERR_FAILED, ZELB_MEDIA_Initialize(onMediaEvent, &kMediaConfig));
  ASSERT_EQ(ZELB_OK, ZELB_SYSTEM_Initialize(0, nullptr, &kNoCallbacks));
  EXPECT_EQ(ZELB_OK, ZELB_MEDIA_Initialize(onMediaEvent, &kMediaConfig));
  EXPECT_TRUE(zelb::platform().mediaInitialized);
  EXPECT_EQ(6, zelb::platform().mediaConfig.value[3]);
}

TEST_F(MediaApi, RefusesASecondStartAndANullConfiguration) {
  ASSERT_EQ(ZELB_OK, ZELB_SYSTEM_Initialize(0, nullptr, &kNoCallbacks));
  EXPECT_EQ(ZELB_ERR_INVALID_ARG, ZELB_MEDIA_Initialize(onMediaEvent, nullptr));
  // A null callback is accepted, unlike a null configuration, and it counts as a real start: the
  // next call is refused as a second one.
  EXPECT_EQ(ZELB_OK, ZELB_MEDIA_Initialize(nullptr, &kMediaConfig));
  EXPECT_EQ(ZELB_ERR_FAILED, ZELB_MEDIA_Initialize(onMediaEvent, &kMediaConfig));
}

TEST_F(MediaApi, FinalizeEndsTheServiceOnce) {
  ASSERT_EQ(ZELB_OK, ZELB_SYSTEM_Initialize(0, nullptr, &kNoCallbacks));
  // Ending fails both before the first start and after an end, so the result tells whether the
  // service was running.
  EXPECT_EQ(ZELB_ERR_FAILED, ZELB_MEDIA_Finalize());
  ASSERT_EQ(ZELB_OK, ZELB_MEDIA_Initialize(onMediaEvent, &kMediaConfig));
  EXPECT_EQ(ZELB_OK, ZELB_MEDIA_Finalize());
  EXPECT_EQ(ZELB_ERR_FAILED, ZELB_MEDIA_Finalize());
  EXPECT_EQ(ZELB_OK, ZELB_MEDIA_Initialize(onMediaEvent, &kMediaConfig)) << "a new start after the end";
}

TEST_F(MediaApi, SystemFinalizeEndsTheService) {
  ASSERT_EQ(ZELB_OK, ZELB_SYSTEM_Initialize(0, nullptr, &kNoCallbacks));
  ASSERT_EQ(ZELB_OK, ZELB_MEDIA_Initialize(onMediaEvent, &kMediaConfig));
  ASSERT_EQ(ZELB_OK, ZELB_SYSTEM_Finalize());
  // The end of the system has already ended the service, so there is nothing left to finalize.
  EXPECT_EQ(ZELB_ERR_FAILED, ZELB_MEDIA_Finalize());
}

TEST_F(MediaApi, CallsAreJournaledAndCanBeForced) {
  const std::string journal = scratch + "/journal.txt";
  setenv("KWTV_JOURNAL", journal.c_str(), 1);
  // The "*1" limits the forced result to one call: the first start answers -6 and the second goes
  // through.
  setenv("KWTV_FORCE", "ZELB_MEDIA_Initialize=-6*1", 1);
  zelb::platform().reloadHooks();
  ASSERT_EQ(ZELB_OK, ZELB_SYSTEM_Initialize(0, nullptr, &kNoCallbacks));
  EXPECT_EQ(ZELB_ERR_NOT_AVAILABLE, ZELB_MEDIA_Initialize(onMediaEvent, &kMediaConfig));
  EXPECT_FALSE(zelb::platform().mediaInitialized) << "a forced call does nothing else";
  EXPECT_EQ(ZELB_OK, ZELB_MEDIA_Initialize(onMediaEvent, &kMediaConfig));
  EXPECT_EQ(ZELB_OK, ZELB_MEDIA_Finalize());
  const std::string text = zelb_test::readFile(journal);
  // The forced call is journaled too, with the result it was made to give.
  EXPECT_NE(std::string::npos, text.find("ZELB_MEDIA_Initialize(")) << text;
  EXPECT_NE(std::string::npos, text.find(") -> -6")) << text;
  EXPECT_NE(std::string::npos, text.find("ZELB_MEDIA_Finalize() -> 0")) << text;
}

}  // namespace

// ---------------------------------------------------------------------
// Playback: pieces in, events out, what played recorded by the capture
// sink. The callback has no user pointer, so the tests share one recorder.

namespace {

using zelb_test::Bytes;
using zelb_test::put16;
using zelb_test::put32;

// Bytes 1, 14, 27 and so on, wrapping at i = 20, where 261 becomes 5. As 13 is odd, the pattern
// runs through all 256 byte values before it repeats, so samples shifted by a few bytes do not
// compare equal.
Bytes makeSamples(size_t n) {
  Bytes s(n);
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<uint8_t>(i * 13 + 1);
  return s;
}

// A canonical 44-byte-header WAV file.
Bytes makeWav(uint16_t channels, uint32_t rate, uint16_t bits, const Bytes& pcm) {
  Bytes b;
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size leaves out the tag and the size field itself: 44 header bytes less 8 make 36,
  // plus the samples.
  put32(b, static_cast<uint32_t>(36 + pcm.size()));
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  // The format chunk is 16 bytes long: tag, channels, rate, byte rate, frame size and bits take 2
  // + 2 + 4 + 4 + 2 + 2. The tag that follows, 1, means plain PCM.
  put32(b, 16);
  put16(b, 1);
  put16(b, channels);
  put32(b, rate);
  // Bytes per second, then bytes per frame: 8 kHz stereo with 16 bits gives 32000 and 4.
  put32(b, rate * channels * bits / 8);
  put16(b, static_cast<uint16_t>(channels * bits / 8));
  put16(b, bits);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  put32(b, static_cast<uint32_t>(pcm.size()));
  b.insert(b.end(), pcm.begin(), pcm.end());
  return b;
}

// Shared by the test and the platform's callback, which runs while the test waits. The mutex
// guards events, feed and fed. A test hands over the first piece with startFeeding, recordEvent
// answers need-data events with the following ones, and waitFor blocks until the wanted event has
// been recorded.
struct Recorder {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<int32_t, int32_t>> events;
  // Pieces handed to a channel one by one, the next on each event 3.
  std::vector<Bytes> feed[8];
  // Index of the next piece to hand over; once it equals the size of the feed, the channel gets
  // nothing more and runs dry.
  size_t fed[8] = {};
  // Counts callbacks in progress. It is atomic because it is changed and read without the mutex.
  std::atomic<int> inCallback{0};

  void reset() {
    std::lock_guard lock(mutex);
    events.clear();
    for (int c = 0; c < 8; ++c) {
      feed[c].clear();
      fed[c] = 0;
    }
  }
  // Hands the channel's first piece over; the rest follow on event 3.
  void startFeeding(int32_t channel, std::vector<Bytes> pieces) {
    // Expects at least one piece. The first is copied out so that the mutex is free during
    // ZELB_MEDIA_PlayBuffer, because a callback may come before that call returns. By then fed is
    // already 1, so that callback finds the second piece.
    Bytes first;
    {
      std::lock_guard lock(mutex);
      feed[channel] = std::move(pieces);
      fed[channel] = 1;
      first = feed[channel][0];
    }
    // A failed ASSERT leaves just this function; the calling test goes on to its own checks.
    ASSERT_EQ(ZELB_OK, ZELB_MEDIA_PlayBuffer(channel, first.data(), static_cast<uint32_t>(first.size())));
  }
  size_t count(int32_t channel, int32_t message) {
    std::lock_guard lock(mutex);
    return static_cast<size_t>(std::count(events.begin(), events.end(), std::make_pair(channel, message)));
  }
  // Counts the events since the last reset, not since this call: one that came earlier satisfies
  // the wait at once, and waiting for a second done event needs times = 2. After 20 seconds it
  // gives up and returns false.
  bool waitFor(int32_t channel, int32_t message, size_t times = 1) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(20), [&] {
      return static_cast<size_t>(std::count(events.begin(), events.end(), std::make_pair(channel, message))) >= times;
    });
  }
  std::vector<int32_t> messagesOf(int32_t channel) {
    std::lock_guard lock(mutex);
    std::vector<int32_t> out;
    for (auto& [c, m] : events)
      if (c == channel) out.push_back(m);
    return out;
  }
};

Recorder recorder;

// Stores the event and copies the next piece under the mutex, then hands the piece over with the
// mutex released, so that a callback caused by it can get in. With the feed used up, next stays
// empty and nothing is sent, which lets the channel finish. The counter spans the whole body,
// including the hand-over.
void recordEvent(ZELB_CHANNEL channel, ZELB_CB_MSG message) {
  ++recorder.inCallback;
  Bytes next;
  {
    std::lock_guard lock(recorder.mutex);
    recorder.events.emplace_back(channel, message);
    // The range check comes first because the channel indexes arrays of eight.
    if (message == ZELB_MEDIA_MSG_NEED_DATA && channel >= 0 && channel < 8 &&
        recorder.fed[channel] < recorder.feed[channel].size())
      next = recorder.feed[channel][recorder.fed[channel]++];
  }
  // Called without the platform's lock: the callback feeds the channel.
  if (!next.empty()) ZELB_MEDIA_PlayBuffer(channel, next.data(), static_cast<uint32_t>(next.size()));
  recorder.changed.notify_all();
  --recorder.inCallback;
}

// The last piece holds the rest: 4044 bytes cut by 512 give seven full pieces and one of 460. The
// piece size must not be 0, or the loop would never advance.
std::vector<Bytes> cut(const Bytes& bytes, size_t piece) {
  std::vector<Bytes> pieces;
  for (size_t at = 0; at < bytes.size(); at += piece)
    pieces.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                        bytes.begin() + static_cast<std::ptrdiff_t>(std::min(at + piece, bytes.size())));
  return pieces;
}

// Bytes 40 1F 00 00 give 0x1F40, which is 8000. Each char passes through uint8_t first, because a
// signed char of 0x80 or more would fill the upper bits with ones. The string must reach at least
// to at + 3.
uint32_t le32At(const std::string& s, size_t at) {
  return static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8 | static_cast<uint8_t>(s[at + 2]) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24;
}

// Plays into WAV files in the scratch folder instead of checking sound by ear. SetUp starts the
// system but not the media service, so that each test can call start with the configuration it
// needs. The recorder is emptied first, as it is shared with the tests before.
class MediaPlayback : public zelb_test::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    recorder.reset();
    setenv("KWTV_MEDIA_CAPTURE", scratch.c_str(), 1);
    ASSERT_EQ(ZELB_OK, ZELB_SYSTEM_Initialize(0, nullptr, &kNoCallbacks));
  }
  void TearDown() override {
    // Ends the service before the rest is taken down, so that no callback reaches the recorder
    // while the next test resets it. The result is not checked, since a test that failed early may
    // not have started the service.
    ZELB_MEDIA_Finalize();
    unsetenv("KWTV_MEDIA_CAPTURE");
    PlatformTest::TearDown();
  }
  void start(ZELB_MEDIA_CONFIG_T config = kMediaConfig) {
    ASSERT_EQ(ZELB_OK, ZELB_MEDIA_Initialize(recordEvent, &config));
  }
  // The samples the capture sink recorded for the channel.
  std::string captured(int channel, const char* suffix = "") {
    std::string file = zelb_test::readFile(scratch + "/channel" + std::to_string(channel) + suffix + ".wav");
    // A file too short for the header counts as having no samples, so a test can poll this while
    // the sink is still at work.
    return file.size() >= 44 ? file.substr(44) : std::string();
  }
  // In these 44 bytes the channel count is at offset 22 and the sample rate at 24, the same layout
  // that makeWav writes.
  std::string capturedHeader(int channel) {
    return zelb_test::readFile(scratch + "/channel" + std::to_string(channel) + ".wav").substr(0, 44);
  }
};

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

TEST_F(MediaPlayback, AWavFileInPiecesPlaysItsSamplesWithOneEventPerPieceThenDone) {
  start();
  const Bytes pcm = makeSamples(4000);  // 1000 frames of 8 kHz stereo 16-bit: 125 ms
  const Bytes wav = makeWav(2, 8000, 16, pcm);
  const auto pieces = cut(wav, 512);
  recorder.startFeeding(1, pieces);
  ASSERT_TRUE(recorder.waitFor(1, ZELB_MEDIA_MSG_DONE));
  // 4044 bytes cut by 512 make 8 pieces, so 8 need-data events are expected and then done. The
  // event for the last piece finds the feed used up.
  std::vector<int32_t> expected(pieces.size(), ZELB_MEDIA_MSG_NEED_DATA);
  expected.push_back(ZELB_MEDIA_MSG_DONE);
  EXPECT_EQ(expected, recorder.messagesOf(1));
  EXPECT_EQ(text(pcm), captured(1));
  const std::string header = capturedHeader(1);
  EXPECT_EQ(8000u, le32At(header, 24)) << "the capture keeps the sound's own rate";
}

TEST_F(MediaPlayback, ALoopingSoundHandedOverAgainIsReadAsTheFileAgain) {
  start();
  const Bytes pcm = makeSamples(1000);
  const Bytes wav = makeWav(1, 8000, 16, pcm);
  std::vector<Bytes> pieces = cut(wav, 300);
  auto again = cut(wav, 300);
  // The file's 1044 bytes cut by 300 end in a piece of 144, so the second header opens a new
  // piece. It must be read as a header again and not come out as 44 bytes of sound.
  pieces.insert(pieces.end(), again.begin(), again.end());
  recorder.startFeeding(2, pieces);
  ASSERT_TRUE(recorder.waitFor(2, ZELB_MEDIA_MSG_DONE));
  EXPECT_EQ(text(pcm) + text(pcm), captured(2));
}

TEST_F(MediaPlayback, PiecesWithoutAContainerPlayInTheStartFormat) {
  start(ZELB_MEDIA_CONFIG_T{{1, 1, 2, 0}});  // mono 16-bit, 8000 Hz
  const Bytes pcm = makeSamples(1601);       // an odd byte: half a frame stays unplayed
  recorder.startFeeding(3, cut(pcm, 400));
  ASSERT_TRUE(recorder.waitFor(3, ZELB_MEDIA_MSG_DONE));
  // 1601 bytes are 800 whole frames of 2 bytes and one byte over, which the cut by 400 delivers as
  // a piece of its own.
  EXPECT_EQ(text(pcm).substr(0, 1600), captured(3));
  const std::string header = capturedHeader(3);
  EXPECT_EQ(8000u, le32At(header, 24));
  EXPECT_EQ(1, header[22]);
}

TEST_F(MediaPlayback, TheNextSoundAfterDoneStartsANewStream) {
  start();
  const Bytes first = makeSamples(400);
  recorder.startFeeding(1, {makeWav(1, 8000, 16, first)});
  ASSERT_TRUE(recorder.waitFor(1, ZELB_MEDIA_MSG_DONE));
  // Raw bytes after a WAV: a new stream, read in the start format.
  const Bytes raw = makeSamples(800);
  recorder.startFeeding(1, {raw});
  // Waits for two done events, as the one of the first sound is still recorded.
  ASSERT_TRUE(recorder.waitFor(1, ZELB_MEDIA_MSG_DONE, 2));
  EXPECT_EQ(text(first), captured(1));
  // The first sound is 8000 Hz mono and the raw bytes count as 44100 Hz stereo, so one WAV header
  // could not describe both.
  EXPECT_EQ(text(raw), captured(1, "-2")) << "another format: the next capture file";
}

TEST_F(MediaPlayback, AStreamItCannotDecodeStillRunsItsCourse) {
  start();
  // This tag opens a standard MIDI file, which holds notes and no samples. The four pieces must
  // still bring their need-data events and a done event, so that a caller waiting for them goes
  // on, while the capture stays empty.
  Bytes midi = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
  midi.resize(400, 0x55);
  recorder.startFeeding(4, cut(midi, 100));
  ASSERT_TRUE(recorder.waitFor(4, ZELB_MEDIA_MSG_DONE));
  EXPECT_EQ(4u, recorder.count(4, ZELB_MEDIA_MSG_NEED_DATA));
  EXPECT_EQ("", captured(4));
}

TEST_F(MediaPlayback, APausedChannelHoldsItsPiecesUntilResumed) {
  start();
  // Pausing before the first piece arrives makes sure that none of it has played when the check
  // below runs.
  ASSERT_EQ(ZELB_OK, ZELB_MEDIA_Pause(2));
  const Bytes wav = makeWav(1, 8000, 16, makeSamples(200));
  recorder.startFeeding(2, {wav});
  recorder.startFeeding(1, {wav});
  // Channel 1 played out while channel 2 held its piece.
  ASSERT_TRUE(recorder.waitFor(1, ZELB_MEDIA_MSG_DONE));
  // Not even a need-data event may come while paused: it belongs to a piece being played, not to
  // its arrival.
  EXPECT_TRUE(recorder.messagesOf(2).empty());
  ASSERT_EQ(ZELB_OK, ZELB_MEDIA_Resume(2));
  ASSERT_TRUE(recorder.waitFor(2, ZELB_MEDIA_MSG_DONE));
  EXPECT_EQ((std::vector<int32_t>{ZELB_MEDIA_MSG_NEED_DATA, ZELB_MEDIA_MSG_DONE}), recorder.messagesOf(2));
}

TEST_F(MediaPlayback, StopDropsWhatWaitsAndReportsStopped) {
  start();
  // The pause keeps the piece waiting, so that the stop has something to drop; on a running
  // channel it could have played out before.
  ASSERT_EQ(ZELB_OK, ZELB_MEDIA_Pause(5));
  const Bytes wav = makeWav(1, 8000, 16, makeSamples(200));
  recorder.startFeeding(5, {wav});
  ASSERT_EQ(ZELB_OK, ZELB_MEDIA_Stop(5));
  ASSERT_TRUE(recorder.waitFor(5, ZELB_MEDIA_MSG_STOPPED));
  // A later sound on the channel plays normally; nothing of the first does.
  recorder.startFeeding(5, {wav});
  // There was no ZELB_MEDIA_Resume, so this also shows that the pause does not outlive the stop.
  ASSERT_TRUE(recorder.waitFor(5, ZELB_MEDIA_MSG_DONE));
  // A single need-data event, after the stop, shows that the dropped piece never reported one.
  EXPECT_EQ((std::vector<int32_t>{ZELB_MEDIA_MSG_STOPPED, ZELB_MEDIA_MSG_NEED_DATA, ZELB_MEDIA_MSG_DONE}),
            recorder.messagesOf(5));
  EXPECT_EQ(ZELB_OK, ZELB_MEDIA_Stop(6)) << "stopping an idle channel";
}

TEST_F(MediaPlayback, AFilePlaysItsCountOfTimesThenReportsDone) {
  start();
  const Bytes pcm = makeSamples(3000);
  const std::string path = scratch + "/tune.wav";
  zelb_test::writeFile(path, text(makeWav(2, 8000, 16, pcm)));
  // The last argument counts the passes: 2 plays the samples twice before done, while 0 in the
  // next test goes on until a stop.
  ASSERT_EQ(ZELB_OK, ZELB_MEDIA_PlayFile(0, path.c_str(), 2));
  ASSERT_TRUE(recorder.waitFor(0, ZELB_MEDIA_MSG_DONE));
  EXPECT_EQ(text(pcm) + text(pcm), captured(0));
  EXPECT_EQ(0u, recorder.count(0, ZELB_MEDIA_MSG_NEED_DATA)) << "the platform reads a file itself";
}

TEST_F(MediaPlayback, AFileWithLoopZeroPlaysUntilStopped) {
  start(ZELB_MEDIA_CONFIG_T{{1, 1, 2, 0}});
  const Bytes raw = makeSamples(400);  // 25 ms a pass
  // The name has "wav" in it but the bytes have no container, so they are taken in the start
  // format.
  const std::string path = scratch + "/menu-wav.raw";
  zelb_test::writeFile(path, text(raw));
  ASSERT_EQ(ZELB_OK, ZELB_MEDIA_PlayFile(0, path.c_str(), 0));
  // Polls the capture file, because a sound without an end gives no done event to wait for. Three
  // passes show that it starts over more than once.
  ASSERT_TRUE(zelb_test::waitUntil([&] { return captured(0).size() >= 3 * raw.size(); }));
  ASSERT_EQ(ZELB_OK, ZELB_MEDIA_Stop(0));
  ASSERT_TRUE(recorder.waitFor(0, ZELB_MEDIA_MSG_STOPPED));
  EXPECT_EQ(0u, recorder.count(0, ZELB_MEDIA_MSG_DONE));
}

TEST_F(MediaPlayback, FilesItCannotPlayAreRefused) {
  start();
  const std::string ogg = scratch + "/broken.ogg";
  zelb_test::writeFile(ogg, "OggS and nothing an Ogg reader accepts");
  const std::string wav = scratch + "/broken.wav";
  // The length is given because the text holds zero bytes; without it the string would end after
  // the fifth byte. The size field of 4 covers just the word WAVE, so no chunk follows.
  zelb_test::writeFile(wav, std::string("RIFF\x04\x00\x00\x00WAVE", 12));
  const std::string cutShort = scratch + "/short.wav";
  zelb_test::writeFile(cutShort, "RIFF");
  EXPECT_EQ(ZELB_ERR_INVALID_ARG, ZELB_MEDIA_PlayFile(0, (scratch + "/missing.mp3").c_str(), 0));
  EXPECT_EQ(ZELB_ERR_INVALID_ARG, ZELB_MEDIA_PlayFile(0, ogg.c_str(), 0));
  EXPECT_EQ(ZELB_ERR_INVALID_ARG, ZELB_MEDIA_PlayFile(0, wav.c_str(), 0)) << "no format, no samples";
  EXPECT_EQ(ZELB_ERR_INVALID_ARG, ZELB_MEDIA_PlayFile(0, cutShort.c_str(), 0));
  EXPECT_EQ(ZELB_ERR_INVALID_ARG, ZELB_MEDIA_PlayFile(0, nullptr, 0));
}

TEST_F(MediaPlayback, FinalizeReturnsWithNoCallbackRunningAndNoneAfter) {
  start();
  // 64 bytes are 16 frames, about 0.36 ms at 44100 Hz, so callbacks come close together and
  // finalize is likely to meet one. The 100000 pieces last about 36 seconds, far longer than the
  // test needs.
  const Bytes raw = makeSamples(64);
  // A channel that never runs dry: every event 3 gets the next piece.
  recorder.startFeeding(1, std::vector<Bytes>(100000, raw));
  ASSERT_TRUE(recorder.waitFor(1, ZELB_MEDIA_MSG_NEED_DATA, 5));
  ASSERT_EQ(ZELB_OK, ZELB_MEDIA_Finalize());
  // Finalize has to wait for a callback under way; returning early could leave the count at 1.
  EXPECT_EQ(0, recorder.inCallback.load());
  const size_t seen = recorder.messagesOf(1).size();
  // A new start on the same engine shows whether an old event was left.
  start();
  recorder.startFeeding(2, {raw});
  ASSERT_TRUE(recorder.waitFor(2, ZELB_MEDIA_MSG_DONE));
  // Playing channel 2 to its end gives a late event of channel 1 time to show up, and an unchanged
  // count means that none did.
  EXPECT_EQ(seen, recorder.messagesOf(1).size());
}

struct RefusedCall {
  const char* name;
  // A lambda without captures converts to a plain function pointer, so each case carries its whole
  // call, arguments included.
  int (*call)();
};

class MediaRefused : public MediaPlayback, public ::testing::WithParamInterface<RefusedCall> {};

const uint8_t kSomeBytes[4] = {1, 2, 3, 4};

TEST_P(MediaRefused, AnswersInvalidArgument) {
  // With the service running, the answer can only be about the arguments.
  start();
  EXPECT_EQ(ZELB_ERR_INVALID_ARG, GetParam().call());
}

// The channel numbers -1, 8 and 9 lie just outside the eight channels, 0 to 7. The remaining cases
// use a good channel with a null piece or a length of 0.
INSTANTIATE_TEST_SUITE_P(
    Calls, MediaRefused,
    ::testing::Values(RefusedCall{"ChannelEight", [] { return ZELB_MEDIA_PlayBuffer(8, kSomeBytes, 4); }},
                      RefusedCall{"ChannelMinusOne", [] { return ZELB_MEDIA_PlayBuffer(-1, kSomeBytes, 4); }},
                      RefusedCall{"NullPiece", [] { return ZELB_MEDIA_PlayBuffer(1, nullptr, 4); }},
                      RefusedCall{"EmptyPiece", [] { return ZELB_MEDIA_PlayBuffer(1, kSomeBytes, 0); }},
                      RefusedCall{"FileOnChannelEight", [] { return ZELB_MEDIA_PlayFile(8, "x.wav", 0); }},
                      RefusedCall{"StopChannelEight", [] { return ZELB_MEDIA_Stop(8); }},
                      RefusedCall{"PauseChannelMinusOne", [] { return ZELB_MEDIA_Pause(-1); }},
                      RefusedCall{"ResumeChannelNine", [] { return ZELB_MEDIA_Resume(9); }}),
    [](const auto& info) { return std::string(info.param.name); });

class MediaNotStarted : public zelb_test::PlatformTest, public ::testing::WithParamInterface<RefusedCall> {};

TEST_P(MediaNotStarted, AnswersFailedBeforeTheServiceStarts) {
  // The system is started but the media service is not, so the failure is about the service alone.
  ASSERT_EQ(ZELB_OK, ZELB_SYSTEM_Initialize(0, nullptr, &kNoCallbacks));
  EXPECT_EQ(ZELB_ERR_FAILED, GetParam().call());
}

// ZELB_MEDIA_PlayBuffer can be called with three or four arguments, and both forms have a case.
INSTANTIATE_TEST_SUITE_P(
    Calls, MediaNotStarted,
    ::testing::Values(RefusedCall{"PlayBuffer3", [] { return ZELB_MEDIA_PlayBuffer(1, kSomeBytes, 4); }},
                      RefusedCall{"PlayBuffer4", [] { return ZELB_MEDIA_PlayBuffer(1, kSomeBytes, 4, 0); }},
                      RefusedCall{"PlayFile", [] { return ZELB_MEDIA_PlayFile(0, "music/menu.mp3", 0); }},
                      RefusedCall{"Stop", [] { return ZELB_MEDIA_Stop(0); }},
                      RefusedCall{"Pause", [] { return ZELB_MEDIA_Pause(0); }},
                      RefusedCall{"Resume", [] { return ZELB_MEDIA_Resume(0); }}),
    [](const auto& info) { return std::string(info.param.name); });

// The second word is the channel count, the third the bytes per sample, so 2 becomes 16 bits, and
// the fourth a rate code: 0 is 8000 Hz, 6 is 44100 and 7 is 48000. One unusable word gives a
// default PcmFormat as a whole, not a partly filled one.
TEST(MediaRawFormat, FollowsTheStartWords) {
  using zelb::media::rawFormatFor;
  EXPECT_EQ((zelb::media::PcmFormat{44100, 2, 16}), rawFormatFor(ZELB_MEDIA_CONFIG_T{{1, 2, 2, 6}}));
  EXPECT_EQ((zelb::media::PcmFormat{8000, 1, 8}), rawFormatFor(ZELB_MEDIA_CONFIG_T{{1, 1, 1, 0}}));
  EXPECT_EQ((zelb::media::PcmFormat{48000, 2, 16}), rawFormatFor(ZELB_MEDIA_CONFIG_T{{1, 2, 2, 7}}));
  EXPECT_EQ((zelb::media::PcmFormat{}), rawFormatFor(ZELB_MEDIA_CONFIG_T{{1, 2, 2, 8}})) << "unknown rate code";
  EXPECT_EQ((zelb::media::PcmFormat{}), rawFormatFor(ZELB_MEDIA_CONFIG_T{{1, 0, 2, 6}})) << "no channels";
}

}  // namespace

// ---------------------------------------------------------------------
// Compressed files: a tone encoded by Debian's encoders comes out of the
// capture sink as the same tone, at the file's own rate.

#if ZELB_TEST_WITH_ENCODERS
namespace {

struct EncodedFormat {
  const char* name;
  const char* file;
  // Gets the samples and their rate; the returned bytes are written out as the complete file.
  std::vector<uint8_t> (*encode)(const std::vector<int16_t>&, uint32_t);
};

class MediaCompressedFile : public MediaPlayback, public testing::WithParamInterface<EncodedFormat> {};

TEST_P(MediaCompressedFile, PlaysItsToneAtItsOwnRate) {
  const uint32_t rate = 44100;
  // Half a second, 22050 frames, leaves 13858 or more to measure once 4096 are cut off at both
  // ends.
  const uint32_t frames = rate / 2;
  const std::vector<uint8_t> bytes = GetParam().encode(zelb_test::makeTone(rate, 440.0, 0.5, frames), rate);
  const std::string path = scratch + "/" + GetParam().file;
  zelb_test::writeFile(path, std::string(bytes.begin(), bytes.end()));
  start();
  ASSERT_EQ(ZELB_OK, ZELB_MEDIA_PlayFile(0, path.c_str(), 1));
  ASSERT_TRUE(recorder.waitFor(0, ZELB_MEDIA_MSG_DONE));

  const std::string header = capturedHeader(0);
  EXPECT_EQ(rate, le32At(header, 24));
  const std::string pcm = captured(0);
  // A captured frame takes 4 bytes: a 16-bit sample for the left channel, then one for the right.
  const size_t count = pcm.size() / 4;
  // Encoders may add up to a frame of padding; nothing may be lost.
  ASSERT_GE(count, frames);
  ASSERT_LE(count, frames + 4096);
  std::vector<int16_t> left(count), right(count);
  for (size_t i = 0; i < count; ++i) {
    std::memcpy(&left[i], pcm.data() + 4 * i, 2);
    std::memcpy(&right[i], pcm.data() + 4 * i + 2, 2);
  }
  // Measured away from both ends, where the codecs' edges are.
  const size_t from = 4096, to = count - 4096;
  size_t rises = 0;
  double energy = 0, difference = 0;
  for (size_t i = from; i < to; ++i) {
    // A tone rises through zero once per period, so rises divided by seconds is its frequency.
    // Over 13858 frames, or 0.314 seconds, 440 Hz gives about 138 rises; the allowed 2 percent is
    // less than three of them.
    if (left[i - 1] < 0 && left[i] >= 0) ++rises;
    energy += double(left[i]) * left[i];
    difference += std::abs(left[i] - right[i]);
  }
  const double seconds = double(to - from) / rate;
  EXPECT_NEAR(440.0, rises / seconds, 440.0 * 0.02);
  // The root mean square of a sine is its peak divided by the square root of 2: a peak of 16383.5
  // gives about 11585. The 15 percent leaves room for what a lossy codec changes.
  EXPECT_NEAR(0.5 * 32767 / std::sqrt(2.0), std::sqrt(energy / (to - from)), 0.15 * 0.5 * 32767 / std::sqrt(2.0));
  // The mean gap between the channels may reach 200, little beside a peak of 16383.5, since a
  // codec need not return both channels bit for bit alike.
  EXPECT_LT(difference / (to - from), 200.0) << "both channels carry the same tone";
}

INSTANTIATE_TEST_SUITE_P(Formats, MediaCompressedFile,
                         testing::Values(EncodedFormat{"OggVorbis", "tone.ogg", zelb_test::encodeOggVorbis},
                                         EncodedFormat{"Mp3", "tone.mp3", zelb_test::encodeMp3}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
#endif
