// The surface's presentation through GL: each present cuts the display
// buffer (1280 x 720 RGB 5:6:5 in memory) into 64 x 64 tiles, uploads each
// into a texture of its own and draws them as quads over the window, with
// GL ES 1 fixed-function state or a small GL ES 2 program, then swaps. It
// draws in whatever context is current: the game's when the game uses GL
// through the function table, else a context and window surface the host
// makes for itself. A game that takes EGL over (eglInitialize,
// eglDestroyContext) tears it down; the next present builds it again in
// the game's context. All GL calls are made on the presenting thread.
#pragma once

#include <cstdint>

#include "runtime/display/gl_types.h"

namespace k7r {

constexpr int32_t kTileSize = 64;
constexpr uint32_t kTileBufferBytes = kTileSize * kTileSize * 2;

// Process-wide.
struct GLPresentation {
  bool eglSetUp;      // setUpPresentationEGL has run
  bool videoOverlay;  // a video plays under the GL layer: no tiles
  bool gles2;         // SysGlesVersion 2: the shader path
  float projection[16];
  GLuint program;
  GLuint vertexShader;
  GLuint fragmentShader;
  // The host made its own context and window surface (the game had none
  // current); drawing is safe only once they were made current.
  bool hostEglInUse;
  bool hostContextCurrent;
  EGLDisplay hostDisplay;
  EGLSurface hostWindowSurface;
  EGLContext hostContext;
  GLint samplerLocation;
  GLint matrixLocation;
  GLint vertexLocation;
  GLint uvLocation;
};

const GLPresentation& glPresentation();

// 0, or 1 when the tile buffer, a shader or the program failed (a failed
// tile buffer leaves the presentation not ready, so the next present tries
// again).
int initGLPresentation();
// Once until released: the game's current context, or the host's own.
void setUpPresentationEGL();
// Draws the display buffer and swaps.
void drawDisplayThroughGL();
void releaseGLPresentation();
// Between these, presents draw nothing; the start clears the window to
// transparent black once so the video plane shows.
void beginVideoOverlay();
void endVideoOverlay();
// The number of texture names a display of this size uses (a few more than
// its tiles: the product is taken before the last division).
int32_t tileTextureCount(int32_t width, int32_t height);

}  // namespace k7r
