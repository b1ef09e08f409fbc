/*
 * Puts the display buffer on the window through GL ES, tile by tile. setUpPresentationEGL settles
 * which context to draw in, initGLPresentation then makes the tile buffer, the textures and, for
 * ES 2, the program, and drawDisplayThroughGL passes each tile through that one buffer. State is
 * split: presentation holds the context and shader details, while the subsystem's GLState holds
 * the tile memory, the ready flag and the display and surface to swap. releaseGLPresentation
 * leaves both flags clear, so the sequence can run again.
 */
#include "runtime/display/gl_presentation.h"

#include <initializer_list>

#include "runtime/display/blitters.h"
#include "runtime/display/gl_binding.h"
#include "runtime/display/gl_subsystem.h"
#include "runtime/display/surface.h"
#include "runtime/kernel/config.h"
#include "runtime/kernel/os_memory.h"

namespace k7r {

namespace {

// The four locations start at -1, GL's value for a name not found, because 0 is a valid location.
GLPresentation presentation{false, false, false, {}, 0, 0, 0, false, false, nullptr, nullptr, nullptr, -1, -1, -1, -1};
// The number of texture names made, so that the same number is deleted.
int32_t textureCount = 0;

// 1.0 in the 16.16 fixed-point format that the GL ES 1 "x" functions take.
constexpr GLfixed kOne = 0x10000;

// The uniform and attribute names in both shaders must match the strings buildProgram looks up.
const char* const kFragmentShaderSource =
    "        uniform sampler2D sampler2d;        varying mediump vec2    myTexCoord;        void main (void)     "
    "   {            gl_FragColor = texture2D(sampler2d,myTexCoord);        }";
const char* const kVertexShaderSource =
    "        attribute highp vec4    myVertex;        attribute mediump vec4  myUV;        uniform mediump mat4    "
    "myPMVMatrix;        varying mediump vec2    myTexCoord;        void main(void)        {            "
    "gl_Position = myPMVMatrix * myVertex;            myTexCoord = myUV.st;        }";

// The tiles cover the display buffer at its full size: with doubled pixels
// the copy into it wrote the doubled picture.
SurfaceInfo fullDisplay() {
  // This is a copy, so doubling it leaves the surface state alone. A 640 x 360 display with a
  // pitch of 1280 bytes comes back as 1280 x 720 with a pitch of 2560.
  SurfaceInfo display = surfaceState().display;
  if (surfaceState().pixelDouble) {
    display.width *= 2;
    display.height *= 2;
    display.pitch *= 2;
  }
  return display;
}

// 0 when the shader did not compile.
GLuint compileShader(GLenum type, const char* source) {
  const GLuint shader = gl::glCreateShader(type);
  gl::glShaderSource(shader, 1, &source, nullptr);
  gl::glCompileShader(shader);
  GLint compiled = 0;
  gl::glGetShaderiv(shader, kGlCompileStatus, &compiled);
  return compiled != 0 ? shader : 0;
}

// Stores each object in presentation as soon as it exists, so releaseGLPresentation can delete
// what was stored even after a failure part way; GL ignores names that are still 0.
int buildProgram() {
  presentation.fragmentShader = compileShader(kGlFragmentShader, kFragmentShaderSource);
  if (presentation.fragmentShader == 0) return 1;
  presentation.vertexShader = compileShader(kGlVertexShader, kVertexShaderSource);
  if (presentation.vertexShader == 0) return 1;
  presentation.program = gl::glCreateProgram();
  gl::glAttachShader(presentation.program, presentation.fragmentShader);
  gl::glAttachShader(presentation.program, presentation.vertexShader);
  gl::glLinkProgram(presentation.program);
  GLint linked = 0;
  gl::glGetProgramiv(presentation.program, kGlLinkStatus, &linked);
  if (linked == 0) return 1;
  // Locations are assigned by the linker, so they can be asked for only after a successful link.
  presentation.samplerLocation = gl::glGetUniformLocation(presentation.program, "sampler2d");
  presentation.matrixLocation = gl::glGetUniformLocation(presentation.program, "myPMVMatrix");
  presentation.vertexLocation = gl::glGetAttribLocation(presentation.program, "myVertex");
  presentation.uvLocation = gl::glGetAttribLocation(presentation.program, "myUV");
  return 0;
}

// Sets everything the tiles depend on at each present, since the current context may be the game's
// and hold any state.
void setUpFixedFunctionState(int32_t width, int32_t height) {
  gl::glClientActiveTexture(kGlTexture0);
  gl::glActiveTexture(kGlTexture0);
  for (GLenum mode : {kGlModelView, kGlTexture, kGlProjection}) {
    gl::glMatrixMode(mode);
    gl::glLoadIdentity();
  }
  // Bottom is the height and top is 0, so y grows downwards and tile positions are plain display
  // pixels.
  gl::glOrthox(0, width * kOne, height * kOne, 0, 0, kOne);
  gl::glEnable(kGlTexture2d);
  gl::glDisable(kGlDepthTest);
  gl::glDisable(kGlBlend);
  gl::glDisable(kGlCullFace);
  gl::glShadeModel(kGlFlat);
  gl::glDepthMask(0);
  gl::glDisable(kGlLighting);
  gl::glDisable(kGlColorMaterial);
  gl::glDisableClientState(kGlColorArray);
  gl::glColor4x(kOne, kOne, kOne, kOne);
  gl::glEnableClientState(kGlVertexArray);
  gl::glEnableClientState(kGlTextureCoordArray);
}

void setUpShaderState(int32_t width, int32_t height) {
  gl::glActiveTexture(kGlTexture0);
  float* m = presentation.projection;
  for (int i = 0; i < 16; ++i) m[i] = 0.0f;
  // Column-major matrix from display pixels to clip space, with y turned over. At 1280 x 720, x 0
  // gives -1 and 1280 gives 1, while y 0 gives 1 and 720 gives -1. The tiles' z of 0 lands on -1,
  // the near edge of the clip range.
  m[0] = 2.0f / static_cast<float>(width);
  m[5] = -2.0f / static_cast<float>(height);
  m[10] = 2.0f;
  m[12] = -1.0f;
  m[13] = 1.0f;
  m[14] = -1.0f;
  m[15] = 1.0f;
  gl::glDisable(kGlDepthTest);
  gl::glDisable(kGlCullFace);
  gl::glDepthMask(0);
  gl::glUseProgram(presentation.program);
  gl::glUniform1i(presentation.samplerLocation, 0);
  gl::glUniformMatrix4fv(presentation.matrixLocation, 1, 0, presentation.projection);
  gl::glEnableVertexAttribArray(static_cast<GLuint>(presentation.vertexLocation));
  gl::glEnableVertexAttribArray(static_cast<GLuint>(presentation.uvLocation));
}

// Keeps one constant quad and moves it to (x, y) through the model-view matrix, so the arrays can
// be static.
void drawFixedFunctionTile(int32_t x, int32_t y) {
  static const GLfixed kCoordinates[] = {0, kOne, kOne, kOne, kOne, 0, 0, 0};
  static const GLshort kVertices[] = {0, kTileSize, 0, kTileSize, kTileSize, 0, kTileSize, 0, 0, 0, 0, 0};
  // As a strip this is bottom right, top right, bottom left, top left: two triangles that share a
  // diagonal and cover the square. The corners in kCoordinates and kVertices must stay in the same
  // order as each other.
  static const GLushort kIndices[] = {1, 2, 0, 3};
  const GLfixed matrix[16] = {kOne, 0, 0, 0, 0, kOne, 0, 0, 0, 0, kOne, 0, x * kOne, y * kOne, 0, kOne};
  gl::glMatrixMode(kGlModelView);
  gl::glLoadMatrixx(matrix);
  gl::glTexCoordPointer(2, kGlFixed, 8, kCoordinates);
  gl::glVertexPointer(3, kGlShort, 6, kVertices);
  gl::glDrawElements(kGlTriangleStrip, 4, kGlUnsignedShort, kIndices);
}

// Puts the position into the vertices themselves, as the shader's one matrix is the projection. GL
// reads these client arrays during glDrawArrays, so the local array must live until that call
// returns.
void drawShaderTile(int32_t x, int32_t y) {
  static const float kCoordinates[] = {0, 0, 1, 0, 0, 1, 1, 1};
  const float left = static_cast<float>(x), top = static_cast<float>(y);
  const float right = left + kTileSize, bottom = top + kTileSize;
  const float vertices[] = {left, top, 0, right, top, 0, left, bottom, 0, right, bottom, 0};
  gl::glVertexAttribPointer(static_cast<GLuint>(presentation.vertexLocation), 3, kGlFloat, 0, 0, vertices);
  gl::glVertexAttribPointer(static_cast<GLuint>(presentation.uvLocation), 2, kGlFloat, 0, 0, kCoordinates);
  gl::glDrawArrays(kGlTriangleStrip, 0, 4);
}

}  // namespace

const GLPresentation& glPresentation() { return presentation; }

int32_t tileTextureCount(int32_t width, int32_t height) {
  // At 1280 x 720 this is 20 * 783 / 64 = 244 names, while the draw loop uses 20 * 12 = 240.
  return ((width + kTileSize - 1) / kTileSize) * (height + kTileSize - 1) / kTileSize;
}

int initGLPresentation() {
  GLState& state = glState();
  if (state.presentationReady) return 0;
  if (!presentation.eglSetUp) setUpPresentationEGL();
  // Without a current context of the host's or the game's, no GL object
  // can be made.
  if (presentation.hostEglInUse && !presentation.hostContextCurrent) return 1;
  // The number of textures is fixed by the display's size at this moment; drawDisplayThroughGL
  // stops at that number if the display is larger later.
  const SurfaceInfo display = fullDisplay();
  const int32_t count = tileTextureCount(display.width, display.height);
  auto* buffer = static_cast<uint8_t*>(k7rMallocOS(kTileBufferBytes, false));
  if (buffer == nullptr) return 1;
  auto* names = static_cast<GLuint*>(k7rMallocOS(static_cast<uint32_t>(count > 0 ? count : 1) * sizeof(GLuint), false));
  if (names == nullptr) {
    freeOSMemory(buffer);
    return 1;
  }
  // Ownership passes to GLState only once both allocations have succeeded, so a failure above
  // leaves nothing for releaseGLPresentation to free.
  state.tileBuffer = buffer;
  state.tileTextures = names;
  state.presentationReady = true;
  textureCount = count;
  for (int32_t i = 0; i < count; ++i) {
    names[i] = 0;
    gl::glGenTextures(1, &names[i]);
    gl::glBindTexture(kGlTexture2d, names[i]);
    gl::glPixelStorei(kGlUnpackAlignment, 1);
    if (presentation.gles2) {
      // The minifying filter must be one without mipmaps: only level 0 is uploaded, and with GL's
      // default filter such a texture is incomplete and does not sample the picture.
      gl::glTexParameteri(kGlTexture2d, kGlTextureMinFilter, kGlNearest);
      gl::glTexParameteri(kGlTexture2d, kGlTextureMagFilter, kGlNearest);
    } else {
      gl::glTexParameterx(kGlTexture2d, kGlTextureMinFilter, kGlNearest);
      gl::glTexParameterx(kGlTexture2d, kGlTextureMagFilter, kGlNearest);
    }
  }
  if (!presentation.gles2) return 0;
  return buildProgram();
}

void setUpPresentationEGL() {
  if (presentation.eglSetUp) return;
  presentation.eglSetUp = true;
  presentation.gles2 = getConfigInt("SysGlesVersion", 2) == 2;
  // A context is already current, so the presentation borrows it and the host fields stay empty;
  // releaseGLPresentation then knows not to destroy it.
  if (k7rEglGetCurrentContext() != nullptr) {
    presentation.hostEglInUse = false;
    presentation.hostContextCurrent = false;
    presentation.hostDisplay = nullptr;
    presentation.hostWindowSurface = nullptr;
    presentation.hostContext = nullptr;
    return;
  }
  presentation.hostEglInUse = true;
  presentation.hostDisplay = k7rEglGetDisplay(nullptr);
  EGLint major = 0, minor = 0;
  k7rEglInitialize(presentation.hostDisplay, &major, &minor);
  EGLConfig config = nullptr;
  chooseEglConfig(presentation.hostDisplay, &config);
  const EGLint attributes[] = {kEglContextClientVersion, presentation.gles2 ? 2 : 1, kEglNone, kEglNone};
  // k7rEglCreateContext also records the context, and k7rEglMakeCurrent below refuses one that is
  // not recorded.
  presentation.hostContext = k7rEglCreateContext(presentation.hostDisplay, config, nullptr, attributes);
  presentation.hostWindowSurface = k7rEglCreateWindowSurface(
      presentation.hostDisplay, config, static_cast<EGLNativeWindowType>(getGLNativeDisplay()), nullptr);
  // The steps go on whatever the previous one gave; drawing waits for a
  // context that actually became current.
  presentation.hostContextCurrent = k7rEglMakeCurrent(presentation.hostDisplay, presentation.hostWindowSurface,
                                                      presentation.hostWindowSurface, presentation.hostContext) != 0;
  // drawDisplayThroughGL swaps by these two fields, whichever side owns the context.
  GLState& state = glState();
  state.currentDisplay = presentation.hostDisplay;
  state.currentDrawSurface = presentation.hostWindowSurface;
}

void drawDisplayThroughGL() {
  if (!presentation.eglSetUp || presentation.videoOverlay) return;
  if (presentation.hostEglInUse && !presentation.hostContextCurrent) return;
  GLState& state = glState();
  const SurfaceInfo display = fullDisplay();
  if (!state.presentationReady || state.tileBuffer == nullptr || display.pixels == nullptr) return;
  const int32_t width = display.width, height = display.height;
  if (presentation.gles2) {
    setUpShaderState(width, height);
  } else {
    setUpFixedFunctionState(width, height);
  }
  int32_t next = 0;
  for (int32_t y = 0; y < height; y += kTileSize) {
    for (int32_t x = 0; x < width; x += kTileSize) {
      // Leaves only the inner loop; the later rows then stop here at their first tile.
      if (next >= textureCount) break;
      gl::glBindTexture(kGlTexture2d, state.tileTextures[next++]);
      SurfaceInfo part = display;
      // Two bytes a pixel across and one pitch a row down. The offset is widened before the
      // multiplication so that it is computed at pointer width.
      part.pixels = static_cast<uint8_t*>(display.pixels) + static_cast<intptr_t>(y) * display.pitch + x * 2;
      // Tiles at the right and bottom edges are cut to what is left: at a height of 720 the last
      // row starts at 704 and copies 16 lines. The rest of the buffer keeps older pixels, which
      // fall outside the window when drawn.
      part.width = width - x < kTileSize ? width - x : kTileSize;
      part.height = height - y < kTileSize ? height - y : kTileSize;
      const SurfaceInfo tile{part.width, part.height, kTileSize * 2, kPixelRgb565, state.tileBuffer};
      blitWhole(&part, &tile, 0);
      // GL copies the pixels before this returns, which is what lets one buffer serve every tile.
      gl::glTexImage2D(kGlTexture2d, 0, kGlRgb, kTileSize, kTileSize, 0, kGlRgb, kGlUnsignedShort565, state.tileBuffer);
      if (presentation.gles2) {
        drawShaderTile(x, y);
      } else {
        drawFixedFunctionTile(x, y);
      }
    }
  }
  gl::glFlush();
  gl::eglSwapBuffers(state.currentDisplay, state.currentDrawSurface);
  gl::glEnable(kGlDepthTest);
  // The context may be the game's, so the attribute arrays and the program are let go again.
  if (presentation.gles2) {
    gl::glDisableVertexAttribArray(static_cast<GLuint>(presentation.vertexLocation));
    gl::glDisableVertexAttribArray(static_cast<GLuint>(presentation.uvLocation));
    gl::glUseProgram(0);
  }
}

void releaseGLPresentation() {
  // Cleared even when nothing was ready, so the next setUpPresentationEGL looks afresh at which
  // context is current.
  presentation.eglSetUp = false;
  GLState& state = glState();
  if (!state.presentationReady) return;
  // GL objects go first, while their context can still be current; the host's context is let go
  // further down.
  if (state.tileTextures != nullptr) gl::glDeleteTextures(textureCount, state.tileTextures);
  freeOSMemory(state.tileTextures);
  freeOSMemory(state.tileBuffer);
  state.tileTextures = nullptr;
  state.tileBuffer = nullptr;
  // Must be cleared before the k7rEgl calls below: k7rEglDestroyContext calls this function again,
  // and the clear flag makes that inner call return at once.
  state.presentationReady = false;
  textureCount = 0;
  if (presentation.gles2) {
    gl::glDeleteProgram(presentation.program);
    gl::glDeleteShader(presentation.vertexShader);
    gl::glDeleteShader(presentation.fragmentShader);
    presentation.program = presentation.vertexShader = presentation.fragmentShader = 0;
  }
  if (presentation.hostEglInUse) {
    if (presentation.hostDisplay != nullptr) {
      // A context cannot be freed while it is current, so it is let go before its surface and
      // itself are destroyed.
      k7rEglMakeCurrent(presentation.hostDisplay, nullptr, nullptr, nullptr);
      if (presentation.hostWindowSurface != nullptr) {
        k7rEglDestroySurface(presentation.hostDisplay, presentation.hostWindowSurface);
      }
      if (presentation.hostContext != nullptr) k7rEglDestroyContext(presentation.hostDisplay, presentation.hostContext);
      k7rEglTerminate(presentation.hostDisplay);
      presentation.hostDisplay = nullptr;
    }
    presentation.hostEglInUse = false;
    presentation.hostContextCurrent = false;
    presentation.hostWindowSurface = nullptr;
  }
  state.currentDisplay = nullptr;
  state.currentDrawSurface = nullptr;
  presentation.hostContext = nullptr;
}

void beginVideoOverlay() {
  // Set before the EGL test, so presents stay off even when the EGL side is set up only later.
  presentation.videoOverlay = true;
  if (!presentation.eglSetUp) return;
  const GLState& state = glState();
  gl::glClearColor(0, 0, 0, 0);
  gl::glClear(kGlColorBufferBit);
  gl::eglSwapBuffers(state.currentDisplay, state.currentDrawSurface);
}

void endVideoOverlay() { presentation.videoOverlay = false; }

}  // namespace k7r
