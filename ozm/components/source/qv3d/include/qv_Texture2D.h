// The 2D texture: one image, an optional combiner, wrapping per axis (kept
// as GL enumerants), a blending function with its constant colour and a
// level-of-detail bias. Appearances hold up to eight of them.
#pragma once

#include <boost/intrusive_ptr.hpp>
#include <cstdint>

#include "qv_ImageBase.h"
#include "qv_Texture.h"
#include "qv_TextureCombiner.h"

namespace qv {

class Texture2DImpl : public TextureImpl {
 public:
  // GL wrap enumerants the texture stores.
  static constexpr int32_t GL_WRAP_CLAMP_TO_EDGE = 0x812F;    // 33071
  static constexpr int32_t GL_WRAP_REPEAT = 0x2901;           // 10497
  static constexpr int32_t GL_WRAP_MIRRORED_REPEAT = 0x8370;  // 33648
  // Largest image side.
  static constexpr int32_t MAX_DIMENSION = 4096;

  // Null image: type 6 "!image"; a side outside 1..4096: type 2
  // "!checkDimensions(image)".
  explicit Texture2DImpl(const boost::intrusive_ptr<ImageBaseImpl>& image);
  // For duplicate: shares the image, copies every setting but the
  // combiner; the copy is marked changed.
  explicit Texture2DImpl(const Texture2DImpl* source);
  ~Texture2DImpl() override;

  int32_t getO3DType() const override { return O3D_Texture2D; }
  boost::intrusive_ptr<QVBaseImpl> find(int32_t userID) override;
  int32_t findAll(int32_t typeMask, QVBaseArray& found) override;
  int32_t getReferences(QVBaseArray* references) override;
  bool isCompatible(AnimationTrackImpl* track) const override;
  int32_t updateProperty(int32_t property, const float* values, int32_t count) override;
  ImageBaseImpl* getImageBase() const override { return m_image.get(); }

  // Same checks as the constructor; the same image again does nothing.
  // A new image marks the texture changed.
  void setImage(const boost::intrusive_ptr<ImageBaseImpl>& image);
  const boost::intrusive_ptr<ImageBaseImpl>& getImage() const { return m_image; }
  // Null allowed.
  void setCombiner(const boost::intrusive_ptr<TextureCombinerImpl>& combiner);
  const boost::intrusive_ptr<TextureCombinerImpl>& getCombiner() const { return m_combiner; }
  // 224..228, else type 2.
  void setBlending(int32_t function);
  int32_t getBlending() const { return m_blending; }
  // 0xAARRGGBB: red, green and blue become byte / 255; the alpha is 0.
  void setBlendColor(uint32_t argb);
  // Red, green, blue, alpha.
  const float* getBlendColor() const { return m_blendColor; }
  // Maps WRAP_REPEAT and WRAP_MIRRORED_REPEAT, anything else to CLAMP.
  void setWrapping(int32_t wrapS, int32_t wrapT);
  int32_t getWrappingS() const { return m_wrapS; }
  int32_t getWrappingT() const { return m_wrapT; }
  void setLodBias(float bias);
  float getLodBias() const { return m_lodBias; }

  // The GL enumerant of a wrap value.
  static int32_t wrapToGL(int32_t wrap);
  // Both sides in 1..4096.
  static bool checkDimensions(const ImageBaseImpl* image);
  static bool checkDimensions(const boost::intrusive_ptr<ImageBaseImpl>& image) { return checkDimensions(image.get()); }

 private:
  float m_blendColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  // Never null once constructed.
  boost::intrusive_ptr<ImageBaseImpl> m_image;
  boost::intrusive_ptr<TextureCombinerImpl> m_combiner;
  int32_t m_wrapS = GL_WRAP_REPEAT;
  int32_t m_wrapT = GL_WRAP_REPEAT;
  uint8_t m_blending = ITexture::FUNC_MODULATE;
  float m_lodBias = 0.0f;
};

}  // namespace qv
