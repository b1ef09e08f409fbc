#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "FrameworkTest.h"
#include "common/com_Ref.h"
#include "kwtv/RecordingGL.h"
#include "kwtv/kwtvGL.h"
#include "m3g/m3g_AnimationController.h"
#include "m3g/m3g_AnimationTrack.h"
#include "m3g/m3g_Graphics3D.h"
#include "m3g/m3g_KeyframeSequence.h"

// A sequence whose keyframes are given as {time, v0, v1, ...} rows.
inline com_Ref<m3g_KeyframeSequence> makeSequence(int32_t interpolation, int32_t components, int32_t duration,
                                                  std::initializer_list<std::initializer_list<float>> keys) {
  com_Ref<m3g_KeyframeSequence> s;
  m3g_KeyframeSequence::create(static_cast<int32_t>(keys.size()), components, interpolation, s.slot());
  int32_t index = 0;
  for (const auto& key : keys) {
    const float* row = key.begin();
    s->setKeyframe(index++, static_cast<int32_t>(row[0]), row + 1, static_cast<int32_t>(key.size()) - 1);
  }
  s->duration = duration;
  return s;
}

// A track for `property` over `sequence`, driven by a controller with the
// given weight and active interval.
inline com_Ref<m3g_AnimationTrack> makeTrack(m3g_KeyframeSequence* sequence, int32_t property, float weight = 1.0f,
                                             int32_t start = 0, int32_t end = 0) {
  com_Ref<m3g_AnimationTrack> track;
  m3g_AnimationTrack::create(sequence, property, track.slot());
  com_Ref<m3g_AnimationController> controller(new m3g_AnimationController());
  controller->setWeight(weight);
  controller->setActiveInterval(start, end);
  track->setController(controller.get());
  return track;
}

// The recording GL table, with the array arguments the scene graph passes
// written out ("glFogxv(2918, [65280, 65280, 65280, 0])") and texture
// names handed out from 1 up, as GL does.
namespace m3g_test_gl {

inline uint32_t& nextTextureName() {
  static uint32_t name = 1;
  return name;
}

template <int N>
void recordArray(const char* name, GLenum a, GLenum b, const GLfixed* values, bool two) {
  std::string text = std::string(name) + "(" + std::to_string(a) + ", ";
  if (two) text += std::to_string(b) + ", ";
  text += "[";
  for (int i = 0; i < N; ++i) text += (i ? ", " : "") + std::to_string(values[i]);
  recording_gl::calls().push_back(text + "])");
}

inline void GL_APIENTRY fogxv(GLenum pname, const GLfixed* p) { recordArray<4>("glFogxv", pname, 0, p, false); }
inline void GL_APIENTRY materialxv(GLenum face, GLenum pname, const GLfixed* p) {
  recordArray<4>("glMaterialxv", face, pname, p, true);
}
inline void GL_APIENTRY texEnvxv(GLenum target, GLenum pname, const GLfixed* p) {
  recordArray<4>("glTexEnvxv", target, pname, p, true);
}
inline void GL_APIENTRY loadMatrixx(const GLfixed* m) {
  std::string text = "glLoadMatrixx([";
  for (int i = 0; i < 16; ++i) text += (i ? ", " : "") + std::to_string(m[i]);
  recording_gl::calls().push_back(text + "])");
}
inline void GL_APIENTRY genTextures(GLsizei n, GLuint* names) {
  recording_gl::calls().push_back("glGenTextures(" + std::to_string(n) + ")");
  for (GLsizei i = 0; i < n; ++i) names[i] = nextTextureName()++;
}

inline kwtvGLTable table() {
  kwtvGLTable t = recording_gl::table();
  t.glFogxv = &fogxv;
  t.glMaterialxv = &materialxv;
  t.glTexEnvxv = &texEnvxv;
  t.glLoadMatrixx = &loadMatrixx;
  t.glGenTextures = &genTextures;
  return t;
}

}  // namespace m3g_test_gl

// A scene-graph test whose GL calls are recorded through the GL table (and
// its state cache, as in the program). Each test starts with an empty
// record, a cache that knows nothing, zero counters, texture names from 1
// and no renderer.
class GLRecordingTest : public FrameworkTest {
 protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    m3g_test_gl::nextTextureName() = 1;
    kwtvGL::installTable(m3g_test_gl::table());
    recording_gl::calls().clear();
    m3g_Graphics3D::triangleCount = 0;
    m3g_Graphics3D::drawCallCount = 0;
    m3g_Graphics3D::textureUploads = 0;
  }
  void TearDown() override {
    m3g_Graphics3D::shutdown();
    kwtvGL::uninstallTable();
    recording_gl::calls().clear();
    FrameworkTest::TearDown();
  }
  static std::vector<std::string>& calls() { return recording_gl::calls(); }
  // The recorded calls whose text starts with one of the prefixes.
  static std::vector<std::string> callsOf(std::initializer_list<const char*> prefixes) {
    std::vector<std::string> out;
    for (const std::string& call : recording_gl::calls())
      for (const char* p : prefixes)
        if (call.rfind(p, 0) == 0) out.push_back(call);
    return out;
  }
};
