/*
 * Checks how the active GL table is read, replaced and put back, and how GLCounter wraps it. The
 * active table is state shared by these tests, and the first one expects to find the no-GL table,
 * so each test that installs another restores the former one before it ends.
 */
#include "qv_GL.h"

#include <gtest/gtest.h>

#include "qv_GLCounter.h"

namespace {

int g_forwardedGens = 0;
qv::gl::Functions* g_under = nullptr;

// Forwards through g_under, which the test must set first. Going through functions() instead would
// call this same entry again without end.
void GL_APIENTRY countingGen(GLsizei n, GLuint* names) {
  ++g_forwardedGens;
  g_under->glGenBuffers(n, names);
}

// The buffer name keeps its 77 because the empty entry writes nothing to its output.
TEST(GLTable, DefaultTableDoesNothingAndAnswersZero) {
  GLuint name = 77;
  qv::gl::functions().glGenBuffers(1, &name);
  qv::gl::functions().glBindBuffer(GL_ARRAY_BUFFER, name);
  qv::gl::functions().glBufferData(GL_ARRAY_BUFFER, 4, &name, GL_STATIC_DRAW);
  EXPECT_EQ(name, 77u);
  EXPECT_EQ(qv::gl::functions().glGetError(), 0u);
  EXPECT_EQ(&qv::gl::functions(), &qv::gl::noGLFunctions());
}

TEST(GLTable, InstalledWrapperForwardsToPreviousTableAndScopeRestoresIt) {
  qv::gl::Functions* before = &qv::gl::functions();
  {
    qv::gl::Functions counting = qv::gl::functions();
    counting.glGenBuffers = &countingGen;
    qv::gl::ScopedFunctions scope(&counting);
    g_under = scope.previous();
    EXPECT_EQ(scope.previous(), before);
    EXPECT_EQ(&qv::gl::functions(), &counting);
    GLuint name = 0;
    qv::gl::functions().glGenBuffers(1, &name);
    EXPECT_EQ(g_forwardedGens, 1);
  }
  EXPECT_EQ(&qv::gl::functions(), before);
}

// installFunctions returns the table it replaces, which is how the second call proves that other
// was active.
TEST(GLTable, InstallingNullRestoresTheNoGLTable) {
  qv::gl::Functions other = qv::gl::noGLFunctions();
  qv::gl::Functions* previous = qv::gl::installFunctions(&other);
  EXPECT_EQ(qv::gl::installFunctions(nullptr), &other);
  EXPECT_EQ(&qv::gl::functions(), &qv::gl::noGLFunctions());
  qv::gl::installFunctions(previous);
}

// Compared with the stamp read at the start, as the counter is global and other code may have
// advanced it. The flag holds the value of the latest call.
TEST(GLResourceGeneration, InvalidateAdvancesStampAndStoresDeleteFlag) {
  int32_t stamp = qv::g_qvResourceTimeStamp;
  qv::invalidateGLResources(true);
  EXPECT_EQ(qv::g_qvResourceTimeStamp, stamp + 1);
  EXPECT_TRUE(qv::g_qvDeleteInvalidatedResource);
  qv::invalidateGLResources(false);
  EXPECT_EQ(qv::g_qvResourceTimeStamp, stamp + 2);
  EXPECT_FALSE(qv::g_qvDeleteInvalidatedResource);
}

TEST(GLTable, NoGLExtensionEntriesLeaveTheirOutputsAlone) {
  GLsizei length = 11;
  GLenum format = 22;
  GLuint array = 33;
  qv::gl::functions().glGetProgramBinaryOES(1, 4, &length, &format, nullptr);
  qv::gl::functions().glGenVertexArraysOES(1, &array);
  EXPECT_EQ(length, 11);
  EXPECT_EQ(format, 22u);
  EXPECT_EQ(array, 33u);
}

GLenum GL_APIENTRY reportOutOfMemory() { return GL_OUT_OF_MEMORY; }
GLuint GL_APIENTRY createProgramFive() { return 5; }

// The stub results, GL_OUT_OF_MEMORY and 5, show that calls reach the table below the counter. Two
// glGetError calls, one glCreateProgram and one glClearDepthf make the total of 4.
TEST(GLCounter, CountsEachEntryAndForwardsArgumentsAndResults) {
  qv::gl::Functions under = qv::gl::noGLFunctions();
  under.glGetError = &reportOutOfMemory;
  under.glCreateProgram = &createProgramFive;
  qv::gl::ScopedFunctions scope(&under);
  {
    qvtest::GLCounter counter;
    qv::gl::Functions& gl = qv::gl::functions();
    EXPECT_EQ(gl.glGetError(), GLenum(GL_OUT_OF_MEMORY));
    EXPECT_EQ(gl.glGetError(), GLenum(GL_OUT_OF_MEMORY));
    EXPECT_EQ(gl.glCreateProgram(), 5u);
    gl.glClearDepthf(1.0f);
    EXPECT_EQ(counter.calls(&qv::gl::Functions::glGetError), 2);
    EXPECT_EQ(counter.calls(&qv::gl::Functions::glCreateProgram), 1);
    EXPECT_EQ(counter.calls(&qv::gl::Functions::glClearDepthf), 1);
    EXPECT_EQ(counter.calls(&qv::gl::Functions::glClear), 0);
    EXPECT_EQ(counter.total(), 4);
  }
  // The inner block has ended, so the counter's destructor has put the stub table back.
  EXPECT_EQ(&qv::gl::functions(), &under);
}

}  // namespace
