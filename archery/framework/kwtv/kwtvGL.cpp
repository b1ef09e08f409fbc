/*
 * Sits between the program and OpenGL ES: callers take one function table from gl(), whose cached
 * entries drop state calls that would change nothing and pass the rest to the real functions.
 * `raw` holds those functions, `active` is the mix handed out, and `cache` and `clientArrayState`
 * hold what GL was last told. installTable links them and resets that memory, so nothing learnt
 * from one context is believed of the next. A call made on `raw` directly is not remembered, so it
 * fits only where the matching entry is unknown, updated by hand or reset afterwards. The viewport
 * entry also applies the selected stereo eye.
 */
#include "kwtv/kwtvGL.h"

#include "common/com_LogStream.h"
#include "zelb.h"

namespace {

// --- the table ------------------------------------------------------------

// Entries that do nothing and answer 0: GL before a context exists (and
// always in builds without GL).
template <class R>
struct NoGL {
  template <class... A>
  R operator()(A...) const {
    // For glGetError this is 0, which is GL_NO_ERROR; for the void entries it is a void
    // expression, which a void function may return. One body therefore serves every result type.
    return R();
  }
};

// `args` is a parenthesised list, so it becomes the call on the NoGL object: the glClear row turns
// into return NoGL<void> {} (mask).
#define KWTV_GL_NOTHING(result, name, params, args) \
  result GL_APIENTRY nothing_##name params {        \
    return NoGL<result> {}                          \
    args;                                           \
  }
KWTV_GL_ENTRIES(KWTV_GL_NOTHING)
#undef KWTV_GL_NOTHING

constexpr kwtvGLTable nothingTable = {
#define KWTV_GL_NOTHING_ENTRY(result, name, params, args) &nothing_##name,
    KWTV_GL_ENTRIES(KWTV_GL_NOTHING_ENTRY)
#undef KWTV_GL_NOTHING_ENTRY
};

// `raw` holds what was installed; `active` is what callers get: `raw` with
// the cached and viewport entries replaced by the wrappers below.
kwtvGLTable raw = nothingTable;
// Both tables are constant-initialised, so even a gl() call from another file's static constructor
// finds callable entries.
kwtvGLTable active = nothingTable;

// --- the state cache -------------------------------------------------------

constexpr GLenum cachedCapabilities[] = {
    GL_CULL_FACE,      GL_LIGHTING,    GL_COLOR_MATERIAL, GL_FOG,    GL_DEPTH_TEST, GL_ALPHA_TEST,
    GL_DITHER,         GL_BLEND,       GL_SCISSOR_TEST,   GL_LIGHT0, GL_LIGHT1,     GL_LIGHT2,
    GL_LIGHT3,         GL_LIGHT4,      GL_LIGHT5,         GL_LIGHT6, GL_LIGHT7,     GL_POLYGON_OFFSET_FILL,
    GL_RESCALE_NORMAL, GL_MULTISAMPLE,
};
constexpr int CapabilityCount = sizeof cachedCapabilities / sizeof cachedCapabilities[0];
// A change to the list must change this count too. A capability's position in the list is its
// index in StateCache::capabilities.
static_assert(CapabilityCount == 20);

// -1 (or 255 for the flags) means "not known": the next call goes through.
struct StateCache {
  int32_t depthFunc;
  int32_t depthMask;
  int32_t colorMask[4];
  int32_t shadeModel;
  int32_t frontFace;
  int32_t cullFace;
  int32_t alphaFunc[2];
  int32_t clearColor[4];
  int32_t color[4];
  int32_t depthRange[2];
  int32_t lightModel[2];
  int32_t perspectiveHint;
  int32_t capabilities[CapabilityCount];
  // The GL_TEXTURE_2D switch of units 0 and 1, kept by setTextureUnitEnabled alone. GL holds that
  // switch per unit, so it is not among the cached capabilities and glEnable passes it straight
  // through.
  int32_t textureUnits[2];
};
StateCache cache;

int capabilityIndex(GLenum cap) {
  for (int i = 0; i < CapabilityCount; ++i)
    if (cachedCapabilities[i] == cap) return i;
  return -1;
}

// True when `remembered` already holds `values`; otherwise stores them.
template <int N>
bool sameAsRemembered(int32_t (&remembered)[N], const int32_t (&values)[N]) {
  // The group counts as one value: after {1, 1, 1, 1}, a call with {1, 1, 1, 0} stores all four
  // and goes to GL whole.
  bool same = true;
  for (int i = 0; i < N; ++i) same = same && remembered[i] == values[i];
  if (!same)
    for (int i = 0; i < N; ++i) remembered[i] = values[i];
  return same;
}

bool sameAsRemembered(int32_t& remembered, int32_t value) {
  if (remembered == value) return true;
  remembered = value;
  return false;
}

void GL_APIENTRY cachedDepthFunc(GLenum func) {
  if (!sameAsRemembered(cache.depthFunc, static_cast<int32_t>(func))) raw.glDepthFunc(func);
}

void GL_APIENTRY cachedDepthMask(GLboolean flag) {
  if (!sameAsRemembered(cache.depthMask, flag)) raw.glDepthMask(flag);
}

void GL_APIENTRY cachedColorMask(GLboolean r, GLboolean g, GLboolean b, GLboolean a) {
  if (!sameAsRemembered(cache.colorMask, {r, g, b, a})) raw.glColorMask(r, g, b, a);
}

void GL_APIENTRY cachedShadeModel(GLenum mode) {
  if (!sameAsRemembered(cache.shadeModel, static_cast<int32_t>(mode))) raw.glShadeModel(mode);
}

void GL_APIENTRY cachedFrontFace(GLenum mode) {
  if (!sameAsRemembered(cache.frontFace, static_cast<int32_t>(mode))) raw.glFrontFace(mode);
}

void GL_APIENTRY cachedCullFace(GLenum mode) {
  if (!sameAsRemembered(cache.cullFace, static_cast<int32_t>(mode))) raw.glCullFace(mode);
}

void GL_APIENTRY cachedAlphaFuncx(GLenum func, GLfixed ref) {
  // The cast is required: braces reject the narrowing from unsigned GLenum to int32_t, while
  // GLfixed already is a 32-bit signed integer.
  if (!sameAsRemembered(cache.alphaFunc, {static_cast<int32_t>(func), ref})) raw.glAlphaFuncx(func, ref);
}

void GL_APIENTRY cachedClearColorx(GLfixed r, GLfixed g, GLfixed b, GLfixed a) {
  if (!sameAsRemembered(cache.clearColor, {r, g, b, a})) raw.glClearColorx(r, g, b, a);
}

void GL_APIENTRY cachedColor4x(GLfixed r, GLfixed g, GLfixed b, GLfixed a) {
  if (!sameAsRemembered(cache.color, {r, g, b, a})) raw.glColor4x(r, g, b, a);
}

void GL_APIENTRY cachedDepthRangex(GLfixed n, GLfixed f) {
  if (!sameAsRemembered(cache.depthRange, {n, f})) raw.glDepthRangex(n, f);
}

void GL_APIENTRY cachedLightModelx(GLenum pname, GLfixed param) {
  if (!sameAsRemembered(cache.lightModel, {static_cast<int32_t>(pname), param})) raw.glLightModelx(pname, param);
}

void GL_APIENTRY cachedHint(GLenum target, GLenum mode) {
  // The target is tested first so that a hint of another kind neither reads nor overwrites the
  // perspective value.
  if (target == GL_PERSPECTIVE_CORRECTION_HINT && sameAsRemembered(cache.perspectiveHint, static_cast<int32_t>(mode)))
    return;
  raw.glHint(target, mode);
}

void GL_APIENTRY cachedEnable(GLenum cap) {
  const int i = capabilityIndex(cap);
  // Enable and disable share one slot, 1 for on and 0 for off, so a second glEnable(GL_BLEND) is
  // dropped but one after a glDisable goes through. Capabilities outside the list have index -1
  // and always reach GL.
  if (i >= 0 && sameAsRemembered(cache.capabilities[i], 1)) return;
  raw.glEnable(cap);
}

void GL_APIENTRY cachedDisable(GLenum cap) {
  const int i = capabilityIndex(cap);
  if (i >= 0 && sameAsRemembered(cache.capabilities[i], 0)) return;
  raw.glDisable(cap);
}

// The one client-array memory: the table's entries below and the
// switches of kwtvGLClientArrays both keep it.
kwtvGLClientArrays clientArrayState;

}  // namespace

// The table's entries reach the memory's private side through this friend.
struct kwtvGLClientCache {
  // The friend declaration in kwtvGLClientArrays names a type at global scope. Inside the unnamed
  // namespace this would be a different type without access, which is why that namespace is closed
  // and reopened around it.
  static bool sameAsRemembered(GLenum array, bool on) { return clientArrayState.sameAsRemembered(array, on); }
  static bool sameUnitAsRemembered(GLenum texture) { return clientArrayState.sameUnitAsRemembered(texture); }
  static void reset() { clientArrayState.reset(); }
};

namespace {

void GL_APIENTRY cachedEnableClientState(GLenum array) {
  if (!kwtvGLClientCache::sameAsRemembered(array, true)) raw.glEnableClientState(array);
}

void GL_APIENTRY cachedDisableClientState(GLenum array) {
  if (!kwtvGLClientCache::sameAsRemembered(array, false)) raw.glDisableClientState(array);
}

void GL_APIENTRY cachedClientActiveTexture(GLenum texture) {
  if (!kwtvGLClientCache::sameUnitAsRemembered(texture)) raw.glClientActiveTexture(texture);
}

// --- display and stereo -----------------------------------------------------

kwtvGLBackend* backend = nullptr;
int32_t displayId = 0;
bool contextOpen = false;
int32_t stereoOn = 0;
int32_t selectedEye = 0;

// The viewport entry: with stereo on, the full-screen viewport of one eye
// becomes its half of the screen.
void GL_APIENTRY stereoViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
  const int32_t eye = kwtvGL::getEye();
  if (eye == 1) {
    width = width / 2;
  } else if (eye == 2) {
    // x must be taken before the width is halved: a width of 1280 gives x 640 and width 640. The
    // caller's own x is replaced.
    x = width / 2;
    width = width / 2;
  }
  raw.glViewport(x, y, width, height);
}

// The entries gl() wraps, each with its wrapper.
#define KWTV_GL_WRAPPED(X)                            \
  X(glDepthFunc, cachedDepthFunc)                     \
  X(glDepthMask, cachedDepthMask)                     \
  X(glColorMask, cachedColorMask)                     \
  X(glShadeModel, cachedShadeModel)                   \
  X(glFrontFace, cachedFrontFace)                     \
  X(glCullFace, cachedCullFace)                       \
  X(glAlphaFuncx, cachedAlphaFuncx)                   \
  X(glClearColorx, cachedClearColorx)                 \
  X(glColor4x, cachedColor4x)                         \
  X(glDepthRangex, cachedDepthRangex)                 \
  X(glLightModelx, cachedLightModelx)                 \
  X(glHint, cachedHint)                               \
  X(glEnable, cachedEnable)                           \
  X(glDisable, cachedDisable)                         \
  X(glEnableClientState, cachedEnableClientState)     \
  X(glDisableClientState, cachedDisableClientState)   \
  X(glClientActiveTexture, cachedClientActiveTexture) \
  X(glViewport, stereoViewport)

void installWrappers() {
  active = raw;
#define KWTV_GL_WRAP(name, wrapper) active.name = &wrapper;
  KWTV_GL_WRAPPED(KWTV_GL_WRAP)
#undef KWTV_GL_WRAP
}

}  // namespace

void kwtvGL::setBackend(kwtvGLBackend* newBackend) { backend = newBackend; }

void kwtvGL::open() {
  com_LogStream& errors = com_LogStream::get(com_LogStream::Error);
  if (ZELB_SYSTEM_GetDisplayId(&displayId) != 0) {
    errors.write("Get display id failed!\n");
    return;
  }
  if (ZELB_SYSTEM_SetResolution(static_cast<uint16_t>(ScreenWidth), static_cast<uint16_t>(ScreenHeight)) != 0) {
    errors.write("Set resolution ").write(ScreenWidth).write("x").write(ScreenHeight).write(" failed!\n");
    return;
  }
  com_LogStream::get(com_LogStream::Information)
      .write("Current resolution: ")
      .write(ScreenWidth)
      .write("x")
      .write(ScreenHeight)
      .write("\n");
  // Starting from the do-nothing entries keeps every pointer callable even if the backend fills
  // only some of them.
  kwtvGLTable filled = nothingTable;
  if (backend == nullptr || !backend->openContext(displayId, &filled)) return;
  contextOpen = true;
  installTable(filled);

  // Issued past the cache: it learns these states only after its next
  // reset, as every call of their kind still reaches GL once.
  const GLfixed noAmbient[4] = {0, 0, 0, 0};
  raw.glLightModelxv(GL_LIGHT_MODEL_AMBIENT, noAmbient);
  raw.glEnableClientState(GL_VERTEX_ARRAY);
  // GL's fixed point has 16 fraction bits, so 0x10000 is 1.0, the far end of the depth range.
  raw.glClearDepthx(0x10000);
  raw.glEnable(GL_RESCALE_NORMAL);
  raw.glDisable(GL_NORMALIZE);
  // glClear obeys the depth mask, so depth writing has to be on before the clear below.
  raw.glDepthMask(GL_TRUE);
  raw.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  raw.glFinish();
}

void kwtvGL::close() {
  if (!contextOpen) return;
  raw.glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  raw.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // The swap and closeContext both need the live context, so the flag drops only after them, and
  // the table goes last. The backend used at open must still be set here, as it is called without
  // a null check.
  swapBuffers();
  resetStateCache();
  backend->closeContext();
  contextOpen = false;
  uninstallTable();
}

void kwtvGL::swapBuffers() {
  if (contextOpen) backend->swapBuffers();
}

bool kwtvGL::isOpen() { return contextOpen; }

const kwtvGLTable& kwtvGL::gl() { return active; }

void kwtvGL::installTable(const kwtvGLTable& table) {
  // The old entries must be copied before `raw` is overwritten, since they are what the unwrapping
  // falls back on. With gl() passed in, raw.glEnable briefly is cachedEnable and then gets the
  // previous real function back. installWrappers may run only after that.
  const kwtvGLTable under = raw;
  raw = table;
  // A table that holds a wrapper (gl() itself, or a copy of it) would
  // make the wrapper call itself for ever: the wrapper's entry stays the
  // one it wrapped.
#define KWTV_GL_UNWRAP(name, wrapper) \
  if (raw.name == &wrapper) raw.name = under.name;
  KWTV_GL_WRAPPED(KWTV_GL_UNWRAP)
#undef KWTV_GL_UNWRAP
  installWrappers();
  resetStateCache();
}

void kwtvGL::uninstallTable() {
  raw = nothingTable;
  // With no wrappers in `active`, calls through gl() while no context exists cannot teach the
  // cache anything.
  active = nothingTable;
  resetStateCache();
}

void kwtvGL::resetStateCache() {
  cache.depthFunc = -1;
  cache.depthMask = 255;
  for (int32_t& v : cache.colorMask) v = 255;
  cache.shadeModel = -1;
  cache.frontFace = -1;
  cache.cullFace = -1;
  for (int32_t& v : cache.alphaFunc) v = -1;
  for (int32_t& v : cache.clearColor) v = -1;
  for (int32_t& v : cache.color) v = -1;
  for (int32_t& v : cache.depthRange) v = -1;
  for (int32_t& v : cache.lightModel) v = -1;
  cache.perspectiveHint = -1;
  for (int32_t& v : cache.capabilities) v = -1;
  cache.textureUnits[0] = 255;
  cache.textureUnits[1] = 255;
  kwtvGLClientCache::reset();
}

kwtvGLClientArrays& kwtvGL::clientArrays() { return clientArrayState; }

bool kwtvGLClientArrays::sameAsRemembered(GLenum array, bool on) {
  const int32_t slot = slotOf(array);
  if (slot < 0) {
    // The call is about to change the switch of a unit we cannot name, so neither remembered value
    // can be relied on afterwards. Other arrays without a slot pass through and touch nothing.
    if (array == GL_TEXTURE_COORD_ARRAY)
      for (int32_t unit = 0; unit < 2; ++unit) state[TexCoordSlot + unit] = -1;
    return false;
  }
  const int8_t value = on ? 1 : 0;
  if (state[slot] == value) return true;
  state[slot] = value;
  return false;
}

bool kwtvGLClientArrays::sameUnitAsRemembered(GLenum texture) {
  const int32_t unit = static_cast<int32_t>(texture) - GL_TEXTURE0;
  const int8_t value = unit == 0 || unit == 1 ? static_cast<int8_t>(unit) : -1;
  // The test for value >= 0 matters: GL_TEXTURE2 maps to -1, and without it two such calls, or one
  // after a reset, would look like a repeat and be dropped.
  if (value >= 0 && state[ClientUnitSlot] == value) return true;
  state[ClientUnitSlot] = value;
  return false;
}

void kwtvGLClientArrays::reset() {
  for (int8_t& v : state) v = -1;
}

void kwtvGLClientArrays::switchArray(GLenum array, bool on) {
  // Called only to store the new state; its answer is ignored. The GL call must then use `raw`,
  // because the wrapper in `active` would find the state already stored and drop it.
  sameAsRemembered(array, on);
  on ? raw.glEnableClientState(array) : raw.glDisableClientState(array);
}

void kwtvGLClientArrays::switchActiveTexture(int32_t unit) {
  const GLenum texture = static_cast<GLenum>(GL_TEXTURE0 + unit);
  sameUnitAsRemembered(texture);
  raw.glClientActiveTexture(texture);
}

void kwtvGL::setTextureUnitEnabled(int32_t unit, int32_t flag) {
  // Only a changed flag selects the unit; an early return leaves the active unit as it was. Flags
  // compare as numbers, so going from 1 to 2 enables again.
  if (unit < 0 || unit > 1 || cache.textureUnits[unit] == flag) return;
  raw.glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
  if (flag != 0)
    raw.glEnable(GL_TEXTURE_2D);
  else
    raw.glDisable(GL_TEXTURE_2D);
  cache.textureUnits[unit] = flag;
}

int32_t kwtvGL::bindTarget(void* /*target*/, int32_t hints) {
  // Going through `active` keeps the cache right and drops repeats. Hints of 0x104 turn depth test
  // and dither on and multisampling off.
  const auto set = [](GLenum cap, bool on) { on ? active.glEnable(cap) : active.glDisable(cap); };
  set(GL_DEPTH_TEST, (hints & 0x100) != 0);
  set(GL_DITHER, (hints & 4) != 0);
  set(GL_MULTISAMPLE, (hints & 2) != 0);
  active.glDisable(GL_SCISSOR_TEST);
  return 1;
}

int32_t kwtvGL::releaseTarget(void* /*target*/) {
  active.glFlush();
  active.glFinish();
  return 1;
}

void kwtvGL::setStereoOn(int32_t on) { stereoOn = on; }

int32_t kwtvGL::isStereoOn() { return stereoOn; }

int32_t kwtvGL::isStereoSupported() { return 1; }

void kwtvGL::selectEye(int32_t eye) {
  // The eye is stored first because the viewport wrapper reads it back through getEye. With stereo
  // on, eye 2 ends up with the viewport 640, 0, 640, 720. setStereoOn alone does not do this: it
  // shows at the next glViewport.
  selectedEye = eye;
  active.glViewport(0, 0, ScreenWidth, ScreenHeight);
}

int32_t kwtvGL::getEye() { return stereoOn != 0 ? selectedEye : 0; }

void kwtvGL::stereoSettingChanged(void* /*display*/, int32_t /*previous*/) {}

GLenum kwtvGL::getInternalFormat(int32_t imageFormat, bool paletted) {
  // The palette's entry type depends on the format alone: 100 and 101 get entries with alpha, all
  // others opaque 5-6-5 ones.
  if (paletted) return (imageFormat == 100 || imageFormat == 101) ? GL_PALETTE8_RGBA4_OES : GL_PALETTE8_R5_G6_B5_OES;
  switch (imageFormat) {
    case 96: return GL_ALPHA;
    case 97: return GL_LUMINANCE;
    case 98: return GL_LUMINANCE_ALPHA;
    case 100:
    case 101:
    case 106: return GL_RGBA;
    case 103: return GL_ATC_RGB_AMD;
    case 104: return GL_ATC_RGBA_EXPLICIT_ALPHA_AMD;
    case 107: return GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG;
    case 108: return GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG;
    case 110: return GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
    default: return GL_RGB;
  }
}

GLenum kwtvGL::getPixelType(int32_t imageFormat) {
  switch (imageFormat) {
    case 96:
    case 97:
    case 98: return GL_UNSIGNED_BYTE;
    case 100:
    case 101:
    case 106: return GL_UNSIGNED_SHORT_4_4_4_4;
    default: return GL_UNSIGNED_SHORT_5_6_5;
  }
}

int32_t kwtvGL::getBytesPerPixel(int32_t imageFormat) {
  switch (imageFormat) {
    case 96:
    case 97: return 1;
    case 98:
    case 99:
    case 102:
    case 105:
    case 106: return 2;
    case 100:
    case 101: return 4;
    // Formats not listed, block-compressed ones such as 103 and 110 among them, answer 0, so a
    // size multiplied from this is 0 too.
    default: return 0;
  }
}

int32_t kwtvGL::pickConfig(const int32_t (*rgbaSizes)[4], int32_t count) {
  // Sizes of {5, 6, 5, 0} and then {8, 8, 8, 8} give 1. A count of 0 gives -1 without reading the
  // array.
  for (int32_t i = 0; i < count; ++i)
    if (rgbaSizes[i][0] == 8 && rgbaSizes[i][1] == 8 && rgbaSizes[i][2] == 8 && rgbaSizes[i][3] == 8) return i;
  return -1;
}
