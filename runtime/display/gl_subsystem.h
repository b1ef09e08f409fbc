// The GL subsystem (bit 0x80000, error index 20): chooses the OpenGL ES
// version, loads its GL ES library and EGL by name, binds every entry point
// (gl_binding.h), brings up the one EGL display the host owns and gives the
// surface its display buffer. Games drive EGL through the function table,
// but EGL stays the host's: nine entries are wrappers that keep the host's
// bookkeeping (current display, draw surface and context, the window
// surfaces and context made through the table) and hand the surface's own
// presentation over when a game takes GL; the others call EGL directly.
#pragma once

#include <cstdint>

#include "runtime/display/gl_types.h"

namespace k7r {

// GL ES versions as major x 256 + minor; EGL as reported.
constexpr int32_t kGlesVersion1 = 0x101;
constexpr int32_t kGlesVersion2 = 0x200;
constexpr int32_t kEglVersion = 0x104;

constexpr int32_t kGlLibrarySlots = 3;
constexpr int32_t kWindowSurfaceRingSize = 4;

// The GL subsystem's state block (index 10), zeroed at each start.
struct GLState {
  bool versionChecked;
  // The last four window surfaces made through the function table.
  EGLSurface windowSurfaceRing[kWindowSurfaceRingSize];
  int32_t ringPosition;
  // Made current last through the function table, or by the presentation.
  EGLDisplay currentDisplay;
  EGLSurface currentDrawSurface;
  // The context made last through the function table.
  EGLContext recordedContext;
  // A context was made current through the table and not released since.
  bool contextCurrent;
  bool suspendWithApp;
  uint32_t threadKey;
  // The opened libraries in lookup order; empty slots are null.
  void* libraryHandles[kGlLibrarySlots];
  // The surface's GL presentation (gl_presentation.h): its tile buffer,
  // whether buffer and textures exist, and the texture names. The surface
  // start sets presentationReady before the GL start zeroes the block, so
  // it stays set only when GL does not start: presents then copy into the
  // display buffer and never try EGL.
  uint8_t* tileBuffer;
  bool presentationReady;
  GLuint* tileTextures;
};

// Each runtime thread's last successful eglMakeCurrent through the table;
// nothing reads it.
struct GLThreadBinding {
  EGLDisplay display;
  EGLSurface draw;
  EGLSurface read;
  EGLContext context;
};

GLState& glState();

// Start and stop (entries of the subsystem registry). initGL: 0, or 1 when
// no library set loads or the EGL display does not come up; in the second
// case the libraries' handles are closed but the libraries stay loaded for
// the process (EGL keeps its display record in them).
int initGL();
void terminateGL();
// 1 while GL runs with a GL ES and an EGL version, else 0.
bool isGLAvailable();
// The address the loaded libraries give for the name, trying them in load
// order; a "gl" name found nowhere is tried once more with "OES" appended
// (unless it ends in it). Not found: the unavailable entry. No library
// loaded: a stub that returns 0.
void* getGLProcAddress(const char* name);
// The per-thread binding of runtime threads, made and freed by the thread
// core.
void createGLThreadState();
void destroyGLThreadState();
// The EGL configuration for the host's own context by the [GL] wishes: 1
// with the configuration, 0 when none qualifies.
int chooseEglConfig(EGLDisplay display, EGLConfig* configuration);

// Function-table entries: 382, 383.
int32_t getGLProperty(int32_t index);
int32_t getGLNativeDisplay();
// Index 0 the GL ES version (follows SysGlesVersion, not the loaded set),
// 1 the EGL version; -1 and error 1 for others.
int32_t getGLVersionInfo(int32_t index);

// The EGL wrappers (function-table entries, also used by the host).
EGLDisplay k7rEglGetDisplay(EGLNativeDisplayType display);
EGLBoolean k7rEglInitialize(EGLDisplay display, EGLint* major, EGLint* minor);
EGLBoolean k7rEglTerminate(EGLDisplay display);
EGLContext k7rEglCreateContext(EGLDisplay display, EGLConfig config, EGLContext shareContext, const EGLint* attributes);
EGLBoolean k7rEglDestroyContext(EGLDisplay display, EGLContext context);
EGLSurface k7rEglCreateWindowSurface(EGLDisplay display, EGLConfig config, EGLNativeWindowType window,
                                     const EGLint* attributes);
EGLBoolean k7rEglDestroySurface(EGLDisplay display, EGLSurface surface);
EGLBoolean k7rEglMakeCurrent(EGLDisplay display, EGLSurface draw, EGLSurface read, EGLContext context);
EGLContext k7rEglGetCurrentContext();
// glGetString; in GL ES 2 mode a GL_VERSION text naming another version
// is answered with its version token replaced by "2.0".
const GLubyte* k7rGlGetString(GLenum name);

// The host function of each EGL entry 0 to 33 (wrapper or forwarder) and
// of each GL entry 34 to 265, by entry number; null for the entries that
// hold the unavailable entry.
using GlEntryFunction = void (*)();
GlEntryFunction glApiEntryFunction(int32_t entry);

}  // namespace k7r
