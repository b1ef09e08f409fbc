// Readers of appearances and their render-state objects: compositing
// mode, polygon mode, material, fog and point-sprite mode.
#include "core/qv_Throw.h"
#include "files/qv_Serializer_abstract.h"
#include "ozm_Error.h"
#include "qv_Blender.h"
#include "qv_CompositingMode.h"
#include "qv_Exterior.h"
#include "qv_Fog.h"
#include "qv_Material.h"
#include "qv_PointSpriteMode.h"
#include "qv_PolygonSettings.h"
#include "qv_SceneFormat.h"
#include "qv_Serializer.h"
#include "qv_Stencil.h"
#include "qv_Texture2D.h"

namespace qv {

namespace {

// An exact match, not a minimum: a version other than this one, higher or lower, takes the plain
// path in the readers below.
constexpr bool isExtended(int32_t version) { return version == sceneformat::kExtendedObjectVersion; }
constexpr float ZUNFIXED_0 = 0.0f;

// Packs three bytes, in file order, as 0x00RRGGBB: 0x12, 0x34, 0x56 give 0x123456. The top byte
// stays zero, which lets readMaterial OR an alpha into it.
int32_t readRGB(InputStream* is) {
  uint32_t r = is->read(), g = is->read(), b = is->read();
  return int32_t((r << 16) | (g << 8) | b);
}

}  // namespace

// Fields are read strictly in stream order: the record takes the shared leading ones, and each
// reference after it resolves to an object loaded earlier or to null.
boost::intrusive_ptr<QVBaseImpl> SerializerImpl::readAppearance(InputStream* is, int32_t version) {
  boost::intrusive_ptr<ExteriorImpl> appearance = makeObject<ExteriorImpl>();
  AppearanceBaseData record(is, *this, version);
  record.apply(appearance);
  appearance->setFog(readReference<FogImpl>(is, *this, O3D_Fog));
  // One reference sits at this place, and the version decides its class. Reading it as the other
  // class would give null, because readReference checks the class.
  if (isExtended(version))
    appearance->setPointSpriteMode(readReference<PointSpriteModeImpl>(is, *this, O3D_PointSpriteMode));
  else
    appearance->setPolygonMode(readReference<PolygonSettingsImpl>(is, *this, O3D_PolygonSettings));
  appearance->setMaterial(readReference<MaterialImpl>(is, *this, O3D_Material));
  uint32_t textureCount = is->readUInt32();
  for (uint32_t unit = 0; unit < textureCount; ++unit) {
    boost::intrusive_ptr<Texture2DImpl> texture = readReference<Texture2DImpl>(is, *this, O3D_Texture2D);
    // A listed texture must resolve. Fog and material references are handed on even when null, but
    // a null here refuses the whole object.
    QV_REQUIRE(texture, KW_OZM_EXCEPTION_IO, atPlace());
    // Units above 7 are refused there with an index exception.
    appearance->setTexture(unit, texture);
  }
  return appearance;
}

boost::intrusive_ptr<QVBaseImpl> SerializerImpl::readCompositingMode(InputStream* is, int32_t version) {
  boost::intrusive_ptr<CompositingModeImpl> mode = makeObject<CompositingModeImpl>();
  Object3DData record(is, *this, version);
  record.apply(mode);
  // Both flags are consumed whatever their value. Only a false one calls the setter, so a true one
  // leaves the new mode's initial setting.
  if (!is->readBoolean()) mode->setDepthTestEnable(false);
  if (!is->readBoolean()) mode->setDepthWriteEnable(false);
  // Version 1 stores colour and alpha writes as two booleans here; the extended layout has four
  // mask bytes at its end instead.
  if (version == 1) {
    mode->setColorWriteEnable(is->readBoolean());
    mode->setAlphaWriteEnable(is->readBoolean());
  }
  mode->setBlending(is->read());
  // Maps the byte range 0 to 255 onto 0.0 to 1.0, so 128 becomes about 0.502.
  mode->setAlphaThreshold(float(is->read()) / 255.0f);
  // Read into locals first: C++ does not fix the order in which call arguments are evaluated, so
  // two reads inside the call could swap factor and units.
  float factor = is->readFloat32();
  float units = is->readFloat32();
  mode->setDepthOffset(factor, units);
  if (!isExtended(version)) return mode;

  mode->setDepthFunction(is->readUInt16());
  mode->setAlphaFunction(is->readUInt16());
  // These two reads must stay although new objects replace their results below: each moves the
  // stream past an index, and the mask bytes follow directly.
  mode->setBlender(readReference<BlenderImpl>(is, *this, O3D_Blender));
  mode->setStencil(readReference<StencilImpl>(is, *this, O3D_Stencil));
  // No scene-file type makes blenders or stencils: every extended mode
  // gets its own, with their defaults.
  mode->setBlender(makeObject<BlenderImpl>());
  mode->setStencil(makeObject<StencilImpl>());
  // One byte each for red, green, blue and alpha, either 0 or 0xFF. For example FF, FF, 00, FF
  // turns colour writes off, as blue is missing, and leaves alpha writes on.
  uint8_t mask[4];
  for (uint8_t& byte : mask) {
    byte = is->read();
    QV_REQUIRE(byte == 0 || byte == 0xFF, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, atPlace());
  }
  // The mode keeps colour writes for red, green and blue together; a
  // mask that names some of them only writes colour when all are named.
  mode->setColorWriteEnable(mask[0] != 0 && mask[1] != 0 && mask[2] != 0);
  mode->setAlphaWriteEnable(mask[3] != 0);
  return mode;
}

boost::intrusive_ptr<QVBaseImpl> SerializerImpl::readPolygonMode(InputStream* is, int32_t version) {
  boost::intrusive_ptr<PolygonSettingsImpl> mode = makeObject<PolygonSettingsImpl>();
  Object3DData record(is, *this, version);
  record.apply(mode);
  mode->setCulling(is->read());
  mode->setShading(is->read());
  mode->setWinding(is->read());
  mode->setTwoSidedLightingEnable(is->readBoolean());
  mode->setLocalCameraLightingEnable(is->readBoolean());
  mode->setPerspectiveCorrectionEnable(is->readBoolean());
  // The line width is the last field and exists only in the extended layout; for other versions
  // the object ends at the perspective flag.
  if (isExtended(version)) mode->setLineWidth(is->readFloat32());
  return mode;
}

boost::intrusive_ptr<QVBaseImpl> SerializerImpl::readMaterial(InputStream* is, int32_t version) {
  boost::intrusive_ptr<MaterialImpl> material = makeObject<MaterialImpl>();
  Object3DData record(is, *this, version);
  record.apply(material);
  material->setColor(MaterialImpl::AMBIENT, readRGB(is));
  // Diffuse alone has a fourth byte, its alpha: 10, 20, 30, 80 in hex give 0x80102030. The colour
  // is read in its own statement so that its bytes are certain to come before the alpha, and the
  // shift is unsigned because an alpha of 0x80 or more reaches the sign bit.
  int32_t diffuse = readRGB(is);
  material->setColor(MaterialImpl::DIFFUSE, int32_t(uint32_t(diffuse) | (uint32_t(is->read()) << 24)));
  material->setColor(MaterialImpl::EMISSIVE, readRGB(is));
  material->setColor(MaterialImpl::SPECULAR, readRGB(is));
  material->setShininess(is->readFloat32());
  material->setVertexColorTrackingEnable(is->readBoolean());
  return material;
}

boost::intrusive_ptr<QVBaseImpl> SerializerImpl::readFog(InputStream* is, int32_t version) {
  boost::intrusive_ptr<FogImpl> fog = makeObject<FogImpl>();
  Object3DData record(is, *this, version);
  record.apply(fog);
  float r = float(is->read()) / 255.0f, g = float(is->read()) / 255.0f, b = float(is->read()) / 255.0f;
  fog->setColor(r, g, b, 0.0f);
  // The mode decides what follows in the stream: two distances for linear fog, one density for the
  // exponential kinds. Squared fog counts as known only in the extended version; otherwise it ends
  // in the I/O failure, like an unknown mode.
  int32_t mode = is->read();
  if (mode == FogImpl::LINEAR) {
    float nearDistance = is->readFloat32();
    float farDistance = is->readFloat32();
    fog->setLinear(nearDistance, farDistance);
  } else if (mode == FogImpl::EXPONENTIAL || (mode == FogImpl::EXPONENTIAL_SQUARED && isExtended(version))) {
    float density = is->readFloat32();
    QV_REQUIRE(!(density < 0), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, failedCheck("density < 0"));
    fog->setDensity(density);
  } else {
    fail(KW_OZM_EXCEPTION_IO, atPlace(), __FILE__, __LINE__);
  }
  // Set last, when the branches above have already refused every mode they do not know.
  fog->setMode(mode);
  return fog;
}

// This object exists only in the extended version, so others are refused before anything is read.
boost::intrusive_ptr<QVBaseImpl> SerializerImpl::readPointSpriteMode(InputStream* is, int32_t version) {
  QV_REQUIRE(isExtended(version), KW_OZM_EXCEPTION_IO, atPlace());
  boost::intrusive_ptr<PointSpriteModeImpl> mode = makeObject<PointSpriteModeImpl>();
  Object3DData record(is, *this, version);
  record.apply(mode);
  float threshold = is->readFloat32();
  QV_REQUIRE(!(threshold < ZUNFIXED_0), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, failedCheck("threshold < ZUNFIXED_0"));
  mode->setFadeThreshold(threshold);
  float constant = is->readFloat32();
  float linear = is->readFloat32();
  float quadratic = is->readFloat32();
  QV_REQUIRE(!(constant < ZUNFIXED_0) && !(linear < ZUNFIXED_0) && !(quadratic < ZUNFIXED_0),
             KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("constant < ZUNFIXED_0 || linear < ZUNFIXED_0 || quadratic < ZUNFIXED_0"));
  // At least one coefficient must be non-zero: 0, 0, 0 is refused while 1, 0, 0 passes.
  QV_REQUIRE(!(ZUNFIXED_0 == constant && ZUNFIXED_0 == linear && ZUNFIXED_0 == quadratic),
             KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("ZUNFIXED_0 == constant && ZUNFIXED_0 == linear && ZUNFIXED_0 == quadratic"));
  mode->setAttenuation(constant, linear, quadratic);
  float minSize = is->readFloat32();
  float maxSize = is->readFloat32();
  // Equal limits are accepted, which gives a range of a single size.
  QV_REQUIRE(!(minSize < ZUNFIXED_0) && !(maxSize < ZUNFIXED_0) && !(maxSize < minSize),
             KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("minSize < ZUNFIXED_0 || maxSize < ZUNFIXED_0 || maxSize < minSize"));
  mode->setSizeRange(minSize, maxSize);
  return mode;
}

}  // namespace qv
