// The flat geometry: pixel-perfect pictures, oriented rectangles, partial
// pictures, the pointer's rectangle test and the chalk dotted line.
#include "pool_D2DFrame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <glm/geometric.hpp>
#include <glm/vec4.hpp>

namespace pool {
namespace {

constexpr float kPi = 3.14159265f;

// The display pixel (origin top left) of a frame-space point on a display
// of the given size.
glm::vec2 displayPixel(const D2DFrame& frame, glm::vec2 point, glm::vec2 display) {
  const glm::vec4 clip = frame.projection * glm::vec4(point, 0.0f, 1.0f);
  return {(clip.x / clip.w + 1.0f) / 2.0f * display.x, (1.0f - clip.y / clip.w) / 2.0f * display.y};
}

// The clip point of a canvas pixel.
glm::vec2 clipOfCanvas(glm::vec2 pixel) {
  return {2.0f * pixel.x / kCanvasWidth - 1.0f, 1.0f - 2.0f * pixel.y / kCanvasHeight};
}

struct PixelPerfectCase {
  glm::vec2 position;
  glm::vec2 size;
  glm::vec2 display;
};
class PixelPerfect : public ::testing::TestWithParam<PixelPerfectCase> {};

TEST_P(PixelPerfect, PictureCoversItsPixelsUprightAndScalesWithTheDisplay) {
  const PixelPerfectCase& c = GetParam();
  const D2DFrame frame = getPixelPerfectFrame(kCanvasWidth, kCanvasHeight);
  const DrawRectParams rect = pixelPerfectRect(c.position, c.size);
  const std::array<glm::vec2, 4> corners = rectCorners(frame, rect);
  const glm::vec2 scale = c.display / glm::vec2(kCanvasWidth, kCanvasHeight);
  // Corner 1 is the top left one and shows texel (0, 0); corner 2 the
  // bottom right one with (1, 1).
  const glm::vec2 topLeft = displayPixel(frame, corners[1], c.display);
  const glm::vec2 bottomRight = displayPixel(frame, corners[2], c.display);
  EXPECT_NEAR(topLeft.x, c.position.x * scale.x, 1e-3f);
  EXPECT_NEAR(topLeft.y, c.position.y * scale.y, 1e-3f);
  EXPECT_NEAR(bottomRight.x, (c.position.x + c.size.x) * scale.x, 1e-3f);
  EXPECT_NEAR(bottomRight.y, (c.position.y + c.size.y) * scale.y, 1e-3f);
  EXPECT_EQ(rect.texCoords[1], glm::vec2(0.0f, 0.0f));
  EXPECT_EQ(rect.texCoords[2], glm::vec2(1.0f, 1.0f));
  const glm::vec2 bottomLeft = displayPixel(frame, corners[0], c.display);
  EXPECT_NEAR(bottomLeft.x, topLeft.x, 1e-3f);
  EXPECT_GT(bottomLeft.y, topLeft.y) << "corner 0 lies below corner 1: t = 1 is the picture's bottom row";
}

INSTANTIATE_TEST_SUITE_P(Table, PixelPerfect,
                         ::testing::Values(PixelPerfectCase{{10, 20}, {100, 40}, {1920, 1080}},
                                           PixelPerfectCase{{0, 0}, {1920, 1080}, {1920, 1080}},
                                           PixelPerfectCase{{10, 20}, {100, 40}, {1280, 720}},
                                           PixelPerfectCase{{1800, 1000}, {64, 32}, {1920, 1080}}));

TEST(OrientedRect, CornersFollowTheTransformedAxesAndAnchor) {
  D2DFrame frame = getPixelPerfectFrame(kCanvasWidth, kCanvasHeight);
  // A quarter turn and a shift: the length runs down the screen.
  frame.transform = glm::mat3(glm::vec3(0, 2, 0), glm::vec3(-2, 0, 0), glm::vec3(100, 50, 1));
  DrawRectParams rect;
  rect.length = 10;
  rect.thickness = 4;
  rect.anchorX = 5;
  rect.anchorY = 0;
  const std::array<glm::vec2, 4> c = rectCorners(frame, rect);
  // The anchor goes through the whole transform: (100, 60); the axes only
  // through its linear part, normalised: u = (0, 1), n = (-1, 0).
  EXPECT_EQ(c[0], glm::vec2(98, 60));
  EXPECT_EQ(c[1], glm::vec2(102, 60));
  EXPECT_EQ(c[2], glm::vec2(98, 70));
  EXPECT_EQ(c[3], glm::vec2(102, 70));
}

TEST(PartialRect, ShowsTheFirstFractionOfThePicture) {
  const DrawRectParams rect = partialRect({64, 16}, {3, 4}, 8.0f, 0.25f);
  EXPECT_FLOAT_EQ(rect.thickness, 8.0f);
  EXPECT_FLOAT_EQ(rect.length, 8.0f);  // 32 long at this height, a quarter of it
  EXPECT_EQ(rect.anchorX, 3.0f);
  EXPECT_EQ(rect.anchorY, 4.0f);
  EXPECT_EQ(rect.texCoords[0], glm::vec2(0.0f, 1.0f));
  EXPECT_EQ(rect.texCoords[3], glm::vec2(0.25f, 0.0f));
}

struct InRectCase {
  glm::vec2 canvasPoint;
  bool inside;
};
class PointInRect : public ::testing::TestWithParam<InRectCase> {};

TEST_P(PointInRect, EdgesCountAndAPixelOutsideDoesNot) {
  const D2DFrame frame = getPixelPerfectFrame(kCanvasWidth, kCanvasHeight);
  EXPECT_EQ(isPointInRect(frame, clipOfCanvas(GetParam().canvasPoint), {10, 20}, {100, 40}), GetParam().inside);
}

INSTANTIATE_TEST_SUITE_P(Table, PointInRect,
                         ::testing::Values(InRectCase{{60, 40}, true}, InRectCase{{10, 20}, true},
                                           InRectCase{{110, 60}, true}, InRectCase{{110, 20}, true},
                                           InRectCase{{10, 60}, true}, InRectCase{{60, 20}, true},
                                           InRectCase{{9, 40}, false}, InRectCase{{111, 40}, false},
                                           InRectCase{{60, 19}, false}, InRectCase{{60, 61}, false},
                                           InRectCase{{111, 61}, false}));

// Four dot pictures of different proportions, as the frame's list has.
const std::vector<glm::vec2> kDots = {{32, 16}, {40, 16}, {24, 16}, {36, 16}};

TEST(DottedLine, TwoAndAHalfDotLengthsDrawTwoDotsAndAHalf) {
  const D2DFrame frame = getPixelPerfectFrame(kCanvasWidth, kCanvasHeight);
  // Along +x: the angle term is 0, so the line starts with picture 0 (32
  // long at thickness 16), then picture 1 (40 long); 2.5 x 32 = 80 is
  // covered by 32 + 40 and 8 of picture 2's 24.
  const DottedLine line = planDottedLine(frame, {100, 200}, {180, 200}, 16.0f, kDots);
  ASSERT_EQ(line.dots.size(), 3u);
  EXPECT_EQ(line.dots[0].picture, 0u);
  EXPECT_EQ(line.dots[1].picture, 1u);
  EXPECT_EQ(line.dots[2].picture, 2u);
  EXPECT_FLOAT_EQ(line.dots[0].rect.anchorX, 100.0f);
  EXPECT_FLOAT_EQ(line.dots[1].rect.anchorX, 132.0f);
  EXPECT_FLOAT_EQ(line.dots[2].rect.anchorX, 172.0f);
  EXPECT_NEAR(line.dots[2].fraction, 8.0f / 24.0f, 1e-6f);
  EXPECT_NEAR(line.dots[2].rect.length, 8.0f, 1e-4f);

  // With one picture: two whole dots and one half, the half showing u from
  // 0 to 0.5.
  const DottedLine even = planDottedLine(frame, {100, 200}, {180, 200}, 16.0f, {{32, 16}});
  ASSERT_EQ(even.dots.size(), 3u);
  EXPECT_EQ(even.dots[0].fraction, 1.0f);
  EXPECT_EQ(even.dots[1].fraction, 1.0f);
  EXPECT_FLOAT_EQ(even.dots[2].fraction, 0.5f);
  EXPECT_FLOAT_EQ(even.dots[2].rect.length, 16.0f);
  EXPECT_FLOAT_EQ(even.dots[2].rect.texCoords[0].x, 0.0f);
  EXPECT_FLOAT_EQ(even.dots[2].rect.texCoords[3].x, 0.5f);
  EXPECT_FLOAT_EQ(even.dots[2].rect.anchorX, 164.0f);
}

TEST(DottedLine, RunsAlongItsDirectionWithTheAxisAcrossTurnedAQuarter) {
  const D2DFrame frame = getPixelPerfectFrame(kCanvasWidth, kCanvasHeight);
  const DottedLine line = planDottedLine(frame, {0, 0}, {30, 40}, 10.0f, kDots);
  EXPECT_NEAR(line.frame.lengthAxis.x, 0.6f, 1e-6f);
  EXPECT_NEAR(line.frame.lengthAxis.y, 0.8f, 1e-6f);
  EXPECT_NEAR(line.frame.thicknessAxis.x, -0.8f, 1e-6f);
  EXPECT_NEAR(line.frame.thicknessAxis.y, 0.6f, 1e-6f);
  // Every dot starts where the previous one ended, and the dots together
  // are exactly as long as the line.
  float covered = 0.0f;
  glm::vec2 expected(0, 0);
  for (const DotPiece& dot : line.dots) {
    EXPECT_NEAR(dot.rect.anchorX, expected.x, 1e-3f);
    EXPECT_NEAR(dot.rect.anchorY, expected.y, 1e-3f);
    expected += line.frame.lengthAxis * dot.rect.length;
    covered += dot.rect.length;
  }
  EXPECT_NEAR(covered, 50.0f, 1e-3f);
  // Consecutive whole dots cycle through the pictures.
  for (size_t i = 1; i + 1 < line.dots.size(); ++i)
    EXPECT_EQ(line.dots[i].picture, (line.dots[i - 1].picture + 1) % kDots.size());
}

class OppositeLines : public ::testing::TestWithParam<float> {};

TEST_P(OppositeLines, StartWithDifferentDots) {
  const D2DFrame frame = getPixelPerfectFrame(kCanvasWidth, kCanvasHeight);
  const float angle = GetParam();
  const glm::vec2 d(std::cos(angle), std::sin(angle));
  const glm::vec2 centre(900, 500);
  const DottedLine forward = planDottedLine(frame, centre, centre + 300.0f * d, 16.0f, kDots);
  const DottedLine backward = planDottedLine(frame, centre, centre - 300.0f * d, 16.0f, kDots);
  EXPECT_NE(forward.dots.front().picture, backward.dots.front().picture) << angle;
}

INSTANTIATE_TEST_SUITE_P(Angles, OppositeLines, ::testing::Values(0.3f, 1.0f, 2.0f, -0.7f, -2.5f, kPi / 3.0f));

}  // namespace
}  // namespace pool
