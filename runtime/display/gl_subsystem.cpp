/*
 * Loads the GL ES and EGL libraries, keeps the one real EGL display and gives games and the host
 * the same k7rEgl layer over it. That layer records the current display, draw surface and context
 * in the shared GLState, which the presentation code reads when it draws and swaps. initGL opens
 * the libraries and binds their functions before any gl:: call, and terminateGL closes them after
 * the last one. glApiEntryFunction is the games' way in, choosing between a k7rEgl function and a
 * plain forwarder.
 */
#include "runtime/display/gl_subsystem.h"

#include <cstdlib>
#include <cstring>

#include "runtime/display/dynamic_libraries.h"
#include "runtime/display/gl_binding.h"
#include "runtime/display/gl_presentation.h"
#include "runtime/display/surface.h"
#include "runtime/kernel/api_table.h"
#include "runtime/kernel/config.h"
#include "runtime/kernel/error_state.h"
#include "runtime/kernel/format_print.h"
#include "runtime/kernel/os_memory.h"
#include "runtime/kernel/service_table.h"
#include "runtime/kernel/state_blocks.h"
#include "runtime/kernel/string_helpers.h"
#include "runtime/kernel/subsystems.h"
#include "runtime/kernel/thread_core.h"
#include "runtime/kernel/thread_primitives.h"

namespace k7r {

namespace {

GLState glBlock;

// The host's EGL, process-wide: the display it initialised once per GL
// start and the version it reported, the native window last handed out,
// and the GL ES version reported to games (fixed at the first query).
EGLDisplay eglDisplay = nullptr;
EGLint eglMajor = 0;
EGLint eglMinor = 0;
int32_t nativeWindow = 0;
int32_t cachedGlesVersion = 0;
// The rewritten GL_VERSION text.
char versionString[256];

// Handed out by getGLProcAddress while no library is open, so that a looked-up address can still
// be called and gives 0.
uintptr_t noLibraryStub() { return 0; }

int32_t configuredGlesVersion() { return getOwnConfigInt("SysGlesVersion", 2) == 2 ? 2 : 1; }

void closeGLLibraries() {
  for (void*& handle : glBlock.libraryHandles) {
    if (handle != nullptr) closeLibrary(handle);
    handle = nullptr;
  }
}

// getGLProcAddress reports a missing function by this address and not by null, so a null test
// would miss it.
bool isUnavailable(void* address) { return address == reinterpret_cast<void*>(&unavailableApiEntry); }

// Opens one version's libraries and checks that they fit. Names come from keys such as
// SimulGles2Lib1, with defaults for slot 1 (GL ES) and slot 2 (EGL); slot 3 has no default and is
// skipped when not configured. On failure everything opened is closed, so another version can be
// tried.
int loadGLLibrarySet(int32_t version) {
  int32_t next = 0;
  for (int32_t n = 1; n <= kGlLibrarySlots; ++n) {
    char key[32];
    formatIntoBufferBounded(key, sizeof key, "%sLib%d", version == 2 ? "SimulGles2" : "SimulGles1", n);
    char name[256];
    if (readConfig(key, name) != 0) {
      if (n == 3) continue;
      copyString(name, n == 2 ? "libEGL.so" : version == 2 ? "libGLESv2.so" : "libGLESv1_CM.so");
    }
    // A library that does not open leaves no gap, so a null libraryHandles[0] means that none is
    // open; getGLVersionInfo relies on this.
    if (void* handle = openLibrary(name)) glBlock.libraryHandles[next++] = handle;
  }
  const char* probe = version == 2 ? "glVertexAttribPointer" : "glVertexPointer";
  // The count must be tested first: with no library open the lookups return noLibraryStub, which
  // isUnavailable would take for a real function. Each probe is a function that only its own GL ES
  // version has.
  if (next == 0 || isUnavailable(getGLProcAddress("eglQueryContext")) || isUnavailable(getGLProcAddress(probe))) {
    closeGLLibraries();
    return 1;
  }
  bindGlFunctions();
  return 0;
}

// Falls back to the other version's libraries when the configured set does not load. The version
// reported to games still follows the configuration.
int selectGLLibraries() {
  const int32_t version = configuredGlesVersion();
  if (loadGLLibrarySet(version) == 0) return 0;
  return loadGLLibrarySet(version == 2 ? 1 : 2);
}

int initGLDisplay() {
  if (selectGLLibraries() != 0) return 1;
  eglDisplay = gl::eglGetDisplay(nullptr);
  if (gl::eglInitialize(eglDisplay, &eglMajor, &eglMinor) == 0) {
    // The handles close again, but the libraries stay mapped: an EGL keeps
    // what it allocated for the display it handed out (Mesa's display
    // record) in its own globals for the process, and no EGL call frees it,
    // so unloading EGL here would leave that memory unreachable.
    for (void* handle : glBlock.libraryHandles) {
      if (handle != nullptr) keepLibraryLoaded(handle);
    }
    eglDisplay = nullptr;
    closeGLLibraries();
    return 1;
  }
  giveDisplayBuffer();
  return 0;
}

// The gated call that creates a context: four argument words.
uint64_t createContextOnPlatform(uintptr_t display, uintptr_t config, uintptr_t share, uintptr_t attributes, uintptr_t,
                                 uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  const EGLContext context =
      gl::eglCreateContext(reinterpret_cast<EGLDisplay>(display), reinterpret_cast<EGLConfig>(config),
                           reinterpret_cast<EGLContext>(share), reinterpret_cast<const EGLint*>(attributes));
  // The platform's own thread keeps no EGL state of its own: the runtime
  // unloads the EGL libraries before that thread ends, and the state's
  // clean-up at its end would run code no longer mapped. A caller running
  // its own call keeps its state (its current context above all).
  if (isRunningAnotherThreadsPlatformCall()) gl::eglReleaseThread();
  return reinterpret_cast<uintptr_t>(context);
}

// A failed query reads as 0, so in chooseEglConfig a config that cannot give its sizes or types is
// passed over.
EGLint configAttribute(EGLDisplay display, EGLConfig config, EGLint attribute) {
  EGLint value = 0;
  if (gl::eglGetConfigAttrib(display, config, attribute, &value) == 0) return 0;
  return value;
}

// The version token of a GL_VERSION text: from after the last space before
// the first '.', to the next space or the end.
void findVersionToken(const char* text, const char** start, const char** end) {
  // The text must contain a '.', as k7rGlGetString checks, or the later search would start from
  // null. In "OpenGL ES 3.2 Mesa" the token is "3.2" and the end points at the space before
  // "Mesa".
  const char* dot = std::strchr(text, '.');
  const char* begin = text;
  for (const char* p = text; p < dot; ++p) {
    if (*p == ' ') begin = p + 1;
  }
  const char* stop = std::strchr(dot, ' ');
  *start = begin;
  *end = stop != nullptr ? stop : text + std::strlen(text);
}

}  // namespace

GLState& glState() { return glBlock; }

// Only a failure to get libraries and a display makes this fail, and the state block is then
// released again. Presentation set-up is optional and its result is not passed on.
int initGL() {
  claimStateBlock(kStateBlockGL, &glBlock, sizeof glBlock);
  // Each image reports the GL ES version of its own configuration.
  cachedGlesVersion = 0;
  if (initGLDisplay() != 0) {
    releaseStateBlock(kStateBlockGL, &glBlock, sizeof glBlock);
    return 1;
  }
  glBlock.threadKey = createThreadLocalKey();
  // Has to come before setUpPresentationEGL, whose k7rEglMakeCurrent writes into this thread's
  // binding.
  createGLThreadState();
  if (getConfigBool("SurfUseGles", 0) != 0) {
    setUpPresentationEGL();
    initGLPresentation();
  }
  if (getConfigBool("SysGlesSuspendWithApp", 0) != 0) glBlock.suspendWithApp = true;
  return 0;
}

void terminateGL() {
  // Runs first because it needs the libraries, the context and the thread key. If the presentation
  // was ready it also clears currentDisplay, and the block below is skipped.
  releaseGLPresentation();
  if (glBlock.currentDisplay != nullptr) {
    for (EGLSurface& surface : glBlock.windowSurfaceRing) {
      if (surface != nullptr) gl::eglDestroySurface(glBlock.currentDisplay, surface);
      surface = nullptr;
    }
    if (glBlock.recordedContext != nullptr) gl::eglDestroyContext(glBlock.currentDisplay, glBlock.recordedContext);
    gl::eglTerminate(glBlock.currentDisplay);
    glBlock.recordedContext = nullptr;
    glBlock.currentDisplay = nullptr;
  }
  // This can be the display just terminated above; EGL allows terminating one twice.
  gl::eglTerminate(eglDisplay);
  eglDisplay = nullptr;
  glBlock.currentDisplay = nullptr;
  nativeWindow = 0;
  closeGLLibraries();
  // The binding is found through the key, so it is freed before the key is deleted.
  destroyGLThreadState();
  if (glBlock.threadKey != 0) deleteThreadLocalKey(glBlock.threadKey);
  releaseStateBlock(kStateBlockGL, &glBlock, sizeof glBlock);
}

bool isGLAvailable() {
  return isSubsystemInitialised(kSubsystemGL) && getGLVersionInfo(0) != 0 && getGLVersionInfo(1) != 0;
}

// The first library that has the name wins. A gl name that none has is tried once more with the
// OES suffix, as in glOrthox and then glOrthoxOES; egl names are not. The result is never null.
void* getGLProcAddress(const char* name) {
  bool anyLibrary = false;
  for (void* handle : glBlock.libraryHandles) anyLibrary = anyLibrary || handle != nullptr;
  if (!anyLibrary) return reinterpret_cast<void*>(&noLibraryStub);
  void* address = nullptr;
  enterInternalUse();
  for (void* handle : glBlock.libraryHandles) {
    if (handle == nullptr) continue;
    address = getLibrarySymbol(handle, name);
    if (address != nullptr) break;
  }
  leaveInternalUse();
  if (address != nullptr) return address;
  const uint32_t length = stringLength(name);
  const bool glName = length >= 2 && name[0] == 'g' && name[1] == 'l';
  const bool endsInOes = length >= 3 && std::strcmp(name + length - 3, "OES") == 0;
  // A name that already ends in OES stops here, which ends the recursion. The 4 is the suffix and
  // its terminator, so the longest name retried has 252 characters.
  if (!glName || endsInOes || length + 4 > 256) return reinterpret_cast<void*>(&unavailableApiEntry);
  char withSuffix[256];
  copyString(withSuffix, name);
  appendString(withSuffix, "OES");
  return getGLProcAddress(withSuffix);
}

// A zeroed binding stands for no context on this thread. Without a key or memory the thread has
// none, and k7rEglMakeCurrent skips the record.
void createGLThreadState() {
  if (glBlock.threadKey == 0) return;
  auto* binding = static_cast<GLThreadBinding*>(k7rMallocOS(sizeof(GLThreadBinding), true));
  if (binding == nullptr) return;
  std::memset(binding, 0, sizeof *binding);
  setThreadLocal(glBlock.threadKey, binding);
}

void destroyGLThreadState() {
  if (glBlock.threadKey == 0) return;
  freeOSMemory(getThreadLocal(glBlock.threadKey));
  // Cleared so that a later k7rEglMakeCurrent on this thread does not write into freed memory.
  setThreadLocal(glBlock.threadKey, nullptr);
}

// Returns 1 with the best config stored, or 0 with *configuration untouched, so callers set it
// beforehand. Configs must first meet minimum sizes and are then scored against the configured
// wishes.
int chooseEglConfig(EGLDisplay display, EGLConfig* configuration) {
  const int32_t sampleBuffers = getOwnSectionConfigInt("GL", "EGL_SAMPLE_BUFFERS", 0);
  const int32_t samplesAsked = getOwnSectionConfigInt("GL", "EGL_SAMPLES", 0);
  // -1 matches no config's sample count, so no samples points are given unless 2 or 4 samples were
  // properly asked for.
  const int32_t samples = sampleBuffers == 1 && (samplesAsked == 2 || samplesAsked == 4) ? samplesAsked : -1;
  const bool colour888 = getOwnSectionConfigInt("GL", "EGL_RED_SIZE", 0) == 8 &&
                         getOwnSectionConfigInt("GL", "EGL_GREEN_SIZE", 0) == 8 &&
                         getOwnSectionConfigInt("GL", "EGL_BLUE_SIZE", 0) == 8;
  const bool alpha = getOwnSectionConfigInt("GL", "EGL_ALPHA_SIZE", 0) != 0;
  const bool stencil = getOwnSectionConfigInt("GL", "EGL_STENCIL_SIZE", 0) != 0;

  EGLint count = 0;
  if (gl::eglGetConfigs(display, nullptr, 0, &count) == 0 || count <= 0) return 0;
  auto* configs = static_cast<EGLConfig*>(k7rMallocOS(static_cast<uint32_t>(count) * sizeof(EGLConfig), false));
  if (configs == nullptr) return 0;
  EGLint got = 0;
  // A failed second query counts as no configs; both loops are then skipped and the array is still
  // freed.
  if (gl::eglGetConfigs(display, configs, count, &got) == 0) got = 0;
  if (got > count) got = count;

  // While the subsystem does not yet count as initialised, getGLProperty gives 0 and the ES 2 bit
  // is wanted.
  const EGLint wanted = (getGLProperty(0) >> 8) == 1 ? kEglOpenGlEsBit : kEglOpenGlEs2Bit;
  // The renderable type is a condition only if at least one config meets it; otherwise all are
  // considered.
  bool filter = false;
  for (EGLint i = 0; i < got && !filter; ++i) {
    filter = (configAttribute(display, configs[i], kEglRenderableType) & wanted) != 0;
  }
  int32_t bestScore = -1;
  for (EGLint i = 0; i < got; ++i) {
    const EGLConfig config = configs[i];
    if (filter && (configAttribute(display, config, kEglRenderableType) & wanted) == 0) continue;
    const EGLint red = configAttribute(display, config, kEglRedSize);
    // The limits let RGB 5:6:5 with 16 bits of depth just through.
    if (red <= 4 || configAttribute(display, config, kEglGreenSize) <= 5 ||
        configAttribute(display, config, kEglBlueSize) <= 4 ||
        configAttribute(display, config, kEglConfigCaveat) == kEglSlowConfig ||
        configAttribute(display, config, kEglDepthSize) <= 15 ||
        (configAttribute(display, config, kEglSurfaceType) & kEglWindowBit) == 0) {
      continue;
    }
    // Each weight exceeds the sum of the smaller ones, so stencil outranks alpha, alpha outranks
    // samples and samples outrank colour depth. With 8:8:8 asked for and no alpha, stencil or
    // samples, an 8:8:8 config without alpha scores 2 + 8 = 10, a 5:6:5 one without alpha 8, and
    // an 8:8:8 one with alpha 2.
    int32_t score = 0;
    if ((red == 8 && colour888) || (red < 8 && !colour888)) score += 2;
    const EGLint configSamples = configAttribute(display, config, kEglSamples);
    if ((configSamples == 2 || configSamples == 4) && configSamples == samples) score += 4;
    if ((configAttribute(display, config, kEglAlphaSize) != 0) == alpha) score += 8;
    if (configAttribute(display, config, kEglStencilSize) != 0 && stencil) score += 16;
    // A strict comparison, so the earliest of equal configs stays; starting from -1 lets a config
    // that scores 0 be chosen.
    if (score > bestScore) {
      bestScore = score;
      *configuration = config;
    }
  }
  freeOSMemory(configs);
  return bestScore >= 0 ? 1 : 0;
}

// Before initialisation the two version queries quietly give 0, while any other index is an error
// and gives -1.
int32_t getGLProperty(int32_t index) {
  if (!isSubsystemInitialised(kSubsystemGL)) {
    if (index == 0 || index == 1) return 0;
    setSubsystemError(kErrorIndexGL, 1, 1);
    return -1;
  }
  if (index == 2) return glBlock.suspendWithApp ? 1 : 0;
  return getGLVersionInfo(index);
}

int32_t getGLVersionInfo(int32_t index) {
  if ((index == 0 || index == 1) && glBlock.libraryHandles[0] == nullptr) return 0;
  // The driver's own version is of no use to the runtime: the version games
  // see follows SysGlesVersion.
  glBlock.versionChecked = true;
  if (cachedGlesVersion == 0) cachedGlesVersion = configuredGlesVersion() == 2 ? kGlesVersion2 : kGlesVersion1;
  if (index == 0) return cachedGlesVersion;
  if (index == 1) return kEglVersion;
  setSubsystemError(kErrorIndexGL, 1, 1);
  return -1;
}

// Asks the platform at each call, and gives 0 when it has no id to offer.
int32_t getGLNativeDisplay() {
  int32_t id = 0;
  nativeWindow = hostServices().platformDisplayId(&id) == 0 ? id : 0;
  return nativeWindow;
}

// Ignores the display asked for: games and the host share the one that initGLDisplay initialised.
EGLDisplay k7rEglGetDisplay(EGLNativeDisplayType) { return eglDisplay; }

// Does not reach the driver, as the display is already initialised; it reports the version kept
// from then.
EGLBoolean k7rEglInitialize(EGLDisplay display, EGLint* major, EGLint* minor) {
  // Must come before currentDisplay is set, since the release clears that field.
  if (glBlock.presentationReady) releaseGLPresentation();
  glBlock.currentDisplay = display;
  if (major != nullptr) *major = eglMajor;
  if (minor != nullptr) *minor = eglMinor;
  return kEglTrue;
}

// Only the records are cleared. The real display is shared and stays up until terminateGL.
EGLBoolean k7rEglTerminate(EGLDisplay) {
  glBlock.currentDisplay = nullptr;
  glBlock.contextCurrent = false;
  return kEglTrue;
}

EGLContext k7rEglCreateContext(EGLDisplay display, EGLConfig config, EGLContext shareContext,
                               const EGLint* attributes) {
  const uint64_t created = callPlatformFunctionV(
      createContextOnPlatform, 4, reinterpret_cast<uintptr_t>(display), reinterpret_cast<uintptr_t>(config),
      reinterpret_cast<uintptr_t>(shareContext), reinterpret_cast<uintptr_t>(attributes));
  // Replaces the earlier record even when creation failed; the record is then null and
  // k7rEglMakeCurrent accepts no context until another is created.
  glBlock.recordedContext = reinterpret_cast<EGLContext>(static_cast<uintptr_t>(created));
  return glBlock.recordedContext;
}

EGLBoolean k7rEglDestroyContext(EGLDisplay display, EGLContext context) {
  // The tiles may live in this context, so they go before it does. When the release itself made
  // this call, the inner release returns at once.
  releaseGLPresentation();
  if (glBlock.recordedContext == context) glBlock.recordedContext = nullptr;
  glBlock.contextCurrent = false;
  return gl::eglDestroyContext(display, context);
}

// The ring remembers surfaces so that terminateGL can destroy those still open; once it has gone
// round, a new surface takes the place of an older entry.
EGLSurface k7rEglCreateWindowSurface(EGLDisplay display, EGLConfig config, EGLNativeWindowType window,
                                     const EGLint* attributes) {
  const EGLSurface surface = gl::eglCreateWindowSurface(display, config, window, attributes);
  glBlock.currentDrawSurface = surface;
  glBlock.windowSurfaceRing[glBlock.ringPosition] = surface;
  glBlock.ringPosition = (glBlock.ringPosition + 1) % kWindowSurfaceRingSize;
  return surface;
}

EGLBoolean k7rEglDestroySurface(EGLDisplay display, EGLSurface surface) {
  const EGLBoolean result = gl::eglDestroySurface(display, surface);
  for (int32_t i = 0; i < kWindowSurfaceRingSize; ++i) {
    // The null test keeps a null surface from matching the empty slots.
    if (glBlock.windowSurfaceRing[i] != surface || surface == nullptr) continue;
    glBlock.windowSurfaceRing[i] = nullptr;
    // If the newest entry was destroyed, the position steps back to reuse its slot: with slot 0
    // destroyed and the position at 1, it returns to 0.
    if (glBlock.ringPosition == (i + 1) % kWindowSurfaceRingSize) glBlock.ringPosition = i;
  }
  return result;
}

EGLBoolean k7rEglMakeCurrent(EGLDisplay display, EGLSurface draw, EGLSurface read, EGLContext context) {
  // Only the context made last through the table can become current;
  // letting go of the current one (no context) is always allowed.
  if (context != nullptr && context != glBlock.recordedContext) return kEglFalse;
  if (context == nullptr && glBlock.contextCurrent) {
    // Both buffers of the window are cleared before it is let go.
    for (int pass = 0; pass < 2; ++pass) {
      gl::glClear(kGlColorBufferBit);
      gl::eglSwapBuffers(glBlock.currentDisplay, glBlock.currentDrawSurface);
    }
    gl::eglWaitClient();
  }
  const EGLBoolean result = gl::eglMakeCurrent(display, draw, read, context);
  // A refused change leaves the flag, the thread's binding and the recorded display and surface as
  // they were.
  if (result == 0) return result;
  glBlock.contextCurrent = context != nullptr;
  if (glBlock.threadKey != 0) {
    if (auto* binding = static_cast<GLThreadBinding*>(getThreadLocal(glBlock.threadKey))) {
      *binding = {display, draw, read, context};
    }
  }
  // Letting go keeps the last display and surface on record.
  if (context != nullptr) {
    glBlock.currentDisplay = display;
    glBlock.currentDrawSurface = draw;
  }
  return result;
}

// The flag is process-wide but EGL answers for the calling thread, so a thread without a context
// gets null even while another has one.
EGLContext k7rEglGetCurrentContext() { return glBlock.contextCurrent ? gl::eglGetCurrentContext() : nullptr; }

const GLubyte* k7rGlGetString(GLenum name) {
  const GLubyte* text = gl::glGetString(name);
  const char* s = reinterpret_cast<const char*>(text);
  if (name != kGlVersion || configuredGlesVersion() != 2 || s == nullptr || std::strchr(s, '.') == nullptr) {
    return text;
  }
  const char* start = nullptr;
  const char* end = nullptr;
  findVersionToken(s, &start, &end);
  if (std::strtol(start, nullptr, 10) == 2) return text;
  const size_t head = static_cast<size_t>(start - s);
  const size_t tail = std::strlen(end);
  // The rewritten text is cut at the buffer's end.
  size_t at = 0;
  auto append = [&](const char* part, size_t length) {
    // One byte is held back for the terminator, so at most 255 characters are kept.
    const size_t room = sizeof versionString - 1 - at;
    const size_t take = length < room ? length : room;
    std::memcpy(versionString + at, part, take);
    at += take;
  };
  append(s, head);
  append("2.0", 3);
  append(end, tail);
  versionString[at] = '\0';
  return reinterpret_cast<const GLubyte*>(versionString);
}

// Maps a table index to the function a game calls, or null for an index out of range, one of the
// excluded entries or a name without a binding slot. The range test must stay first, as the index
// goes into kApiEntryNames.
GlEntryFunction glApiEntryFunction(int32_t entry) {
  if (entry < 0 || entry > 265 || entry == 73 || entry == 174 || entry == 265) return nullptr;
  if (entry == 134) return reinterpret_cast<GlEntryFunction>(&k7rGlGetString);
  if (entry <= 33) {
    // These entries must go through the k7rEgl functions, or the records the presentation draws by
    // would miss what the game does.
    switch (entry) {
      case 4: return reinterpret_cast<GlEntryFunction>(&k7rEglCreateContext);
      case 8: return reinterpret_cast<GlEntryFunction>(&k7rEglCreateWindowSurface);
      case 9: return reinterpret_cast<GlEntryFunction>(&k7rEglDestroyContext);
      case 10: return reinterpret_cast<GlEntryFunction>(&k7rEglDestroySurface);
      case 13: return reinterpret_cast<GlEntryFunction>(&k7rEglGetCurrentContext);
      case 16: return reinterpret_cast<GlEntryFunction>(&k7rEglGetDisplay);
      case 19: return reinterpret_cast<GlEntryFunction>(&k7rEglInitialize);
      case 20: return reinterpret_cast<GlEntryFunction>(&k7rEglMakeCurrent);
      case 30: return reinterpret_cast<GlEntryFunction>(&k7rEglTerminate);
      default: break;
    }
  }
  const int32_t slot = findGlBindingSlot(kApiEntryNames[entry]);
  return slot >= 0 ? kGlForwarders[slot] : nullptr;
}

}  // namespace k7r
