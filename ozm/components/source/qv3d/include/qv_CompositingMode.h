// Per-fragment state of an appearance: blending, depth test and write,
// colour and alpha write masks, alpha threshold, depth offset, and the
// optional blender and stencil objects. Values in, M3G constants at the
// interface; the renderer turns them into GL state.
#pragma once

#include <cstdint>

#include <boost/intrusive_ptr.hpp>

#include "qv_Blender.h"
#include "qv_DrawDataEpoch.h"
#include "qv_QVBase.h"
#include "qv_Stencil.h"

namespace qv {

class CompositingModeImpl : public QVBaseImpl {
 public:
  // setBlending values (JSR-184); 68 to 72 other than 71 mean "off".
  enum : int32_t { ALPHA = 64, ALPHA_ADD = 65, MODULATE = 66, MODULATE_X2 = 67, REPLACE = 68 };
  // Mode word bits; bits 0-2 hold the blend code (0 off, 1 alpha, 2 alpha
  // add, 3 modulate, 4 modulate x2, 5 premultiplied alpha).
  enum : uint32_t {
    BLEND_CODE_MASK = 0x07,
    ALPHA_TEST = 0x08,
    NO_ALPHA_WRITE = 0x10,
    NO_COLOR_WRITE = 0x20,
    NO_DEPTH_WRITE = 0x40,
    NO_DEPTH_TEST = 0x80,
    DEPTH_OFFSET = 0x100,
  };

  CompositingModeImpl();
  // The copy has no blender, no stencil and a change counter of 0.
  explicit CompositingModeImpl(const CompositingModeImpl* source);
  ~CompositingModeImpl() override;

  int32_t getO3DType() const override { return O3D_CompositingMode; }

  // 64..72; also advances the global scene version (the blend code moves a
  // batch between the opaque and the blended part of its layer).
  void setBlending(int32_t blending);
  // Neither moves the change counter: the renderer's state cache knows the
  // blender and stencil by their own serial numbers and revisions.
  void setBlender(const boost::intrusive_ptr<BlenderImpl>& blender) { m_blender = blender; }
  void setStencil(const boost::intrusive_ptr<StencilImpl>& stencil) { m_stencil = stencil; }
  void setDepthTestEnable(bool enable);
  void setDepthWriteEnable(bool enable);
  void setColorWriteEnable(bool enable);
  void setAlphaWriteEnable(bool enable);
  void setAlphaThreshold(float threshold);
  void setDepthOffset(float factor, float units);
  // GL comparison functions 512 (NEVER) .. 519 (ALWAYS).
  void setDepthFunction(int32_t function);
  void setAlphaFunction(int32_t function);

  int32_t getBlendCode() const { return int32_t(m_mode & BLEND_CODE_MASK); }
  uint32_t getModeWord() const { return m_mode; }
  bool isDepthTestEnabled() const { return (m_mode & NO_DEPTH_TEST) == 0; }
  bool isDepthWriteEnabled() const { return (m_mode & NO_DEPTH_WRITE) == 0; }
  bool isColorWriteEnabled() const { return (m_mode & NO_COLOR_WRITE) == 0; }
  bool isAlphaWriteEnabled() const { return (m_mode & NO_ALPHA_WRITE) == 0; }
  // One byte per channel: red 16-23, green 8-15, blue 0-7, alpha 24-31.
  uint32_t getColorWriteMask() const { return m_colorWriteMask; }
  float getAlphaThreshold() const { return m_alphaThreshold; }
  float getDepthOffsetFactor() const { return m_depthOffsetFactor; }
  float getDepthOffsetUnits() const { return m_depthOffsetUnits; }
  int32_t getDepthFunction() const { return m_depthFunction; }
  int32_t getAlphaFunction() const { return m_alphaFunction; }
  const boost::intrusive_ptr<BlenderImpl>& getBlender() const { return m_blender; }
  const boost::intrusive_ptr<StencilImpl>& getStencil() const { return m_stencil; }
  // The renderer skips re-applying an unchanged object it applied last.
  int32_t getChangeCounter() const { return m_changeCounter; }
  // The state cache's identity of this object: never shared with another,
  // unlike its address once it is freed.
  uint32_t getSerial() const { return m_serial; }

 private:
  // The one writer of the change counter; moves the sort-key epoch with it
  // (the blend code orders batches).
  void changed() {
    ++m_changeCounter;
    moveSortKeyEpoch();
  }

  float m_alphaThreshold = 0.0f;
  float m_depthOffsetFactor = 0.0f;
  float m_depthOffsetUnits = 0.0f;
  int32_t m_alphaFunction = 518;  // GEQUAL: stored for scene files only
  int32_t m_depthFunction = 515;  // LEQUAL
  uint32_t m_colorWriteMask = 0xFFFFFFFFu;
  uint32_t m_mode = 0;
  boost::intrusive_ptr<BlenderImpl> m_blender;
  boost::intrusive_ptr<StencilImpl> m_stencil;
  int32_t m_changeCounter = 0;
  uint32_t m_serial;
};

}  // namespace qv
