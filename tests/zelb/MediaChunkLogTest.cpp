// The media service's chunk log and the script's media events: what a
// program fed each channel is kept as it was sent, and a script can send
// the player's events.

#include <mutex>
#include <vector>

#include "TestSupport.h"

namespace {

const ZELB_MEDIA_CONFIG_T kMediaConfig{{1, 2, 2, 6}};
const ZELB_CALLBACKS_T kNoCallbacks{};

// Held around each use of heard, which the callback fills and the tests read.
std::mutex heardMutex;
std::vector<std::pair<int32_t, int32_t>> heard;

void onMediaEvent(ZELB_CHANNEL channel, ZELB_CB_MSG message) {
  std::lock_guard lock(heardMutex);
  heard.emplace_back(channel, message);
}

class MediaChunkLog : public zelb_test::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    // Both files the first test reads, channel2.fed and media.txt, are looked for under this
    // directory.
    setenv("KWTV_MEDIA_CAPTURE", scratch.c_str(), 1);
    std::lock_guard lock(heardMutex);
    // heard is a global that outlasts a test, so events left by one test would otherwise be
    // counted in the next.
    heard.clear();
  }
  void TearDown() override {
    PlatformTest::TearDown();
    unsetenv("KWTV_MEDIA_CAPTURE");
  }
};

TEST_F(MediaChunkLog, KeepsEveryPieceAsSentAndEveryStop) {
  ASSERT_EQ(ZELB_OK, ZELB_SYSTEM_Initialize(0, nullptr, &kNoCallbacks));
  ASSERT_EQ(ZELB_OK, ZELB_MEDIA_Initialize(onMediaEvent, &kMediaConfig));
  const std::vector<uint8_t> first(400, 0x11);
  const std::vector<uint8_t> second(100, 0x22);
  ASSERT_EQ(ZELB_OK, ZELB_MEDIA_PlayBuffer(2, first.data(), 400));
  ASSERT_EQ(ZELB_OK, ZELB_MEDIA_PlayBuffer(2, second.data(), 100));
  // A refused piece must still be logged with its result: the line for channel 9 ends in -3, while
  // channel 2's file must not grow by it.
  EXPECT_EQ(ZELB_ERR_INVALID_ARG, ZELB_MEDIA_PlayBuffer(9, first.data(), 400));
  ASSERT_EQ(ZELB_OK, ZELB_MEDIA_Stop(2));
  // The file must hold the bare bytes in sending order, 400 of 0x11 and then 100 of 0x22, with
  // nothing between the two pieces.
  std::string fed = zelb_test::readFile(scratch + "/channel2.fed");
  std::string sent(first.begin(), first.end());
  sent.append(second.begin(), second.end());
  EXPECT_EQ(fed, sent);
  const std::string log = zelb_test::readFile(scratch + "/media.txt");
  size_t pieces = 0;
  // Restarting one character past each hit counts all pieces: two accepted and one refused make 3.
  for (size_t at = log.find("piece "); at != std::string::npos; at = log.find("piece ", at + 1)) ++pieces;
  EXPECT_EQ(pieces, 3u) << log;
  EXPECT_NE(log.find(" 2 400 0\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" 9 400 -3\n"), std::string::npos) << log;
  EXPECT_NE(log.find("stop "), std::string::npos) << log;
}

TEST_F(MediaChunkLog, AScriptedMediaEventReachesTheMediaCallback) {
  // The event at 10 ms falls due before the media service starts and must be lost, not kept for
  // later. Only the one at 20 ms, reached by the second step, may arrive.
  ASSERT_EQ(ZELB_OK, startWithVirtualClock("10 media 0 1\n20 media 3 3\n", kNoCallbacks));
  ASSERT_TRUE(step(std::chrono::milliseconds(10)));
  {
    std::lock_guard lock(heardMutex);
    EXPECT_TRUE(heard.empty()) << "no media service yet";
  }
  ASSERT_EQ(ZELB_OK, ZELB_MEDIA_Initialize(onMediaEvent, &kMediaConfig));
  ASSERT_TRUE(step(std::chrono::milliseconds(10)));
  std::lock_guard lock(heardMutex);
  EXPECT_EQ(heard, (std::vector<std::pair<int32_t, int32_t>>{{3, 3}}));
}

}  // namespace
