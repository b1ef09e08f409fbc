/*
 * Plays small built movies through the video layer on captured host services and checks results,
 * error codes, log lines and callback events. Each test first starts the surface, video and audio
 * subsystems together and registers a recorder, whose events carry tag 2 for video. Playing from
 * memory is checked against a table of containers and codecs, then for rectangles, bad arguments,
 * pausing and the handover from audio. The last fixture plays the same kinds of movie from files,
 * where a configuration value decides about 3gp.
 */
#include "runtime/media/video.h"

#include "media_capture.h"
#include "media_fixtures.h"
#include "runtime/display/surface.h"
#include "runtime/media/audio.h"
#include "runtime/storage/file_system.h"

using namespace k7r;
using media_fixtures::Bytes;
using media_test::Event;
using media_test::recorder;
using media_test::tag;

namespace {

class Video : public media_test::CapturedMedia {
 protected:
  // The base class fills the table first; only then is the surface's start replaced, or the base
  // could overwrite it.
  void addLayerServices(HostServices& table) override {
    media_test::CapturedMedia::addLayerServices(table);
    table.initPlatformSurface = initPlatformSurface;
  }
  // Reads the slot directly and gives a copy, so a test can look at the code without going through
  // a call that takes it.
  static ErrorSlot videoError() { return getThreadState()->errorSlots[kErrorIndexVideo]; }
  void startVideo() {
    start(kSubsystemSurface | kSubsystemVideo | kSubsystemAudio);
    ASSERT_EQ(addVideoCallback(2, recorder(), tag(2, 0)), 0);
  }
};

struct VideoCase {
  const char* name;
  Bytes bytes;
  int32_t result;
  int32_t error;
};

// Makes GoogleTest name a failing case by its name instead of dumping the movie's bytes.
void PrintTo(const VideoCase& c, std::ostream* out) { *out << c.name; }

class VideoFormats : public Video, public ::testing::WithParamInterface<VideoCase> {};

TEST_P(VideoFormats, PlaysFromMemoryOnlyWhatTheCodecTableTakes) {
  const VideoCase& c = GetParam();
  startVideo();
  EXPECT_EQ(playVideoFromMemory(c.bytes.data(), static_cast<int32_t>(c.bytes.size()), 1, 0, 0, 0, 0), c.result);
  EXPECT_EQ(videoError().code, c.error);
  EXPECT_EQ(isVideoPlaying(), c.result == 0 ? 1 : 0);
  // A refused movie must not reach the output at all, so its log has no piece, not merely an early
  // stop.
  EXPECT_EQ(logLines("piece").size(), c.result == 0 ? 1u : 0u);
  stopVideo();
}

// Container and tracks both count: the 3gp case has the tracks of the first mp4 case and is still
// refused, and amr sound spoils an mp4 whose h264 picture alone would pass.
INSTANTIATE_TEST_SUITE_P(
    Table, VideoFormats,
    ::testing::Values(VideoCase{"mp4 h264 aac", media_fixtures::movie({"isom"}, {"avc1", "mp4a"}), 0, 0},
                      VideoCase{"mp4 mpeg4 video", media_fixtures::movie({"mp42"}, {"mp4v"}), 0, 0},
                      VideoCase{"mp4 h264 amr", media_fixtures::movie({"isom"}, {"avc1", "samr"}), 1, 1000},
                      VideoCase{"3gp h264 aac", media_fixtures::movie({"3gp4"}, {"avc1", "mp4a"}), 1, 1000},
                      VideoCase{"audio only mp4", media_fixtures::movie({"isom"}, {"mp4a"}), 1, 1000},
                      VideoCase{"jpeg", media_fixtures::jpeg(false), 1, 1000},
                      VideoCase{"swf", media_fixtures::swf(true), 1, 1000},
                      VideoCase{"unknown", media_fixtures::textHead("nothing"), 1, 1000}));

TEST_F(Video, ARectangleOffTheSurfaceReportsSuccessAndStopsAtOnce) {
  startVideo();
  const Bytes movie = media_fixtures::movie({"isom"}, {"avc1", "mp4a"});
  const int32_t size = static_cast<int32_t>(movie.size());
  // One past the edge: x 1281 lies beyond 1280. The caller sees success, and only the stop event
  // tells that nothing plays.
  EXPECT_EQ(playVideoFromMemory(movie.data(), size, 1, 1281, 0, 100, 100), 0);
  EXPECT_EQ(isVideoPlaying(), 0);
  EXPECT_EQ(takeEvents(), (std::vector<Event>{{2, {}}}));
  // From -200 a width of 100 ends at -100, still left of the surface. Below, y 721 is one past
  // 720.
  EXPECT_EQ(playVideoFromMemory(movie.data(), size, 1, -200, 0, 100, 100), 0);
  EXPECT_EQ(playVideoFromMemory(movie.data(), size, 1, 0, 721, 100, 100), 0);
  EXPECT_EQ(takeEvents(), (std::vector<Event>{{2, {}}, {2, {}}}));
  EXPECT_TRUE(logLines("piece").empty());
  // On the surface's edge it plays.
  EXPECT_EQ(playVideoFromMemory(movie.data(), size, 1, 1280, 720, 100, 100), 0);
  EXPECT_EQ(isVideoPlaying(), 1);
  stopVideo();
  EXPECT_EQ(takeEvents(), (std::vector<Event>{{2, {}}}));
}

TEST_F(Video, ANegativeSizeIsError1AndPauseTwiceSucceeds) {
  startVideo();
  const Bytes movie = media_fixtures::movie({"isom"}, {"avc1"});
  const int32_t size = static_cast<int32_t>(movie.size());
  EXPECT_EQ(playVideoFromMemory(movie.data(), size, 1, 0, 0, -1, 10), 1);
  EXPECT_EQ(videoError().code, 1);
  EXPECT_EQ(playVideoFromMemory(nullptr, size, 1, 0, 0, 0, 0), 1);
  // With nothing playing, pause fails with 1001, a code of its own apart from the argument error
  // 1.
  EXPECT_EQ(pauseVideo(), 1);
  EXPECT_EQ(videoError().code, 1001);
  ASSERT_EQ(playVideoFromMemory(movie.data(), size, 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(pauseVideo(), 0);
  EXPECT_EQ(pauseVideo(), 0);
  // Property 1 tells the state: 2 while paused, 1 while playing.
  EXPECT_EQ(getVideoProperty(1), 2);
  EXPECT_EQ(unpauseVideo(), 0);
  EXPECT_EQ(getVideoProperty(1), 1);
  stopVideo();
  // The second pause succeeded without passing anything on, so the log holds one line for two
  // calls.
  EXPECT_EQ(logLines("pause").size(), 1u);
}

TEST_F(Video, AVideoStopsAudioAndTheStreamsEndStopsTheVideo) {
  startVideo();
  const Bytes wav = media_test::wavFile(40000);
  // Tag 102 keeps the audio's events apart from the video's tag 2 in the one recorder.
  ASSERT_EQ(addAudioCallback(2, recorder(), tag(102, 4)), 0);
  ASSERT_EQ(playAudioFromBuffer(wav.data(), static_cast<int32_t>(wav.size()), 0), 0)
      << getThreadState()->errorSlots[kErrorIndexAudio].code;
  const Bytes movie = media_fixtures::movie({"isom"}, {"avc1"});
  ASSERT_EQ(playVideoFromMemory(movie.data(), static_cast<int32_t>(movie.size()), 1, 0, 0, 0, 0), 0);
  EXPECT_EQ(isAudioPlaying(), 0);
  // Taken before pumping, so the audio's end is shown to come from starting the video. Starting it
  // raises no video event.
  EXPECT_EQ(takeEvents(), (std::vector<Event>{{102, {0}}}));
  // The stand-in plays what it cannot decode silently, in time, then
  // reports the end.
  ASSERT_TRUE(pumpUntil([] { return isVideoPlaying() == 0; }));
  EXPECT_EQ(takeEvents(), (std::vector<Event>{{2, {}}}));
}

TEST_F(Video, CodecTableAndProperties) {
  EXPECT_EQ(getVideoProperty(5), 0);
  // Before the subsystem starts, even a codec that is supported later gives 0, with error 5 to
  // tell the two apart.
  EXPECT_EQ(isVideoCodecSupported(1), 0);
  EXPECT_EQ(videoError().code, 5);
  startVideo();
  EXPECT_EQ(getVideoProperty(5), 1);
  for (int32_t kind = 0; kind <= 11; ++kind) {
    EXPECT_EQ(isVideoCodecSupported(kind), kind == 1 || kind == 8 || kind == 9 || kind == 10 ? 1 : 0) << kind;
  }
  EXPECT_EQ(getVideoProperty(3), 256);
  // A negative value is accepted but stored as 0, so the call's success doesn't mean the value was
  // kept.
  EXPECT_EQ(setVideoProperty(0, -5), 0);
  EXPECT_EQ(getVideoProperty(0), 0);
  // The play state can be read through property 1 but not set.
  EXPECT_EQ(setVideoProperty(1, 0), 1);
  EXPECT_EQ(videoError().code, 1);
}

}  // namespace

namespace {

class VideoFiles : public media_test::RomFiles<Video> {};

TEST_F(VideoFiles, AnMp4FilePlaysAndA3gpFileNeedsDefaultVideoFormat) {
  startVideo();
  writeRom("clip.mp4", media_fixtures::movie({"isom"}, {"avc1", "mp4a"}));
  writeRom("clip.3gp", media_fixtures::movie({"3gp4"}, {"avc1", "mp4a"}));
  EXPECT_EQ(playVideoFile("rom://clip.mp4", 1, 0, 0, 0, 0), 0);
  EXPECT_EQ(isVideoPlaying(), 1);
  EXPECT_EQ(playVideoFile("rom://clip.3gp", 1, 0, 0, 0, 0), 1);
  EXPECT_EQ(videoError().code, 1000);
  // Set after the subsystem has started and after one refusal, so the value must take effect on
  // the next play without a restart.
  setConfigValue("K7R", "DefaultVideoFormat", "1", 1);
  EXPECT_EQ(playVideoFile("rom://clip.3gp", 1, 0, 0, 0, 0), 0);
  EXPECT_EQ(isVideoPlaying(), 1);
  stopVideo();
}

}  // namespace
