/*
 * Computes where flat pictures lie: the canvas projection, the corners of a rectangle, the pointer
 * test and the dots of a line. Rectangles are anchored at the middle of their starting edge, while
 * pixelPerfectRect and isPointInRect take the top left corner on the canvas frame. planDottedLine
 * turns the frame's axes along the line and leaves its last dot to partialRect.
 */
#include "pool_D2DFrame.h"

#include <cmath>

#include <glm/geometric.hpp>
#include <glm/mat2x2.hpp>
#include <glm/mat3x3.hpp>
#include <glm/matrix.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

namespace pool {

namespace {

// Slack of the point-in-rectangle test for the float round trip through
// the inverse projection.
constexpr float kEdgeSlack = 1e-3f;

}  // namespace

// glm indexes column first, so [3] holds the shift. On 1920 x 1080 the point (960, 270) goes to
// (0, 0.5).
D2DFrame getPixelPerfectFrame(float width, float height) {
  D2DFrame frame;
  frame.projection = glm::mat4(1.0f);
  frame.projection[0][0] = 2.0f / width;
  frame.projection[1][1] = -2.0f / height;
  frame.projection[3][0] = -1.0f;
  frame.projection[3][1] = 1.0f;
  frame.lengthAxis = glm::vec2(1.0f, 0.0f);
  frame.thicknessAxis = glm::vec2(0.0f, 1.0f);
  return frame;
}

std::array<glm::vec2, 4> rectCorners(const D2DFrame& frame, const DrawRectParams& params) {
  // The 2 x 2 part drops the shift, which must not act on directions. As the axes are normalised
  // afterwards, a scale in the transform moves the anchor but leaves length and thickness
  // unchanged.
  const glm::mat2 linear(frame.transform);
  const glm::vec2 u = glm::normalize(linear * frame.lengthAxis);
  const glm::vec2 n = glm::normalize(linear * frame.thicknessAxis);
  const glm::vec2 a = glm::vec2(frame.transform * glm::vec3(params.anchorX, params.anchorY, 1.0f));
  const glm::vec2 h = n * (params.thickness / 2.0f);
  const glm::vec2 along = u * params.length;
  return {a + h, a - h, a + h + along, a - h + along};
}

DrawRectParams pixelPerfectRect(glm::vec2 position, glm::vec2 size) {
  DrawRectParams params;
  params.length = size.x;
  params.thickness = size.y;
  params.anchorX = position.x;
  // Position (100, 50) with size (200, 40) gives an anchor y of 70, and the corners then span 50
  // to 90.
  params.anchorY = position.y + size.y / 2.0f;
  return params;
}

DrawRectParams partialRect(glm::vec2 size, glm::vec2 position, float height, float fraction) {
  DrawRectParams params;
  params.thickness = height;
  // A 64 x 32 picture drawn 16 high is 32 long; with fraction 0.5 it is 16 long and its u ends at
  // 0.5.
  params.length = height * size.x / size.y * fraction;
  params.anchorX = position.x;
  params.anchorY = position.y;
  for (glm::vec2& corner : params.texCoords) corner.x *= fraction;
  return params;
}

bool isPointInRect(const D2DFrame& frame, glm::vec2 clipPoint, glm::vec2 position, glm::vec2 size) {
  glm::vec4 canvas = glm::inverse(frame.projection) * glm::vec4(clipPoint, 0.0f, 1.0f);
  canvas /= canvas.w;
  const glm::vec3 local = glm::inverse(frame.transform) * glm::vec3(canvas.x, canvas.y, 1.0f);
  const glm::vec2 r = glm::vec2(local) - position;
  // The point is already back in untransformed space, so the frame's axes are used as they are;
  // they must be perpendicular and of unit length for these to be distances.
  const float along = glm::dot(r, frame.lengthAxis);
  const float across = glm::dot(r, frame.thicknessAxis);
  return along >= -kEdgeSlack && along <= size.x + kEdgeSlack && across >= -kEdgeSlack && across <= size.y + kEdgeSlack;
}

DottedLine planDottedLine(const D2DFrame& frame, glm::vec2 start, glm::vec2 end, float thickness,
                          const std::vector<glm::vec2>& dotSizes) {
  DottedLine line;
  line.frame = frame;
  const glm::vec2 d = glm::normalize(end - start);
  // The axis across is the line's direction turned by a quarter: with the
  // float cosine of a right angle, which is not exactly 0.
  const float cosine = -4.371139e-8f;
  line.frame.lengthAxis = d;
  line.frame.thicknessAxis = glm::vec2(d.x * cosine - d.y, d.x + d.y * cosine);
  // The line's angle in thousandths of a half turn picks the first dot.
  const int32_t angleTerm = static_cast<int32_t>(std::atan2(d.y, d.x) * 500.0f * 0.31830987f);
  const float total = glm::length(end - start);
  const uint32_t count = static_cast<uint32_t>(dotSizes.size());
  glm::vec2 cursor = start;
  uint32_t k = 0;
  uint32_t picture = 0;
  float dotLength = 0.0f;
  for (;;) {
    // A negative angle term wraps to a large unsigned number, so the index stays in range: -250
    // becomes 4294967046, which with 3 pictures gives 0.
    picture = (k + static_cast<uint32_t>(angleTerm)) % count;
    const glm::vec2 size = dotSizes[picture];
    dotLength = thickness * size.x / size.y;
    const float done = glm::length(cursor - start);
    // A dot ending exactly at the line's end also leaves the loop and is drawn as the last one,
    // with fraction 1. On a line of 100 with dots of 30, whole dots start at 0, 30 and 60, and the
    // last, at 90, gets 10 / 30.
    if (!(done + dotLength < total)) break;
    DotPiece dot;
    dot.picture = picture;
    dot.rect.length = dotLength;
    dot.rect.thickness = thickness;
    dot.rect.anchorX = cursor.x;
    dot.rect.anchorY = cursor.y;
    line.dots.push_back(dot);
    cursor += d * dotLength;
    ++k;
  }
  DotPiece last;
  last.picture = picture;
  last.fraction = (total - glm::length(cursor - start)) / dotLength;
  last.rect = partialRect(dotSizes[picture], cursor, thickness, last.fraction);
  line.dots.push_back(last);
  return line;
}

}  // namespace pool
