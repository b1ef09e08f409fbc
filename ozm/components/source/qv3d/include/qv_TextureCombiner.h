// How a 2D texture's sample is combined with the incoming colour: one
// function and up to three sources for colour and for alpha. The generated
// fixed-pipeline programs turn these into fragment code.
#pragma once

#include <cstdint>

#include "qv_QVBase.h"

namespace qv {

struct ITextureCombiner {
  enum : int32_t {
    // Functions.
    ADD = 16,
    ADD_SIGNED = 17,
    DOT3_RGB = 18,
    DOT3_RGBA = 19,
    INTERPOLATE = 20,
    MODULATE = 21,
    REPLACE = 22,
    SUBTRACT = 23,
    // Sources; the flags below may be or-ed in.
    CONSTANT = 28,
    PRIMARY = 29,
    PREVIOUS = 30,
    TEXTURE = 31,
    // One minus the source.
    ONE_MINUS = 0x100,
    // The source's alpha (colour sources only).
    ALPHA = 0x200,
  };
};

class TextureCombinerImpl : public QVBaseImpl {
 public:
  TextureCombinerImpl() = default;
  // Copies every setting (the class is not registered for duplicate).
  explicit TextureCombinerImpl(const TextureCombinerImpl* source);
  ~TextureCombinerImpl() override;

  int32_t getO3DType() const override { return O3D_TextureCombiner; }

  // Plain stores: the scene-file reader checks the values before.
  void setFunctions(int32_t colorFunction, int32_t alphaFunction) {
    m_colorFunction = int16_t(colorFunction);
    m_alphaFunction = int16_t(alphaFunction);
  }
  void setScaling(int32_t colorScale, int32_t alphaScale) {
    m_colorScale = uint8_t(colorScale);
    m_alphaScale = uint8_t(alphaScale);
  }
  // Source index 0..2.
  void setColorSource(int32_t index, int32_t source) { m_colorSources[index] = int16_t(source); }
  void setAlphaSource(int32_t index, int32_t source) { m_alphaSources[index] = int16_t(source); }

  int32_t getColorFunction() const { return m_colorFunction; }
  int32_t getAlphaFunction() const { return m_alphaFunction; }
  // Kept for the scene file; drawing does not scale.
  int32_t getColorScale() const { return m_colorScale; }
  int32_t getAlphaScale() const { return m_alphaScale; }
  int32_t getColorSource(int32_t index) const { return m_colorSources[index]; }
  int32_t getAlphaSource(int32_t index) const { return m_alphaSources[index]; }

 private:
  int16_t m_alphaFunction = ITextureCombiner::MODULATE;
  int16_t m_colorFunction = ITextureCombiner::MODULATE;
  uint8_t m_colorScale = 1;
  uint8_t m_alphaScale = 1;
  int16_t m_alphaSources[3] = {ITextureCombiner::TEXTURE, ITextureCombiner::PREVIOUS, ITextureCombiner::CONSTANT};
  // 540: the constant colour's alpha.
  int16_t m_colorSources[3] = {ITextureCombiner::TEXTURE, ITextureCombiner::PREVIOUS,
                               ITextureCombiner::CONSTANT | ITextureCombiner::ALPHA};
};

}  // namespace qv
