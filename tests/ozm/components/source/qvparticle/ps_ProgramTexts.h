// The snippet calls the confetti and the flash make while their system
// builds its shaders: controllers first, then motion, colour, texture and
// emission, then the system's own spin and sampling step.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "ps_Program.h"

namespace pstest {

inline std::string str(const ozm_BasicString<char>& s) { return std::string(s.data(), size_t(s.length())); }

inline std::string readGolden(const std::string& name) {
  std::ifstream in(std::string(PS_GOLDEN_DIR) + "/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Bubble controller, Cartesian motion (direction not from the location),
// colour per particle, tiles per particle, period emission; spin with the
// spin light.
inline void addConfettiSnippets(qv::Program& program) {
  qv::VertexProgram& v = program.vertex;
  qv::FragmentProgram& f = program.fragment;
  v.setDeclarationMotionExtentions(
      "attribute vec2 g_vAmplitudeFrequency; // Amplitude\n"
      "                                      // Frequency\n");
  v.setImplemetsMotionExtentions(
      "    position.x += g_vAmplitudeFrequency.x * sin(g_fTime * g_vAmplitudeFrequency.y);\n");
  v.setDeclarationMotionCartesian();
  v.setImplementsDirection(false);
  v.setImplemetsMotionCatresian();
  v.setDeclarationColorAttribute();
  v.setImplemetsColorAttribute();
  v.declarationTexture();
  v.calculationTileAttribute();
  v.calculationTiledTexture();
  v.calculationEmissionPeriod();
  v.spinDeclaration();
  f.spinDeclaration();
  v.calculationSpin();
  f.setSpinRotate();
  f.setSpinLight();
  f.setSpinClamp();
  f.alphaCalculateRotate();
}

// Cartesian motion, uniform colour, one whole texture, life emission; no
// spin.
inline void addFlashSnippets(qv::Program& program) {
  qv::VertexProgram& v = program.vertex;
  v.setDeclarationMotionCartesian();
  v.setImplementsDirection(false);
  v.setImplemetsMotionCatresian();
  v.setDeclarationColorUniform();
  v.setImplemetsColorUniform();
  v.calculationEntierTexture();
  v.calculationEmissionLife();
  program.fragment.alphaCalculate();
}

}  // namespace pstest
