// Game images that show pictures, run by quendary under the emulator on
// the stand-in's X window (Xvfb), drawing through the ARM build of Debian's
// Mesa: the picture test image's frames as screenshots, compared pixel for
// pixel with the expected picture on the GL ES 2 and GL ES 1 paths and in a
// context of the game's own; and the sample game, whose moving parts move
// between two screenshots while the rest stays, and whose block follows
// scripted arrow keys and pointer motions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../display/expected_picture.h"
#include "PngPixels.h"
#include "quendary_run.h"

namespace {

using quendarytest::RunResult;
using quendarytest::writeText;

// "NAME=VALUE|NAME=VALUE": what a program needs to draw through the
// sysroot's Mesa under the emulator.
std::map<std::string, std::string> mesaEnvironment() {
  std::map<std::string, std::string> env;
  std::istringstream list(MESA_ENVIRONMENT);
  for (std::string item; std::getline(list, item, '|');) {
    const size_t equals = item.find('=');
    if (equals != std::string::npos) env[item.substr(0, equals)] = item.substr(equals + 1);
  }
  return env;
}

class PictureImages : public quendarytest::QuendaryFolder {
 protected:
  PictureImages() : QuendaryFolder("k7rpicture") {}

  void SetUp() override {
    QuendaryFolder::SetUp();
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under an X server (scripts/xvfb.sh)";
  }

  // Runs the image with the ICF text and the stand-in's event script, with
  // a window and Mesa.
  RunResult runShown(const std::string& image, const std::string& icf, const std::string& script,
                     const std::map<std::string, std::string>& more = {}) {
    EXPECT_EQ(std::system(("cp '" + image + "' '" + data_ + "/game.k7r'").c_str()), 0) << image;
    writeText(data_ + "/k7r.icf", icf);
    writeText(root_ + "/events.script", script);
    std::map<std::string, std::string> env = mesaEnvironment();
    for (const auto& [name, value] : more) env[name] = value;
    env["KWTV_HEADLESS"] = "0";
    env["KWTV_SCRIPT"] = root_ + "/events.script";
    env["KWTV_SCREENSHOT_DIR"] = data_;
    return run({}, env, 600);
  }
};

struct PictureMode {
  const char* name;
  const char* icf;
};

class PicturePaths : public PictureImages, public ::testing::WithParamInterface<PictureMode> {};

TEST_P(PicturePaths, EveryFrameOnScreenIsTheExpectedPicture) {
  std::string script;
  for (int frame = 0; frame < PICTURE_FRAME_COUNT; ++frame) {
    script += "log=picture-shown-" + std::to_string(frame) + "+0 screenshot shot-" + std::to_string(frame) + ".png\n";
  }
  const RunResult result = runShown(std::string(GAMES_DIR) + "/picture-thumb.k7r", GetParam().icf, script);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("picture: done 5"), std::string::npos) << result.err;
  for (int frame = 0; frame < PICTURE_FRAME_COUNT; ++frame) {
    const test_support::PngImage shot = test_support::readPng(data_ + "/shot-" + std::to_string(frame) + ".png");
    ASSERT_EQ(shot.width, 1280u) << "frame " << frame << "\n" << result.err;
    ASSERT_EQ(shot.height, 720u);
    size_t differing = 0;
    std::string first;
    for (int32_t y = 0; y < 720; ++y) {
      for (int32_t x = 0; x < 1280; ++x) {
        const uint8_t* seen = shot.at(static_cast<unsigned>(x), static_cast<unsigned>(y));
        const expected_picture::Rgb want = expected_picture::screenPixel(frame, x, y);
        if (seen[0] == want.red && seen[1] == want.green && seen[2] == want.blue) continue;
        if (differing++ == 0) {
          first = "(" + std::to_string(x) + "," + std::to_string(y) + ") is " + std::to_string(seen[0]) + "," +
                  std::to_string(seen[1]) + "," + std::to_string(seen[2]) + ", expected " + std::to_string(want.red) +
                  "," + std::to_string(want.green) + "," + std::to_string(want.blue);
        }
      }
    }
    EXPECT_EQ(differing, 0u) << GetParam().name << " frame " << frame << ": " << first;
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, PicturePaths,
                         ::testing::Values(PictureMode{"GlesTwo", "[k7r]\nSysGlesVersion=2\n"},
                                           PictureMode{"GlesOne", "[k7r]\nSysGlesVersion=1\n"},
                                           PictureMode{"GameContext",
                                                       "[k7r]\nSysGlesVersion=2\n[picture]\nGameContext=1\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Pixels of two screenshots in a rectangle that differ.
size_t differingIn(const test_support::PngImage& a, const test_support::PngImage& b, int x0, int y0, int x1, int y1,
                   bool (*inside)(int, int) = nullptr) {
  size_t count = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      if (inside != nullptr && !inside(x, y)) continue;
      const uint8_t* p = a.at(static_cast<unsigned>(x), static_cast<unsigned>(y));
      const uint8_t* q = b.at(static_cast<unsigned>(x), static_cast<unsigned>(y));
      if (p[0] != q[0] || p[1] != q[1] || p[2] != q[2]) ++count;
    }
  }
  return count;
}

// Outside the circle the sample's spinning quad sweeps.
bool awayFromTheQuad(int x, int y) { return std::hypot(x - 960.0, y - 360.0) > 270.0; }

// What the sample logged it drew for a still: "sample: still-K-shown band-S
// clock-T".
struct StillPicture {
  bool found = false;
  int band = 0;        // the stripes' shift, 0..63
  uint32_t clock = 0;  // the clock value the quad's angle was made from
};

StillPicture stillPicture(const std::string& log, int still) {
  StillPicture picture;
  const std::string prefix = "sample: still-" + std::to_string(still) + "-shown band-";
  const size_t at = log.find(prefix);
  if (at == std::string::npos) return picture;
  std::istringstream line(log.substr(at + prefix.size()));
  std::string clockWord;
  if (line >> picture.band >> clockWord && clockWord.rfind("clock-", 0) == 0) {
    picture.clock = static_cast<uint32_t>(std::stoul(clockWord.substr(6)));
    picture.found = true;
  }
  return picture;
}

// Band pixels (the left half's rows 200..519) that are not the stripe the
// sample draws at this shift: light where ((x + shift + y / 4) & 63) < 32.
size_t stripesOtherThan(const test_support::PngImage& shot, int band) {
  size_t count = 0;
  for (int y = 200; y < 520; ++y) {
    for (int x = 0; x < 640; ++x) {
      const bool light = ((x + band + (y >> 2)) & 63) < 32;
      const uint8_t* p = shot.at(static_cast<unsigned>(x), static_cast<unsigned>(y));
      if ((p[0] > 128) != light) ++count;
    }
  }
  return count;
}

// Right-half pixels that are not the quad the sample draws at this clock
// value: corners (+-1, +-1) turned by clock * 0.0015 radians, scaled by
// (0.28, 0.5) and moved to x = 0.5 in clip space. Pixels within about three
// of an edge are not counted: rasterisation and the angle's float rounding
// decide them.
size_t quadOtherThan(const test_support::PngImage& shot, uint32_t clock) {
  const double angle = static_cast<float>(clock) * 0.0015f;
  const double c = std::cos(angle), s = std::sin(angle);
  size_t count = 0;
  for (int y = 0; y < 720; ++y) {
    for (int x = 640; x < 1280; ++x) {
      const double clipX = (x + 0.5) / 640.0 - 1.0, clipY = 1.0 - (y + 0.5) / 360.0;
      const double turnedX = (clipX - 0.5) / 0.28, turnedY = clipY / 0.5;
      const double cornerX = turnedX * c + turnedY * s, cornerY = -turnedX * s + turnedY * c;
      const double reach = std::max(std::fabs(cornerX), std::fabs(cornerY));
      if (std::fabs(reach - 1.0) < 0.02) continue;
      const uint8_t* p = shot.at(static_cast<unsigned>(x), static_cast<unsigned>(y));
      if ((p[0] > 128) != (reach < 1.0)) ++count;
    }
  }
  return count;
}

TEST_F(PictureImages, TheSampleGameMovesItsPatternAndQuadAndKeepsTheRest) {
  // The sample holds each still until its screenshot exists, and picks the
  // second a quarter to three quarters of a stripe period and of a quarter
  // turn away from the first, so the two cannot look alike.
  const std::string script =
      "log=still-1-shown+0 screenshot still-1.png\n"
      "log=still-2-shown+0 screenshot still-2.png\n"
      "log=still-2-shown+0 message 3\n";
  const RunResult result = runShown(SAMPLE_IMAGE, "[sample]\nStills=1\n", script);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.err.find("sample: bye"), std::string::npos) << "the TV's end message ends the game\n" << result.err;
  const StillPicture firstDrawn = stillPicture(result.err, 1);
  const StillPicture secondDrawn = stillPicture(result.err, 2);
  ASSERT_TRUE(firstDrawn.found) << result.err;
  ASSERT_TRUE(secondDrawn.found) << result.err;
  const test_support::PngImage first = test_support::readPng(data_ + "/still-1.png");
  const test_support::PngImage second = test_support::readPng(data_ + "/still-2.png");
  ASSERT_EQ(first.width, 1280u) << result.err;
  ASSERT_EQ(second.width, 1280u);
  EXPECT_EQ(stripesOtherThan(first, firstDrawn.band), 0u) << "the first still's stripes";
  EXPECT_EQ(stripesOtherThan(second, secondDrawn.band), 0u) << "the second still's stripes";
  EXPECT_EQ(quadOtherThan(first, firstDrawn.clock), 0u) << "the first still's quad";
  EXPECT_EQ(quadOtherThan(second, secondDrawn.clock), 0u) << "the second still's quad";
  EXPECT_GT(differingIn(first, second, 0, 200, 640, 520), 1000u) << "the stripes move";
  EXPECT_EQ(differingIn(first, second, 0, 0, 640, 200), 0u) << "above the stripes";
  EXPECT_EQ(differingIn(first, second, 0, 520, 640, 720), 0u) << "below the stripes";
  EXPECT_GT(differingIn(first, second, 640, 0, 1280, 720), 100u) << "the quad turns";
  EXPECT_EQ(differingIn(first, second, 640, 0, 1280, 720, awayFromTheQuad), 0u) << "around the quad";
}

// Pixels of the 24-pixel block at (x, y) that are white.
size_t whiteInBlock(const test_support::PngImage& shot, int x, int y) {
  size_t count = 0;
  for (int row = y; row < y + 24; ++row) {
    for (int column = x; column < x + 24; ++column) {
      const uint8_t* p = shot.at(static_cast<unsigned>(column), static_cast<unsigned>(row));
      if (p[0] == 255 && p[1] == 255 && p[2] == 255) ++count;
    }
  }
  return count;
}

TEST_F(PictureImages, TheSampleGamesBlockFollowsTheArrowKeysAndThePointerAndOkPlaysATone) {
  // The block starts at (300, 80); a press of the right arrow moves it 32
  // pixels, a pointer motion puts it where the pointer is. OK plays a tone
  // through the mixer, which the stand-in's direct audio captures.
  // Each step waits for the sample's line that the step before took
  // effect; the key stays down until the sample has acted on it.
  const std::string script =
      "log=sample-running+0 key press 106\n"
      "log=marker-at-332-80-end+0 key release 106\n"
      "log=marker-at-332-80-end+0 screenshot keyed.png\n"
      "log=marker-at-332-80-end+0 move 150 600\n"
      "log=marker-at-150-600-end+0 screenshot pointed.png\n"
      "log=marker-at-150-600-end+0 key press 28\n"
      "log=sound-on-0-end+0 key release 28\n"
      "log=sound-done-0-end+0 message 3\n";
  const std::string capture = root_ + "/capture";
  ASSERT_EQ(std::system(("mkdir -p '" + capture + "'").c_str()), 0);
  const RunResult result = runShown(SAMPLE_IMAGE, "", script, {{"KWTV_MEDIA_CAPTURE", capture}});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.err.find("sample: marker-at-332-80-end"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("sample: marker-at-150-600-end"), std::string::npos) << result.err;
  const test_support::PngImage keyed = test_support::readPng(data_ + "/keyed.png");
  const test_support::PngImage pointed = test_support::readPng(data_ + "/pointed.png");
  ASSERT_EQ(keyed.width, 1280u) << result.err;
  ASSERT_EQ(pointed.width, 1280u) << result.err;
  EXPECT_EQ(whiteInBlock(keyed, 332, 80), 576u) << "the block after the arrow key";
  EXPECT_EQ(whiteInBlock(keyed, 300, 80), 0u) << "the background back at the start";
  EXPECT_EQ(whiteInBlock(pointed, 150, 600), 576u) << "the block at the pointer";
  EXPECT_NE(result.err.find("sample: sound-on-0-end"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("sample: sound-done-0-end"), std::string::npos) << result.err;
  // The tone's 2205 samples at 22050 Hz come out resampled to 44100 Hz
  // (a step of 1981/4096): about 4560 values, all but its quietest tail
  // sounding.
  std::ifstream wav(capture + "/directaudio.wav", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(wav)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 44u) << "no direct audio captured";
  size_t sounding = 0;
  for (size_t at = 44; at + 1 < bytes.size(); at += 2) {
    const auto value =
        static_cast<int16_t>(static_cast<uint8_t>(bytes[at]) | (static_cast<uint8_t>(bytes[at + 1]) << 8));
    if (value != 0) ++sounding;
  }
  EXPECT_GT(sounding, 4000u);
  EXPECT_LE(sounding, 4560u);
  EXPECT_EQ(whiteInBlock(pointed, 332, 80), 0u) << "the background back where the block was";
}

}  // namespace
