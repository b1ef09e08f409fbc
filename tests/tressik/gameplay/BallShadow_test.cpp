// The ball's shadow: its look by height and camera distance, the decal's
// appearance, the material's names, and the decal on the generated field's
// grass under a ball.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "BallShadow.h"
#include "ConfigFile.h"
#include "FieldTestWorld.h"
#include "GeneratedMeshes.h"
#include "ozm_Error.h"
#include "qv_Bitmap.h"
#include "qv_PolygonSettings.h"

namespace {

using field_test::InDataSet;
using field_test::loadScene;

// Builds a configuration from plain numbers in a fixed order: darkening, height at which it is
// gone, size up there, size on the ground, and the camera distances where fading starts and ends.
shadow::config::Shadow configOf(float strength, float dissolveHeight, float sizeOnDissolve, float sizeOnGround,
                                float start, float finish) {
  shadow::config::Shadow c;
  c.set_strenght(strength);
  c.set_dissolve_height(dissolveHeight);
  c.set_size_on_dissolve_height(sizeOnDissolve);
  c.set_size_on_ground(sizeOnGround);
  c.set_dissolve_camera_distance_start(start);
  c.set_dissolve_camera_distance_finish(finish);
  return c;
}

// One row: the ball's height above the grass and the camera's distance go in, the decal's strength
// and scale come out. A strength of 1 means no darkening, because the decal multiplies what lies
// beneath it.
struct LookCase {
  const char* name;
  shadow::config::Shadow config;
  float hit;
  float camera;
  float strength;
  float scale;
};

class Looks : public ::testing::TestWithParam<LookCase> {};

TEST_P(Looks, FollowHeightAndCameraDistance) {
  const LookCase& c = GetParam();
  const shadow::Look look = shadow::lookFor(c.config, c.hit, c.camera);
  // A zero dissolve height or equal start and finish distances invite a division of zero by zero.
  // The separate checks make such a result plain in the failure message.
  EXPECT_FALSE(std::isnan(look.strength));
  EXPECT_FALSE(std::isnan(look.scale));
  EXPECT_NEAR(look.strength, c.strength, 1e-5f);
  EXPECT_NEAR(look.scale, c.scale, 1e-4f);
}

// The size at the dissolve height is negative here, yet the expected scales use 60: the look takes
// it with its sign turned.
const shadow::config::Shadow kGame = configOf(0.65f, 300.0f, -60.0f, 26.0f, 2500.0f, 6000.0f);

// At height 100 of 300 a third of the way is done: strength is 1 - 0.65 * 2/3, about 0.567, and
// scale is 17.33 + 20 = 37.33. At distance 4250 the fade is (4250 - 2500) / 3500 = 0.5, so
// strength is 0.675. A dissolve height of zero or less gives the look on the ground at any height.
INSTANTIATE_TEST_SUITE_P(
    Shadow, Looks,
    ::testing::Values(LookCase{"OnTheGround", kGame, 0.0f, 1000.0f, 1.0f - 0.65f, 26.0f},
                      LookCase{"AtAThirdOfTheHeight", kGame, 100.0f, 1000.0f, 1.0f - 0.65f * (2.0f / 3.0f),
                               (2.0f / 3.0f) * 26.0f + (1.0f / 3.0f) * 60.0f},
                      LookCase{"AtTheDissolveHeight", kGame, 300.0f, 1000.0f, 1.0f, 60.0f},
                      LookCase{"AboveIt", kGame, 900.0f, 1000.0f, 1.0f, 60.0f},
                      LookCase{"HalfFadedByDistance", kGame, 0.0f, 4250.0f, 1.0f - 0.65f * 0.5f, 26.0f},
                      LookCase{"PastTheFinish", kGame, 0.0f, 7000.0f, 1.0f, 26.0f},
                      LookCase{"CloserThanTheStart", kGame, 0.0f, 10.0f, 1.0f - 0.65f, 26.0f},
                      LookCase{"FinishNotAboveStartFadesNot", configOf(0.5f, 300.0f, 0.0f, 20.0f, 10.0f, 10.0f), 0.0f,
                               9000.0f, 0.5f, 20.0f},
                      LookCase{"NoDissolveHeight", configOf(0.65f, 0.0f, -60.0f, 26.0f, 2500.0f, 6000.0f), 50.0f,
                               1000.0f, 1.0f - 0.65f, 26.0f},
                      LookCase{"OnTheGroundWithoutDissolveHeight",
                               configOf(0.65f, 0.0f, -60.0f, 26.0f, 2500.0f, 6000.0f), 0.0f, 1000.0f, 1.0f - 0.65f,
                               26.0f},
                      LookCase{"NegativeDissolveHeight", configOf(0.65f, -5.0f, -60.0f, 26.0f, 2500.0f, 6000.0f), 50.0f,
                               1000.0f, 1.0f - 0.65f, 26.0f},
                      LookCase{"MissingConfiguration", shadow::config::Shadow(), 50.0f, 1000.0f, 1.0f, 0.0f}),
    [](const ::testing::TestParamInfo<LookCase>& info) { return std::string(info.param.name); });

// The pixels play no part in these tests; the texture is compared by pointer alone.
boost::intrusive_ptr<qv::Texture2DImpl> smallTexture() { return new qv::Texture2DImpl(new qv::BitmapImpl(99, 4, 4)); }

// Reads the uniform through the index the decal keeps, so it also shows that this index points at
// the right uniform.
float strengthOf(const shadow::Decal& decal) {
  return decal.material->uniforms->getFloat(qv::ShaderUniformsImpl::QUERY_VALUE, decal.strengthIndex, 0);
}

TEST(Decal, MultipliesWithoutDepthWritesOrCullingOnLayerTen) {
  boost::intrusive_ptr<qv::MeshImpl> mesh = shadow::createMeshCube();
  boost::intrusive_ptr<qv::Texture2DImpl> texture = smallTexture();
  shadow::Decal decal(mesh, texture);
  boost::intrusive_ptr<qv::ExteriorImpl> exterior = mesh->getExterior(0);
  // The decal puts its material's exterior on the mesh. Were they two objects, changes to the
  // material would not show on the drawn mesh.
  ASSERT_EQ(exterior, decal.material->exterior);
  EXPECT_EQ(exterior->getLayer(), 10);
  const qv::CompositingModeImpl& mode = *exterior->getCompositingMode();
  EXPECT_EQ(mode.getBlendCode(), 3);  // modulate
  EXPECT_FALSE(mode.isDepthWriteEnabled());
  // The depth test stays on so that things in front still cover the shadow. The negative offsets
  // pull the decal towards the viewer, so it wins against the grass it lies on.
  EXPECT_TRUE(mode.isDepthTestEnabled());
  EXPECT_EQ(mode.getDepthOffsetFactor(), -10.0f);
  EXPECT_EQ(mode.getDepthOffsetUnits(), -10.0f);
  EXPECT_EQ(exterior->getPolygonMode()->getCulling(), qv::PolygonSettingsImpl::CULL_NONE);
  // The mask map: the texture on "tex0", tiling 1, offset 0.
  const qv::ShaderUniformsImpl& u = *decal.material->uniforms;
  EXPECT_EQ(u.getTexture(decal.material->uniformIndex("tex0"), 0).get(), texture.get());
  EXPECT_EQ(u.getFloat(qv::ShaderUniformsImpl::QUERY_VALUE, decal.material->uniformIndex("tex0_tiling"), 1), 1.0f);
  EXPECT_EQ(u.getFloat(qv::ShaderUniformsImpl::QUERY_VALUE, decal.material->uniformIndex("tex0_offset"), 0), 0.0f);
  EXPECT_EQ(decal.material->textures.at("mask"), texture);
}

TEST(Material, DeclaresMapsThenPlainUniformsInKeyOrder) {
  shadow::ShadowShader shader;
  // Adds a second map to the shader's own "mask". Its key sorts first, so tex1 and its two
  // companions take indices 0 to 2 and tex0 follows from 3.
  shader.maps["detail"] = materials::Shader::MapParams{"tex1"};
  std::unique_ptr<materials::Material> material = materials::Material::instantiateExterior(shader);
  const qv::ShaderUniformsImpl& u = *material->uniforms;
  // Three uniforms for each of the two maps, the sampler, its tiling and its offset, plus the
  // plain strength uniform.
  ASSERT_EQ(u.getUniformCount(), 7);
  const char* order[] = {"tex1", "tex1_tiling", "tex1_offset", "tex0", "tex0_tiling", "tex0_offset", "strength"};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(material->uniformIndices.at(order[i]), i) << order[i];
  EXPECT_EQ(u.getUniformData(0).m_type, qv::ShaderUniformsImpl::UVT_SAMPLER_2D);
  EXPECT_EQ(u.getUniformData(1).m_type, qv::ShaderUniformsImpl::UVT_VEC2);
  EXPECT_EQ(u.getUniformData(6).m_type, qv::ShaderUniformsImpl::UVT_FLOAT);
}

TEST(Material, AMapWithoutTextureSetsOnlyTilingAndOffset) {
  shadow::ShadowShader shader;
  std::unique_ptr<materials::Material> material = materials::Material::instantiateExterior(shader);
  // Carries no texture, so setMap must write the two vectors and leave the sampler unbound instead
  // of recording an empty texture.
  materials::Map map;
  map.tiling[0] = 32.0f;
  map.tiling[1] = 16.0f;
  map.offset[0] = 0.5f;
  material->setMap("mask", map);
  const qv::ShaderUniformsImpl& u = *material->uniforms;
  EXPECT_TRUE(material->textures.empty());
  EXPECT_FALSE(u.getTexture(material->uniformIndex("tex0"), 0));
  EXPECT_EQ(u.getFloat(qv::ShaderUniformsImpl::QUERY_VALUE, material->uniformIndex("tex0_tiling"), 0), 32.0f);
  EXPECT_EQ(u.getFloat(qv::ShaderUniformsImpl::QUERY_VALUE, material->uniformIndex("tex0_tiling"), 1), 16.0f);
  EXPECT_EQ(u.getFloat(qv::ShaderUniformsImpl::QUERY_VALUE, material->uniformIndex("tex0_offset"), 0), 0.5f);
}

TEST(Material, NamesItsShaderDoesNotDeclareAreRefused) {
  shadow::ShadowShader shader;
  std::unique_ptr<materials::Material> material = materials::Material::instantiateExterior(shader);
  // Taken before the refused calls, to show that they leave nothing behind. The index table must
  // keep its four names too: a lookup that inserts missing keys would make it grow.
  const int32_t before = material->uniforms->getUniformCount();
  EXPECT_THROW(material->setMap("color0", materials::Map()), ozm::Exception);
  EXPECT_THROW(material->bindTexture("color0", smallTexture()), ozm::Exception);
  EXPECT_THROW(material->uniformIndex("glow"), ozm::Exception);
  EXPECT_EQ(material->uniforms->getUniformCount(), before);
  EXPECT_EQ(material->uniformIndices.size(), 4u);
}

// The decal on the generated field, placed as a game mode places it.
class OnTheField : public ::testing::Test {
 protected:
  // The scene is used after preload, and the decal joins it before prepareForShadow. A failed
  // ASSERT in here keeps the test body from running, so the tests can rely on the camera and on
  // grassZ.
  void SetUp() override {
    visual.preload();
    loadConfig("config/ball_shadow", config);
    decal.reset(new shadow::Decal(shadow::createMeshCube(), shadow::loadShadowTexture("data/ball_shadow.png")));
    visual.scene->addChild(decal->mesh);
    visual.prepareForShadow();
    camera = static_cast<qv::CameraImpl*>(visual.scene->findByName("Camera_1_01").get());
    ASSERT_TRUE(camera);
    // Where the grass is under the penalty spot.
    boost::intrusive_ptr<qv::RayIntersectionImpl> hit(new qv::RayIntersectionImpl());
    // The ray starts at height 1000 and points straight down with length 1, so the distance it
    // reports is in scene units and the grass lies at 1000 minus that distance.
    ASSERT_TRUE(visual.scene->pick(shadow::kShadowScope, 0.0f, -1100.0f, 1000.0f, 0.0f, 0.0f, -1.0f, hit));
    ASSERT_NE(hit->getIntersected(), nullptr);
    // Makes sure the first thing hit is the grass itself. Any other mesh above it would give a
    // wrong grassZ to all the tests that build on it.
    EXPECT_EQ(hit->getIntersected()->getUserID(), qv::makeIdByString("simple_grass"));
    grassZ = 1000.0f - hit->getDistance();
  }
  void shadowOf(float x, float y, float z) {
    shadow::drawBallShadow(*decal, config, *visual.scene, camera.get(), glm::vec3(x, y, z));
  }
  // The decal is scaled alike on all three axes; a mismatch is reported here, and the first axis
  // is returned.
  float scaleOfDecal() const {
    m3g_MemBuffer<float> s(3);
    decal->mesh->getScale(s);
    EXPECT_EQ(s[0], s[1]);
    EXPECT_EQ(s[1], s[2]);
    return s[0];
  }
  glm::vec3 placeOfDecal() const {
    glm::vec3 p;
    decal->mesh->getTranslation(&p.x, &p.y, &p.z);
    return p;
  }

  // Members are built in this order and destroyed in reverse, so the data folder is in place
  // before the field visual is made and until after it is gone.
  InDataSet here;
  FieldVisual visual{loadScene};
  shadow::config::Shadow config;
  std::unique_ptr<shadow::Decal> decal;
  boost::intrusive_ptr<qv::CameraImpl> camera;
  float grassZ = 0.0f;
};

// The shader declares the three map names and their samplers by hand, because the setup function
// refers to them by name and a name the shader lacks is refused with an exception.
TEST_F(OnTheField, TheGrassMaterialBindsItsThreeMapsWithLinearFiltering) {
  materials::Shader shader;
  shader.maps["mask"] = materials::Shader::MapParams{"tex0"};
  shader.maps["color0"] = materials::Shader::MapParams{"tex1"};
  shader.maps["color1"] = materials::Shader::MapParams{"tex2"};
  std::unique_ptr<materials::Material> material = materials::Material::instantiateExterior(shader);
  materials::setup_soccer_field_material(*material);
  ASSERT_EQ(material->textures.size(), 3u);
  const qv::ShaderUniformsImpl& u = *material->uniforms;
  auto value = [&](const char* name, int component) {
    return u.getFloat(qv::ShaderUniformsImpl::QUERY_VALUE, material->uniformIndex(name), component);
  };
  // The mask lies once over the field with its origin moved by half, while the two colour maps
  // repeat 32 times without an offset.
  EXPECT_EQ(value("tex0_offset", 0), 0.5f);
  EXPECT_EQ(value("tex0_offset", 1), 0.5f);
  EXPECT_EQ(value("tex0_tiling", 0), 1.0f);
  EXPECT_EQ(value("tex1_tiling", 1), 32.0f);
  EXPECT_EQ(value("tex2_tiling", 0), 32.0f);
  EXPECT_EQ(value("tex2_offset", 0), 0.0f);
  for (const char* map : {"mask", "color0", "color1"}) {
    const qv::Texture2DImpl& texture = *material->textures.at(map);
    EXPECT_EQ(texture.getLevelFilter(), qv::ITexture::FILTER_LINEAR) << map;
    EXPECT_EQ(texture.getImageFilter(), qv::ITexture::FILTER_LINEAR) << map;
  }
  EXPECT_EQ(u.getTexture(material->uniformIndex("tex1"), 0).get(), material->textures.at("color0").get());
}

TEST_F(OnTheField, ABallOnTheGrassGivesTheGroundSizeAndTheFullDarkening) {
  // The kick camera is nearer than the fading start: no fading by distance.
  ASSERT_GT(config.dissolve_height(), 0.0f);
  // Just above the surface, so the grass still lies beneath the ball. A height of 0.001 changes
  // size and strength by far less than the tolerances allow.
  shadowOf(0.0f, -1100.0f, grassZ + 0.001f);
  EXPECT_NEAR(scaleOfDecal(), config.size_on_ground(), 0.01f);
  EXPECT_NEAR(strengthOf(*decal), 1.0f - config.strenght(), 1e-4f);
  const glm::vec3 at = placeOfDecal();
  EXPECT_NEAR(at.x, 0.0f, 1e-3f);
  EXPECT_NEAR(at.y, -1100.0f, 1e-3f);
  EXPECT_NEAR(at.z, grassZ, 1e-3f);
  // After drawing, the depth offsets are those of the configuration, whatever the decal was
  // constructed with.
  EXPECT_EQ(decal->compositing->getDepthOffsetFactor(), config.decal().depth_bias().factor());
  EXPECT_EQ(decal->compositing->getDepthOffsetUnits(), config.decal().depth_bias().units());
}

TEST_F(OnTheField, ARestingBallOfRadiusTenIsATinyBitHigher) {
  shadowOf(0.0f, -1100.0f, grassZ + 10.0f);
  // The expected look is computed for a height of 10. A camera distance of 0 stands for any
  // distance short of the fading start, as they all give the same look.
  const shadow::Look look = shadow::lookFor(config, 10.0f, 0.0f);
  EXPECT_NEAR(scaleOfDecal(), look.scale, 1e-3f);
  EXPECT_NEAR(strengthOf(*decal), look.strength, 1e-4f);
}

TEST_F(OnTheField, AboveTheDissolveHeightThereIsNoDarkening) {
  shadowOf(0.0f, -1100.0f, grassZ + config.dissolve_height() + 50.0f);
  // Compared exactly: past the dissolve height the darkening is gone altogether, so the decal
  // multiplies by 1 and cannot be seen. The size stops at its final value.
  EXPECT_EQ(strengthOf(*decal), 1.0f);
  EXPECT_NEAR(scaleOfDecal(), -config.size_on_dissolve_height(), 1e-3f);
}

TEST_F(OnTheField, OverTheGoalTheShadowFallsThroughTheBarOntoTheGrass) {
  // The ball hangs above the goal's bar. If the bar were picked, the decal would sit at the bar's
  // height instead of at grassZ.
  shadowOf(0.0f, 0.0f, 300.0f);
  EXPECT_NEAR(placeOfDecal().z, grassZ, 1e-2f);
}

TEST_F(OnTheField, WithoutGrassUnderTheBallTheDecalKeepsItsLastPlaceAndLook) {
  // Gives the decal a known place and look first; the two draws that follow find no grass and must
  // leave both as they are.
  shadowOf(0.0f, -1100.0f, grassZ + 100.0f);
  const glm::vec3 before = placeOfDecal();
  const float scale = scaleOfDecal();
  const float strength = strengthOf(*decal);
  shadowOf(0.0f, -1100.0f, grassZ - 50.0f);  // below the grass: nothing down there
  shadowOf(1.0e6f, 0.0f, 100.0f);            // far off the pitch
  // Exact comparison is right here, since a draw without a hit must write nothing at all.
  EXPECT_EQ(placeOfDecal(), before);
  EXPECT_EQ(scaleOfDecal(), scale);
  EXPECT_EQ(strengthOf(*decal), strength);
}

}  // namespace
