#pragma once

#include <cstdint>

#include "m3g/m3g_Transformable.h"

class m3g_Graphics3D;
class m3g_Image2D;

// An image put on a surface: the transformable part is the texture matrix;
// filters, wrapping, the blending function and a blend colour say how it is
// sampled and combined. The renderer gives it a GL texture object at its
// first use and uploads the image again after it changed.
class m3g_Texture2D : public m3g_Transformable {
 public:
  enum : int32_t {
    FILTER_BASE_LEVEL = 208,
    FILTER_LINEAR = 209,
    FILTER_NEAREST = 210,
    FUNC_ADD = 224,
    FUNC_BLEND = 225,
    FUNC_DECAL = 226,
    FUNC_MODULATE = 227,
    FUNC_REPLACE = 228,
    WRAP_CLAMP = 240,
    WRAP_REPEAT = 241,
  };

  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  // Without an image, not marked for upload.
  m3g_Texture2D();
  explicit m3g_Texture2D(m3g_Image2D* image);
  ~m3g_Texture2D() override;

  // The defaults of every field, marked for upload, and `image` (counted).
  void initImage(m3g_Image2D* image);
  // Replaces the image and marks the texture for upload; filters and
  // colour stay.
  void setImage(m3g_Image2D* image);
  m3g_Image2D* getImage() const { return image; }

  // This texture, then its image when the image has the id.
  void find(int32_t userId, m3g_Object3D** out) override;
  bool isCompatible(const m3g_AnimationTrack* track) const override;
  // COLOR: the blend colour's red, green and blue, each 0 to 1.0 (above 1
  // gives 1.0, below 0 and NaN 0).
  void updateProperty(int32_t property, const float* values, int32_t componentCount, uint8_t* handled) override;
  void duplicateImpl(m3g_Object3D** out) override;

  // Gives the GL texture object back: deletes the name, unlinks the
  // texture from the renderer's list (when there is a renderer) and takes
  // its texels off the total. It is uploaded again at its next use.
  void deleteGLTexture(m3g_Graphics3D* renderer);

  // How many textures exist.
  static int32_t liveCount;

  // Red, green, blue, alpha in 16.16.
  int32_t blendColor[4] = {0, 0, 0, 0};
  // Kept by the renderer.
  uint32_t glName = 0;
  int32_t uploadedWidth = 0;
  int32_t uploadedHeight = 0;
  // Counted.
  m3g_Image2D* image = nullptr;
  // Stored, not used: no mipmaps are made.
  uint8_t levelFilter = FILTER_BASE_LEVEL;
  uint8_t imageFilter = FILTER_NEAREST;
  uint8_t wrapS = WRAP_REPEAT;
  uint8_t wrapT = WRAP_REPEAT;
  uint8_t blending = FUNC_MODULATE;
  // The image must be uploaded again.
  uint8_t dirty = 0;
  // Frame stamp of the last binding, for eviction.
  int32_t boundStamp = 0;
  // Links in the renderer's list of textures with a GL name.
  m3g_Texture2D* previous = nullptr;
  m3g_Texture2D* next = nullptr;
};
