/*
 * Builds small scenes with one white quad, drives the view manager through a frame and records
 * what that frame does to GL. The recorder installs a copy of the GL function table with two
 * entries replaced: one hook counts presents and reads the window when a capture is armed, the
 * other counts textures of the eye image size. Hooks and recorder share one global record, so a
 * capture has to be armed before the frame it should catch. The pixels can then go to writePng.
 */
#include "qv_s3d_Probe.h"

#include <png.h>

#include <cstdio>

#include "qv_Exterior.h"
#include "qv_GL.h"
#include "qv_IndexBuffer.h"
#include "qv_Mesh.h"
#include "qv_ShaderProgram.h"
#include "qv_VertexArray.h"
#include "qv_VertexBuffer.h"
#include "qv_ViewportCleaner.h"
#include "zelb.h"

namespace qv::s3d::probe {

namespace {

ozm_BasicString<char> glsl(const char* text) { return ozm_BasicString<char>(text, int32_t(std::strlen(text))); }

// The corners run bottom left, bottom right, top left, top right, the order a four-vertex strip
// needs to cover the square with two triangles. The quad lies at z = -depth, in front of a camera
// that looks down the negative z axis.
boost::intrusive_ptr<MeshImpl> whiteQuad(float half, float depth) {
  const float xyz[12] = {-half, -half, -depth, half, -half, -depth, -half, half, -depth, half, half, -depth};
  auto positions = makeObject<VertexArrayImpl>(4, 3, int32_t(IVertexArray::FLOAT));
  positions->set(0, 4, m3g_MemBuffer<float>(const_cast<float*>(xyz), 12, false));
  auto vertices = makeObject<VertexBufferImpl>();
  vertices->setPositions(positions, 1.0f, nullptr);
  m3g_MemBuffer<int32_t> strip(1);
  strip[0] = 4;
  IndexBufferArray submeshes;
  submeshes.allocate(1);
  submeshes[0] = makeObject<IndexBufferImpl>(int32_t(IndexBufferImpl::TRIANGLES), strip, 0);
  // The colour is constant, so neither lights nor textures affect the picture. The shader text
  // does not declare qv_ModelViewProjectionMatrix itself and relies on the engine to supply it.
  auto program = makeObject<ShaderProgramImpl>(
      makeObject<VertexShaderImpl>(glsl("attribute vec4 qv_position;\n"
                                        "void main(){ gl_Position = qv_ModelViewProjectionMatrix * qv_position; }\n")),
      makeObject<FragmentShaderImpl>(glsl("precision mediump float;\n"
                                          "void main(){ gl_FragColor = vec4(1.0); }\n")));
  ExteriorArray appearances;
  appearances.allocate(1);
  appearances[0] = makeObject<ExteriorImpl>();
  appearances[0]->setShaderProgram(program);
  return makeObject<MeshImpl>(vertices, submeshes, &appearances);
}

// ---- the recording table ------------------------------------------------------------------------

struct Recording {
  // This copy of the active table has the two hooks put in; finish and texImage2D keep the
  // replaced entries so that the hooks can pass their calls on.
  gl::Functions table;
  gl::Functions* previous = nullptr;
  void(GL_APIENTRY* finish)() = nullptr;
  void(GL_APIENTRY* texImage2D)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*) = nullptr;
  bool captureArmed = false;
  bool captured = false;
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;
  int32_t eyeImages = 0;
  int32_t presents = 0;
};

// GL entry points carry no user pointer, so the hooks can reach their state only through a global.
Recording g_recording;

void GL_APIENTRY recordingFinish() {
  Recording& r = g_recording;
  GLint framebuffer = 0;
  r.table.glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
  // Binding 0 is the window. A glFinish with an offscreen framebuffer bound is passed on
  // uncounted.
  if (framebuffer == 0) {
    ++r.presents;
    if (r.captureArmed) {
      // Four bytes a pixel, 3,686,400 for 1280 x 720. RGBA rows are multiples of four bytes, so
      // the default pack alignment adds no padding.
      r.pixels.assign(size_t(r.width) * size_t(r.height) * 4, 0);
      // The renderer leaves the scissor on; the read is not clipped by it.
      r.table.glReadPixels(0, 0, r.width, r.height, GL_RGBA, GL_UNSIGNED_BYTE, r.pixels.data());
      // One request gives one capture; later presents leave the pixels alone.
      r.captureArmed = false;
      r.captured = true;
    }
  }
  r.finish();
}

void GL_APIENTRY recordingTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                                     GLint border, GLenum format, GLenum type, const void* data) {
  // Counts calls, not live textures: giving the same texture new storage counts again, while
  // smaller mip levels do not.
  if (width == 1024 && height == 512 && level == 0) ++g_recording.eyeImages;
  g_recording.texImage2D(target, level, internalFormat, width, height, border, format, type, data);
}

}  // namespace

TestScene makeScene(const std::string& name) {
  TestScene scene;
  float half = 0.0f;
  float depth = 0.0f;
  if (name == "quad") {
    half = 0.5f;
    depth = 5.0f;
  } else if (name == "object") {
    half = 0.05f;
    depth = 1.0f;
  } else {
    return scene;
  }
  scene.world = makeObject<SceneImpl>();
  scene.camera = makeObject<CameraImpl>();
  // Both quad depths, 5 and 1, lie between the near plane at 0.1 and the far plane at 100.
  scene.camera->setPerspective(60.0f, 1280.0f / 720.0f, 0.1f, 100.0f);
  scene.world->addChild(scene.camera);
  scene.world->setActiveCamera(scene.camera);
  auto background = makeObject<ViewportCleanerImpl>();
  background->setColor(0xFF000000u);
  scene.world->setBackground(background);
  scene.world->addChild(whiteQuad(half, depth));
  return scene;
}

kw_vm_tagRenderTargetInfo windowRecord(int32_t width, int32_t height) {
  kw_vm_tagRenderTargetInfo record = kw_vm_tagRenderTargetInfo();
  record.width = width;
  record.height = height;
  record.targetType = 1;
  int displayId = 0;
  ZELB_SYSTEM_GetDisplayId(&displayId);
  // Going through uint32_t keeps a negative id from being sign-extended: -1 becomes 0xFFFFFFFF,
  // also with 64-bit pointers.
  record.pSurface = uintptr_t(uint32_t(displayId));
  return record;
}

// The view count is read only after preBeginRenderAllViews, and each render sits between its own
// pair of single-view calls.
void renderFrame(ViewRenderManager& manager, SceneImpl& world) {
  manager.preBeginRenderAllViews();
  for (int32_t view = 0; view != manager.getViewCount(); ++view) {
    manager.preBeginRenderSingleView(view);
    RendererImpl::getInstance()->render(&world);
    manager.postEndRenderSingleView();
  }
  manager.postEndRenderAllViews();
}

GLRecorder::GLRecorder() {
  Recording& r = g_recording;
  // Clears the counts and pixels of an earlier recorder. The original entries must be saved before
  // the hooks overwrite them, or the hooks would call themselves.
  r = Recording();
  r.table = gl::functions();
  r.finish = r.table.glFinish;
  r.texImage2D = r.table.glTexImage2D;
  r.table.glFinish = &recordingFinish;
  r.table.glTexImage2D = &recordingTexImage2D;
  r.previous = gl::installFunctions(&r.table);
}

GLRecorder::~GLRecorder() { gl::installFunctions(g_recording.previous); }

void GLRecorder::captureNextPresent(int32_t width, int32_t height) {
  g_recording.width = width;
  g_recording.height = height;
  g_recording.captureArmed = true;
  g_recording.captured = false;
}

bool GLRecorder::captured() const { return g_recording.captured; }
// Refers to the global record, so the next capture or recorder changes it; copy the pixels to keep
// them.
const std::vector<uint8_t>& GLRecorder::pixels() const { return g_recording.pixels; }
int32_t GLRecorder::eyeImageAllocations() const { return g_recording.eyeImages; }
int32_t GLRecorder::presents() const { return g_recording.presents; }

bool writePng(const char* path, int32_t width, int32_t height, const std::vector<uint8_t>& rgba) {
  if (rgba.size() < size_t(width) * size_t(height) * 4) return false;
  FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  // libpng reports errors by jumping back here, so this branch also cleans up after a failed write
  // further down. With a null info the setjmp is not reached.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, uint32_t(width), uint32_t(height), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // GL rows run bottom up, PNG rows top down.
  for (int32_t y = height - 1; y >= 0; --y)
    png_write_row(png, const_cast<png_bytep>(rgba.data() + size_t(y) * size_t(width) * 4));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Buffered data may reach the disk only on closing, so a failed fclose counts as a failed write.
  return std::fclose(file) == 0;
}

}  // namespace qv::s3d::probe
