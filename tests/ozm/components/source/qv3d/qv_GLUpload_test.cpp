// The buffer upload protocol of vertex and index buffers against a real
// GLES2 context (an EGL pbuffer), counting the calls through the engine's
// GL table.
#include <gtest/gtest.h>

#include <EGL/egl.h>
#include <GLES2/gl2.h>

#include <chrono>
#include <thread>
#include <vector>

#include "qv_GL.h"
#include "qv_IndexBuffer.h"
#include "qv_VertexBuffer.h"

namespace {

using boost::intrusive_ptr;

// Totals for one test, since SetUp assigns a fresh value. gen and del add up the names passed, not
// the calls, so one call with n = 3 adds 3; bufferData counts calls.
struct CallCounts {
  int gen = 0;
  int del = 0;
  int bufferData = 0;
  std::vector<GLuint> deletedNames;
};

CallCounts g_counts;
// The table the counting functions forward to. It must be set before a counted function runs,
// since they use it without a check.
qv::gl::Functions* g_system = nullptr;

void GL_APIENTRY countGen(GLsizei n, GLuint* names) {
  g_counts.gen += n;
  g_system->glGenBuffers(n, names);
}
void GL_APIENTRY countDelete(GLsizei n, const GLuint* names) {
  g_counts.del += n;
  for (GLsizei i = 0; i < n; ++i) g_counts.deletedNames.push_back(names[i]);
  g_system->glDeleteBuffers(n, names);
}
void GL_APIENTRY countBufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
  ++g_counts.bufferData;
  g_system->glBufferData(target, size, data, usage);
}

class GLUpload : public testing::Test {
 protected:
  // Runs once for the suite, so the tests share one display, surface and context. Each early
  // return leaves ready false, which SetUp then reports as a failure of the test.
  static void SetUpTestSuite() {
    // A freshly started X server may refuse the first connections: try a
    // few times before giving up.
    for (int attempt = 0; attempt < 20; ++attempt) {
      display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
      if (display != EGL_NO_DISPLAY && eglInitialize(display, nullptr, nullptr)) break;
      // Puts back the value that the check after the loop takes for failure. Twenty attempts with
      // 100 ms pauses wait about two seconds at the longest.
      display = EGL_NO_DISPLAY;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (display == EGL_NO_DISPLAY) return;
    const EGLint configAttribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                                    EGL_NONE};
    EGLConfig config;
    EGLint count = 0;
    // eglChooseConfig can succeed and still match nothing, leaving config unset, so the count is
    // checked as well.
    if (!eglChooseConfig(display, configAttribs, &config, 1, &count) || count == 0) return;
    const EGLint surfaceAttribs[] = {EGL_WIDTH, 16, EGL_HEIGHT, 16, EGL_NONE};
    surface = eglCreatePbufferSurface(display, config, surfaceAttribs);
    // eglCreateContext makes a context for the API bound to the thread, so the binding has to come
    // first.
    eglBindAPI(EGL_OPENGL_ES_API);
    const EGLint contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
    if (surface == EGL_NO_SURFACE || context == EGL_NO_CONTEXT) return;
    ready = eglMakeCurrent(display, surface, surface, context) == EGL_TRUE;
  }
  // Setup may have stopped halfway, so each handle is checked on its own. The context is released
  // from the thread first, because EGL puts off destroying one that is still current.
  static void TearDownTestSuite() {
    if (display == EGL_NO_DISPLAY) return;
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
    if (surface != EGL_NO_SURFACE) eglDestroySurface(display, surface);
    eglTerminate(display);
  }

  void SetUp() override {
    // A fatal failure here skips the test body, but TearDown still runs, which is why it looks at
    // ready too.
    ASSERT_TRUE(ready) << "no EGL pbuffer context with GLES2 (EGL error 0x" << std::hex << eglGetError() << ")";
    qv::gl::useSystemGL();
    // Taken before the counting table goes in, so that the wrappers reach the real functions and
    // not themselves.
    g_system = &qv::gl::functions();
    // Copies the whole table, so that entries other than the three replaced below go straight to
    // the system GL.
    counting = *g_system;
    counting.glGenBuffers = &countGen;
    counting.glDeleteBuffers = &countDelete;
    counting.glBufferData = &countBufferData;
    previous = qv::gl::installFunctions(&counting);
    g_counts = CallCounts();
  }
  void TearDown() override {
    if (ready) {
      EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
      // The installed table is a member of this fixture object and dies with it, so it must not
      // stay installed. Objects local to the test body are already gone by now, and their
      // deletions went through the counting table.
      qv::gl::installFunctions(nullptr);
    }
  }

  // Asks the driver for the size of the buffer bound to the target. With none bound the query
  // fails, size stays -1, and the GL error also shows up in TearDown.
  static GLint boundSize(GLenum target) {
    GLint size = -1;
    glGetBufferParameteriv(target, GL_BUFFER_SIZE, &size);
    return size;
  }

  static EGLDisplay display;
  static EGLSurface surface;
  static EGLContext context;
  static bool ready;
  qv::gl::Functions counting;
  qv::gl::Functions* previous = nullptr;
};

EGLDisplay GLUpload::display = EGL_NO_DISPLAY;
EGLSurface GLUpload::surface = EGL_NO_SURFACE;
EGLContext GLUpload::context = EGL_NO_CONTEXT;
bool GLUpload::ready = false;

intrusive_ptr<qv::VertexArrayImpl> shorts(int32_t vertices, int32_t components, int16_t value) {
  auto array = qv::makeObject<qv::VertexArrayImpl>(vertices, components, qv::IVertexArray::SHORT);
  m3g_MemBuffer<int16_t> values(vertices * components);
  for (int32_t i = 0; i < values.length(); ++i) values[i] = value;
  array->set(0, vertices, values);
  return array;
}

TEST_F(GLUpload, VertexBufferUploadsOncePerArrayVersion) {
  auto vb = qv::makeObject<qv::VertexBufferImpl>();
  auto positions = shorts(5, 3, 1);
  vb->setPositions(positions, 1.0f, nullptr);
  vb->bindStandardAttribute(qv::ATTRIB_POSITION);
  // The source holds 2-byte shorts, 30 bytes in all, but the buffer takes 4 bytes for each of the
  // 15 components: 60 bytes.
  EXPECT_EQ(boundSize(GL_ARRAY_BUFFER), 5 * 3 * 4);
  vb->bindStandardAttribute(qv::ATTRIB_POSITION);
  vb->bindStandardAttribute(qv::ATTRIB_POSITION);
  EXPECT_EQ(g_counts.bufferData, 1);
  positions->set(0, 5, positions);  // a marked write: new version
  vb->bindStandardAttribute(qv::ATTRIB_POSITION);
  vb->bindStandardAttribute(qv::ATTRIB_POSITION);
  EXPECT_EQ(g_counts.bufferData, 2);
  // The second version went into the buffer object already there: new data, same name.
  EXPECT_EQ(g_counts.gen, 1);
}

TEST_F(GLUpload, InvalidateWithoutDeleteMakesNewNamesAndDeletesNone) {
  auto vb = qv::makeObject<qv::VertexBufferImpl>();
  vb->setPositions(shorts(4, 3, 2), 1.0f, nullptr);
  auto colors = qv::makeObject<qv::VertexArrayImpl>(4, 3, qv::IVertexArray::FLOAT);
  vb->setColors(colors);
  vb->bindStandardAttribute(qv::ATTRIB_POSITION);
  vb->bindStandardAttribute(qv::ATTRIB_COLOR);
  // The colour attribute was bound last, so its buffer is the one measured. Four vertices of three
  // floats, 48 bytes, end up as 4 bytes a vertex: 16.
  EXPECT_EQ(boundSize(GL_ARRAY_BUFFER), 4 * 4);
  GLuint oldPositions = vb->getGLBuffer(qv::ATTRIB_POSITION);
  auto strips = qv::makeObject<qv::TriangleStripArrayImpl>(m3g_MemBuffer<int32_t>([] {
                                                             m3g_MemBuffer<int32_t> indices(7);
                                                             for (int32_t i = 0; i < 7; ++i) indices[i] = i % 4;
                                                             return indices;
                                                           }()),
                                                           m3g_MemBuffer<int32_t>([] {
                                                             m3g_MemBuffer<int32_t> lengths(2);
                                                             lengths[0] = 3;
                                                             lengths[1] = 4;
                                                             return lengths;
                                                           }()));
  strips->bind();
  // The 3 + 4 = 7 indices given become 10 two-byte indices in the buffer.
  EXPECT_EQ(boundSize(GL_ELEMENT_ARRAY_BUFFER), 10 * 2);
  GLuint oldIndices = strips->getGLBuffer();
  EXPECT_EQ(g_counts.gen, 3);
  EXPECT_EQ(g_counts.bufferData, 3);

  qv::invalidateGLResources(false);
  vb->bindStandardAttribute(qv::ATTRIB_POSITION);
  vb->bindStandardAttribute(qv::ATTRIB_COLOR);
  strips->bind();
  EXPECT_EQ(g_counts.gen, 6);
  EXPECT_EQ(g_counts.bufferData, 6);
  EXPECT_EQ(g_counts.del, 0);
  // The old names still exist in GL, so glGenBuffers cannot hand them out again and the comparison
  // is reliable.
  EXPECT_NE(vb->getGLBuffer(qv::ATTRIB_POSITION), oldPositions);
  EXPECT_NE(strips->getGLBuffer(), oldIndices);
  // The old names were left alone (in a real context loss they are gone).
  EXPECT_EQ(glIsBuffer(oldPositions), GL_TRUE);
  EXPECT_EQ(glIsBuffer(oldIndices), GL_TRUE);
  // Called directly and not through the engine's table, so that deletedNames stays empty for the
  // exact comparison further down.
  glDeleteBuffers(1, &oldPositions);
  glDeleteBuffers(1, &oldIndices);

  qv::invalidateGLResources(true);
  // Both names are read before the next bind replaces them. The strips are not bound again, and
  // their name is missing from the expected list: an object drops its old names when it is next
  // used, not at the invalidation.
  GLuint current = vb->getGLBuffer(qv::ATTRIB_POSITION);
  GLuint currentColors = vb->getGLBuffer(qv::ATTRIB_COLOR);
  vb->bindStandardAttribute(qv::ATTRIB_POSITION);
  // Every name of the old generation goes, not only the bound attribute's.
  EXPECT_EQ(g_counts.deletedNames, (std::vector<GLuint>{current, currentColors}));
  EXPECT_EQ(glIsBuffer(current), GL_FALSE);
}

TEST_F(GLUpload, DestroyedBuffersDeleteTheirCurrentNames) {
  // The name is kept outside the inner scope, whose end releases the last reference to the list
  // and so destroys it.
  GLuint name;
  {
    auto list = qv::makeObject<qv::IndexBufferImpl>(int32_t(qv::IndexBufferImpl::LINES), 1, [] {
      m3g_MemBuffer<int32_t> indices(2);
      indices[0] = 0;
      indices[1] = 1;
      return indices;
    }());
    list->bind();
    name = list->getGLBuffer();
  }
  EXPECT_EQ(g_counts.deletedNames, (std::vector<GLuint>{name}));
  EXPECT_EQ(glIsBuffer(name), GL_FALSE);
}

}  // namespace
