/*
 * Gives particles their movement through two motion strategies, and adds controllers that sway or
 * shift positions or mask the colour. Each class contributes shader text in updateProgram, and the
 * names used there must match those registered in initAttribute and initUniforms. Per-particle
 * values go through two paths: setAttribute fills CPU records that setAttr() later uploads
 * together, while setAttr(index) draws a new record and uploads just that one. After
 * restoreArrays, setAttr() must run before the restored records reach the vertex arrays.
 */
#include "ps_Motion.h"

#include <cmath>

namespace qv {

// ---- Cartesian ---------------------------------------------------------------------------------

void MotionCartesianImpl::updateProgram(Program& program) {
  program.vertex.setDeclarationMotionCartesian();
  program.vertex.setImplementsDirection(directionFromLocation);
  program.vertex.setImplemetsMotionCatresian();
}

void MotionCartesianImpl::initAttribute(boost::intrusive_ptr<VertexBufferImpl> buffer, uint32_t particles) {
  count = particles;
  direction.init(buffer, "g_vVecDirection", 3, particles);
  sag.init(buffer, "g_vSAG", 3, particles);
}

// Shared by the bulk and single-particle paths, so both draw from the same ranges. The direction
// is a unit vector in the xy plane, with angle 0 giving (1, 0, 0); the second record holds speed,
// acceleration and gravity in that order.
void MotionCartesianImpl::draw(float* directionRecord, float* sagRecord) const {
  float angle = particleRadians(Random_Float(directionAngleMin, directionAngleMax));
  directionRecord[0] = std::cos(angle);
  directionRecord[1] = std::sin(angle);
  directionRecord[2] = 0.0f;
  sagRecord[0] = Random_Float(speedMin, speedMax);
  sagRecord[1] = Random_Float(accelerationMin, accelerationMax);
  sagRecord[2] = Random_Float(gravityMin, gravityMax);
}

// Touches only the CPU records; setAttr() has to follow.
void MotionCartesianImpl::setAttribute(uint32_t index) { draw(direction.at(index), sag.at(index)); }

void MotionCartesianImpl::setAttr() {
  direction.upload();
  sag.upload();
}

// The new record lives in locals and goes straight to the vertex arrays. The CPU records keep
// their earlier values, so a later setAttr() puts those back.
void MotionCartesianImpl::setAttr(uint32_t index) {
  float directionRecord[3];
  float sagRecord[3];
  draw(directionRecord, sagRecord);
  direction.uploadOne(index, directionRecord);
  sag.uploadOne(index, sagRecord);
}

void MotionCartesianImpl::copyArrays() {
  direction.copy();
  sag.copy();
}

bool MotionCartesianImpl::restoreArrays() {
  bool restored = direction.restore();
  // restore() stands on the left of && so that it runs even if the direction failed; the other
  // order would skip it.
  return sag.restore() && restored;
}

void MotionCartesianImpl::initUniforms(boost::intrusive_ptr<ShaderUniformsImpl> uniforms) {
  directionUniform = uniforms->addUniform("g_vUniformDirection", ShaderUniformsImpl::UVT_VEC3, 0, false);
}

void MotionCartesianImpl::setUniform(boost::intrusive_ptr<ShaderUniformsImpl> uniforms, float) {
  float x = uniformDirection[0];
  float y = uniformDirection[1];
  // Normalises the direction, so (3, 4) is sent as (0.6, 0.8). A zero vector is sent as zero,
  // which avoids dividing by a length of 0.
  float length = std::sqrt(x * x + y * y);
  if (length > 0.0f) {
    uniforms->setUniformValue(directionUniform, x / length, y / length, 0.0f);
  } else {
    uniforms->setUniformValue(directionUniform, 0.0f, 0.0f, 0.0f);
  }
}

// ---- spherical ---------------------------------------------------------------------------------

void MotionSphericalImpl::updateProgram(Program& program) {
  program.vertex.setDeclarationMotionSpherical();
  program.vertex.setImplemetsMotionSpherical();
}

void MotionSphericalImpl::initAttribute(boost::intrusive_ptr<VertexBufferImpl> buffer, uint32_t particles) {
  count = particles;
  radius.init(buffer, "g_vRadius", 3, particles);
  inclination.init(buffer, "g_vInclination", 3, particles);
  azimuth.init(buffer, "g_vAzimut", 3, particles);
}

// Packs nine floats: radius in 0 to 2, inclination in 3 to 5, azimuth in 6 to 8. Each component
// has its own range, and the two angle groups are passed through particleRadians. Both callers
// split the record at these offsets.
void MotionSphericalImpl::draw(float* record) const {
  for (int32_t c = 0; c < 3; ++c) record[c] = Random_Float(radiusMin[c], radiusMax[c]);
  for (int32_t c = 0; c < 3; ++c) record[3 + c] = particleRadians(Random_Float(inclinationMin[c], inclinationMax[c]));
  for (int32_t c = 0; c < 3; ++c) record[6 + c] = particleRadians(Random_Float(azimuthMin[c], azimuthMax[c]));
}

void MotionSphericalImpl::setAttribute(uint32_t index) {
  float record[9];
  draw(record);
  for (int32_t c = 0; c < 3; ++c) {
    radius.at(index)[c] = record[c];
    inclination.at(index)[c] = record[3 + c];
    azimuth.at(index)[c] = record[6 + c];
  }
}

void MotionSphericalImpl::setAttr() {
  radius.upload();
  inclination.upload();
  azimuth.upload();
}

// As in the Cartesian case, only the vertex arrays change and the CPU records keep their earlier
// draw.
void MotionSphericalImpl::setAttr(uint32_t index) {
  float record[9];
  draw(record);
  radius.uploadOne(index, record);
  inclination.uploadOne(index, record + 3);
  azimuth.uploadOne(index, record + 6);
}

void MotionSphericalImpl::copyArrays() {
  radius.copy();
  inclination.copy();
  azimuth.copy();
}

bool MotionSphericalImpl::restoreArrays() {
  bool restored = radius.restore();
  // Each restore() is evaluated before the flag is tested, so one failure does not stop the
  // remaining attributes from being restored.
  restored = inclination.restore() && restored;
  return azimuth.restore() && restored;
}

// ---- controllers -------------------------------------------------------------------------------

BubbleControllerImpl::BubbleControllerImpl(float amplitudeMinimum, float amplitudeMaximum, float frequencyMinimum,
                                           float frequencyMaximum)
    : amplitudeMin(amplitudeMinimum),
      frequencyMin(frequencyMinimum),
      amplitudeMax(amplitudeMaximum),
      frequencyMax(frequencyMaximum) {}

void BubbleControllerImpl::updateProgram(Program& program) {
  program.vertex.setDeclarationMotionExtentions(
      "attribute vec2 g_vAmplitudeFrequency; // Amplitude\n"
      "                                      // Frequency\n");
  // Adds a sideways sway of amplitude times sine: amplitude 2 moves x between -2 and 2. The phase
  // comes from the system clock g_fTime and not from the particle's birth, so particles with equal
  // frequency sway together.
  program.vertex.setImplemetsMotionExtentions(
      "    position.x += g_vAmplitudeFrequency.x * sin(g_fTime * g_vAmplitudeFrequency.y);\n");
}

void BubbleControllerImpl::initAttribute(boost::intrusive_ptr<VertexBufferImpl> buffer, uint32_t particles) {
  count = particles;
  amplitudeFrequency.init(buffer, "g_vAmplitudeFrequency", 2, particles);
}

void BubbleControllerImpl::setAttribute(uint32_t index) {
  // Slot 0 is read by the shader as .x, the amplitude, and slot 1 as .y, the frequency.
  float* record = amplitudeFrequency.at(index);
  record[0] = Random_Float(amplitudeMin, amplitudeMax);
  record[1] = Random_Float(frequencyMin, frequencyMax);
}

void BubbleControllerImpl::setAttr() { amplitudeFrequency.upload(); }

void MotionControllerImpl::updateProgram(Program& program) {
  program.vertex.setDeclarationMotionExtentions(
      "uniform vec2 g_vDeltaXY; // dX\n"
      "                         // dY\n");
  // One uniform offset moves all particles of the system equally, so no per-particle attribute is
  // needed.
  program.vertex.setImplemetsMotionExtentions("    position.xy += g_vDeltaXY;\n");
}

void MotionControllerImpl::initUniforms(boost::intrusive_ptr<ShaderUniformsImpl> uniforms) {
  deltaUniform = uniforms->addUniform("g_vDeltaXY", ShaderUniformsImpl::UVT_VEC2, 0, false);
}

void MotionControllerImpl::setUniform(boost::intrusive_ptr<ShaderUniformsImpl> uniforms, float) {
  uniforms->setUniformValue(deltaUniform, deltaX, deltaY);
}

void ColorMaskControllerImpl::updateProgram(Program& program) {
  program.fragment.setDeclarationColorController("uniform sampler2D g_sMask;\n");
  // Dividing the pixel position by the viewport size gives mask coordinates from 0 to 1, so the
  // mask is fixed to the screen and not to the particle. In an 800 by 600 viewport, pixel (400,
  // 300) samples (0.5, 0.5). g_vWH is registered and filled by the particle system.
  program.fragment.setImplementColorController("    color *= texture2D(g_sMask, gl_FragCoord.xy /g_vWH.xy);\n");
}

void ColorMaskControllerImpl::initUniforms(boost::intrusive_ptr<ShaderUniformsImpl> uniforms) {
  maskUniform = uniforms->addUniform("g_sMask", ShaderUniformsImpl::UVT_SAMPLER_2D, 0, false);
}

void ColorMaskControllerImpl::setUniform(boost::intrusive_ptr<ShaderUniformsImpl> uniforms, float) {
  // static_cast makes no run-time check, so the mask has to be a real TextureImpl.
  uniforms->setUniformValue(maskUniform, static_cast<TextureImpl*>(mask.get()));
}

}  // namespace qv
