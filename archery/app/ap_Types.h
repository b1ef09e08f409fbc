#pragma once

#include <cstdint>

class mid_Graphics;
class mid_Image;
class mid_Random;

// Small value records of the game and its menus, copied by value.

struct ap_Rect {
  int32_t x = 0, y = 0, width = 0, height = 0;
  // Becomes the intersection; without overlap width and height become 0
  // and x and y stay.
  void intersect(const ap_Rect& other);
};

// A 2D point of floats: normalised pointer positions among others.
struct ap_PointF {
  float x = 0, y = 0;
  void set(float px, float py) {
    x = px;
    y = py;
  }
  void set(const ap_PointF& other) { *this = other; }
  void add(const ap_PointF& other) {
    x += other.x;
    y += other.y;
  }
  void sub(const ap_PointF& other) {
    x -= other.x;
    y -= other.y;
  }
  void mul(float factor) {
    x *= factor;
    y *= factor;
  }
  float lengthSquared() const { return x * x + y * y; }
  float length() const;
};

struct ap_RectF {
  float left = 0, top = 0, width = 0, height = 0;
  bool contains(const ap_PointF& point) const;
  // Grows to enclose the other.
  void unite(const ap_RectF& other);
};

struct ap_IntRange {
  int32_t min = 0, max = 0;
  void clear() { min = max = 0; }
  // Between the two ends inclusive, whichever is larger.
  bool contains(int32_t value) const;
  // Grows to include the value.
  void include(int32_t value);
  // min + nextInt(max - min + 1) from the generator.
  int32_t getRandom(mid_Random* random) const;
};

struct ap_FloatRange {
  float min = 0, max = 0;
  float getRandom(mid_Random* random) const;
};

// What the menus' text labels are drawn with.
struct ap_DrawOverride {
  void* object = nullptr;
  int32_t a = 0, b = -1, c = -1;
};

// A region of an image (the image is counted by its holder).
struct ap_ImageRegion {
  mid_Image* image = nullptr;
  int32_t x = 0, y = 0, width = 0, height = 0;
  void draw(mid_Graphics* graphics, int32_t atX, int32_t atY, int32_t transform, int32_t anchor) const;
  void draw(mid_Graphics* graphics, int32_t atX, int32_t atY, int32_t anchor) const;
  void draw(mid_Graphics* graphics, int32_t atX, int32_t atY) const;
};
