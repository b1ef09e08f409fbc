/*
 * Checks the drawing state that appearance objects produce, mainly by comparing recorded GL calls,
 * written as text with their numeric arguments, with exact lists in exact order. A GL test
 * attaches components to an appearance with com_store, runs an apply method and reads calls(),
 * clearing the list between steps so that earlier calls do not mix in. State that GL already holds
 * is often not sent again, so the expected lists depend on what ran before in the same test. The
 * texture tests also read and set the renderer's frame stamp, texel total and linked list of
 * textures. The last group checks stored values, animation, searching and duplication directly on
 * the objects.
 */
#include "M3gTest.h"

#include <cstdint>
#include <vector>

#include "common/com_ByteArray.h"
#include "m3g/m3g_Appearance.h"
#include "m3g/m3g_Background.h"
#include "m3g/m3g_CompositingMode.h"
#include "m3g/m3g_Fog.h"
#include "m3g/m3g_Image2D.h"
#include "m3g/m3g_Material.h"
#include "m3g/m3g_PolygonMode.h"
#include "m3g/m3g_RenderQueue.h"
#include "m3g/m3g_Texture2D.h"
#include "m3g/m3g_World.h"

namespace {

using Strings = std::vector<std::string>;

// The byte length is passed separately from the format and size, so a test can build an image
// whose data is too short for its dimensions. The bytes all hold 0x5A, since the tests look at
// upload arguments and not at pixel values.
com_Ref<m3g_Image2D> rawImage(int32_t format, int32_t width, int32_t height, int32_t length) {
  std::vector<uint8_t> pixels(static_cast<std::size_t>(length), 0x5A);
  com_Ref<com_ByteArray> bytes(com_ByteArray::create(pixels.data(), length));
  com_Ref<m3g_Image2D> image(new m3g_Image2D());
  image->setRawData(format, width, height, bytes.get(), length);
  return image;
}

// A null mode is allowed and gives an appearance without a compositing mode, which apply must
// handle with its own defaults.
com_Ref<m3g_Appearance> appearanceWith(m3g_CompositingMode* mode) {
  com_Ref<m3g_Appearance> a(new m3g_Appearance());
  com_store(&a->compositingMode, mode);
  return a;
}

class CompositingTest : public GLRecordingTest {};

// A new mode tests depth with GL_LEQUAL (515), writes the four colour channels and leaves alpha
// test (3008), blending (3042) and polygon offset (32823) off.
TEST_F(CompositingTest, FreshModeWritesEverythingWithoutBlending) {
  com_Ref<m3g_CompositingMode> mode(new m3g_CompositingMode());
  EXPECT_EQ(mode->getBlending(), m3g_CompositingMode::REPLACE);
  EXPECT_TRUE(mode->isDepthTestEnabled() && mode->isDepthWriteEnabled() && mode->isColorWriteEnabled() &&
              mode->isAlphaWriteEnabled());
  m3g_CompositingMode::apply(appearanceWith(mode.get()).get());
  EXPECT_EQ(calls(), (Strings{"glDepthMask(1)", "glDepthFunc(515)", "glColorMask(1, 1, 1, 1)", "glAlphaFuncx(518, 0)",
                              "glDisable(3008)", "glDisable(3042)", "glDisable(32823)"}));
}

// Having no mode is not the same as having a fresh one: the last glColorMask argument is 0 here
// and 1 there. The depth function also comes before the depth mask, and the comparison is
// sensitive to that order.
TEST_F(CompositingTest, WithoutAModeAlphaIsNotWritten) {
  m3g_CompositingMode::apply(appearanceWith(nullptr).get());
  EXPECT_EQ(calls(), (Strings{"glDepthFunc(515)", "glDepthMask(1)", "glColorMask(1, 1, 1, 0)", "glAlphaFuncx(518, 0)",
                              "glDisable(3008)", "glDisable(3042)", "glDisable(32823)"}));
}

// Turning the depth test off selects GL_ALWAYS (519) and leaves GL_DEPTH_TEST enabled. In GL,
// disabling the test would also stop depth writes, so the mode's separate depth write setting
// could no longer take effect. The threshold is sent in 16.16 fixed point: 0.5 * 65536 = 32768.
// Switching off colour writes leaves the alpha channel of the mask at 1.
TEST_F(CompositingTest, DisabledDepthTestLetsEveryFragmentPass) {
  com_Ref<m3g_CompositingMode> mode(new m3g_CompositingMode());
  mode->setDepthTestEnable(false);
  mode->setDepthWriteEnable(false);
  mode->setColorWriteEnable(false);
  mode->setAlphaThreshold(0.5f);
  mode->setDepthOffset(-1.0f, 2.0f);
  // Done before the list is cleared, so this enable does not appear among the expected calls.
  kwtvGL::gl().glEnable(GL_DEPTH_TEST);
  calls().clear();
  m3g_CompositingMode::apply(appearanceWith(mode.get()).get());
  EXPECT_EQ(calls(),
            (Strings{"glDepthMask(0)", "glDepthFunc(519)", "glColorMask(0, 0, 0, 1)", "glAlphaFuncx(518, 32768)",
                     "glEnable(3008)", "glDisable(3042)", "glEnable(32823)", "glPolygonOffset(-1, 2)"}));
  EXPECT_EQ(recording_gl::count("glDisable(2929)"), 0);
  EXPECT_EQ(mode->getAlphaThreshold(), 0.5f);
}

TEST_F(CompositingTest, BlendingModesAndTheirFactors) {
  struct Case {
    int32_t set;
    int32_t get;
    const char* func;
  };
  // A null func means that blending is switched off and no factors are sent. The values 70 and 63
  // are not accepted as modes and read back as 68, the mode without blending.
  const Case cases[] = {{64, 64, "glBlendFunc(770, 771)"},
                        {65, 65, "glBlendFunc(770, 1)"},
                        {66, 66, "glBlendFunc(774, 0)"},
                        {67, 67, "glBlendFunc(774, 768)"},
                        {68, 68, nullptr},
                        {70, 68, nullptr},
                        {63, 68, nullptr}};
  for (const Case& c : cases) {
    com_Ref<m3g_CompositingMode> mode(new m3g_CompositingMode());
    mode->setBlending(c.set);
    EXPECT_EQ(mode->getBlending(), c.get) << c.set;
    // Forgetting the cached GL state makes each case send its calls in full. The last three cases
    // all expect glDisable(3042), which would be dropped as unchanged if the cache still knew that
    // blending was off.
    kwtvGL::resetStateCache();
    calls().clear();
    m3g_CompositingMode::apply(appearanceWith(mode.get()).get());
    if (c.func != nullptr) {
      EXPECT_EQ(callsOf({"glBlendFunc", "glEnable(3042)", "glDisable(3042)"}), (Strings{c.func, "glEnable(3042)"}))
          << c.set;
    } else {
      EXPECT_EQ(callsOf({"glBlendFunc", "glEnable(3042)", "glDisable(3042)"}), Strings{"glDisable(3042)"}) << c.set;
    }
  }
  // Blending bits 5 to 7 have no mode of their own.
  com_Ref<m3g_CompositingMode> odd(new m3g_CompositingMode());
  // The field is written directly to get a value that the table above does not produce. The getter
  // then reports 67, but apply does not use the factors of 67: it sends GL_ONE and GL_ZERO, so the
  // source replaces the destination.
  odd->flags = 6;
  EXPECT_EQ(odd->getBlending(), 67);
  kwtvGL::resetStateCache();
  calls().clear();
  m3g_CompositingMode::apply(appearanceWith(odd.get()).get());
  EXPECT_EQ(callsOf({"glBlendFunc"}), Strings{"glBlendFunc(1, 0)"});
}

// Blending and layer decide how the render queue is grouped, so changing either marks it dirty,
// and rendering clears the mark. Neither the mode nor the appearance is attached to the world, so
// the mark does not depend on the changed object being in use there.
TEST_F(CompositingTest, BlendingAndLayersRegroupTheQueues) {
  com_Ref<m3g_World> world(new m3g_World());
  world->render(nullptr);
  ASSERT_EQ(world->renderQueue.dirty, 0);
  com_Ref<m3g_CompositingMode> mode(new m3g_CompositingMode());
  mode->setBlending(m3g_CompositingMode::ALPHA);
  EXPECT_EQ(world->renderQueue.dirty, 1);
  // Clears the mark left by setBlending. Without this render, the check after setLayer would pass
  // even if setLayer did nothing to the queue.
  world->render(nullptr);
  com_Ref<m3g_Appearance> appearance(new m3g_Appearance());
  appearance->layerWord = 0x300;
  // 510 is 0x1FE, whose low byte 0xFE reads back as the signed layer -2. The word started as 0x300
  // and ends as 0x3FE, so storing a layer must not wipe the bits above the low byte.
  appearance->setLayer(-2 + 512);
  EXPECT_EQ(appearance->getLayer(), -2);
  EXPECT_EQ(appearance->layerWord, 0x3FE);
  EXPECT_EQ(world->renderQueue.dirty, 1);
  world->render(nullptr);
  // The alpha threshold has no part in the grouping, so the queue stays clean.
  mode->setAlphaThreshold(0x100);
  EXPECT_EQ(world->renderQueue.dirty, 0);
}

class ShadingTest : public GLRecordingTest {};

// Without a polygon mode the defaults are back face culling (1029), smooth shading (7425),
// counter-clockwise front faces (2305), one-sided lighting and the fastest perspective hint
// (4353). callsOf keeps just the recorded calls that match the given texts, so other shading calls
// do not disturb the comparison.
TEST_F(ShadingTest, PolygonModeDefaultsAndSettings) {
  m3g_Appearance::applyShading(nullptr, appearanceWith(nullptr).get());
  EXPECT_EQ(callsOf({"glCullFace", "glEnable(2884)", "glDisable(2884)", "glLightModelx", "glShadeModel", "glFrontFace",
                     "glHint"}),
            (Strings{"glCullFace(1029)", "glEnable(2884)", "glLightModelx(2898, 0)", "glShadeModel(7425)",
                     "glFrontFace(2305)", "glHint(3152, 4353)"}));
  com_Ref<m3g_PolygonMode> mode(new m3g_PolygonMode());
  mode->setCulling(m3g_PolygonMode::CULL_FRONT);
  mode->setShading(m3g_PolygonMode::SHADE_FLAT);
  mode->setWinding(m3g_PolygonMode::WINDING_CW);
  mode->setTwoSidedLightingEnable(true);
  mode->setPerspectiveCorrectionEnable(true);
  // Local camera lighting adds no light model call: the list below holds just the two-sided
  // setting, 2898.
  mode->setLocalCameraLightingEnable(true);
  EXPECT_EQ(mode->getCulling(), 161);
  EXPECT_EQ(mode->getShading(), 164);
  EXPECT_EQ(mode->getWinding(), 169);
  com_Ref<m3g_Appearance> appearance(new m3g_Appearance());
  com_store(&appearance->polygonMode, mode.get());
  calls().clear();
  // Culling was already enabled by the first applyShading, so the expected list has a new
  // glCullFace but no second glEnable(2884).
  m3g_Appearance::applyShading(nullptr, appearance.get());
  EXPECT_EQ(callsOf({"glCullFace", "glEnable(2884)", "glDisable(2884)", "glLightModelx", "glShadeModel", "glFrontFace",
                     "glHint"}),
            (Strings{"glCullFace(1028)", "glLightModelx(2898, 65536)", "glShadeModel(7424)", "glFrontFace(2304)",
                     "glHint(3152, 4354)"}));
  // Without culling the face no longer matters, so GL_CULL_FACE is disabled and no glCullFace is
  // sent.
  mode->setCulling(m3g_PolygonMode::CULL_NONE);
  calls().clear();
  m3g_Appearance::applyShading(nullptr, appearance.get());
  EXPECT_EQ(callsOf({"glCullFace", "glEnable(2884)", "glDisable(2884)"}), Strings{"glDisable(2884)"});
  com_Ref<m3g_Object3D> copy;
  // Duplicating a polygon mode yields no object: the slot stays null, so a caller has to check it
  // before use.
  mode->duplicate(copy.slot());
  EXPECT_EQ(copy.get(), nullptr);
}

// Without a material, colour tracking (2903) and lighting (2896) are both switched off. With one,
// ambient, emission, specular and shininess are sent, but diffuse (4609) is left to applyDiffuse,
// which also takes an alpha factor. Shininess goes out in 16.16 fixed point, so 10 becomes 10 *
// 65536 = 655360.
TEST_F(ShadingTest, MaterialLightsWithoutItsDiffuseColour) {
  com_Ref<m3g_Appearance> appearance(new m3g_Appearance());
  m3g_Appearance::applyShading(nullptr, appearance.get());
  EXPECT_EQ(callsOf({"glMaterial", "glEnable(2896)", "glDisable(2896)", "glEnable(2903)", "glDisable(2903)"}),
            (Strings{"glDisable(2903)", "glDisable(2896)"}));
  com_Ref<m3g_Material> material(new m3g_Material());
  material->vertexColorTracking = 1;
  material->shininess = 10 << 16;
  com_store(&appearance->material, material.get());
  calls().clear();
  m3g_Appearance::applyShading(nullptr, appearance.get());
  EXPECT_EQ(callsOf({"glMaterial", "glEnable(2896)", "glDisable(2896)", "glEnable(2903)", "glDisable(2903)"}),
            (Strings{"glEnable(2903)", "glMaterialxv(1032, 4608, [13107, 13107, 13107, 0])",
                     "glMaterialxv(1032, 5632, [0, 0, 0, 0])", "glMaterialxv(1032, 4610, [0, 0, 0, 0])",
                     "glMaterialx(1032, 5633, 655360)", "glEnable(2896)"}));
  calls().clear();
  // The factor 0x8000 is one half, so the full alpha of 65536 is sent as 32768 while red, green
  // and blue stay at 52428. The scaling affects just the values sent: the material keeps its own
  // alpha of 0x10000, so repeated calls do not fade it further.
  m3g_Material::applyDiffuse(appearance.get(), 0x8000);
  EXPECT_EQ(calls(), Strings{"glMaterialxv(1032, 4609, [52428, 52428, 52428, 32768])"});
  EXPECT_EQ(material->diffuse[3], 0x10000);
  calls().clear();
  // With no material there is nothing to send, and the call must cope with the null component.
  m3g_Material::applyDiffuse(appearanceWith(nullptr).get(), 0x8000);
  EXPECT_TRUE(calls().empty());
}

// A full component of 0x10000 is sent as 65280, which is 255/256 and so just under one. A new fog
// is linear (9729) and sends its near and far distances; exponential fog (2048) sends its density
// instead. Fog stays enabled between the steps, so glEnable(2912) is recorded once.
TEST_F(ShadingTest, FogModesAndTheColourJustUnderOne) {
  com_Ref<m3g_Appearance> appearance(new m3g_Appearance());
  m3g_Fog::apply(appearance.get());
  EXPECT_EQ(calls(), Strings{"glDisable(2912)"});
  com_Ref<m3g_Fog> fog(new m3g_Fog());
  fog->color[0] = fog->color[1] = fog->color[2] = 0x10000;
  fog->nearDistance = 2.0f;
  fog->farDistance = 50.0f;
  com_store(&appearance->fog, fog.get());
  calls().clear();
  m3g_Fog::apply(appearance.get());
  EXPECT_EQ(calls(), (Strings{"glEnable(2912)", "glFogx(2917, 9729)", "glFogf(2915, 2)", "glFogf(2916, 50)",
                              "glFogxv(2918, [65280, 65280, 65280, 0])"}));
  fog->mode = m3g_Fog::EXPONENTIAL;
  fog->density = 0.25f;
  calls().clear();
  m3g_Fog::apply(appearance.get());
  EXPECT_EQ(calls(), (Strings{"glFogx(2917, 2048)", "glFogf(2914, 0.25)", "glFogxv(2918, [65280, 65280, 65280, 0])"}));
  // An unknown mode sends neither a mode nor distances or density, just the colour. GL therefore
  // keeps the fog equation of the previous step.
  fog->mode = 99;
  calls().clear();
  m3g_Fog::apply(appearance.get());
  EXPECT_EQ(calls(), Strings{"glFogxv(2918, [65280, 65280, 65280, 0])"});
}

// Narrows the recorded calls to those that touch texture units and texture objects. The text
// "glTexEnv" matches both glTexEnvx and glTexEnvxv; tests that want the function alone filter on
// "glTexEnvx(" with the bracket.
class TextureUnitTest : public GLRecordingTest {
 protected:
  static Strings textureCalls() {
    return callsOf({"glActiveTexture", "glEnable(3553)", "glDisable(3553)", "glGenTextures", "glBindTexture",
                    "glMatrixMode", "glLoadIdentity", "glLoadMatrixx", "glTexEnv", "glPixelStorei", "glTexImage2D",
                    "glCompressedTexImage2D", "glTexParameterx", "glDeleteTextures"});
  }
};

// Unit 1 (33985) is handled before unit 0 (33984) and is switched off because its slot is empty.
// The 4 by 2 image in format 105 takes two bytes a texel, 16 in all, and adds 8 to the renderer's
// texel total. Afterwards the texture carries the current frame stamp, which eviction relies on,
// and the dirty and changed marks are cleared so that the next use can skip the work.
TEST_F(TextureUnitTest, FirstUseNamesBindsConfiguresAndUploads) {
  m3g_Graphics3D* renderer = m3g_Graphics3D::getInstance(true);
  renderer->frameStamp = 7;
  com_Ref<m3g_Image2D> image = rawImage(105, 4, 2, 16);
  com_Ref<m3g_Texture2D> texture(new m3g_Texture2D(image.get()));
  com_Ref<m3g_Appearance> appearance(new m3g_Appearance());
  com_store(&appearance->textures[0], texture.get());
  m3g_Appearance::applyShading(renderer, appearance.get());
  EXPECT_EQ(textureCalls(),
            (Strings{"glActiveTexture(33985)", "glActiveTexture(33985)", "glDisable(3553)", "glActiveTexture(33984)",
                     "glActiveTexture(33984)", "glEnable(3553)", "glGenTextures(1)", "glBindTexture(3553, 1)",
                     "glMatrixMode(5890)", "glLoadIdentity()", "glMatrixMode(5888)", "glTexEnvx(8960, 8704, 8448)",
                     "glTexEnvxv(8960, 8705, [0, 0, 0, 0])", "glPixelStorei(3317, 1)",
                     "glTexImage2D(3553, 0, 6407, 4, 2, 0, 6407, 33635, ptr)", "glTexParameterx(3553, 10242, 10497)",
                     "glTexParameterx(3553, 10243, 10497)", "glTexParameterx(3553, 10241, 9728)",
                     "glTexParameterx(3553, 10240, 9728)"}));
  EXPECT_EQ(texture->glName, 1u);
  EXPECT_EQ(texture->boundStamp, 7);
  EXPECT_EQ(texture->dirty, 0);
  EXPECT_EQ(image->changed, 0);
  EXPECT_EQ(renderer->glTextures, texture.get());
  EXPECT_EQ(renderer->texelCount, 8);
  EXPECT_EQ(m3g_Graphics3D::textureUploads, 1);

  // Set up last on its unit: bound again, not configured again.
  calls().clear();
  // The texture matrix is loaded again even though the texture is unchanged; the environment, wrap
  // and filter calls and the upload are left out.
  m3g_Appearance::applyShading(renderer, appearance.get());
  EXPECT_EQ(textureCalls(), (Strings{"glActiveTexture(33985)", "glActiveTexture(33984)", "glBindTexture(3553, 1)",
                                     "glMatrixMode(5890)", "glLoadIdentity()", "glMatrixMode(5888)"}));
  // New pixels still reach GL.
  std::vector<uint8_t> pixels(8, 1);
  com_Ref<com_ByteArray> bytes(com_ByteArray::create(pixels.data(), 8));
  // Replacing the data of the same image must trigger an upload though the texture itself did not
  // change. The total goes from 8 to 4 texels, because the old size is taken off before the new 2
  // by 2 size is counted.
  image->setRawData(106, 2, 2, bytes.get(), 8);
  calls().clear();
  m3g_Appearance::applyShading(renderer, appearance.get());
  EXPECT_EQ(callsOf({"glTexImage2D"}), Strings{"glTexImage2D(3553, 0, 6408, 2, 2, 0, 6408, 32819, ptr)"});
  EXPECT_EQ(renderer->texelCount, 4);
  EXPECT_EQ(m3g_Graphics3D::textureUploads, 2);
}

TEST_F(TextureUnitTest, CompressedAndPaletteImagesUploadTheirBytes) {
  m3g_Graphics3D* renderer = m3g_Graphics3D::getInstance(true);
  struct Case {
    int32_t format;
    uint8_t palette;
    const char* upload;
  };
  // Format 105 normally goes through glTexImage2D, but with the palette flag set it is uploaded as
  // a compressed palette texture. The byte count passed to GL is the 64 bytes of the image data.
  const Case cases[] = {{110, 0, "glCompressedTexImage2D(3553, 0, 33779, 8, 8, 0, 64, ptr)"},
                        {103, 0, "glCompressedTexImage2D(3553, 0, 35986, 8, 8, 0, 64, ptr)"},
                        {107, 0, "glCompressedTexImage2D(3553, 0, 35840, 8, 8, 0, 64, ptr)"},
                        {105, 1, "glCompressedTexImage2D(3553, 0, 35735, 8, 8, 0, 64, ptr)"}};
  for (const Case& c : cases) {
    com_Ref<m3g_Image2D> image = rawImage(c.format, 8, 8, 64);
    image->palette = c.palette;
    com_Ref<m3g_Texture2D> texture(new m3g_Texture2D(image.get()));
    com_Ref<m3g_Appearance> appearance(new m3g_Appearance());
    com_store(&appearance->textures[1], texture.get());
    calls().clear();
    m3g_Appearance::applyShading(renderer, appearance.get());
    EXPECT_EQ(callsOf({"glTexImage2D", "glCompressedTexImage2D"}), Strings{c.upload}) << c.format;
  }
}

// 64 by 32 texels at two bytes each need 4096 bytes, and the image has 16. Uploading would let GL
// read past the end of the data, so the upload is skipped. The texture is still bound, but neither
// the texel total nor the upload count moves.
TEST_F(TextureUnitTest, PixelsThatDoNotCoverTheSizeAreNotUploaded) {
  m3g_Graphics3D* renderer = m3g_Graphics3D::getInstance(true);
  com_Ref<m3g_Image2D> image = rawImage(105, 64, 32, 16);
  com_Ref<m3g_Texture2D> texture(new m3g_Texture2D(image.get()));
  com_Ref<m3g_Appearance> appearance(new m3g_Appearance());
  com_store(&appearance->textures[0], texture.get());
  m3g_Appearance::applyShading(renderer, appearance.get());
  EXPECT_TRUE(callsOf({"glTexImage2D", "glPixelStorei"}).empty());
  EXPECT_EQ(recording_gl::count("glBindTexture"), 1);
  EXPECT_EQ(renderer->texelCount, 0);
  EXPECT_EQ(m3g_Graphics3D::textureUploads, 0);
}

TEST_F(TextureUnitTest, FunctionColourWrapFilterAndMatrix) {
  m3g_Graphics3D* renderer = m3g_Graphics3D::getInstance(true);
  com_Ref<m3g_Texture2D> texture(new m3g_Texture2D(rawImage(105, 2, 2, 8).get()));
  texture->blending = m3g_Texture2D::FUNC_ADD;
  texture->blendColor[0] = 0x10000;
  texture->wrapS = m3g_Texture2D::WRAP_CLAMP;
  texture->imageFilter = m3g_Texture2D::FILTER_LINEAR;
  // Scale applies before translation: the matrix, listed by columns, has 131072 (2.0) first and
  // 32768 (0.5) in its last column. The other order would have doubled the offset to 65536. Just
  // wrapS was changed, so T still repeats (10497), while the one image filter sets both the
  // minifying and magnifying filter.
  texture->setTranslation(0.5f, 0.0f, 0.0f);
  texture->setScale(2.0f, 1.0f, 1.0f);
  com_Ref<m3g_Appearance> appearance(new m3g_Appearance());
  com_store(&appearance->textures[0], texture.get());
  m3g_Appearance::applyShading(renderer, appearance.get());
  EXPECT_EQ(callsOf({"glLoadMatrixx", "glTexEnv", "glTexParameterx"}),
            (Strings{"glLoadMatrixx([131072, 0, 0, 0, 0, 65536, 0, 0, 0, 0, 65536, 0, 32768, 0, 0, 65536])",
                     "glTexEnvx(8960, 8704, 260)", "glTexEnvxv(8960, 8705, [65536, 0, 0, 0])",
                     "glTexParameterx(3553, 10242, 33071)", "glTexParameterx(3553, 10243, 10497)",
                     "glTexParameterx(3553, 10241, 9729)", "glTexParameterx(3553, 10240, 9729)"}));
  struct Case {
    int32_t blending;
    int32_t function;
  };
  // A new texture in each round makes unit 0 send its environment again. The unknown value 99
  // falls back to GL_REPLACE (7681), the same as 228. Here 3042 is GL_BLEND used as a texture
  // function, not as a capability.
  for (Case c : {Case{225, 3042}, Case{226, 8449}, Case{227, 8448}, Case{228, 7681}, Case{99, 7681}}) {
    com_Ref<m3g_Texture2D> other(new m3g_Texture2D(rawImage(105, 2, 2, 8).get()));
    other->blending = static_cast<uint8_t>(c.blending);
    com_store(&appearance->textures[0], other.get());
    calls().clear();
    m3g_Appearance::applyShading(renderer, appearance.get());
    EXPECT_EQ(callsOf({"glTexEnvx("}), Strings{"glTexEnvx(8960, 8704, " + std::to_string(c.function) + ")"});
  }
}

// In GL the texture environment belongs to the unit, while pixels belong to the texture object.
// Moving a texture from unit 1 to unit 0 therefore needs glTexEnvx again but no second upload.
TEST_F(TextureUnitTest, AUnitIsConfiguredForATextureLastSetUpOnTheOtherUnit) {
  m3g_Graphics3D* renderer = m3g_Graphics3D::getInstance(true);
  com_Ref<m3g_Texture2D> texture(new m3g_Texture2D(rawImage(105, 2, 2, 8).get()));
  com_Ref<m3g_Appearance> first(new m3g_Appearance());
  com_store(&first->textures[1], texture.get());
  m3g_Appearance::applyShading(renderer, first.get());
  com_Ref<m3g_Appearance> second(new m3g_Appearance());
  com_store(&second->textures[0], texture.get());
  calls().clear();
  m3g_Appearance::applyShading(renderer, second.get());
  EXPECT_EQ(callsOf({"glTexEnvx(", "glTexImage2D"}), Strings{"glTexEnvx(8960, 8704, 8448)"});
}

TEST_F(TextureUnitTest, UnitsWithoutATextureOrImageAreSwitchedOff) {
  m3g_Graphics3D* renderer = m3g_Graphics3D::getInstance(true);
  com_Ref<m3g_Appearance> appearance(new m3g_Appearance());
  com_Ref<m3g_Texture2D> empty(new m3g_Texture2D());
  com_store(&appearance->textures[0], empty.get());
  // Both units are switched on first, so each glDisable is a real change of state. A texture
  // without an image counts as no texture, and it must not use up a GL name.
  kwtvGL::setTextureUnitEnabled(0, 1);
  kwtvGL::setTextureUnitEnabled(1, 1);
  calls().clear();
  m3g_Appearance::applyShading(renderer, appearance.get());
  EXPECT_EQ(callsOf({"glEnable(3553)", "glDisable(3553)", "glGenTextures"}),
            (Strings{"glDisable(3553)", "glDisable(3553)"}));
  EXPECT_EQ(empty->glName, 0u);
}

// Each texture has 1024 * 1024 texels. The old one was last used at stamp 1 and the other at stamp
// 12, so when eviction runs at 12 just the old one goes. It must leave the linked list, give up
// its name and take its 1048576 texels off the total.
TEST_F(TextureUnitTest, OldTexturesAreEvictedOnceGLHoldsEnoughTexels) {
  m3g_Graphics3D* renderer = m3g_Graphics3D::getInstance(true);
  com_Ref<m3g_Texture2D> old(new m3g_Texture2D(rawImage(105, 1024, 1024, 2 * 1024 * 1024).get()));
  com_Ref<m3g_Texture2D> recent(new m3g_Texture2D(rawImage(105, 1024, 1024, 2 * 1024 * 1024).get()));
  com_Ref<m3g_Appearance> appearance(new m3g_Appearance());
  com_store(&appearance->textures[0], old.get());
  renderer->frameStamp = 1;
  m3g_Appearance::applyShading(renderer, appearance.get());
  com_store(&appearance->textures[0], recent.get());
  renderer->frameStamp = 12;
  m3g_Appearance::applyShading(renderer, appearance.get());
  EXPECT_EQ(renderer->texelCount, 2 * 1024 * 1024);
  calls().clear();
  renderer->evictTextures();
  EXPECT_EQ(calls(), Strings{"glDeleteTextures(1, ptr)"});
  EXPECT_EQ(old->glName, 0u);
  EXPECT_EQ(recent->glName, 2u);
  EXPECT_EQ(renderer->glTextures, recent.get());
  EXPECT_EQ(recent->next, nullptr);
  EXPECT_EQ(renderer->texelCount, 1024 * 1024);
  // Once a frame: the same stamp checks nothing again.
  renderer->frameStamp = 30;
  // Setting the eviction stamp to the current frame makes the pass look as if it had already run,
  // so the remaining texture survives although it was last used 18 frames ago.
  renderer->evictionStamp = 30;
  renderer->evictTextures();
  EXPECT_EQ(recent->glName, 2u);
  // Below the texel threshold nothing goes.
  renderer->frameStamp = 31;
  renderer->evictTextures();
  EXPECT_EQ(recent->glName, 2u);
  // Used again, the evicted texture is named and uploaded anew.
  com_store(&appearance->textures[0], old.get());
  calls().clear();
  m3g_Appearance::applyShading(renderer, appearance.get());
  EXPECT_EQ(old->glName, 3u);
  EXPECT_EQ(recording_gl::count("glTexImage2D"), 1);
}

TEST_F(TextureUnitTest, DestroyedTextureGivesItsNameBack) {
  m3g_Graphics3D* renderer = m3g_Graphics3D::getInstance(true);
  com_Ref<m3g_Texture2D> a(new m3g_Texture2D(rawImage(105, 2, 2, 8).get()));
  com_Ref<m3g_Texture2D> b(new m3g_Texture2D(rawImage(105, 4, 4, 32).get()));
  com_Ref<m3g_Appearance> appearance(new m3g_Appearance());
  com_store(&appearance->textures[0], a.get());
  com_store(&appearance->textures[1], b.get());
  m3g_Appearance::applyShading(renderer, appearance.get());
  EXPECT_EQ(renderer->texelCount, 20);
  EXPECT_EQ(m3g_Graphics3D::lastTextureSetUp[0], a.get());
  // The appearance holds a reference of its own, so its slot has to be emptied first; otherwise
  // reset would not destroy the texture.
  com_clear(&appearance->textures[0]);
  calls().clear();
  a.reset();
  EXPECT_EQ(calls(), Strings{"glDeleteTextures(1, ptr)"});
  // lastTextureSetUp must not keep a destroyed texture. A later texture created at the same
  // address could be taken for it, and its unit would then not be configured. The total drops from
  // 4 + 16 to 16, and the back link of the remaining texture is cleared as well.
  EXPECT_EQ(m3g_Graphics3D::lastTextureSetUp[0], nullptr);
  EXPECT_EQ(renderer->glTextures, b.get());
  EXPECT_EQ(b->previous, nullptr);
  EXPECT_EQ(renderer->texelCount, 16);
  // Shutdown takes the GL name away from a texture that is still referenced, so the object
  // outlives its GL resource.
  m3g_Graphics3D::shutdown();
  EXPECT_EQ(b->glName, 0u);
  EXPECT_EQ(m3g_Graphics3D::lastTextureSetUp[1], nullptr);
}

class AppearanceObjectsTest : public FrameworkTest {};

// Colours are packed with alpha in the top byte, then red, green and blue. A byte is widened by
// repeating it: 0xFF becomes 65535 and 0x80 becomes 0x8080, which is 32896. The setter accepts
// several targets at once and ignores the extra bit 1, whereas the getter needs exactly one target
// and otherwise returns 0 with an IllegalArgumentException pending.
TEST_F(AppearanceObjectsTest, MaterialColoursGoInAndOutAsBytes) {
  com_Ref<m3g_Material> material(new m3g_Material());
  EXPECT_EQ(static_cast<uint32_t>(material->getColor(m3g_Material::DIFFUSE)), 0xFFCCCCCCu);
  material->setColor(m3g_Material::AMBIENT | m3g_Material::EMISSIVE | 1, static_cast<int32_t>(0x80FF0000u));
  EXPECT_EQ((std::vector<int32_t>(material->ambient, material->ambient + 4)),
            (std::vector<int32_t>{65535, 0, 0, 32896}));
  EXPECT_EQ((std::vector<int32_t>(material->emissive, material->emissive + 4)),
            (std::vector<int32_t>{65535, 0, 0, 32896}));
  EXPECT_EQ(material->diffuse[0], 0xCCCC);
  EXPECT_EQ(static_cast<uint32_t>(material->getColor(m3g_Material::EMISSIVE)), 0x80FF0000u);
  EXPECT_EQ(pendingName(), "");
  EXPECT_EQ(material->getColor(m3g_Material::AMBIENT | m3g_Material::DIFFUSE), 0);
  EXPECT_EQ(pendingName(), "java/lang/IllegalArgumentException");
}

// Shininess stops at 128 and colour components are held between 0 and 1, so 2, -1 and 0.5 become
// 65536, 0 and 32768. Alpha is a separate property and goes to the diffuse colour: 0.25 * 65536 =
// 0x4000.
TEST_F(AppearanceObjectsTest, AnimatedMaterialAndFogValuesAreClamped) {
  com_Ref<m3g_Material> material(new m3g_Material());
  uint8_t handled = 1;
  const float shininess = 200.0f;
  material->updateProperty(m3g_SHININESS, &shininess, 1, &handled);
  EXPECT_EQ(material->shininess, 128 << 16);
  const float rgb[3] = {2.0f, -1.0f, 0.5f};
  material->updateProperty(m3g_SPECULAR_COLOR, rgb, 3, &handled);
  EXPECT_EQ((std::vector<int32_t>(material->specular, material->specular + 4)),
            (std::vector<int32_t>{65536, 0, 32768, 0}));
  const float alpha = 0.25f;
  material->updateProperty(m3g_ALPHA, &alpha, 1, &handled);
  EXPECT_EQ(material->diffuse[3], 0x4000);
  EXPECT_EQ(handled, 1);
  // The handled flag starts at 1 and is cleared by a property the object does not support, here a
  // fog density given to a material. Supported properties leave it alone, so one flag can cover a
  // series of updates.
  material->updateProperty(m3g_DENSITY, &alpha, 1, &handled);
  EXPECT_EQ(handled, 0);
  com_Ref<m3g_Fog> fog(new m3g_Fog());
  handled = 1;
  const float negative = -3.0f;
  fog->updateProperty(m3g_DENSITY, &negative, 1, &handled);
  EXPECT_EQ(fog->density, 0.0f);
  // Density cannot go below 0, but the near distance is stored as given, even when negative.
  fog->updateProperty(m3g_NEAR_DISTANCE, &negative, 1, &handled);
  EXPECT_EQ(fog->nearDistance, -3.0f);
  EXPECT_EQ(handled, 1);
  com_Ref<m3g_Object3D> copy;
  fog->duplicate(copy.slot());
  EXPECT_EQ(copy.get(), nullptr);
  material->duplicate(copy.slot());
  ASSERT_TRUE(com_isInstance<m3g_Material>(copy.get()));
  EXPECT_EQ(static_cast<m3g_Material*>(copy.get())->shininess, 128 << 16);
}

TEST_F(AppearanceObjectsTest, AppearanceFindsAnimatesAndSharesItsComponents) {
  com_Ref<m3g_Appearance> appearance(new m3g_Appearance());
  com_Ref<m3g_Material> material(new m3g_Material());
  com_Ref<m3g_CompositingMode> mode(new m3g_CompositingMode());
  com_Ref<m3g_Texture2D> texture(new m3g_Texture2D());
  material->userId = 3;
  texture->userId = 4;
  com_store(&appearance->material, material.get());
  com_store(&appearance->compositingMode, mode.get());
  com_store(&appearance->textures[1], texture.get());
  appearance->layerWord = 0x105;
  com_Ref<m3g_Object3D> found;
  appearance->find(4, found.slot());
  EXPECT_EQ(found.get(), texture.get());
  appearance->find(3, found.slot());
  EXPECT_EQ(found.get(), material.get());
  auto s = makeSequence(m3g_KeyframeSequence::STEP, 1, 1000, {{0, 0.5f}, {300, 1.0f}});
  auto track = makeTrack(s.get(), m3g_ALPHA);
  material->addAnimationTrack(track.get());
  uint8_t handled = 1;
  // At time 100 the step sequence still holds the key from time 0, so alpha is 0.5, or 0x8000. The
  // result 200 is the time left until the next key at 300.
  EXPECT_EQ(appearance->animate(100, &handled), 200);
  EXPECT_EQ(material->diffuse[3], 0x8000);
  auto fov = makeTrack(s.get(), m3g_FIELD_OF_VIEW);
  texture->addAnimationTrack(fov.get());
  // The texture does not support a field of view track, so its refusal reaches the caller through
  // the appearance: the flag is cleared and the result is m3g_NEVER, even though the material
  // still has a key ahead.
  EXPECT_EQ(appearance->animate(100, &handled), m3g_NEVER);
  EXPECT_EQ(handled, 0);
  com_Ref<m3g_Object3D> copy;
  appearance->duplicate(copy.slot());
  ASSERT_TRUE(com_isInstance<m3g_Appearance>(copy.get()));
  auto* twin = static_cast<m3g_Appearance*>(copy.get());
  // The copy is shallow: the twin points to the same components, so changing the shared material
  // affects both appearances. The layer word is copied by value.
  EXPECT_EQ(twin->material, material.get());
  EXPECT_EQ(twin->compositingMode, mode.get());
  EXPECT_EQ(twin->textures[1], texture.get());
  EXPECT_EQ(twin->layerWord, 0x105);
}

TEST_F(AppearanceObjectsTest, BackgroundClearsImageModesAndCrop) {
  com_Ref<m3g_Background> background(new m3g_Background());
  EXPECT_EQ(background->flags, 15);
  EXPECT_TRUE(background->isColorClearEnabled());
  EXPECT_TRUE(background->isDepthClearEnabled());
  // After this call the two low flag bits hold 2, which stands for repeating in X with a border in
  // Y.
  background->setImageMode(m3g_Background::REPEAT, m3g_Background::BORDER);
  EXPECT_EQ(background->flags & 3, 2);
  EXPECT_EQ(background->getImageModeX(), 33);
  EXPECT_EQ(background->getImageModeY(), 32);
  const float crop[4] = {1.0f, 2.0f, -3.0f, 4.0f};
  uint8_t handled = 1;
  // An animated crop is kept apart from the integer crop and marked by the bits 0x30. The negative
  // width -3 is raised to 0.
  background->updateProperty(m3g_CROP, crop, 4, &handled);
  EXPECT_EQ(background->flags & 0x30, 0x30);
  EXPECT_EQ(background->animatedCrop[2], 0.0f);
  EXPECT_EQ(background->animatedCrop[3], 4.0f);
  com_Ref<m3g_Image2D> image(new m3g_Image2D());
  image->width = 64;
  image->height = 16;
  image->userId = 8;
  // Setting an image resets the crop to its full 64 by 16 area and clears the 0x30 bits, so a crop
  // animated earlier no longer counts.
  background->setImage(image.get());
  EXPECT_EQ((std::vector<int32_t>(background->crop, background->crop + 4)), (std::vector<int32_t>{0, 0, 64, 16}));
  EXPECT_EQ(background->flags & 0x30, 0);
  const float colour[3] = {0.5f, 1.5f, -1.0f};
  background->updateProperty(m3g_COLOR, colour, 3, &handled);
  EXPECT_EQ((std::vector<int32_t>(background->color, background->color + 4)),
            (std::vector<int32_t>{0x8000, 0x10000, 0, 0}));
  EXPECT_EQ(handled, 1);
  com_Ref<m3g_Object3D> found;
  background->find(8, found.slot());
  EXPECT_EQ(found.get(), image.get());
  com_Ref<m3g_Object3D> copy;
  background->duplicate(copy.slot());
  EXPECT_EQ(copy.get(), nullptr);
}

}  // namespace
