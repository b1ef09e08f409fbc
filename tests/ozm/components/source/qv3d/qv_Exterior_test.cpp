/*
 * Exercises the appearance object: its component slots, its uniform tables with their
 * appearance-wide numbering, duplication, searching and animation. Two process-wide counters
 * matter here: the sort-key epoch, which must move whenever batch order could change, and the
 * scene version, which of the appearance setters tried here only setLayer moves. Adding uniform
 * tables or setting a program also changes the appearance's mapping stamp, and a new program
 * discards the cached mapping and emulation hash. Reference counts are used to see whether the
 * appearance let go of what it was given.
 */
#include "qv_Exterior.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "qv_AnimationTrack.h"
#include "qv_Bitmap.h"
#include "qv_Scene.h"
#include "qv_Set.h"
#include "qv_TestSupport.h"

namespace {

using boost::intrusive_ptr;
using qv::ExteriorImpl;
using qv::ShaderUniformsImpl;

// The caller gets the only reference to the texture, which lets a test see from a count of 1 that
// the appearance has released it.
intrusive_ptr<qv::Texture2DImpl> makeTexture() {
  auto image = qv::makeObject<qv::BitmapImpl>(int32_t(qv::IImageBase::RGBA), 2, 2);
  return qv::makeObject<qv::Texture2DImpl>(intrusive_ptr<qv::ImageBaseImpl>(image));
}

// Names are the prefix plus a running number, so "a" with 3 gives a0, a1 and a2; different
// prefixes keep two tables free of equal names.
intrusive_ptr<ShaderUniformsImpl> tableOf(int32_t count, const char* prefix) {
  auto table = qv::makeObject<ShaderUniformsImpl>();
  for (int32_t i = 0; i < count; ++i) {
    std::string name = std::string(prefix) + std::to_string(i);
    table->addUniform(name.c_str(), ShaderUniformsImpl::UVT_FLOAT, 0);
  }
  return table;
}

// Both shaders share one minimal source, since the tests only look at whether a program is
// attached and what attaching it resets.
intrusive_ptr<qv::ShaderProgramImpl> makeProgram() {
  ozm_BasicString<char> source("void main(){}", -1);
  return qv::makeObject<qv::ShaderProgramImpl>(qv::makeObject<qv::VertexShaderImpl>(source),
                                               qv::makeObject<qv::FragmentShaderImpl>(source));
}

// The renderer keeps the keys it sorted a list's batches by while the
// sort-key epoch stands: everything that orders batches must move it.
TEST(ExteriorSortKeyEpoch, EveryChangeOfWhatOrdersBatchesMovesIt) {
  auto app = qv::makeObject<ExteriorImpl>();
  auto mode = qv::makeObject<qv::CompositingModeImpl>();
  auto node = qv::makeObject<qv::SetImpl>();
  // The changes run in this order on shared objects: the mode is attached before its own setters
  // are called. The values differ from the defaults, for example depth function 513 against 515,
  // so each entry is a real change.
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"appearance layer", [&] { app->setLayer(3); }},
      {"compositing mode", [&] { app->setCompositingMode(mode); }},
      {"depth sort", [&] { app->setDepthSortEnable(true); }},
      {"blending", [&] { mode->setBlending(qv::CompositingModeImpl::ALPHA); }},
      {"depth test", [&] { mode->setDepthTestEnable(false); }},
      {"depth write", [&] { mode->setDepthWriteEnable(false); }},
      {"colour write", [&] { mode->setColorWriteEnable(false); }},
      {"alpha write", [&] { mode->setAlphaWriteEnable(false); }},
      {"alpha threshold", [&] { mode->setAlphaThreshold(0.5f); }},
      {"depth offset", [&] { mode->setDepthOffset(1.0f, 2.0f); }},
      {"depth function", [&] { mode->setDepthFunction(513); }},
      {"alpha function", [&] { mode->setAlphaFunction(513); }},
      {"node layer", [&] { node->setLayer(2); }},
  };
  for (const auto& [name, change] : changes) {
    // Read anew before each change, so one that fails to move the epoch is not hidden by the one
    // before it. Only a difference is required, not a step of one.
    const uint32_t before = qv::sortKeyEpoch();
    change();
    EXPECT_NE(qv::sortKeyEpoch(), before) << name;
  }
}

TEST(ExteriorConstruction, StartsEmpty) {
  auto appearance = qv::makeObject<ExteriorImpl>();
  EXPECT_FALSE(appearance->getCompositingMode());
  EXPECT_EQ(appearance->getLayer(), 0);
  // -1 marks an appearance that has never had uniforms or a program; the first table moves the
  // stamp to 0.
  EXPECT_EQ(appearance->getMappingStamp(), -1);
  EXPECT_FALSE(appearance->isSkinned());
  for (uint32_t unit = 0; unit < 8; ++unit) EXPECT_FALSE(appearance->getTexture(unit));
  EXPECT_EQ(appearance->getO3DType(), 0x00410000);
}

TEST(ExteriorTextures, UnitsAboveSevenAreRefused) {
  auto appearance = qv::makeObject<ExteriorImpl>();
  auto texture = makeTexture();
  appearance->setTexture(7, texture);
  EXPECT_EQ(appearance->getTexture(7).get(), texture.get());
  EXPECT_QV_THROW(appearance->setTexture(8, texture), KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE,
                  "index >= NUM_TEXTURE_UNITS_FIXED");
  // The index is unsigned, so -1 arrives as 4294967295 and the single upper check refuses it as
  // well.
  EXPECT_QV_THROW(appearance->getTexture(uint32_t(-1)), KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE,
                  "index >= NUM_TEXTURE_UNITS_FIXED");
  // Null empties the unit and drops its reference, leaving only the local one.
  appearance->setTexture(7, nullptr);
  EXPECT_EQ(texture->getRefCount(), 1);
}

TEST(ExteriorUniforms, TablesGetConsecutiveAppearanceWideIndices) {
  auto appearance = qv::makeObject<ExteriorImpl>();
  auto first = tableOf(3, "a");
  auto second = tableOf(2, "b");
  appearance->addShaderUniforms(first);
  EXPECT_EQ(appearance->getMappingStamp(), 0);
  appearance->addShaderUniforms(second);
  // Added after the table was handed over, so it gets no appearance-wide index: the count is 3 + 2
  // = 5, not 6.
  first->addUniform("late", ShaderUniformsImpl::UVT_FLOAT, 0);
  ASSERT_EQ(appearance->getUniformCount(), 5);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(appearance->getUniform(i), first->uniformAt(i));
  // The second table starts where the first ended, so index 3 is its uniform 0 and index 4 its
  // uniform 1; getRemap(4) names table 1 accordingly.
  EXPECT_EQ(appearance->getUniform(3), second->uniformAt(0));
  EXPECT_EQ(appearance->getUniform(4), second->uniformAt(1));
  EXPECT_EQ(appearance->getRemap(4).table, 1);
  EXPECT_QV_THROW(appearance->addShaderUniforms(nullptr), KW_OZM_EXCEPTION_NULL_POINTER, "!uniforms");
  appearance->removeShaderUniforms();
  EXPECT_EQ(appearance->getUniformCount(), 0);
  // Back to the local reference alone, so removing the tables released them.
  EXPECT_EQ(first->getRefCount(), 1);
}

TEST(ExteriorUniforms, SettingProgramResetsMapping) {
  auto appearance = qv::makeObject<ExteriorImpl>();
  // Filled by hand with values a reset would not produce, so that the checks below can tell a
  // reset from untouched state. The stamp goes to 0, not to the -1 of a new appearance.
  appearance->uniformMapping().append(10001);
  appearance->setMappingStamp(4);
  appearance->setEmulationHash(77);
  appearance->setShaderProgram(makeProgram());
  EXPECT_EQ(appearance->uniformMapping().size(), 0);
  EXPECT_EQ(appearance->getMappingStamp(), 0);
  EXPECT_EQ(appearance->getEmulationHash(), 0);
}

TEST(ExteriorLayer, OnlySetLayerMovesTheSceneVersion) {
  auto appearance = qv::makeObject<ExteriorImpl>();
  int32_t version = qv::SceneImpl::g_globalVer.load();
  appearance->setTexture(0, makeTexture());
  appearance->setCompositingMode(qv::makeObject<qv::CompositingModeImpl>());
  appearance->setMaterial(qv::makeObject<qv::MaterialImpl>());
  appearance->setDepthSortEnable(true);
  // Compositing mode and depth sorting do move the sort-key epoch, as tested above, but leave the
  // scene version alone: the two counters answer different questions.
  EXPECT_EQ(qv::SceneImpl::g_globalVer.load(), version);
  appearance->setLayer(3);
  EXPECT_EQ(qv::SceneImpl::g_globalVer.load(), version + 1);
}

TEST(ExteriorDuplicate, DropsProgramUniformsPointSpritesAndSkinning) {
  auto appearance = qv::makeObject<ExteriorImpl>();
  auto compositing = qv::makeObject<qv::CompositingModeImpl>();
  auto polygon = qv::makeObject<qv::PolygonSettingsImpl>();
  auto fog = qv::makeObject<qv::FogImpl>();
  auto material = qv::makeObject<qv::MaterialImpl>();
  auto texture = makeTexture();
  appearance->setCompositingMode(compositing);
  appearance->setPolygonMode(polygon);
  appearance->setFog(fog);
  appearance->setMaterial(material);
  appearance->setTexture(2, texture);
  appearance->setPointSpriteMode(qv::makeObject<qv::PointSpriteModeImpl>());
  appearance->setShaderProgram(makeProgram());
  appearance->addShaderUniforms(tableOf(2, "u"));
  appearance->setSkinning(20, 4);
  com_Array<intrusive_ptr<qv::MatrixImpl>> bones;
  // No matrices are put in; the length of 2 is enough to tell a copied array from an empty one.
  bones.allocate(2);
  appearance->setSkinningBones(bones);
  appearance->setDepthSortEnable(true);
  appearance->setLayer(5);

  auto copy = boost::static_pointer_cast<ExteriorImpl>(appearance->duplicate());
  ASSERT_TRUE(copy);
  // Pointers are compared, not values: the copy shares its components with the source, so changing
  // the material through one shows in both.
  EXPECT_EQ(copy->getCompositingMode().get(), compositing.get());
  EXPECT_EQ(copy->getPolygonMode().get(), polygon.get());
  EXPECT_EQ(copy->getFog().get(), fog.get());
  EXPECT_EQ(copy->getMaterial().get(), material.get());
  EXPECT_EQ(copy->getTexture(2).get(), texture.get());
  EXPECT_TRUE(copy->isDepthSortEnabled());
  EXPECT_EQ(copy->getLayer(), 5);
  EXPECT_FALSE(copy->getPointSpriteMode());
  EXPECT_FALSE(copy->getShaderProgram());
  EXPECT_EQ(copy->getShaderUniformsCount(), 0);
  EXPECT_EQ(copy->getUniformCount(), 0);
  // The copy has no tables or program, so its stamp is that of a new appearance although the
  // source's had moved on.
  EXPECT_EQ(copy->getMappingStamp(), -1);
  EXPECT_FALSE(copy->isSkinned());
  EXPECT_EQ(copy->getSkinningBones().length(), 0);
}

TEST(ExteriorTraversal, FindVisitsTexturesFromUnitSevenDown) {
  auto appearance = qv::makeObject<ExteriorImpl>();
  auto low = makeTexture();
  auto high = makeTexture();
  // Equal IDs make the visiting order visible, since find returns the first match: unit 7 before
  // unit 0, and the material before both.
  low->setUserID(42);
  high->setUserID(42);
  appearance->setTexture(0, low);
  appearance->setTexture(7, high);
  EXPECT_EQ(appearance->find(42).get(), high.get());
  auto material = qv::makeObject<qv::MaterialImpl>();
  material->setUserID(42);
  appearance->setMaterial(material);
  EXPECT_EQ(appearance->find(42).get(), material.get());
}

TEST(ExteriorTraversal, ReferencesAndFindAllCoverComponentsOnly) {
  auto appearance = qv::makeObject<ExteriorImpl>();
  appearance->setMaterial(qv::makeObject<qv::MaterialImpl>());
  appearance->setFog(qv::makeObject<qv::FogImpl>());
  appearance->setTexture(1, makeTexture());
  appearance->setShaderProgram(makeProgram());
  // Material, fog and texture make 3; the shader program is not counted among the references.
  EXPECT_EQ(appearance->getReferences(nullptr), 3);
  qv::QVBaseArray found;
  EXPECT_EQ(appearance->findAll(qv::O3D_Material, found), 1);
  EXPECT_EQ(appearance->findAll(qv::O3D_Material, found), 0);  // already present
  EXPECT_EQ(found.length(), 1);
}

TEST(ExteriorAnimation, ComponentsWithoutTracksAreValidForEver) {
  auto appearance = qv::makeObject<ExteriorImpl>();
  appearance->setMaterial(qv::makeObject<qv::MaterialImpl>());
  appearance->setTexture(0, makeTexture());
  // Nothing here changes with time, so the answer is the infinite validity instead of a time to
  // come back at.
  EXPECT_EQ(appearance->animateImpl(100), qv::QV_VALIDITY_INFINITE);
}

TEST(ExteriorAnimation, AnimatesMaterialThroughItsTracks) {
  auto appearance = qv::makeObject<ExteriorImpl>();
  auto material = qv::makeObject<qv::MaterialImpl>();
  // The track gives a constant 0.25 to the material's ALPHA property, which arrives as the fourth
  // component of the diffuse colour.
  material->addAnimationTrack(
      qvtest::makeTrack(qvtest::constantChain({0.25f}), qv::IAnimationTrack::ALPHA, qvtest::makeAnimator()), 0);
  appearance->setMaterial(material);
  appearance->animateImpl(0);
  EXPECT_EQ(material->getColorValues(qv::MaterialImpl::DIFFUSE)[3], 0.25f);
  // Puts the alpha back to 1.0 (top byte 0xFF), so the last check can tell a skipped animation
  // from one that wrote 0.25 again.
  material->setColor(qv::MaterialImpl::DIFFUSE, int32_t(0xFF000000u));
  appearance->setAnimationEnabled(false);
  EXPECT_EQ(appearance->animateImpl(0), qv::QV_VALIDITY_INFINITE);
  EXPECT_EQ(material->getColorValues(qv::MaterialImpl::DIFFUSE)[3], 1.0f);
}

TEST(FogAnimation, ClampsColourAndDensity) {
  auto fog = qv::makeObject<qv::FogImpl>();
  float colour[] = {2.0f, -1.0f, 0.5f};
  // The return value 1 says the property was taken; the components are limited to 0..1, so 2.0
  // becomes 1.0 and -1.0 becomes 0.0.
  EXPECT_EQ(fog->updateProperty(qv::IAnimationTrack::COLOR, colour, 3), 1);
  EXPECT_EQ(fog->getColor()[0], 1.0f);
  EXPECT_EQ(fog->getColor()[1], 0.0f);
  float density = -3.0f;
  fog->updateProperty(qv::IAnimationTrack::DENSITY, &density, 1);
  EXPECT_EQ(fog->getDensity(), 0.0f);
  // Fog has no alpha, so the property is not taken and the call returns 0.
  EXPECT_EQ(fog->updateProperty(qv::IAnimationTrack::ALPHA, colour, 1), 0);
  auto copy = boost::static_pointer_cast<qv::FogImpl>(fog->duplicate());
  ASSERT_TRUE(copy);
  // The mode was never set, so LINEAR is the default, and the copy receives the colour after
  // clamping.
  EXPECT_EQ(copy->getMode(), qv::FogImpl::LINEAR);
  EXPECT_EQ(copy->getColor()[0], 1.0f);
}

}  // namespace
