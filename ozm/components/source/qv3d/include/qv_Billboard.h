// The sprite node (the role of the M3G Sprite3D): a screen-aligned
// rectangle showing a crop of an image with an appearance. A scaled sprite
// is a one-unit square at the node's origin sized by its distance and
// transform; an unscaled one is drawn at the crop's size in pixels. Only
// scaled sprites are picked.
#pragma once

#include <boost/intrusive_ptr.hpp>
#include <cstdint>

#include "qv_Bitmap.h"
#include "qv_Exterior.h"
#include "qv_SceneNode.h"
#include "qv_Texture2D.h"

namespace qv {

class BillboardImpl : public SceneNodeImpl {
 public:
  // The largest crop side.
  static constexpr int32_t MAX_CROP_DIMENSION = 4096;

  // "!image" type 6; the crop becomes the whole image, each side capped at
  // 4096.
  BillboardImpl(bool scaled, const boost::intrusive_ptr<BitmapImpl>& image,
                const boost::intrusive_ptr<ExteriorImpl>& appearance);
  // For duplicate: shares image and appearance, copies crop and flag.
  explicit BillboardImpl(const BillboardImpl* source);
  ~BillboardImpl() override;

  int32_t getO3DType() const override { return O3D_Billboard; }
  boost::intrusive_ptr<QVBaseImpl> find(int32_t userID) override;
  int32_t findAll(int32_t typeMask, QVBaseArray& found) override;
  int32_t getReferences(QVBaseArray* references) override;
  int32_t animateImpl(int32_t worldTime) override;
  void _findAnimationEvents(int32_t from, int32_t to, int32_t unused, AnimationEventArray* events,
                            int32_t& count) override;
  bool isCompatible(AnimationTrackImpl* track) const override;
  int32_t updateProperty(int32_t property, const float* values, int32_t count) override;
  // Pick through the viewport point (x, y) of the camera; ray elements 6
  // and 7 are the clip depths of the pick ray's ends.
  bool rayIntersect(float& distance, const float* ray, RayIntersectionImpl* intersection, const MatrixBase* toPickSpace,
                    float x, float y, CameraImpl* camera) override;

  // "!image" type 6; resets the crop to the whole image.
  void setImage(const boost::intrusive_ptr<BitmapImpl>& image);
  boost::intrusive_ptr<BitmapImpl> getImage() const { return m_image; }
  void setExterior(const boost::intrusive_ptr<ExteriorImpl>& appearance);
  boost::intrusive_ptr<ExteriorImpl> getExterior() const { return m_appearance; }
  // A side whose magnitude exceeds 4096 is refused (type 2); a negative
  // side mirrors the image on that axis.
  void setCrop(int32_t x, int32_t y, int32_t width, int32_t height);
  int32_t getCropX() const { return m_crop[0]; }
  int32_t getCropY() const { return m_crop[1]; }
  int32_t getCropWidth() const { return m_crop[2]; }
  int32_t getCropHeight() const { return m_crop[3]; }
  bool isScaled() const { return m_scaled; }

  // The texture the renderer samples the image through, made by the
  // renderer on first use.
  const boost::intrusive_ptr<Texture2DImpl>& getRenderTexture() const { return m_renderTexture; }
  void setRenderTexture(const boost::intrusive_ptr<Texture2DImpl>& texture) { m_renderTexture = texture; }

 private:
  void resetCrop();

  boost::intrusive_ptr<BitmapImpl> m_image;
  boost::intrusive_ptr<ExteriorImpl> m_appearance;
  // x, y, width, height in image pixels.
  int32_t m_crop[4] = {0, 0, 0, 0};
  bool m_scaled = false;
  boost::intrusive_ptr<Texture2DImpl> m_renderTexture;
};

// The four factors that place and size a sprite's unit quad in the sprite
// program (x scale, x offset, y scale, y offset): the part of the crop
// inside the image, in units of the crop for a scaled sprite and of the
// viewport for an unscaled one. A crop of zero width or height gives zeros,
// so the quad collapses instead of dividing by zero (an animated crop can
// reach zero after the render list was built).
void spriteCropFactors(const BillboardImpl& sprite, int32_t viewportWidth, int32_t viewportHeight, float factors[4]);

}  // namespace qv
