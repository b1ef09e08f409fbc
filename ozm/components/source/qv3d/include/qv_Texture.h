// The abstract texture: a transformable (its transform is the
// texture-coordinate transform) with the filtering settings, the change
// flag and the stamp by which the renderer re-applies the sampler state.
#pragma once

#include <cstdint>

#include "qv_ImageBase.h"
#include "qv_Transformable.h"

namespace qv {

struct ITexture {
  enum : int32_t {
    FILTER_BASE_LEVEL = 208,
    FILTER_LINEAR = 209,
    FILTER_NEAREST = 210,
    FILTER_ANISOTROPIC = 211,
    FUNC_ADD = 224,
    FUNC_BLEND = 225,
    FUNC_DECAL = 226,
    FUNC_MODULATE = 227,
    FUNC_REPLACE = 228,
    WRAP_CLAMP = 240,
    WRAP_REPEAT = 241,
    WRAP_MIRRORED_REPEAT = 242,
  };
};

class TextureImpl : public TransformableImpl {
 public:
  // Filters BASE_LEVEL / NEAREST, marked changed, stamp 0.
  TextureImpl();
  // Copies the transform, both filters and the stamp; the copy is marked
  // changed.
  explicit TextureImpl(const TextureImpl* source);

  int32_t getO3DType() const override { return O3D_Texture; }

  // The image sampled; not counted.
  virtual ImageBaseImpl* getImageBase() const = 0;

  // Level filter 208..210, image filter 209..211, else type 2.
  void setFiltering(int32_t levelFilter, int32_t imageFilter);
  int32_t getLevelFilter() const { return m_levelFilter; }
  int32_t getImageFilter() const { return m_imageFilter; }

  // Set by every change of the sampling state; the renderer clears it
  // once it has applied the parameters.
  bool isChanged() const { return m_changed != 0; }
  void setChanged(bool changed) { m_changed = changed ? 1 : 0; }
  // The GL resource generation at which the parameters were last applied.
  int32_t getParameterStamp() const { return m_parameterStamp; }
  void setParameterStamp(int32_t stamp) { m_parameterStamp = stamp; }
  // An identity no other texture of this process has (a freed texture's
  // address may be reused by the next one, its serial is not): images
  // record by it which texture's settings their GL texture holds.
  uint32_t getSerial() const { return m_serial; }

 protected:
  uint8_t m_levelFilter = ITexture::FILTER_BASE_LEVEL;
  uint8_t m_imageFilter = ITexture::FILTER_NEAREST;
  uint8_t m_changed = 1;
  int32_t m_parameterStamp = 0;
  uint32_t m_serial;
};

}  // namespace qv
