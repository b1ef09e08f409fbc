// A game that yields every 16 ms for a minute while the mixer plays: the
// stand-in's direct-audio log shows the sound delivered never falling more
// than the output's 70 ms lead behind the wall clock (no underrun), in mono
// at 44.1 kHz; in stereo, never running more than the lead and a frame
// ahead of it either (the TV's queue stays bounded).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "media_capture.h"
#include "runtime/kernel/device_services.h"
#include "runtime/kernel/timers.h"
#include "runtime/media/sound_mixer.h"

using namespace k7r;

namespace {

struct Piece {
  std::string kind;  // "open", "play" or "close"
  double atMs = 0;
  unsigned value = 0;  // open: the rate; play: the bytes
  std::string line;
};

class OutputPacing : public media_test::CapturedMedia {
 protected:
  // A looping tone played while a game yields every 16 ms for the given
  // seconds (QV_PACING_SECONDS overrides); answers the stand-in's
  // direct-audio log.
  std::vector<Piece> playWhileYielding(int32_t seconds) {
    if (const char* override = std::getenv("QV_PACING_SECONDS")) seconds = std::atoi(override);
    start(kSubsystemSound);
    std::vector<int16_t> tone(4410);
    for (size_t at = 0; at < tone.size(); ++at) tone[at] = static_cast<int16_t>((at % 100) * 300 - 15000);
    EXPECT_EQ(setSoundChannelProperty(0, 1, 44100), 0);
    EXPECT_EQ(playSound(0, tone.data(), static_cast<int32_t>(tone.size()), 0, 0), 0);
    EXPECT_TRUE(isSoundOutputThreadRunning());
    const uint64_t until = getTimerMs() + static_cast<uint64_t>(seconds) * 1000;
    while (getTimerMs() < until) yieldToRuntime(16);
    stopSoundOutputThread();
    played = seconds;

    std::vector<Piece> pieces;
    std::istringstream log(readCaptured("directaudio.txt"));
    for (std::string line; std::getline(log, line);) {
      char word[8] = {};
      Piece piece;
      if (std::sscanf(line.c_str(), "%7s %lf %u", word, &piece.atMs, &piece.value) < 2) continue;
      piece.kind = word;
      piece.line = line;
      pieces.push_back(piece);
    }
    return pieces;
  }
  int32_t played = 0;
};

TEST_F(OutputPacing, AMinuteOfSixteenMillisecondYieldsNeverUnderruns) {
  const std::vector<Piece> pieces = playWhileYielding(60);
  const int32_t seconds = played;
  double openedMs = -1;
  double deliveredMs = 0;
  double worstLagMs = -1e9;
  double worstAtMs = 0;
  int32_t plays = 0;
  for (const Piece& piece : pieces) {
    if (piece.kind == "open") {
      openedMs = piece.atMs;
      EXPECT_EQ(piece.value, 44100u) << piece.line;
      EXPECT_NE(piece.line.find(" 44100 1 16"), std::string::npos) << "mono: " << piece.line;
    } else if (piece.kind == "play") {
      ASSERT_GE(openedMs, 0);
      // Before this frame arrived the platform had played for (at - opened)
      // ms and been given deliveredMs.
      if ((piece.atMs - openedMs) - deliveredMs > worstLagMs) {
        worstLagMs = (piece.atMs - openedMs) - deliveredMs;
        worstAtMs = piece.atMs - openedMs;
      }
      deliveredMs += piece.value / 2 * 1000.0 / 44100;
      ++plays;
    }
  }
  EXPECT_GT(plays, seconds * 40);
  EXPECT_LE(worstLagMs, 70.0) << "the output fell behind by " << worstLagMs << " ms";
  EXPECT_GE(deliveredMs, seconds * 1000.0 - 70.0);
  std::printf("played %d frames, %.0f ms of sound in %d s; worst lag %.1f ms at %.0f ms\n", plays, deliveredMs, seconds,
              worstLagMs, worstAtMs);
}

TEST_F(OutputPacing, StereoOutputStaysWithinItsLeadOfTheWallClock) {
  set("SoundStereo", "1");
  const std::vector<Piece> pieces = playWhileYielding(10);
  double openedMs = -1;
  double deliveredMs = 0;
  double frameMs = 0;
  double worstLeadMs = -1e9;
  for (const Piece& piece : pieces) {
    if (piece.kind == "open") {
      openedMs = piece.atMs;
      EXPECT_NE(piece.line.find(" 44100 2 16"), std::string::npos) << "stereo: " << piece.line;
    } else if (piece.kind == "play") {
      ASSERT_GE(openedMs, 0);
      // Four bytes a sample frame.
      frameMs = piece.value / 4 * 1000.0 / 44100;
      deliveredMs += frameMs;
      worstLeadMs = std::max(worstLeadMs, deliveredMs - (piece.atMs - openedMs));
    }
  }
  ASSERT_GT(frameMs, 0) << readCaptured("directaudio.txt");
  // At most the 70 ms lead, the frame just given, the 3 ms sleep between
  // passes and the millisecond timer's step.
  EXPECT_LE(worstLeadMs, 70.0 + frameMs + 4.0) << "the output ran ahead by " << worstLeadMs << " ms";
  std::printf("stereo: %.0f ms of sound in %d s; largest lead %.1f ms\n", deliveredMs, played, worstLeadMs);
}

}  // namespace
