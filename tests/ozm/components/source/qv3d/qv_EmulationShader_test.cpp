// The generated fixed-pipeline shader text and its cache key: defines,
// light calls and texture code from the appearance, and which settings
// give a different program.
#include "renderer/qv_EmulationShader.h"

#include <gtest/gtest.h>

#include <string>

#include "qv_Bitmap.h"
#include "qv_Exterior.h"
#include "qv_Texture2D.h"
#include "qv_TextureCombiner.h"

namespace {

using boost::intrusive_ptr;
using qv::makeObject;

// The value itself has no meaning; one key test passes kSeed + 1 to show that the seed takes part
// in the result.
constexpr uint32_t kSeed = 1234;

// The format matters to the generated code: with an ALPHA image only the alpha line is written,
// while RGBA touches colour and alpha.
intrusive_ptr<qv::Texture2DImpl> textureOf(int32_t format = qv::IImageBase::RGBA) {
  return makeObject<qv::Texture2DImpl>(makeObject<qv::BitmapImpl>(format, 4, 4));
}

// Holds plain pointers without a reference, so the test's own intrusive_ptr must live as long as
// the array is used. A null entry is a unit without texture.
struct Units {
  qv::Texture2DImpl* textures[8] = {};
};

// The caps are worked out from the same appearance, mode and textures that the generator receives;
// they must agree, since the caps carry the features that become defines. The flag `true` asks for
// the vertex shader, and the template has to be the one for the same mode.
std::string vertexText(const qv::ExteriorImpl* app, const Units& units, const qv::EmulationLightCounts* lights,
                       int32_t mode = qv::EMULATION_GEOMETRY) {
  const uint32_t caps = qv::getEmulationShaderProgramCaps(app, mode, units.textures);
  return qv::getEmulationShader(app, caps, units.textures, lights, true, qv::emulationVertexTemplate(mode));
}

// Passes null for the lights, as the light calls belong to the vertex text.
std::string fragmentText(const qv::ExteriorImpl* app, const Units& units, int32_t mode = qv::EMULATION_GEOMETRY) {
  const uint32_t caps = qv::getEmulationShaderProgramCaps(app, mode, units.textures);
  return qv::getEmulationShader(app, caps, units.textures, nullptr, false, qv::emulationFragmentTemplate(mode));
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(EmulationShader, LitAppearanceGetsTheLightingDefineAndOneCallPerLightInSetOrder) {
  auto app = makeObject<qv::ExteriorImpl>();
  app->setMaterial(makeObject<qv::MaterialImpl>());
  // The four counts stand for ambient, directional, point and spot lights, in that order. Here one
  // directional and one spot light are numbered 0 and 1.
  const qv::EmulationLightCounts lights = {{0, 1, 0, 1}};
  const std::string text = vertexText(app.get(), Units(), &lights);
  EXPECT_TRUE(contains(text, "#define USE_LIGHTING\n"));
  EXPECT_TRUE(contains(text, "\n  directionalLight(qv_light0_position, qv_light0_color, normal, eye);\n"));
  EXPECT_TRUE(contains(text,
                       "  spotLight(qv_light1_position, qv_light1_color, qv_light1_attenuation_exponent, "
                       "qv_light1_spotDirection_cutoff, normal, eye, ecPosition3);\n"));
  // Both placeholders of the template must be gone, replaced by the generated text.
  EXPECT_FALSE(contains(text, "//<put_defines_here>"));
  EXPECT_FALSE(contains(text, "//<put_light_calculations>"));
  // A define only affects the text after it, so the block has to stand before the first
  // declarations that may depend on it.
  EXPECT_LT(text.find("#define USE_LIGHTING"), text.find("uniform mat4"));
}

TEST(EmulationShader, AmbientAndOmniLightsAreNumberedAfterEachOther) {
  auto app = makeObject<qv::ExteriorImpl>();
  app->setMaterial(makeObject<qv::MaterialImpl>());
  const qv::EmulationLightCounts lights = {{2, 0, 1, 0}};
  const std::string text = vertexText(app.get(), Units(), &lights);
  // The number runs on across the kinds: two ambient lights take 0 and 1, so the point light below
  // becomes number 2 rather than starting again at 0.
  EXPECT_TRUE(contains(text, "  ambientLight(qv_light0_color);\n  ambientLight(qv_light1_color);\n"));
  EXPECT_TRUE(contains(text,
                       "  pointLight(qv_light2_position, qv_light2_color, qv_light2_attenuation_exponent, normal, "
                       "eye, ecPosition3);\n"));
}

TEST(EmulationShader, DefinesFollowTheAppearanceInTheirFixedOrder) {
  auto app = makeObject<qv::ExteriorImpl>();
  auto material = makeObject<qv::MaterialImpl>();
  material->setVertexColorTrackingEnable(true);
  app->setMaterial(material);
  auto polygon = makeObject<qv::PolygonSettingsImpl>();
  polygon->setTwoSidedLightingEnable(true);
  app->setPolygonMode(polygon);
  auto fog = makeObject<qv::FogImpl>();
  fog->setMode(qv::FogImpl::EXPONENTIAL);
  app->setFog(fog);
  app->setSkinning(3, 2);
  auto texture = textureOf();
  app->setTexture(1, texture);
  Units units;
  // The generator samples what this array holds; other tests pass textures here with no appearance
  // at all.
  units.textures[1] = texture.get();
  // One unbroken string checks presence, order and adjacency together: an extra or moved define
  // between these lines would fail the test. The bone count of 3 is the first argument of
  // setSkinning.
  EXPECT_TRUE(contains(vertexText(app.get(), units, nullptr),
                       "#define USE_LIGHTING\n#define USE_TWO_SIDE_LIGHTING\n#define USE_TEXTURE1\n#define USE_FOG\n"
                       "#define USE_FOG_EXP\n#define USE_COLOR_TRACKING\n#define USE_SKINNING\n"
                       "#define SKINNED_BONE_COUNT 3\n"));
  EXPECT_FALSE(contains(fragmentText(app.get(), units), "USE_SKINNING")) << "skinning is for the vertex shader only";
}

TEST(EmulationShader, SkinnedBoneArrayIsDeclaredWithOneToTheSentMaximumElements) {
  // Pairs of bones set and array size declared. 0 is raised to 1 because GLSL does not allow an
  // array without elements, 25 passes unchanged, and 40 is cut to 25.
  for (auto [bones, declared] : {std::pair{0u, 1}, std::pair{25u, 25}, std::pair{40u, 25}}) {
    auto app = makeObject<qv::ExteriorImpl>();
    app->setSkinning(bones, 2);
    EXPECT_TRUE(contains(vertexText(app.get(), Units(), nullptr),
                         "#define SKINNED_BONE_COUNT " + std::to_string(declared) + "\n"))
        << bones;
  }
}

TEST(EmulationShader, AlphaImageReplacesOrMultipliesOnlyTheAlpha) {
  auto app = makeObject<qv::ExteriorImpl>();
  auto texture = textureOf(qv::IImageBase::ALPHA);
  Units units;
  units.textures[0] = texture.get();
  texture->setBlending(qv::ITexture::FUNC_REPLACE);
  // An alpha image has no colour to give, so c.rgb is left alone in both blending functions.
  EXPECT_TRUE(contains(fragmentText(app.get(), units), "\n  c.a = texture2DProj(qv_texUnit0, out_texcoord_0).a;\n"));
  texture->setBlending(qv::ITexture::FUNC_MODULATE);
  EXPECT_TRUE(
      contains(fragmentText(app.get(), units), "\n  c.a = c.a * texture2DProj(qv_texUnit0, out_texcoord_0).a;\n"));
}

struct BlendingCase {
  int32_t blending;
  const char* code;
};
class EmulationBlending : public testing::TestWithParam<BlendingCase> {};

// Runs without an appearance, so that the text depends on the texture alone. The texture sits in
// unit 1 to show that sampler, coordinate, temporary and environment colour names all carry the
// unit number.
TEST_P(EmulationBlending, TextureCodeFollowsTheBlendingFunction) {
  auto texture = textureOf();
  texture->setBlending(GetParam().blending);
  Units units;
  units.textures[1] = texture.get();
  EXPECT_TRUE(contains(fragmentText(nullptr, units), GetParam().code)) << fragmentText(nullptr, units);
}

INSTANTIATE_TEST_SUITE_P(
    Functions, EmulationBlending,
    testing::Values(BlendingCase{qv::ITexture::FUNC_ADD,
                                 "  vec4 tex1 = texture2DProj(qv_texUnit1, out_texcoord_1);\n  c.rgb += tex1.rgb;\n"
                                 "  c.a   *= tex1.a;\n  c = clamp(c, 0.0, 1.0);\n"},
                    BlendingCase{qv::ITexture::FUNC_BLEND,
                                 "  vec3 tmp1 = mix(c.rgb, qv_envColor1.rgb, tex1.rgb);\n"
                                 "  c = vec4 (tmp1, c.a*tex1.a);\n"},
                    BlendingCase{qv::ITexture::FUNC_DECAL,
                                 "  vec3 tmp1 = mix(c.rgb, tex1.rgb, tex1.a);\n  c = vec4 (tmp1, c.a);\n"},
                    BlendingCase{qv::ITexture::FUNC_MODULATE,
                                 "  c = c * texture2DProj(qv_texUnit1, out_texcoord_1);\n"},
                    BlendingCase{qv::ITexture::FUNC_REPLACE, "  c = texture2DProj(qv_texUnit1, out_texcoord_1);\n"}));

TEST(EmulationShader, CombinerLinesUseTheirOperandsAndWrappers) {
  auto texture = textureOf();
  auto combiner = makeObject<qv::TextureCombinerImpl>();
  combiner->setFunctions(qv::ITextureCombiner::INTERPOLATE, qv::ITextureCombiner::SUBTRACT);
  // For INTERPOLATE, source 0 becomes the second argument of mix, source 1 the first and source 2
  // the weight. With a weight of 0.25 the result is 0.25 of the texture colour plus 0.75 of the
  // inverted primary colour.
  combiner->setColorSource(0, qv::ITextureCombiner::TEXTURE);
  combiner->setColorSource(1, qv::ITextureCombiner::PRIMARY | qv::ITextureCombiner::ONE_MINUS);
  // Modifiers are or-ed onto the source: ALPHA reads .a in place of .rgb, and ONE_MINUS wraps the
  // operand as (1 - x).
  combiner->setColorSource(2, qv::ITextureCombiner::CONSTANT | qv::ITextureCombiner::ALPHA);
  // PREVIOUS is the running colour c, while PRIMARY is the copy saved in prim before texturing
  // began. On unit 0 they hold the same value, yet the text keeps them apart.
  combiner->setAlphaSource(0, qv::ITextureCombiner::PREVIOUS);
  combiner->setAlphaSource(1, qv::ITextureCombiner::TEXTURE | qv::ITextureCombiner::ONE_MINUS);
  texture->setCombiner(combiner);
  Units units;
  units.textures[0] = texture.get();
  EXPECT_TRUE(contains(fragmentText(nullptr, units),
                       "\n  vec4 prim = c;\n  vec4 tex0 = texture2DProj(qv_texUnit0, out_texcoord_0);\n"
                       "  c.rgb = mix((1 - prim.rgb), tex0.rgb, qv_envColor0.a);\n  c.a = c.a - (1 - tex0.a);\n"
                       "  c = clamp(c, 0.0, 1.0);\n"));
}

TEST(EmulationShader, CombinerOnASecondUnitStillHasThePrimaryColour) {
  auto plain = textureOf();
  auto combined = textureOf();
  auto combiner = makeObject<qv::TextureCombinerImpl>();
  combiner->setFunctions(qv::ITextureCombiner::REPLACE, qv::ITextureCombiner::REPLACE);
  combiner->setColorSource(0, qv::ITextureCombiner::PRIMARY);
  combined->setCombiner(combiner);
  Units units;
  units.textures[0] = plain.get();
  units.textures[1] = combined.get();
  const std::string text = fragmentText(nullptr, units);
  ASSERT_TRUE(contains(text, "  vec4 prim = c;\n"));
  // The copy must be taken before unit 0 is applied, because that unit overwrites c and the
  // primary colour would be lost for unit 1. It is therefore written first even though unit 0 has
  // no combiner.
  EXPECT_LT(text.find("vec4 prim = c;"), text.find("texture2DProj(qv_texUnit0"));
  // No alpha source was set, so c.a = tex1.a shows that alpha source 0 starts out as the texture.
  EXPECT_TRUE(contains(text, "  c.rgb = prim.rgb;\n  c.a = tex1.a;\n"));
}

TEST(EmulationShader, BiasAndAlphaTestEnterTheTextureCode) {
  auto app = makeObject<qv::ExteriorImpl>();
  auto mode = makeObject<qv::CompositingModeImpl>();
  mode->setAlphaThreshold(0.5f);
  app->setCompositingMode(mode);
  auto texture = textureOf();
  texture->setLodBias(1.5f);
  Units units;
  units.textures[0] = texture.get();
  const std::string text = fragmentText(app.get(), units);
  // The bias is written into the text as a literal with three decimals, whereas the threshold of
  // 0.5 appears only as the uniform qv_alphaRef. The discard comes after the texture line because
  // that line can still change c.a.
  EXPECT_TRUE(contains(text,
                       "  c = c * texture2DProj(qv_texUnit0, out_texcoord_0, 1.500);\n"
                       "  if (c.a < qv_alphaRef) discard;\n"));
}

TEST(EmulationShader, PointSpritesSampleAtThePointCoordinate) {
  auto texture = textureOf();
  Units units;
  units.textures[0] = texture.get();
  const std::string fragment = fragmentText(nullptr, units, qv::EMULATION_POINT_SPRITES);
  // gl_PointCoord has two components and nothing to divide by, so plain texture2D is used in place
  // of texture2DProj.
  EXPECT_TRUE(contains(fragment, "  c = c * texture2D(qv_texUnit0, gl_PointCoord.xy);\n"));
  EXPECT_TRUE(contains(fragment, "#define USE_POINTSIZE\n"));
}

TEST(EmulationShader, TexturesBeyondTheSampledUnitsGetNoCode) {
  auto texture = textureOf();
  Units units;
  // Units 0 and 1 produce code in the tests above; unit 2 is the first that does not.
  units.textures[2] = texture.get();
  const std::string text = fragmentText(nullptr, units);
  EXPECT_FALSE(contains(text, "qv_texUnit2"));
}

TEST(EmulationShader, BackgroundUsesItsTemplatesWithoutLightsOrDefinesInTheVertexShader) {
  auto texture = textureOf(qv::IImageBase::RGB);
  Units units;
  units.textures[0] = texture.get();
  const qv::EmulationLightCounts lights = {{1, 1, 1, 1}};
  // One light of each kind is passed, and still the vertex text must equal the template character
  // for character.
  EXPECT_EQ(vertexText(nullptr, units, &lights, qv::EMULATION_BACKGROUND), qv::g_szFixedBackgroundVSSource);
  const std::string fragment = fragmentText(nullptr, units, qv::EMULATION_BACKGROUND);
  EXPECT_TRUE(contains(fragment, "#define USE_TEXTURE0\n"));
  EXPECT_FALSE(contains(fragment, "USE_LIGHTING"));
  EXPECT_TRUE(contains(fragment, "  c = c * texture2DProj(qv_texUnit0, out_texcoord_0);\n"));
}

// ---- key ------------------------------------------------------------------------------------

uint32_t keyOf(const qv::ExteriorImpl* app, const Units& units, const qv::EmulationLightCounts* lights = nullptr,
               int32_t mode = qv::EMULATION_GEOMETRY) {
  return qv::CalcShaderHash(kSeed, app, mode, units.textures, lights);
}

TEST(EmulationKey, FollowsTheStepsOfTheHash) {
  // An appearance without anything: seed, caps 0, no textures, mode, no bones.
  auto app = makeObject<qv::ExteriorImpl>();
  // The steps depend on their order, so adding, dropping or swapping an input changes the key and
  // must be repeated here.
  uint32_t h = qv::hashCombine(0x4E67C6A7u, kSeed);
  h = qv::hashCombine(h, 0);
  h = qv::hashCombine(h, qv::EMULATION_GEOMETRY);
  h = qv::hashCombine(h, 0);
  EXPECT_EQ(keyOf(app.get(), Units()), h);
  EXPECT_EQ(qv::hashCombine(0, 7), 7u);
  // The second term is 0x80000000 shifted right by two with zeros filled in, giving 0xA0000000 in
  // total. A shift that copied the sign bit would bring in 0xE0000000 and a different key.
  EXPECT_EQ(qv::hashCombine(0x80000000u, 0), 0x80000000u ^ (0u + 0x20000000u));
}

TEST(EmulationKey, InterpolatingAlphaSourceTwoCountsOnlyForInterpolation) {
  auto a = textureOf();
  auto b = textureOf();
  auto combinerA = makeObject<qv::TextureCombinerImpl>();
  auto combinerB = makeObject<qv::TextureCombinerImpl>();
  // The colour function is the same in both combiners throughout, so only the alpha function
  // decides whether alpha source 2 matters.
  for (auto* c : {combinerA.get(), combinerB.get()}) c->setFunctions(21, qv::ITextureCombiner::INTERPOLATE);
  combinerB->setAlphaSource(2, qv::ITextureCombiner::PRIMARY);
  a->setCombiner(combinerA);
  b->setCombiner(combinerB);
  Units ua, ub;
  ua.textures[0] = a.get();
  ub.textures[0] = b.get();
  EXPECT_NE(keyOf(nullptr, ua), keyOf(nullptr, ub));
  // Modulating takes just two operands, so the differing source 2 no longer reaches the text;
  // equal text should have an equal key, or the same program would be built twice.
  for (auto* c : {combinerA.get(), combinerB.get()}) c->setFunctions(21, qv::ITextureCombiner::MODULATE);
  EXPECT_EQ(keyOf(nullptr, ua), keyOf(nullptr, ub));
}

// Settings pile up on one appearance and one texture, and a key is compared with one taken just
// before the change, so that a failure points at a single setting.
TEST(EmulationKey, ChangesWithEverythingTheTextDependsOn) {
  auto app = makeObject<qv::ExteriorImpl>();
  Units none;
  const uint32_t plain = keyOf(app.get(), none);
  EXPECT_EQ(keyOf(app.get(), none), plain) << "the same settings give the same key";

  app->setMaterial(makeObject<qv::MaterialImpl>());
  const uint32_t lit = keyOf(app.get(), none);
  EXPECT_NE(lit, plain);
  // Both sets have the same directional light and differ only in the spot light, so the counts
  // themselves must enter the key, not merely the presence of lights.
  const qv::EmulationLightCounts one = {{0, 1, 0, 0}};
  const qv::EmulationLightCounts two = {{0, 1, 0, 1}};
  EXPECT_NE(keyOf(app.get(), none, &one), keyOf(app.get(), none, &two));
  EXPECT_NE(keyOf(app.get(), none, nullptr, qv::EMULATION_POINT_SPRITES), lit);

  auto texture = textureOf();
  Units units;
  units.textures[3] = texture.get();
  const uint32_t textured = keyOf(app.get(), units);
  EXPECT_NE(textured, lit);
  texture->setBlending(qv::ITexture::FUNC_DECAL);
  EXPECT_NE(keyOf(app.get(), units), textured);
  // Both biases are non-zero: the value is a literal in the text, so a key that only noted "has a
  // bias" would give 0.5 the program made for 0.25.
  texture->setLodBias(0.25f);
  const uint32_t biased = keyOf(app.get(), units);
  texture->setLodBias(0.5f);
  EXPECT_NE(keyOf(app.get(), units), biased);

  // 4 and 5 bones declare different array sizes in the vertex text, so being skinned is not enough
  // for the key either.
  app->setSkinning(4, 2);
  const uint32_t skinned = keyOf(app.get(), units);
  app->setSkinning(5, 2);
  EXPECT_NE(keyOf(app.get(), units), skinned);
  EXPECT_NE(qv::CalcShaderHash(kSeed + 1, app.get(), 0, units.textures, nullptr), keyOf(app.get(), units));
}

TEST(EmulationCaps, WithoutAnAppearanceOnlyTexturesAndPointSizeCount) {
  auto texture = textureOf();
  Units units;
  units.textures[0] = texture.get();
  // The same texture object in two units still sets two bits; the caps look at units, not at
  // distinct textures.
  units.textures[1] = texture.get();
  EXPECT_EQ(qv::getEmulationShaderProgramCaps(nullptr, qv::EMULATION_POINT_SPRITES, units.textures),
            qv::CAP_TEXTURE0 | qv::CAP_TEXTURE1 | qv::CAP_POINTSIZE);
  auto app = makeObject<qv::ExteriorImpl>();
  auto polygon = makeObject<qv::PolygonSettingsImpl>();
  polygon->setTwoSidedLightingEnable(true);
  app->setPolygonMode(polygon);
  EXPECT_EQ(qv::getEmulationShaderProgramCaps(app.get(), 0, Units().textures), 0u)
      << "two-sided lighting needs a material";
  auto fog = makeObject<qv::FogImpl>();
  app->setFog(fog);
  // A new fog object is linear without setMode being called. Exact equality here and below also
  // shows that the fog bits exclude each other: the linear bit is gone once the mode is EXP2.
  EXPECT_EQ(qv::getEmulationShaderProgramCaps(app.get(), 0, Units().textures), qv::CAP_FOG_LINEAR);
  fog->setMode(qv::FogImpl::EXPONENTIAL_SQUARED);
  EXPECT_EQ(qv::getEmulationShaderProgramCaps(app.get(), 0, Units().textures), qv::CAP_FOG_EXP2);
}

}  // namespace
