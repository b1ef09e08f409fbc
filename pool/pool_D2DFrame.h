// The geometry of everything flat the pool program draws: a 2D frame (a
// projection to clip space, a 2D transform and the two axes a rectangle is
// laid along), the oriented rectangle's corners, the pixel-perfect frame of
// the 1920 x 1080 canvas, the point-in-rectangle test of the pointer and
// the pieces of a chalk dotted line. No GL: the drawer of the picture turns
// the corners into one quad each.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>

namespace pool {

// The virtual canvas every screen is laid out on, stretched over the
// display (pixel-exact only on a 1920 x 1080 display).
constexpr float kCanvasWidth = 1920.0f;
constexpr float kCanvasHeight = 1080.0f;

struct D2DFrame {
  // Frame space to clip space (column-major).
  glm::mat4 projection{1.0f};
  // Applied to positions before the projection (homogeneous 2D).
  glm::mat3 transform{1.0f};
  // A frame must have both axes set before it draws.
  glm::vec2 lengthAxis{0.0f, 0.0f};
  glm::vec2 thicknessAxis{0.0f, 0.0f};
};

struct DrawRectParams {
  // Along the length axis from the anchor.
  float length = 0.0f;
  // Across, centred on the anchor.
  float thickness = 0.0f;
  // The middle of the rectangle's starting edge.
  float anchorX = 0.0f;
  float anchorY = 0.0f;
  // Corner k's texture coordinates, in corner order (see rectCorners).
  std::array<glm::vec2, 4> texCoords{{{0.0f, 1.0f}, {0.0f, 0.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}}};
};

// Canvas point (x, y), origin top left and y down, to clip space
// (2x / w - 1, 1 - 2y / h); identity transform; axes (1, 0) and (0, 1).
D2DFrame getPixelPerfectFrame(float width, float height);

// The four corners in the frame's space after its 2D transform:
// a + h, a - h, a + h + u L, a - h + u L, where u and n are the transformed
// and normalised axes, a the transformed anchor and h = n x thickness / 2.
// On the pixel-perfect frame with the default coordinates corner 1 is the
// top left one with (0, 0): the picture stands upright.
std::array<glm::vec2, 4> rectCorners(const D2DFrame& frame, const DrawRectParams& params);

// A picture of `size` pixels drawn at its own size with its top left corner
// at `position` on the canvas.
DrawRectParams pixelPerfectRect(glm::vec2 position, glm::vec2 size);

// A picture of `size` pixels drawn `height` thick with its proportions
// kept, from `position` along the length axis, cut to the first `fraction`
// of its length (texture u and length scaled alike).
DrawRectParams partialRect(glm::vec2 size, glm::vec2 position, float height, float fraction);

// Whether a clip-space point lies in the rectangle at `position` of `size`
// laid along the frame's axes, bounds included. The point is brought back
// through the inverse projection and 2D transform; a thousandth of a unit
// absorbs what that round trip adds to a point on an edge.
bool isPointInRect(const D2DFrame& frame, glm::vec2 clipPoint, glm::vec2 position, glm::vec2 size);

// One dot of a chalk line: the dot picture (an index into the pictures the
// line was planned with), its rectangle and, for the last, cut dot, the
// part of its length that is drawn (1 for whole dots).
struct DotPiece {
  uint32_t picture = 0;
  DrawRectParams rect;
  float fraction = 1.0f;
};

struct DottedLine {
  // The caller's frame with its axes along the line.
  D2DFrame frame;
  std::vector<DotPiece> dots;
};

// The dots of a line from `start` to `end`, `thickness` thick, made of the
// pictures whose sizes are given (at least one). The line's angle chooses
// the first picture, so lines of different directions start with
// different dots, and consecutive dots cycle through the pictures; the
// last dot is cut to what is left of the line. Start and end must differ.
DottedLine planDottedLine(const D2DFrame& frame, glm::vec2 start, glm::vec2 end, float thickness,
                          const std::vector<glm::vec2>& dotSizes);

}  // namespace pool
