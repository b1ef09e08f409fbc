// Builder of a particle system's two shader texts. Every part that shapes
// the shader appends its snippets to the slots; getProgram() then joins the
// fixed template pieces and the slots in a fixed order. The texts fix the
// attribute and uniform names the CPU side fills, so they are kept exact.
//
// Some slots are never emitted by getProgram themselves (tileIndexCode,
// directionCode, motionExtensionCode, spinRotateCode, spinClampCode): the
// operation that consumes one copies its content at the moment it runs, so
// they must be filled before it.
#pragma once

#include "ozm_Vector.h"

namespace qv {

class VertexProgram {
 public:
  void setDeclarationMotionCartesian();
  void setDeclarationMotionSpherical();
  void setImplemetsMotionCatresian();
  void setImplemetsMotionSpherical();
  void setImplementsDirection(bool fromLocation);
  void setDeclarationMotionExtentions(const char* text);
  void setImplemetsMotionExtentions(const char* text);
  void setDeclarationColorAttribute();
  void setImplemetsColorAttribute();
  void setDeclarationColorUniform();
  void setImplemetsColorUniform();
  void declarationTexture();
  void declarationTileUniform();
  void calculationTileUniform();
  void calculationTileAttribute();
  void calculationTiledTexture();
  void calculationEntierTexture();
  void spinDeclaration();
  void calculationSpin();
  void calculationEmissionPeriod();
  void calculationEmissionLife();

  ozm_BasicString<char> getProgram() const;

  ozm_BasicString<char> motionDeclarations;
  ozm_BasicString<char> colorDeclarations;
  ozm_BasicString<char> textureDeclarations;
  ozm_BasicString<char> tileDeclarations;
  ozm_BasicString<char> spinDeclarations;
  ozm_BasicString<char> motionCode;
  ozm_BasicString<char> colorCode;
  ozm_BasicString<char> spinCode;
  ozm_BasicString<char> textureCode;
  ozm_BasicString<char> tileIndexCode;
  ozm_BasicString<char> directionCode;
  ozm_BasicString<char> motionExtensionDeclarations;
  ozm_BasicString<char> motionExtensionCode;
  ozm_BasicString<char> emissionCode;
};

class FragmentProgram {
 public:
  void spinDeclaration();
  void alphaCalculate();
  void alphaCalculateRotate();
  void setSpinRotate();
  void setSpinClamp();
  void setSpinLight();
  void setDeclarationColorController(const char* text);
  void setImplementColorController(const char* text);

  ozm_BasicString<char> getProgram() const;

  ozm_BasicString<char> spinVaryings;
  ozm_BasicString<char> samplingCode;
  ozm_BasicString<char> colorControllerDeclarations;
  ozm_BasicString<char> colorControllerCode;
  ozm_BasicString<char> spinRotateCode;
  ozm_BasicString<char> spinClampCode;
  ozm_BasicString<char> spinLightCode;
};

// Made empty for one build of a system's shaders and dropped once the two
// texts are taken.
class Program {
 public:
  VertexProgram vertex;
  FragmentProgram fragment;
};

// A part that contributes snippets to the shader texts.
class ProgramGenerator {
 public:
  virtual void updateProgram(Program& program) = 0;

 protected:
  ~ProgramGenerator() = default;
};

}  // namespace qv
