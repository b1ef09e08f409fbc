// Textures through the renderer against a real GLES2 context in the TV
// window: sampled pixels read back with glReadPixels, and the texture
// calls the renderer issues counted through the GL table.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "qv_Bitmap.h"
#include "qv_GL.h"
#include "qv_Renderer.h"
#include "qv_TestSupport.h"
#include "qv_TestWindow.h"
#include "qv_Texture2D.h"
#include "renderer/qv_RendererInternal.h"
#include "zelb.h"

#ifndef GL_TEXTURE_MAX_ANISOTROPY_EXT
// Defined only where the GL headers lack the extension's constant.
#define GL_TEXTURE_MAX_ANISOTROPY_EXT 0x84FE
#endif

namespace {

using boost::intrusive_ptr;
using qv::BitmapImpl;
using qv::IImageBase;
using qv::ITexture;
using qv::makeObject;
using qv::Texture2DImpl;
using qvtest::makeProgram;
using qvtest::stripOf4;
using qvtest::TestWindow;

// ---- counting GL table -----------------------------------------------------------------------

struct TextureCalls {
  // Names in the order the driver gave them out, appended after the forwarded call has written
  // them.
  std::vector<GLuint> generated;
  std::vector<GLuint> deleted;
  // glTexParameteri calls: pname and value, in order.
  std::vector<std::pair<GLenum, GLint>> parameters;
  // Assigning a fresh value empties all the lists at once, and would clear a list added later too.
  void forget() { *this = TextureCalls(); }
};
// At file scope because the wrappers below are plain functions in a GL table and can carry no
// state of their own.
TextureCalls g_calls;
// A copy of the system table, through which the wrappers forward. It has to be taken before the
// counting table is installed, or a wrapper would call itself without end.
qv::gl::Functions g_system;
qv::gl::Functions g_counting;

void GL_APIENTRY countGenTextures(GLsizei n, GLuint* names) {
  g_system.glGenTextures(n, names);
  g_calls.generated.insert(g_calls.generated.end(), names, names + n);
}
void GL_APIENTRY countDeleteTextures(GLsizei n, const GLuint* names) {
  g_calls.deleted.insert(g_calls.deleted.end(), names, names + n);
  g_system.glDeleteTextures(n, names);
}
void GL_APIENTRY countTexParameteri(GLenum target, GLenum pname, GLint value) {
  g_calls.parameters.emplace_back(pname, value);
  g_system.glTexParameteri(target, pname, value);
}

// The order matters: select the system table, copy it, replace three entries in a second copy,
// then install that one. Calls through the other entries go straight to the driver.
void installCounter() {
  qv::gl::useSystemGL();
  g_system = qv::gl::functions();
  g_counting = g_system;
  g_counting.glGenTextures = &countGenTextures;
  g_counting.glDeleteTextures = &countDeleteTextures;
  g_counting.glTexParameteri = &countTexParameteri;
  qv::gl::installFunctions(&g_counting);
}

// The last value given to a parameter, -1 when it was not given.
GLint lastParameter(GLenum pname) {
  // Searches from the end, so the latest call wins. The calls are recorded without their texture,
  // so after a frame with several textures this is the last value given to whichever of them set
  // the parameter.
  for (auto it = g_calls.parameters.rbegin(); it != g_calls.parameters.rend(); ++it) {
    if (it->first == pname) return it->second;
  }
  return -1;
}

// ---- drawing -----------------------------------------------------------------------------------

// Positions go straight to clip space, so a quad from -1 to 1 fills the
// viewport and texel (0, 0) lands in its lower left corner.
const char* const kVertexSource =
    "attribute vec4 qv_position;\nattribute vec4 qv_texcoord0;\nvarying vec2 v_uv;\n"
    "void main(){ v_uv = qv_texcoord0.xy; gl_Position = vec4(qv_position.xy, 0.0, 1.0); }\n";
// The tests using this source attach no uniform object, so the sampler has to be fed from the
// texture that appearanceWith() sets at index 0.
const char* const kFragmentSource =
    "precision mediump float;\nuniform sampler2D qv_texUnit0;\nvarying vec2 v_uv;\n"
    "void main(){ gl_FragColor = texture2D(qv_texUnit0, v_uv); }\n";

// A quad over x in [x0, x1] and the whole height, texture coordinates 0..1.
intrusive_ptr<qv::VertexBufferImpl> quad(float x0, float x1) {
  auto positions = makeObject<qv::VertexArrayImpl>(4, 3, int32_t(GL_FLOAT));
  // Lower left, lower right, upper left, upper right: the order of a four-vertex strip. The
  // texture coordinates below follow the same order.
  std::vector<float> p = {x0, -1, 0, x1, -1, 0, x0, 1, 0, x1, 1, 0};
  positions->set(0, 4, m3g_MemBuffer<float>(p.data(), 12, false));
  auto uv = makeObject<qv::VertexArrayImpl>(4, 2, int32_t(GL_FLOAT));
  std::vector<float> t = {0, 0, 1, 0, 0, 1, 1, 1};
  uv->set(0, 4, m3g_MemBuffer<float>(t.data(), 8, false));
  auto vb = makeObject<qv::VertexBufferImpl>();
  vb->setPositions(positions, 1.0f, nullptr);
  vb->setTexCoords(0, uv, 1.0f, nullptr);
  return vb;
}

intrusive_ptr<qv::ExteriorImpl> appearanceWith(const intrusive_ptr<qv::ShaderProgramImpl>& program,
                                               const intrusive_ptr<Texture2DImpl>& texture) {
  auto app = makeObject<qv::ExteriorImpl>();
  app->setShaderProgram(program);
  app->setTexture(0, texture);
  auto polygons = makeObject<qv::PolygonSettingsImpl>();
  // Without culling the quad is drawn whichever way it winds, so a missing picture points to the
  // texture and not to the geometry.
  polygons->setCulling(qv::PolygonSettingsImpl::CULL_NONE);
  app->setPolygonMode(polygons);
  return app;
}

intrusive_ptr<Texture2DImpl> textureOf(int32_t width, int32_t height, std::vector<uint32_t> argb, bool noMipmaps) {
  // A single colour stands for the whole image: 100 x 64 with one entry becomes 6400 equal texels.
  // A longer list has to hold width * height texels already.
  if (argb.size() == 1) argb.assign(size_t(width * height), argb[0]);
  auto bitmap = BitmapImpl::createFromIntArray(width, height, argb.data(), int32_t(argb.size()), noMipmaps);
  return makeObject<Texture2DImpl>(intrusive_ptr<qv::ImageBaseImpl>(bitmap));
}

// ---- fixture -----------------------------------------------------------------------------------

class RendererTextures : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(renderer);
    // Textures are switched on for each test, because the renderer is shared and a test may have
    // left them off. The recorded calls are dropped last, so that a test starts with empty lists.
    renderer->prof_enableTextures(true);
    camera = qvtest::makeCamera();
    program = makeProgram(kVertexSource, kFragmentSource);
    g_calls.forget();
  }
  // Needed because frame() leaves the target bound, also when a draw throws.
  void TearDown() override { qvtest::releaseTargetIfBound(renderer); }

  // One frame: every appearance drawn on its quad.
  void frame(
      const std::vector<std::pair<intrusive_ptr<qv::ExteriorImpl>, intrusive_ptr<qv::VertexBufferImpl>>>& draws) {
    // The target stays bound after the last draw so that the caller can read pixels back. Before
    // another frame() the caller has to call releaseTarget(), as a bound renderer refuses a second
    // bind.
    renderer->bindTarget(&window, 0);
    renderer->clear(nullptr);
    renderer->setCamera(camera.get(), nullptr);
    for (const auto& [app, vb] : draws) renderer->render(vb.get(), ib.get(), app.get(), nullptr, -1);
  }

  static std::array<int, 4> pixel(int x, int y) { return qvtest::readPixel(x, y); }
  static std::array<int, 3> rgb(uint32_t argb) {
    // Drops the alpha byte: 0xFFC80A14 gives {200, 10, 20}.
    return {int((argb >> 16) & 0xFF), int((argb >> 8) & 0xFF), int(argb & 0xFF)};
  }
  static std::array<int, 3> rgbAt(int x, int y) {
    auto p = pixel(x, y);
    return {p[0], p[1], p[2]};
  }

  static inline kw_vm_tagRenderTargetInfo& window = TestWindow::record;
  // A reference to the one renderer of the test environment: a setting changed by one test stays
  // for the next unless it is put back.
  static inline intrusive_ptr<qv::RendererImpl>& renderer = TestWindow::theRenderer;
  intrusive_ptr<qv::CameraImpl> camera;
  intrusive_ptr<qv::ShaderProgramImpl> program;
  intrusive_ptr<qv::IndexBufferImpl> ib = stripOf4();
  intrusive_ptr<qv::VertexBufferImpl> whole = quad(-1, 1);
};

TEST_F(RendererTextures, TwoByTwoNearestTextureShowsItsFourTexelsExactly) {
  // Rows top first in memory; GL puts the first row at t = 0 (the bottom).
  const std::vector<uint32_t> texels = {0xFFC80A14u, 0xFF1E8C28u, 0xFF3250F0u, 0xFFFAFA05u};
  auto texture = textureOf(2, 2, texels, false);
  frame({{appearanceWith(program, texture), whole}});
  // Each texel covers 640 x 360 pixels of the 1280 x 720 window, and the four points are the
  // centres of those areas. y = 180 lies in the lower half, where the first row is shown.
  EXPECT_EQ(rgbAt(320, 180), rgb(texels[0]));
  EXPECT_EQ(rgbAt(960, 180), rgb(texels[1]));
  EXPECT_EQ(rgbAt(320, 540), rgb(texels[2]));
  EXPECT_EQ(rgbAt(960, 540), rgb(texels[3]));
}

TEST_F(RendererTextures, NonPowerOfTwoTextureClampsWithoutMipmapsAndShowsItsPixels) {
  auto texture = textureOf(100, 64, {0xFF30A050u}, false);
  texture->setFiltering(ITexture::FILTER_LINEAR, ITexture::FILTER_LINEAR);
  // Repeat is asked for on purpose: 100 is not a power of two, and GL ES 2.0 samples such a
  // texture only with clamping and no mipmaps, so the renderer has to override the request.
  texture->setWrapping(ITexture::WRAP_REPEAT, ITexture::WRAP_REPEAT);
  frame({{appearanceWith(program, texture), whole}});
  EXPECT_EQ(lastParameter(GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
  EXPECT_EQ(lastParameter(GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
  EXPECT_EQ(lastParameter(GL_TEXTURE_MIN_FILTER), GL_LINEAR);
  EXPECT_EQ(lastParameter(GL_TEXTURE_MAG_FILTER), GL_LINEAR);
  // A mipmapped filter on it would leave GL ES 2.0 sampling black.
  EXPECT_EQ(rgbAt(640, 360), rgb(0xFF30A050u));
}

TEST_F(RendererTextures, AnisotropicFilterIsTheSmallerOfDeviceAndUserLimit) {
  renderer->bindTarget(&window, 0);  // the first bind reads the device's extensions
  renderer->releaseTarget();
  if (!renderer->isAnisotropySupported()) GTEST_SKIP() << "the driver lacks GL_EXT_texture_filter_anisotropic";
  // One low and one high user limit. On a device whose maximum is 16, for example, the expected
  // values are 4 and 16.
  for (int32_t limit : {4, 64}) {
    g_calls.forget();
    renderer->setMaxAnisotropyUserLimit(limit);
    // A new texture in each round, so that its parameters have to be sent again under the new
    // limit.
    auto texture = textureOf(16, 16, {0xFF808080u}, false);
    texture->setFiltering(ITexture::FILTER_BASE_LEVEL, ITexture::FILTER_ANISOTROPIC);
    frame({{appearanceWith(program, texture), whole}});
    EXPECT_EQ(lastParameter(GL_TEXTURE_MAX_ANISOTROPY_EXT), std::min(renderer->getMaxAnisotropy(), limit));
    EXPECT_EQ(lastParameter(GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
    renderer->releaseTarget();
  }
  // Put back for the tests that share this renderer.
  renderer->setMaxAnisotropyUserLimit(8);
}

// Two images, one per half of the window.
class RendererGenerations : public RendererTextures, public testing::WithParamInterface<bool> {};

TEST_P(RendererGenerations, NextFrameMakesNewNamesAndShowsTheSamePixels) {
  const bool deleteOld = GetParam();
  // The two textures differ in size and in the mipmap flag, so both kinds are made again.
  auto left = textureOf(4, 4, {0xFFE03020u}, false);
  auto right = textureOf(8, 2, {0xFF2040E0u}, true);
  const auto draws = std::vector<std::pair<intrusive_ptr<qv::ExteriorImpl>, intrusive_ptr<qv::VertexBufferImpl>>>{
      {appearanceWith(program, left), quad(-1, 0)}, {appearanceWith(program, right), quad(0, 1)}};
  frame(draws);
  renderer->releaseTarget();
  const GLuint oldLeft = left->getImageBase()->getNameGL();
  const GLuint oldRight = right->getImageBase()->getNameGL();
  ASSERT_NE(oldLeft, 0u);
  ASSERT_NE(oldRight, 0u);

  renderer->invalidateResources(deleteOld);
  // The record is emptied after the invalidation, so the deletions expected below are those issued
  // during the next frame, not by invalidateResources() itself.
  g_calls.forget();
  frame(draws);
  EXPECT_EQ(g_calls.generated.size(), 2u);
  if (deleteOld) {
    std::vector<GLuint> deleted = g_calls.deleted;
    // Sorted because the order in which the old names are deleted does not matter.
    std::sort(deleted.begin(), deleted.end());
    EXPECT_EQ(deleted, (std::vector<GLuint>{std::min(oldLeft, oldRight), std::max(oldLeft, oldRight)}));
  } else {
    EXPECT_TRUE(g_calls.deleted.empty());
  }
  const GLuint newLeft = left->getImageBase()->getNameGL();
  const GLuint newRight = right->getImageBase()->getNameGL();
  // Compared with the names just generated, not with the old ones: GL may hand out a deleted name
  // again, so an equal number would prove nothing.
  EXPECT_TRUE(std::find(g_calls.generated.begin(), g_calls.generated.end(), newLeft) != g_calls.generated.end());
  EXPECT_TRUE(std::find(g_calls.generated.begin(), g_calls.generated.end(), newRight) != g_calls.generated.end());
  EXPECT_EQ(rgbAt(320, 360), rgb(0xFFE03020u));
  EXPECT_EQ(rgbAt(960, 360), rgb(0xFF2040E0u));
}

INSTANTIATE_TEST_SUITE_P(DeleteOld, RendererGenerations, testing::Bool());

TEST_F(RendererTextures, NewImageOfATextureGetsItsParametersBeforeSampling) {
  auto texture = textureOf(2, 2, {0xFF102030u}, false);
  auto app = appearanceWith(program, texture);
  // Draws the first image so that the texture has already been set up once when its image is
  // replaced.
  frame({{app, whole}});
  renderer->releaseTarget();
  // Without mipmaps and left with GL's default (mipmapped) minification
  // filter, the new image would sample black.
  auto replacement = BitmapImpl::createFromIntArray(2, 2, std::vector<uint32_t>(4, 0xFFC0B0A0u).data(), 4, true);
  texture->setImage(replacement);
  frame({{app, whole}});
  EXPECT_EQ(rgbAt(640, 360), rgb(0xFFC0B0A0u));
}

TEST_F(RendererTextures, ChangedPixelsAreUploadedAgainInTheSameTexture) {
  auto texture = textureOf(2, 2, {0xFF102030u}, false);
  auto app = appearanceWith(program, texture);
  frame({{app, whole}});
  renderer->releaseTarget();
  const GLuint name = texture->getImageBase()->getNameGL();
  auto bitmap = boost::static_pointer_cast<BitmapImpl>(texture->getImage());
  // Four texels of four bytes in RGBA order, unlike the ARGB integers that textureOf() takes.
  const uint8_t green[16] = {0, 200, 0, 255, 0, 200, 0, 255, 0, 200, 0, 255, 0, 200, 0, 255};
  bitmap->set(green, 16);
  g_calls.forget();
  frame({{app, whole}});
  // No new name was generated, so the changed pixels went into the existing texture object.
  EXPECT_TRUE(g_calls.generated.empty());
  EXPECT_EQ(texture->getImageBase()->getNameGL(), name);
  EXPECT_EQ(rgbAt(640, 360), (std::array<int, 3>{0, 200, 0}));
}

TEST_F(RendererTextures, WithTexturesOffEverySamplerShowsOpaqueWhite) {
  auto texture = textureOf(2, 2, {0xFF102030u}, false);
  renderer->prof_enableTextures(false);
  frame({{appearanceWith(program, texture), whole}});
  EXPECT_EQ(pixel(640, 360), (std::array<int, 4>{255, 255, 255, 255}));
  EXPECT_EQ(texture->getImageBase()->getNameGL(), 0u);  // never uploaded
  renderer->prof_enableTextures(true);
}

TEST_F(RendererTextures, NinthSamplerIsAShaderError) {
  std::string fragment = "precision mediump float;\n";
  std::string sum = "vec4(0.0)";
  for (int i = 0; i < 9; ++i) {
    fragment += "uniform sampler2D s" + std::to_string(i) + ";\n";
    // Every sampler adds to the output colour, since a GLSL compiler may remove one that is unused
    // and the count would then stay below nine.
    sum += " + texture2D(s" + std::to_string(i) + ", v_uv)";
  }
  fragment += "varying vec2 v_uv;\nvoid main(){ gl_FragColor = " + sum + "; }\n";
  auto nine = makeProgram(kVertexSource, fragment);
  auto uniforms = makeObject<qv::ShaderUniformsImpl>();
  auto texture = textureOf(2, 2, {0xFF101010u}, false);
  for (int i = 0; i < 9; ++i) {
    const int32_t id =
        uniforms->addUniform(("s" + std::to_string(i)).c_str(), qv::ShaderUniformsImpl::UVT_SAMPLER_2D, 0);
    // The same texture goes to all nine: the limit is on samplers, not on distinct textures. Units
    // 0 to 7 are accepted, so the ninth sampler, unit 8, is the one the message names.
    uniforms->setUniformValue(id, intrusive_ptr<qv::TextureImpl>(texture));
  }
  // No texture on the appearance itself: the samplers take theirs from the uniform object added
  // next.
  auto app = appearanceWith(nine, nullptr);
  app->addShaderUniforms(uniforms);
  EXPECT_QV_THROW(frame({{app, whole}}), KW_OZM_EXCEPTION_SHADER, "Sampler unit 8");
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // GoogleTest takes ownership of the environment, so it is not deleted here.
  testing::AddGlobalTestEnvironment(new TestWindow(&installCounter));
  return RUN_ALL_TESTS();
}
