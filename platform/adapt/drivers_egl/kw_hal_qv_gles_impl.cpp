// The graphics context, its config search by hints, target selection and
// the stereo switch.
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "kw_hal_m3g_OpenGLES.h"
#include "kw_hal_qv_egl_impl.h"
#include "ozm_Error.h"
#include "ozm_Log.h"
#include "pl_MemoryStd.h"
#include "qv_GL.h"

namespace kw_hal_qv_gles_impl {

// The one live record, owned here and handed out by getEglGraphicsContext. Null before the first
// createContext gets as far as storing one and again after destroyContext, so entry points test it
// first.
static kw_hal_GraphicsContext* theContext = nullptr;
// Constructed before main: the application sets hints before the renderer
// creates the context.
static std::map<std::string, std::string> hints;

static bool stereo_enabled = false;
static int stereo_enabled_mode = 0;
// The TV offers one mode; only the test switch changes this.
static int stereo_mode_count = 1;

// Reads the digits into 64 bits and clamps the result to the int range, so an oversized hint
// saturates instead of wrapping. Text with no leading number gives 0; "-12abc" gives -12.
int parseHintInt(const char* text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == 160) ++p;
  bool negative = false;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  int64_t value = 0;
  while (*p >= '0' && *p <= '9') {
    // Stops accumulating once the value reaches 2^31 but still consumes the digits, so the 64-bit
    // value cannot overflow however long the text. "99999999999" stops at 9999999999 and is
    // clamped to 2147483647.
    if (value < (int64_t{1} << 31)) value = value * 10 + (*p - '0');
    ++p;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int>(value);
}

// Keeps the latest acceptable entry and stops early only on an exact match with preferred. For
// counts 0, 1, 4, 2 without a limit, preferred 4 gives index 2, while preferred -1 matches nothing
// and gives the last, index 3. With preferred 4 and max 2, the 4 is skipped and the result is
// again 3. A negative max means no limit.
int selectBySampleBuffers(const int* sampleBuffers, int count, int preferred, int max) {
  int selected = -1;
  for (int i = 0; i < count; ++i) {
    int samples = sampleBuffers[i];
    if (samples <= 0) continue;
    if (max >= 0 && samples > max) continue;
    ozm_log_internal(1, "found config with %d sample buffers", samples);
    selected = i;
    if (samples == preferred) break;
  }
  return selected;
}

// Null means the hint was not set, which differs from a hint with an empty value. The pointer
// refers to the string inside the map, so it must not be kept across a change or clearing of that
// hint.
static const char* hint(const char* name) {
  auto it = hints.find(name);
  return it == hints.end() ? nullptr : it->second.c_str();
}

int selectConfigByHints(const int* sampleBuffers, int count) {
  int selected = -1;
  // Only the presence of this hint counts: even the value "0" turns the multisample search off.
  if (hint("aa_disable") == nullptr) {
    const char* text = hint("aa_samples_preferred");
    int preferred = text ? parseHintInt(text) : -1;
    ozm_log_internal(1, "samples_preferred - %d\n", preferred);
    text = hint("aa_samples_max");
    int max = text ? parseHintInt(text) : -1;
    ozm_log_internal(1, "samples_max - %d\n", max);
    selected = selectBySampleBuffers(sampleBuffers, count, preferred, max);
  }
  // Turns "none found" into index 0, so the caller can index its list directly; the list must
  // therefore hold at least one config.
  if (selected < 0) {
    ozm_log_internal(1, "no sample buffers found, getting first config in list\n");
    selected = 0;
  }
  return selected;
}

void clearHintsForTesting() { hints.clear(); }

static void printConfig(EGLConfig config) {
  static const struct {
    EGLint attribute;
    const char* name;
  } attributes[] = {
      {EGL_ALPHA_SIZE, "EGL_ALPHA_SIZE"},         {EGL_RED_SIZE, "EGL_RED_SIZE"},
      {EGL_GREEN_SIZE, "EGL_GREEN_SIZE"},         {EGL_BLUE_SIZE, "EGL_BLUE_SIZE"},
      {EGL_DEPTH_SIZE, "EGL_DEPTH_SIZE"},         {EGL_STENCIL_SIZE, "EGL_STENCIL_SIZE"},
      {EGL_SAMPLE_BUFFERS, "EGL_SAMPLE_BUFFERS"}, {EGL_SAMPLES, "EGL_SAMPLES"},
  };
  for (const auto& a : attributes) {
    EGLint value = 0;
    if (eglGetConfigAttrib(kw_hal_qv_egl::eglDisplay, config, a.attribute, &value))
      ozm_log_internal(1, "    %s: %d\n", a.name, value);
    else
      ozm_log_internal(1, "eglGetConfigAttrib returned false.  glGetError - %d\n", qv::gl::functions().glGetError());
  }
}

// Logs the display's configs and returns their total, which createContext uses as the capacity of
// its own list. Any failure gives 0, which the caller has to replace before allocating.
static EGLint printConfigs() {
  ozm_log_internal(1, "Configs:\n");
  EGLint count = 0;
  // With a null array EGL only reports the number of configs, which sizes the array for the second
  // call.
  if (!eglGetConfigs(kw_hal_qv_egl::eglDisplay, nullptr, 0, &count)) {
    ozm_log_internal(1, "eglGetConfigs retjurned false.  glGetError - %d\n", qv::gl::functions().glGetError());
    return 0;
  }
  ozm_log_internal(1, "    numConfigs - %d\n", count);
  if (count <= 0) return 0;
  auto* configs = static_cast<EGLConfig*>(ozm_pl_alloc(sizeof(EGLConfig) * count));
  if (configs == nullptr) return 0;
  EGLint fetched = 0;
  if (!eglGetConfigs(kw_hal_qv_egl::eglDisplay, configs, count, &fetched)) {
    ozm_log_internal(1, "eglGetConfigs returned false.  glGetError - %d\n", qv::gl::functions().glGetError());
    ozm_pl_free(configs);
    return 0;
  }
  for (EGLint i = 0; i < fetched; ++i) printConfig(configs[i]);
  ozm_pl_free(configs);
  return count;
}

// Frees the record and everything made for it; the display stays.
static void releaseRecord(kw_hal_GraphicsContext* gc) {
  // The order matters here: GL objects go while their context is current, then the context is let
  // go, then the surface and contexts are destroyed, and the record itself is freed last.
  qv::gl::Functions& gl = qv::gl::functions();
  using kw_hal_qv_egl::eglDisplay;
  // GL deletes names in the current context, so the record's own context has to be current before
  // the deletions below.
  if (gc->eglContext != EGL_NO_CONTEXT && gc->eglSurface != EGL_NO_SURFACE)
    kw_hal_qv_egl::setContextCurrent(gc->eglSurface, gc->eglContext);
  if (gc->fbo != kw_hal_NoName) gl.glDeleteFramebuffers(1, &gc->fbo);
  if (gc->depthAttachment != kw_hal_NoName) gl.glDeleteRenderbuffers(1, &gc->depthAttachment);
  if (gc->secondFbo != kw_hal_NoName) gl.glDeleteFramebuffers(1, &gc->secondFbo);
  for (GLuint& rb : gc->secondRenderbuffers)
    if (rb != kw_hal_NoName) gl.glDeleteRenderbuffers(1, &rb);
  // EGL defers destroying a surface or context that is still current, so both are released first.
  // This also clears the remembered surface and context, so a later switch is not skipped because
  // a new handle equals an old one.
  kw_hal_qv_egl::setContextCurrentNone();
  if (gc->eglSurface != EGL_NO_SURFACE) eglDestroySurface(eglDisplay, gc->eglSurface);
  if (gc->eglContext != EGL_NO_CONTEXT) eglDestroyContext(eglDisplay, gc->eglContext);
  if (gc->eglStencilContext != EGL_NO_CONTEXT) eglDestroyContext(eglDisplay, gc->eglStencilContext);
  ozm_pl_free(gc);
}

// Opens the display if there is no record yet, installs a fresh record, then picks a config and
// creates the context. No window surface is made here: the first window bind does that through
// ensureCreated. If config selection fails, the record stays with no context and bindTarget
// answers 0.
static void createContext(void* owner) {
  using kw_hal_qv_egl::eglDisplay;
  ozm_log_internal(1, "creating egl context...");
  if (theContext == nullptr) {
    ozm_log_internal(1, "creating egl display...\n");
    eglDisplay = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (eglDisplay == EGL_NO_DISPLAY) {
      ozm_log_internal(0, "error: eglDisplay returned EGL_NO_DISPLAY. egl error: %x\n", eglGetError());
      return;
    }
    if (!eglInitialize(eglDisplay, nullptr, nullptr)) {
      ozm_log_internal(0, "error: eglInitialize returned false. egl error: %x\n", eglGetError());
      // Marks the display as unopened, so destroyContext does not terminate one that never
      // initialised.
      eglDisplay = EGL_NO_DISPLAY;
      return;
    }
  }
  ozm_log_internal(1, "selectin segl config...\n");
  EGLint listed = printConfigs();

  // The new record is allocated before the old one is released, so a failed allocation leaves the
  // old one in place.
  auto* gc = static_cast<kw_hal_GraphicsContext*>(ozm_pl_alloc(sizeof(kw_hal_GraphicsContext)));
  if (gc == nullptr) {
    ozm_log_internal(0, "Exception thrown at file: %s, line: %d\n", __FILE__, __LINE__);
    ozm_PushExceptionInternal(KW_OZM_EXCEPTION_OUT_OF_MEMORY, 0);
  }
  // Zero is also EGL_NO_SURFACE and EGL_NO_CONTEXT, so the handles start as "none". The GL names
  // need the explicit marker set below.
  std::memset(gc, 0, sizeof *gc);
  gc->owner = owner;
  gc->fbo = kw_hal_NoName;
  gc->depthAttachment = kw_hal_NoName;
  gc->secondFbo = kw_hal_NoName;
  gc->secondRenderbuffers[0] = kw_hal_NoName;
  gc->secondRenderbuffers[1] = kw_hal_NoName;
  // A second createContext replaces the record. The old one goes with all
  // it holds: its window surface above all, which would otherwise keep the
  // window, so that the new record could make none (EGL_BAD_ALLOC) and
  // every frame of the new renderer would draw nowhere.
  if (theContext != nullptr) releaseRecord(theContext);
  theContext = gc;

  // Sample buffers are not asked for, so configs with and without multisampling can both be
  // returned and the hints decide between them. The sizes are minimums.
  static const EGLint configRequest[] = {
      EGL_RED_SIZE,       8,       EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_DEPTH_SIZE, 24, EGL_RENDERABLE_TYPE,
      EGL_OPENGL_ES2_BIT, EGL_NONE};
  // When listing failed there is still room for one config, so eglChooseConfig can deliver its
  // first match.
  if (listed <= 0) listed = 1;
  auto* configs = static_cast<EGLConfig*>(ozm_pl_alloc(sizeof(EGLConfig) * listed));
  if (configs == nullptr) {
    ozm_log_internal(0, "Exception thrown at file: %s, line: %d\n", __FILE__, __LINE__);
    ozm_PushExceptionInternal(KW_OZM_EXCEPTION_OUT_OF_MEMORY, 0);
  }
  EGLint found = 0;
  if (!eglChooseConfig(eglDisplay, configRequest, configs, listed, &found)) {
    ozm_log_internal(0, "error: eglChooseConfig returned false. egl error: %x\n", eglGetError());
    ozm_pl_free(configs);
    return;
  }
  if (found == 0) {
    ozm_log_internal(0, "error: numConfigs is zero. egl error: %x\n", eglGetError());
    ozm_pl_free(configs);
    return;
  }

  // Without this scratch array the hints cannot be applied, and the first config is taken instead
  // of giving up.
  int* samples = static_cast<int*>(ozm_pl_alloc(sizeof(int) * found));
  int selected = 0;
  if (samples != nullptr) {
    for (EGLint i = 0; i < found; ++i) {
      EGLint value = 0;
      if (eglGetConfigAttrib(eglDisplay, configs[i], EGL_SAMPLE_BUFFERS, &value)) {
        samples[i] = value;
      } else {
        ozm_log_internal(1, "eglGetConfigAttrib returned false.  glGetError - %d\n", qv::gl::functions().glGetError());
        // A failed query is stored as -1, which selectBySampleBuffers passes over like a config
        // without sample buffers.
        samples[i] = -1;
      }
    }
    selected = selectConfigByHints(samples, found);
    ozm_pl_free(samples);
  } else {
    ozm_log_internal(1, "no sample buffers found, getting first config in list\n");
  }
  // The config is a handle, so it remains valid after the list holding it is freed.
  gc->eglConfig = configs[selected];
  ozm_pl_free(configs);
  ozm_log_internal(1, "Selected EGL config detail:\n");
  printConfig(gc->eglConfig);

  // eglCreateContext makes a context for the API bound on this thread, so the binding has to come
  // first.
  eglBindAPI(EGL_OPENGL_ES_API);
  // Without the version attribute EGL would create an OpenGL ES 1 context, which lacks the shader
  // calls of ES 2.
  static const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  gc->eglContext = eglCreateContext(eglDisplay, gc->eglConfig, EGL_NO_CONTEXT, contextAttributes);
  if (gc->eglContext == EGL_NO_CONTEXT) {
    ozm_log_internal(0, "eglCreateContext Failed. eglGetError: 0x%X\n", eglGetError());
    ozm_log_internal(0, "Exception thrown at file: %s, line: %d\n", __FILE__, __LINE__);
    ozm_PushExceptionInternal(KW_OZM_EXCEPTION_GRAPHICS_PLATFORM, 0);
  }
}

static void destroyContext(void* owner) {
  using kw_hal_qv_egl::eglDisplay;
  // The end of a renderer whose record a later one replaced: that record
  // went with the replacement, and the later renderer's must stay.
  if (owner != nullptr && theContext != nullptr && theContext->owner != owner) return;
  if (theContext != nullptr) {
    releaseRecord(theContext);
    theContext = nullptr;
  }
  // The display can be open without a record, when the record's allocation failed in
  // createContext, so closing it does not depend on the test above.
  if (eglDisplay != EGL_NO_DISPLAY) eglTerminate(eglDisplay);
  eglDisplay = EGL_NO_DISPLAY;
}

// Returns one of three static objects, chosen by target type, and points it at info. Callers do
// not free it, and the next call for the same kind redirects the same object, so it should be used
// at once and not kept.
kw_hal_qv_gles::HalRenderTarget* getRenderTarget(kw_vm_tagRenderTargetInfo* info) {
  static kw_hal_qv_egl::EglWindowHalRenderTarget window;
  static kw_hal_qv_gles::FboTextureHalRenderTarget fboTexture;
  // No caller draws into a pixmap target and this platform makes no
  // pixmaps, so type 0 binds nothing like any unknown type.
  static kw_hal_qv_gles::HalRenderTarget inert;
  kw_hal_qv_gles::HalRenderTarget* target;
  switch (info->targetType) {
    case 1: target = &window; break;
    case 2: target = &fboTexture; break;
    default: target = &inert; break;
  }
  target->info = info;
  return target;
}

}  // namespace kw_hal_qv_gles_impl

namespace kw_hal_qv_egl_impl {
kw_hal_GraphicsContext* getEglGraphicsContext() { return kw_hal_qv_gles_impl::theContext; }
}  // namespace kw_hal_qv_egl_impl

extern "C" {

void kw_hal_m3g_OpenGLES_setHint(const char* name, const char* value) {
  // A null name cannot become a map key: building a std::string from it is undefined.
  if (name == nullptr) return;
  // A null value still stores an entry, which is enough for a hint tested by presence, such as
  // "aa_disable".
  kw_hal_qv_gles_impl::hints[name] = value ? value : "";
}

void kw_hal_m3g_OpenGLES_createContext(void* owner) { kw_hal_qv_gles_impl::createContext(owner); }

void kw_hal_m3g_OpenGLES_selectContext(void*) {
  kw_hal_GraphicsContext* gc = kw_hal_qv_gles_impl::theContext;
  if (gc == nullptr) return;
  // ensureCreated sets this mode only when a stencil context exists, so the handle passed here is
  // a real one.
  if (gc->stencilMode)
    kw_hal_qv_egl::setContextCurrent(gc->eglSurface, gc->eglStencilContext);
  else
    kw_hal_qv_egl::setContextCurrent(gc->eglSurface, gc->eglContext);
}

void kw_hal_m3g_OpenGLES_destroyContext(void* owner) { kw_hal_qv_gles_impl::destroyContext(owner); }

// Picks the target object for info, brings its surface up to date, binds it and then sets the
// per-bind GL state. Flags 0x44, for example, leave both depth testing and dithering on, while 0x4
// leaves dithering alone.
int kw_hal_m3g_OpenGLES_bindTarget(kw_vm_tagRenderTargetInfo* info, int flags) {
  qv::gl::Functions& gl = qv::gl::functions();
  // Without a context (display or initialisation failed) nothing can be
  // bound; refuse instead of touching a missing record.
  kw_hal_GraphicsContext* gc = kw_hal_qv_gles_impl::theContext;
  if (info == nullptr || gc == nullptr || gc->eglContext == EGL_NO_CONTEXT) return 0;
  kw_hal_qv_gles::HalRenderTarget* target = kw_hal_qv_gles_impl::getRenderTarget(info);
  // Must precede ensureCreated, which reads the stencil bit from here.
  target->flags = flags;
  // The window surface has to exist at the right size before bindTarget makes it current.
  if (!target->ensureCreated()) return 0;
  if (!target->bindTarget()) return 0;
  // State is set only after the bind, because these calls need the target's context to be current.
  gl.glClearDepthf(1.0f);
  gl.glEnable(GL_DEPTH_TEST);
  if (!(flags & KW_HAL_BIND_DEPTH)) gl.glDisable(GL_DEPTH_TEST);
  if (flags & KW_HAL_BIND_DITHER)
    gl.glEnable(GL_DITHER);
  else
    gl.glDisable(GL_DITHER);
  // Enabled for every successful bind; the rectangle is not set here, so drawing and clears are
  // cut to whatever scissor is in force.
  gl.glEnable(GL_SCISSOR_TEST);
  return 1;
}

int kw_hal_m3g_OpenGLES_releaseTarget(kw_vm_tagRenderTargetInfo* info) {
  kw_hal_GraphicsContext* gc = kw_hal_qv_gles_impl::theContext;
  if (info == nullptr || gc == nullptr) return 0;
  // Looks the target up again from info, so the same info, with its type unchanged, has to be
  // passed as for the bind.
  return kw_hal_qv_gles_impl::getRenderTarget(info)->releaseTarget();
}

// Only records the request; no EGL or GL call is made.
void kw_hal_m3g_stereo3d_enable(int mode) {
  kw_hal_qv_gles_impl::stereo_enabled_mode = mode;
  kw_hal_qv_gles_impl::stereo_enabled = true;
}
void kw_hal_m3g_stereo3d_disable() { kw_hal_qv_gles_impl::stereo_enabled = false; }
int kw_hal_m3g_stereo3d_isEnabled() { return kw_hal_qv_gles_impl::stereo_enabled ? 1 : 0; }
int kw_hal_m3g_stereo3d_getModeCount() { return kw_hal_qv_gles_impl::stereo_mode_count; }
// The answer is fixed and does not follow the mode given to enable.
int kw_hal_m3g_stereo3d_getMode() { return 1; }
void kw_hal_m3g_stereo3d_setModeCountForTesting(int count) { kw_hal_qv_gles_impl::stereo_mode_count = count; }

}  // extern "C"
