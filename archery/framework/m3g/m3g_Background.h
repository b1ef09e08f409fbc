#pragma once

#include <cstdint>

#include "m3g/m3g_Object3D.h"

class m3g_Image2D;

// How a viewport is cleared: the clear colour, whether colour and depth
// are cleared, and an image with its crop rectangle and border modes.
class m3g_Background : public m3g_Object3D {
 public:
  enum : int32_t { BORDER = 32, REPEAT = 33 };
  // Bits of `flags`.
  static constexpr uint8_t BorderX = 0x01;
  static constexpr uint8_t BorderY = 0x02;
  static constexpr uint8_t ColorClear = 0x04;
  static constexpr uint8_t DepthClear = 0x08;
  // The animated crop position / size is in force.
  static constexpr uint8_t AnimatedCropPosition = 0x10;
  static constexpr uint8_t AnimatedCropSize = 0x20;

  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  m3g_Background() = default;
  ~m3g_Background() override;

  // This background, then its image.
  void find(int32_t userId, m3g_Object3D** out) override;
  bool isCompatible(const m3g_AnimationTrack* track) const override;
  // COLOR: red, green, blue and ALPHA: alpha, clamped to [0, 1]; CROP: the
  // animated position from two values, the size (negative values as 0)
  // from the third and fourth.
  void updateProperty(int32_t property, const float* values, int32_t componentCount, uint8_t* handled) override;
  // A background is never copied: null.
  void duplicateImpl(m3g_Object3D** out) override;

  // Stores the image; a non-null image also resets the crop to its size.
  void setImage(m3g_Image2D* image);
  m3g_Image2D* getImage() const { return image; }
  // The crop as given; the animated crop is no longer in force.
  void setCrop(int32_t x, int32_t y, int32_t width, int32_t height);
  // BORDER (32) sets the border bit of its axis, any other value clears it.
  void setImageMode(int32_t modeX, int32_t modeY);
  int32_t getImageModeX() const { return (flags & BorderX) != 0 ? BORDER : REPEAT; }
  int32_t getImageModeY() const { return (flags & BorderY) != 0 ? BORDER : REPEAT; }
  bool isColorClearEnabled() const { return (flags & ColorClear) != 0; }
  bool isDepthClearEnabled() const { return (flags & DepthClear) != 0; }

  // Red, green, blue, alpha in 16.16.
  int32_t color[4] = {0, 0, 0, 0};
  uint8_t flags = BorderX | BorderY | ColorClear | DepthClear;
  int32_t crop[4] = {0, 0, 0, 0};
  // x, y, width, height written by animation.
  float animatedCrop[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  // Counted.
  m3g_Image2D* image = nullptr;
};
