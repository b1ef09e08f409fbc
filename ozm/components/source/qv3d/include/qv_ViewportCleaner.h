// The background of a world: which buffers a clear touches and with which
// values, and an optional image drawn over the viewport from a crop
// rectangle, once (border) or tiled (repeat) per axis. Only settings: the
// renderer applies them.
#pragma once

#include <boost/intrusive_ptr.hpp>
#include <cstdint>

#include "qv_Bitmap.h"
#include "qv_QVBase.h"
#include "qv_Texture2D.h"

namespace qv {

struct IViewportCleaner {
  enum : int32_t {
    BORDER = 32,
    REPEAT = 33,
  };
};

class ViewportCleanerImpl : public QVBaseImpl {
 public:
  static constexpr uint8_t FLAG_BORDER_X = 0x01;
  static constexpr uint8_t FLAG_BORDER_Y = 0x02;
  static constexpr uint8_t FLAG_DEPTH_CLEAR = 0x04;
  static constexpr uint8_t FLAG_STENCIL_CLEAR = 0x08;
  static constexpr uint8_t FLAG_ANIMATED_CROP_POSITION = 0x10;
  static constexpr uint8_t FLAG_ANIMATED_CROP_SIZE = 0x20;

  ViewportCleanerImpl() = default;
  // For duplicate: shares the image; the animated crop starts at the
  // integer crop; no texture.
  explicit ViewportCleanerImpl(const ViewportCleanerImpl* source);
  ~ViewportCleanerImpl() override;

  int32_t getO3DType() const override { return O3D_ViewportCleaner; }
  boost::intrusive_ptr<QVBaseImpl> find(int32_t userID) override;
  int32_t findAll(int32_t typeMask, QVBaseArray& found) override;
  int32_t getReferences(QVBaseArray* references) override;
  bool isCompatible(AnimationTrackImpl* track) const override;
  int32_t updateProperty(int32_t property, const float* values, int32_t count) override;

  // A format below RGB: type 2, nothing changed. A valid image resets the
  // crop to the whole image; an empty one also drops the texture.
  void setImage(const boost::intrusive_ptr<BitmapImpl>& image);
  boost::intrusive_ptr<BitmapImpl> getImage() const { return m_image; }
  // Negative width or height: type 2. Ends the animated crop.
  void setCrop(int32_t x, int32_t y, int32_t width, int32_t height);
  const int32_t* getCrop() const { return m_crop; }
  const float* getAnimatedCrop() const { return m_animatedCrop; }
  // BORDER or REPEAT, else type 2.
  void setImageMode(int32_t modeX, int32_t modeY);
  int32_t getImageModeX() const {
    return (m_flags & FLAG_BORDER_X) ? IViewportCleaner::BORDER : IViewportCleaner::REPEAT;
  }
  int32_t getImageModeY() const {
    return (m_flags & FLAG_BORDER_Y) ? IViewportCleaner::BORDER : IViewportCleaner::REPEAT;
  }
  // Each byte 0x00 or 0xFF, else type 2.
  void setColorClearMask(uint32_t mask);
  uint32_t getColorClearMask() const { return m_colorClearMask; }
  bool isColorClearEnabled() const { return m_colorClearMask != 0; }
  // 0xAARRGGBB.
  void setColor(uint32_t argb);
  // Red, green, blue, alpha.
  const float* getColor() const { return m_color; }
  void setDepthClearEnable(bool enable) { setFlag(FLAG_DEPTH_CLEAR, enable); }
  bool isDepthClearEnabled() const { return (m_flags & FLAG_DEPTH_CLEAR) != 0; }
  void setDepth(float depth) { m_depth = depth; }
  float getDepth() const { return m_depth; }
  void setStencilClearEnable(bool enable) { setFlag(FLAG_STENCIL_CLEAR, enable); }
  bool isStencilClearEnabled() const { return (m_flags & FLAG_STENCIL_CLEAR) != 0; }
  void setStencil(int32_t value) { m_stencil = value; }
  int32_t getStencil() const { return m_stencil; }
  uint8_t getFlags() const { return m_flags; }

  // The crop in use: per part, the animated one where the flags say so.
  void getEffectiveCrop(float crop[4]) const;

  // The texture the renderer draws the image through; the renderer makes
  // it on first use.
  const boost::intrusive_ptr<Texture2DImpl>& getTexture() const { return m_texture; }
  void setTexture(const boost::intrusive_ptr<Texture2DImpl>& texture) { m_texture = texture; }

 private:
  void setFlag(uint8_t flag, bool on) { m_flags = on ? uint8_t(m_flags | flag) : uint8_t(m_flags & ~flag); }

  float m_color[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  uint32_t m_colorClearMask = 0xFFFFFFFFu;
  float m_depth = 1.0f;
  uint8_t m_flags = FLAG_BORDER_X | FLAG_BORDER_Y | FLAG_DEPTH_CLEAR;
  int32_t m_crop[4] = {0, 0, 0, 0};
  float m_animatedCrop[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  boost::intrusive_ptr<BitmapImpl> m_image;
  int32_t m_stencil = 0;
  boost::intrusive_ptr<Texture2DImpl> m_texture;
};

}  // namespace qv
