/* A recording stand-in for the TV's EGL and GL ES libraries, loaded by the
 * GL subsystem by path like the real ones: it exports a chosen few names
 * (glBlendEquation only as glBlendEquationOES, no glCreateShader at all),
 * answers EGL with a configuration table the test sets, and writes every
 * call it gets into a log the test reads back. */
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

/* Answers EGL and GL ES calls from file-wide state and appends the calls that act, though not the
   plain queries, to one text log. The expected order is fakeGlReset, then the configurations,
   version text and initialise result, then the calls under test, and last fakeGlLog. Contexts,
   surfaces and texture names are numbers drawn from one counter and are never dereferenced. The
   state has no lock, so calls must not overlap between threads. Default visibility keeps the names
   available to dlsym even in a build that hides symbols. */
#define EXPORT __attribute__((visibility("default")))

enum { kMaxConfigs = 16, kMaxAttributes = 16, kLogBytes = 1 << 16 };

static int32_t configTable[kMaxConfigs][kMaxAttributes * 2];
static int configCount = 0;
static char logText[kLogBytes];
static size_t logLength = 0;
static char versionText[256] = "OpenGL ES-CM 1.1";
/* Starting above zero keeps a handle from reading as null, and 0x100 lies above the configuration
   handles, which run from 1 to 16. */
static uintptr_t nextHandle = 0x100;
static void* currentContext = 0;
static unsigned initializeResult = 1;

/* Declared apart from the definition because GCC does not take the attribute there; it lets the
   compiler check the arguments against the format. */
static void note(const char* format, ...) __attribute__((format(printf, 1, 2)));
static void note(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int written = vsnprintf(logText + logLength, kLogBytes - logLength, format, args);
  va_end(args);
  /* vsnprintf returns the full length even when it cut the text, so the log advances only if the
     entry fitted. At 65530 a 20-character entry leaves 5 characters and a terminator, logLength
     stays put, and the next entry overwrites that tail. */
  if (written > 0 && logLength + (size_t)written < kLogBytes) logLength += (size_t)written;
}

/* ---- Control, for the test ---- */

EXPORT void fakeGlReset(void) {
  /* Old table rows stay in memory but are out of reach once the count is 0. */
  configCount = 0;
  logLength = 0;
  logText[0] = '\0';
  strcpy(versionText, "OpenGL ES-CM 1.1");
  /* Restarting the counter makes the handles printed in the log the same after each reset. */
  nextHandle = 0x100;
  currentContext = 0;
  initializeResult = 1;
}
/* Adds a configuration: attribute/value pairs ending with 0x3038. */
EXPORT void fakeEglAddConfig(const int32_t* pairs) {
  /* A configuration beyond the sixteenth is dropped without a sign to the caller. */
  if (configCount >= kMaxConfigs) return;
  int i = 0;
  for (; i < kMaxAttributes * 2 - 1 && pairs[i] != 0x3038; i += 2) {
    configTable[configCount][i] = pairs[i];
    configTable[configCount][i + 1] = pairs[i + 1];
  }
  configTable[configCount][i] = 0x3038;
  ++configCount;
}
EXPORT void fakeGlSetVersionText(const char* text) {
  strncpy(versionText, text, sizeof versionText - 1);
  /* strncpy writes no terminator when the text fills the space, so a long text is cut to 255
     characters and ended here. */
  versionText[sizeof versionText - 1] = '\0';
}
EXPORT void fakeEglSetInitializeResult(unsigned result) { initializeResult = result; }
/* Hands out the live buffer: later calls extend it and a reset empties it, so a text to be kept
   must be copied. */
EXPORT const char* fakeGlLog(void) { return logText; }

/* ---- EGL ---- */

EXPORT void* eglGetDisplay(void* native) {
  note("eglGetDisplay(%p)\n", native);
  return (void*)0xD15;
}
EXPORT unsigned eglInitialize(void* display, int32_t* major, int32_t* minor) {
  note("eglInitialize(%p)\n", display);
  if (major) *major = 1;
  if (minor) *minor = 4;
  /* The call is logged and the version 1.4 written even when the test has set a failing result. */
  return initializeResult;
}
EXPORT unsigned eglTerminate(void* display) {
  note("eglTerminate(%p)\n", display);
  return 1;
}
EXPORT unsigned eglQueryContext(void* display, void* context, int32_t attribute, int32_t* value) {
  (void)display;
  (void)context;
  (void)attribute;
  if (value) *value = 0;
  return 1;
}
EXPORT unsigned eglGetConfigs(void* display, void** configs, int32_t size, int32_t* count) {
  (void)display;
  /* A null array asks only for the number of configurations. */
  if (configs == 0) {
    *count = configCount;
    return 1;
  }
  int n = size < configCount ? size : configCount;
  /* Handles are the table index plus one, so the first configuration is not a null pointer. */
  for (int i = 0; i < n; ++i) configs[i] = (void*)(uintptr_t)(i + 1);
  *count = n;
  return 1;
}
EXPORT unsigned eglGetConfigAttrib(void* display, void* config, int32_t attribute, int32_t* value) {
  (void)display;
  int index = (int)(uintptr_t)config - 1;
  /* A null handle becomes index -1 and fails here, leaving the value unwritten. */
  if (index < 0 || index >= configCount) return 0;
  *value = 0;
  /* An attribute the configuration does not list reads as 0 and still succeeds; if it is listed
     twice, the last value wins. */
  for (int i = 0; configTable[index][i] != 0x3038; i += 2) {
    if (configTable[index][i] == attribute) *value = configTable[index][i + 1];
  }
  return 1;
}
EXPORT void* eglCreateContext(void* display, void* config, void* share, const int32_t* attributes) {
  (void)display;
  (void)share;
  void* context = (void*)(nextHandle++);
  /* The version is picked up only when 0x3098 is the first attribute; otherwise, or with no list,
     the log shows 0. */
  note("eglCreateContext(config %d, version %d) -> %p\n", (int)(uintptr_t)config,
       attributes && attributes[0] == 0x3098 ? attributes[1] : 0, context);
  return context;
}
EXPORT unsigned eglDestroyContext(void* display, void* context) {
  (void)display;
  /* Does not touch currentContext, so a destroyed context is still reported as current until the
     next eglMakeCurrent. */
  note("eglDestroyContext(%p)\n", context);
  return 1;
}
EXPORT void* eglCreateWindowSurface(void* display, void* config, uintptr_t window, const int32_t* attributes) {
  (void)display;
  (void)attributes;
  void* surface = (void*)(nextHandle++);
  note("eglCreateWindowSurface(config %d, window %lu) -> %p\n", (int)(uintptr_t)config, (unsigned long)window, surface);
  return surface;
}
EXPORT unsigned eglDestroySurface(void* display, void* surface) {
  (void)display;
  note("eglDestroySurface(%p)\n", surface);
  return 1;
}
EXPORT unsigned eglMakeCurrent(void* display, void* draw, void* read, void* context) {
  (void)display;
  (void)read;
  note("eglMakeCurrent(%p, %p)\n", draw, context);
  /* Accepts whatever it is given, so passing a null context is how the current one is released. */
  currentContext = context;
  return 1;
}
EXPORT void* eglGetCurrentContext(void) { return currentContext; }
EXPORT unsigned eglSwapBuffers(void* display, void* surface) {
  (void)display;
  note("eglSwapBuffers(%p)\n", surface);
  return 1;
}
EXPORT unsigned eglWaitClient(void) {
  note("eglWaitClient\n");
  return 1;
}

/* ---- GL ES ---- */

EXPORT void glClear(unsigned mask) { note("glClear(%#x)\n", mask); }
EXPORT void glBlendEquationOES(unsigned mode) { note("glBlendEquationOES(%#x)\n", mode); }
EXPORT void glPointSizePointerOES(unsigned type, int stride, const void* pointer) {
  (void)pointer;
  /* The address is left out of the log because it would differ from run to run. */
  note("glPointSizePointerOES(%#x, %d)\n", type, stride);
}
EXPORT void glVertexPointer(int size, unsigned type, int stride, const void* pointer) {
  (void)pointer;
  note("glVertexPointer(%d, %#x, %d)\n", size, type, stride);
}
EXPORT void glVertexAttribPointer(unsigned index, int size, unsigned type, unsigned char normalised, int stride,
                                  const void* pointer) {
  (void)pointer;
  note("glVertexAttribPointer(%u, %d, %#x, %u, %d)\n", index, size, type, normalised, stride);
}
EXPORT const unsigned char* glGetString(unsigned name) {
  return (const unsigned char*)(name == 0x1F02 ? versionText : "fake");
}
EXPORT void glGenTextures(int count, unsigned* names) {
  /* Names share the counter with contexts and surfaces, so generating 3 textures moves the next
     context handle on by 3. */
  for (int i = 0; i < count; ++i) names[i] = (unsigned)(nextHandle++);
  note("glGenTextures(%d)\n", count);
}
EXPORT void glDeleteTextures(int count, const unsigned* names) {
  (void)names;
  note("glDeleteTextures(%d)\n", count);
}
