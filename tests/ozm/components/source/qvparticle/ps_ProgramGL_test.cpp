// The generated particle texts and the motion trail's shaders compile and
// link under the TV's GL (Mesa, in the Xvfb window), after the engine's
// vertex-shader preparation has supplied qv_ffunction and the matrices.
#include <gtest/gtest.h>

#include <string>

#include "ps_MotionTrail.h"
#include "ps_Program.h"
#include "ps_ProgramTexts.h"
#include "qv_Bitmap.h"
#include "qv_FragmentShader.h"
#include "qv_GL.h"
#include "qv_Renderer.h"
#include "qv_ShaderProgram.h"
#include "qv_TestWindow.h"
#include "qv_VertexShader.h"
#include "renderer/qv_RendererInternal.h"

namespace {

using boost::intrusive_ptr;
using qvtest::TestWindow;

class ParticleProgramsGL : public testing::Test {
 protected:
  void SetUp() override { renderer->bindTarget(&TestWindow::record, qv::IRenderer::DEPTH_BUFFER); }
  void TearDown() override { qvtest::releaseTargetIfBound(renderer); }

  // Compiles and links through the renderer; a compile or link error
  // throws with the driver's log.
  static void expectLinks(const intrusive_ptr<qv::ShaderProgramImpl>& program) {
    int32_t name = 0;
    try {
      name = renderer->prof_getRendererStats()->getShaderProgram(program.get());
    } catch (...) {
      FAIL() << "compile or link failed: " << pstest::str(program->getInfoLog())
             << "\nvertex log: " << pstest::str(program->getVertexShader()->getInfoLog())
             << "\nfragment log: " << pstest::str(program->getFragmentShader()->getInfoLog());
    }
    ASSERT_NE(name, 0);
    GLint status = 0;
    qv::gl::functions().glGetProgramiv(GLuint(name), GL_LINK_STATUS, &status);
    EXPECT_EQ(status, GL_TRUE);
  }

  static inline intrusive_ptr<qv::RendererImpl>& renderer = TestWindow::theRenderer;
};

struct EffectCase {
  const char* name;
  void (*addSnippets)(qv::Program&);
};

void PrintTo(const EffectCase& c, std::ostream* os) { *os << c.name; }

class GeneratedEffectPrograms : public ParticleProgramsGL, public testing::WithParamInterface<EffectCase> {};

TEST_P(GeneratedEffectPrograms, CompileAndLink) {
  qv::Program program;
  GetParam().addSnippets(program);
  auto shaders =
      qv::makeObject<qv::ShaderProgramImpl>(qv::makeObject<qv::VertexShaderImpl>(program.vertex.getProgram()),
                                            qv::makeObject<qv::FragmentShaderImpl>(program.fragment.getProgram()));
  expectLinks(shaders);
}

INSTANTIATE_TEST_SUITE_P(Effects, GeneratedEffectPrograms,
                         testing::Values(EffectCase{"confetti", pstest::addConfettiSnippets},
                                         EffectCase{"flash", pstest::addFlashSnippets}),
                         [](const testing::TestParamInfo<EffectCase>& info) { return std::string(info.param.name); });

// A text with a slot filled in the wrong order must fail to build, or the
// test above proves nothing about the driver's checks.
TEST_F(ParticleProgramsGL, BrokenTextIsRefused) {
  qv::Program program;
  pstest::addFlashSnippets(program);
  program.vertex.calculationTiledTexture();  // `index` never declared
  auto shaders =
      qv::makeObject<qv::ShaderProgramImpl>(qv::makeObject<qv::VertexShaderImpl>(program.vertex.getProgram()),
                                            qv::makeObject<qv::FragmentShaderImpl>(program.fragment.getProgram()));
  EXPECT_ANY_THROW(renderer->prof_getRendererStats()->getShaderProgram(shaders.get()));
}

TEST_F(ParticleProgramsGL, MotionTrailProgramLinks) {
  const uint8_t texels[8] = {255, 0, 0, 255, 0, 0, 255, 255};
  MotionTrail trail(qv::makeObject<qv::BitmapImpl>(int32_t(qv::IImageBase::RGBA), 2, 1, texels, 8));
  expectLinks(intrusive_ptr<qv::ShaderProgramImpl>(trail.m_mesh->getSubmeshAppearance(0)->getShaderProgram()));
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::AddGlobalTestEnvironment(new TestWindow);
  return RUN_ALL_TESTS();
}
