/*
 * Holds the out-of-line arithmetic of the small value records: clipping and uniting rectangles,
 * testing and widening ranges, picking random values and drawing an image region. The records
 * share no state and need no order of calls; the random generator and the graphics target come
 * from the caller.
 */
#include "ap_Types.h"

#include <algorithm>
#include <cmath>

#include "m3g/mid_Graphics.h"
#include "midp/mid_Random.h"

void ap_Rect::intersect(const ap_Rect& other) {
  const int64_t left = std::max(x, other.x);
  const int64_t top = std::max(y, other.y);
  // The far edges are summed in 64 bits because x + width can pass the int range, as 2147483000 +
  // 1000 does. The clipped width fits again, being at most either input width.
  const int64_t right = std::min(int64_t{x} + width, int64_t{other.x} + other.width);
  const int64_t bottom = std::min(int64_t{y} + height, int64_t{other.y} + other.height);
  if (right <= left || bottom <= top) {
    width = 0;
    height = 0;
    return;
  }
  x = static_cast<int32_t>(left);
  y = static_cast<int32_t>(top);
  width = static_cast<int32_t>(right - left);
  height = static_cast<int32_t>(bottom - top);
}

float ap_PointF::length() const { return std::sqrt(lengthSquared()); }

bool ap_RectF::contains(const ap_PointF& p) const {
  return p.x >= left && p.x < left + width && p.y >= top && p.y < top + height;
}

void ap_RectF::unite(const ap_RectF& other) {
  // Both far edges are taken before left and top move, since they derive from the old values.
  const float right = std::max(left + width, other.left + other.width);
  const float bottom = std::max(top + height, other.top + other.height);
  left = std::min(left, other.left);
  top = std::min(top, other.top);
  width = right - left;
  height = bottom - top;
}

bool ap_IntRange::contains(int32_t value) const { return value >= std::min(min, max) && value <= std::max(min, max); }

void ap_IntRange::include(int32_t value) {
  // The zero of a cleared range counts as a member: including 5 after clear() gives 0 to 5.
  min = std::min(min, value);
  max = std::max(max, value);
}

int32_t ap_IntRange::getRandom(mid_Random* random) const { return min + random->nextInt(max - min + 1); }

float ap_FloatRange::getRandom(mid_Random* random) const { return min + random->nextFloat() * (max - min); }

void ap_ImageRegion::draw(mid_Graphics* graphics, int32_t atX, int32_t atY, int32_t transform, int32_t anchor) const {
  graphics->drawRegion(image, x, y, width, height, transform, atX, atY, anchor, 2);
}

void ap_ImageRegion::draw(mid_Graphics* graphics, int32_t atX, int32_t atY, int32_t anchor) const {
  draw(graphics, atX, atY, 0, anchor);
}

void ap_ImageRegion::draw(mid_Graphics* graphics, int32_t atX, int32_t atY) const {
  draw(graphics, atX, atY, 0, mid_Graphics::TOP | mid_Graphics::LEFT);
}
