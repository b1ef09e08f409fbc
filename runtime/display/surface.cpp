/*
 * Keeps the buffer that games draw into, the display buffer it is shown from, and the copying
 * between the two. Configuration picks one of four homes for the surface: the display buffer
 * itself, a back buffer, a private buffer or memory given by the caller. Drawing code fetches the
 * pointer and marks changed areas; presenting applies pending display changes first, then copies
 * and starts a new frame. One static state block is shared by all functions, and initSurface must
 * fill its display record before a format can be applied.
 */
#include "runtime/display/surface.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <utility>

#include "runtime/display/blitters.h"
#include "runtime/display/gl_presentation.h"
#include "runtime/display/gl_subsystem.h"
#include "runtime/kernel/callbacks.h"
#include "runtime/kernel/config.h"
#include "runtime/kernel/debug_report.h"
#include "runtime/kernel/error_state.h"
#include "runtime/kernel/format_scan.h"
#include "runtime/kernel/game_memory.h"
#include "runtime/kernel/os_memory.h"
#include "runtime/kernel/service_table.h"
#include "runtime/kernel/state_blocks.h"
#include "runtime/kernel/subsystems.h"

namespace k7r {

namespace {

// Several records in this block can point at the same pixels, so the owns flags decide what is
// freed here. A surface that aliases the display, the back buffer or caller memory has
// ownsSurfaceBuffer false.
SurfaceState surfaceBlock;

// Without a TV (K7R_HEADLESS) the display is a portrait buffer in memory.
constexpr int32_t kHeadlessWidth = 320;
constexpr int32_t kHeadlessHeight = 480;
// Two bytes per pixel: 320 x 2 = 640 bytes a row, and 480 rows x 640 = 307200 bytes for the
// buffer.
constexpr int32_t kHeadlessPitch = 640;
constexpr uint32_t kHeadlessBufferBytes = 307200;
// What the GL start gives the display.
constexpr int32_t kTvWidth = 1280;
constexpr int32_t kTvHeight = 720;
// Follows from 16-bit pixels: 1280 x 2 = 2560 bytes a row, and 720 x 2560 = 1843200 bytes. Width,
// height, pitch and byte count must change together.
constexpr int32_t kTvPitch = 2560;
constexpr uint32_t kTvBufferBytes = 1843200;
// Debug option 4: the on-screen debug text's scale.
constexpr int32_t kDebugTextScaleOption = 4;

// Returns 1 so that callers can record the error and leave in a single return statement.
int fail(int32_t code, int32_t severity) {
  setSubsystemError(kErrorIndexSurface, code, severity);
  return 1;
}

// One step per 320 pixels of surface width, never below 1: a width of 1280 gives 4, 720 gives 2
// and 200 gives 1. It has to run again after the surface width changes.
void setDebugTextScale() {
  int32_t scale = surfaceBlock.surface.width / 320;
  if (scale < 1) scale = 1;
  setDebugOption(kDebugTextScaleOption, scale);
}

// Sets the surface's own buffer aside for reuse (dropping the one set aside
// before): it comes back when the surface returns to its format.
void moveSurfaceToSaved() {
  // The display, the back buffer and caller memory are not set aside, since the surface does not
  // own them.
  if (!surfaceBlock.surfaceSeparate || !surfaceBlock.ownsSurfaceBuffer) return;
  if (surfaceBlock.savedValid && surfaceBlock.saved.pixels != nullptr) freeOSGuardedMemory(surfaceBlock.saved.pixels);
  // Both records hold the same pointer from here until the caller gives the surface other pixels.
  // Clearing the owner flag leaves the block to the saved record.
  surfaceBlock.saved = surfaceBlock.surface;
  surfaceBlock.savedValid = true;
  surfaceBlock.ownsSurfaceBuffer = false;
}

// The block is zeroed before use, so a new surface does not show old memory contents. Returns null
// when the allocation fails.
void* allocateSurfaceBuffer(uint32_t bytes) {
  void* buffer = k7rMallocOSGuarded(bytes, "Surface", false);
  if (buffer != nullptr) std::memset(buffer, 0, bytes);
  return buffer;
}

// Leaves the target's pixels pointer alone, so a back buffer can take a new geometry and keep its
// memory.
void copyDisplayGeometry(SurfaceInfo& target) {
  target.width = surfaceBlock.display.width;
  target.height = surfaceBlock.display.height;
  target.pitch = surfaceBlock.display.pitch;
  target.pixelType = surfaceBlock.display.pixelType;
}

// The surface becomes the display buffer itself, or with DoubleBuffer the
// back buffer of the display's geometry.
int useDisplayAsSurface() {
  // Must come before the surface record is overwritten, or the only pointer to a private buffer
  // would be lost.
  moveSurfaceToSaved();
  if (surfaceBlock.doubleBuffer) {
    const int64_t displayBytes = static_cast<int64_t>(surfaceBlock.display.height) * surfaceBlock.display.pitch;
    // Only the byte count has to match for the back buffer to be kept; its geometry is then
    // rewritten. Halving a 1280 x 720 display changes 1843200 bytes to 360 x 1280 = 460800, so
    // that case allocates anew.
    if (surfaceBlock.backBuffer.pixels != nullptr &&
        static_cast<int64_t>(surfaceBlock.backBuffer.height) * surfaceBlock.backBuffer.pitch == displayBytes) {
      copyDisplayGeometry(surfaceBlock.backBuffer);
    } else {
      if (surfaceBlock.ownsBackBuffer && surfaceBlock.backBuffer.pixels != nullptr)
        freeOSGuardedMemory(surfaceBlock.backBuffer.pixels);
      surfaceBlock.backBuffer.pixels = nullptr;
      surfaceBlock.ownsBackBuffer = false;
      void* buffer = displayBytes > 0 ? allocateSurfaceBuffer(static_cast<uint32_t>(displayBytes)) : nullptr;
      if (buffer == nullptr) return fail(8, 1);
      copyDisplayGeometry(surfaceBlock.backBuffer);
      surfaceBlock.backBuffer.pixels = buffer;
      surfaceBlock.ownsBackBuffer = true;
    }
    surfaceBlock.surface = surfaceBlock.backBuffer;
    surfaceBlock.surfaceSeparate = true;
  } else {
    surfaceBlock.surface = surfaceBlock.display;
    surfaceBlock.surfaceSeparate = false;
  }
  // Holds for both branches: the pixels belong to the display record or to the back buffer record,
  // which have owner flags of their own.
  surfaceBlock.ownsSurfaceBuffer = false;
  return 0;
}

// Tries the current private buffer, then the saved one, and allocates only when neither has this
// type, pitch and height. Width is not compared or set here; configureSurface writes it
// afterwards.
int useOwnBuffer(uint32_t type, int32_t pitch, int32_t height) {
  if (surfaceBlock.surfaceSeparate && surfaceBlock.ownsSurfaceBuffer && surfaceBlock.surface.pixelType == type &&
      surfaceBlock.surface.pitch == pitch && surfaceBlock.surface.height == height) {
    return 0;
  }
  if (surfaceBlock.savedValid && surfaceBlock.saved.pixelType == type && surfaceBlock.saved.pitch == pitch &&
      surfaceBlock.saved.height == height) {
    // Swapping keeps both buffers alive, so a game that alternates between two formats allocates
    // each only once. Without a private buffer in use, the saved one simply moves over and its
    // record is emptied, so that one block never has two owners.
    if (surfaceBlock.surfaceSeparate && surfaceBlock.ownsSurfaceBuffer) {
      std::swap(surfaceBlock.surface, surfaceBlock.saved);
    } else {
      surfaceBlock.surface = surfaceBlock.saved;
      surfaceBlock.surfaceSeparate = true;
      surfaceBlock.ownsSurfaceBuffer = true;
      surfaceBlock.savedValid = false;
      surfaceBlock.saved = SurfaceInfo{};
    }
    return 0;
  }
  moveSurfaceToSaved();
  // The product is taken in 64 bits so that a large height and pitch cannot wrap around; zero,
  // negative or larger than 0x7FFFFFFF counts as a failed allocation.
  const int64_t bytes = static_cast<int64_t>(height) * pitch;
  void* buffer = bytes > 0 && bytes <= 0x7FFFFFFF ? allocateSurfaceBuffer(static_cast<uint32_t>(bytes)) : nullptr;
  if (buffer == nullptr) return fail(8, 2);
  surfaceBlock.surface.pixelType = type;
  surfaceBlock.surface.pitch = pitch;
  surfaceBlock.surface.pixels = buffer;
  surfaceBlock.surfaceSeparate = true;
  surfaceBlock.ownsSurfaceBuffer = true;
  return 0;
}

// Pitch 0 and null pixels let configureSurface choose the buffer and the tightest pitch, so a
// caller's own buffer or special pitch does not survive this call.
int applySurfaceFormat(uint32_t type, int32_t rotation) { return configureSurface(type, 0, nullptr, rotation); }

// The position in the name list is the value: "Landscape" gives 2 and "FixedLandscape" 4, in
// either letter case. Numbers are taken only from 0 to 2, so the text "3" falls back to 0, as do a
// missing key and unknown text.
int32_t readDispFixRot() {
  char text[256];
  if (readConfig("DispFixRot", text) != 0) return 0;
  static const char* const kNames[] = {"Free", "Portrait", "Landscape", "FixedPortrait", "FixedLandscape"};
  for (int32_t i = 0; i < 5; ++i) {
    if (strcasecmp(text, kNames[i]) == 0) return i;
  }
  int value = 0;
  if (scanString(text, "%i", &value) == 1 && value >= 0 && value <= 2) return value;
  return 0;
}

// DoubleBuffer and SurfPixelDouble draw into a back buffer of the
// display's geometry, made at the next configuration.
void startDoubleBuffer() {
  // A second request must not reset the back buffer record, which may already hold allocated
  // pixels.
  if (surfaceBlock.doubleBuffer) return;
  surfaceBlock.backBuffer = surfaceBlock.display;
  // The null pointer makes the next useDisplayAsSurface allocate instead of drawing into the
  // display's own memory.
  surfaceBlock.backBuffer.pixels = nullptr;
  surfaceBlock.doubleBuffer = true;
}

// The event and its data live on this stack frame, so a handler must copy what it wants to keep.
// The sizes and pitch are those of the surface after reconfiguration, not of the display.
void dispatchDisplayChanged(uint8_t rotationChanged) {
  SurfaceChangeInfo info{};
  info.rotationChanged = rotationChanged;
  info.width = surfaceBlock.surface.width;
  info.height = surfaceBlock.surface.height;
  info.deviceRotation = surfaceBlock.deviceRotation;
  info.pitch = surfaceBlock.surface.pitch;
  CallbackEvent event;
  initCallbackEvent(&event, kErrorIndexSurface, kSurfaceEventDisplayChanged);
  event.data = &info;
  event.dataSize = sizeof info;
  event.size = kCallbackEventBaseSize + sizeof info;
  uintptr_t result = 0;
  dispatchCallbackEvent(&event, &result);
}

}  // namespace

SurfaceState& surfaceState() { return surfaceBlock; }

int initSurface() {
  claimStateBlock(kStateBlockSurface, &surfaceBlock, sizeof surfaceBlock);
  if (std::getenv("K7R_HEADLESS") != nullptr) {
    surfaceBlock.display = {kHeadlessWidth, kHeadlessHeight, kHeadlessPitch, kPixelRgb565, nullptr};
    surfaceBlock.display.pixels = k7rMallocOS(kHeadlessBufferBytes, true);
    // A failed allocation does not stop the start: the display keeps null pixels, and
    // blitSurfaceToDisplay then skips the copy.
    surfaceBlock.ownsDisplayBuffer = surfaceBlock.display.pixels != nullptr;
    if (surfaceBlock.ownsDisplayBuffer) std::memset(surfaceBlock.display.pixels, 0, kHeadlessBufferBytes);
    surfaceBlock.headless = true;
    glState().presentationReady = false;
  } else {
    PlatformDisplay platform{};
    if (hostServices().initPlatformSurface(&platform) != 0) {
      releaseStateBlock(kStateBlockSurface, &surfaceBlock, sizeof surfaceBlock);
      return 1;
    }
    // The platform gives only the geometry here. The pixels stay null until giveDisplayBuffer
    // supplies them.
    surfaceBlock.display = {platform.width, platform.height, platform.pitch, platform.pixelType, nullptr};
    glState().presentationReady = platform.presentationReady;
  }
  // In dirtyX0, -1 means that no area has been marked; 0 would be a real left edge.
  surfaceBlock.dirtyX0 = -1;
  if (applySurfaceFormat(kPixelRgb565, 0) != 0) {
    terminateSurface();
    return 1;
  }
  setDebugTextScale();
  return 0;
}

// Frees only what the owner flags claim, so caller memory stays with the caller. The state block
// is released last because the steps before it still read their pointers from it.
void terminateSurface() {
  hostServices().platformSurfaceTerminate();
  if (surfaceBlock.savedValid && surfaceBlock.saved.pixels != nullptr &&
      surfaceBlock.saved.pixels != surfaceBlock.surface.pixels) {
    freeOSGuardedMemory(surfaceBlock.saved.pixels);
  }
  if (surfaceBlock.ownsSurfaceBuffer && surfaceBlock.surface.pixels != nullptr)
    freeOSGuardedMemory(surfaceBlock.surface.pixels);
  if (surfaceBlock.ownsBackBuffer && surfaceBlock.backBuffer.pixels != nullptr)
    freeOSGuardedMemory(surfaceBlock.backBuffer.pixels);
  // The display buffer goes with the runtime too: the next image's GL start
  // gives it a new one.
  if (surfaceBlock.ownsDisplayBuffer) freeOSMemory(surfaceBlock.display.pixels);
  surfaceBlock.display.pixels = nullptr;
  surfaceBlock.surface.pixels = nullptr;
  releaseStateBlock(kStateBlockSurface, &surfaceBlock, sizeof surfaceBlock);
}

// Order matters: the display is halved only after the platform settings have run, and the format
// is applied after each change so that the surface follows the new geometry. The text scale comes
// last, from the final width.
int applySurfaceSettings() {
  surfaceBlock.dispFixRot = readDispFixRot();
  if (getConfigBool("DoubleBuffer", 0) != 0) {
    startDoubleBuffer();
    applySurfaceFormat(kPixelRgb565, 0);
  }
  if (hostServices().platformSurfaceSettings() != 0) return 1;
  if (getConfigBool("SurfPixelDouble", 0) != 0) {
    // Pixel doubling needs a surface apart from the display: with shared pixels
    // blitSurfaceToDisplay returns before it copies, and nothing would be enlarged.
    startDoubleBuffer();
    surfaceBlock.pixelDouble = true;
    // Only the record shrinks, the buffer keeps its size: 1280 x 720 with pitch 2560 becomes 640 x
    // 360 with pitch 1280. blitSurfaceToDisplay doubles the values again for the target.
    surfaceBlock.display.width /= 2;
    surfaceBlock.display.height /= 2;
    surfaceBlock.display.pitch /= 2;
    applySurfaceFormat(kPixelRgb565, 0);
  }
  setDebugTextScale();
  return 0;
}

// Depends on the current surface format, so stored values go stale when it changes. In 5:6:5 RGB,
// (255, 128, 0) gives 31 << 11 | 32 << 5 = 0xFC00.
uint32_t rgbToPixel(int32_t red, int32_t green, int32_t blue) {
  return packPixel(surfaceBlock.surface.pixelType, red, green, blue);
}

// Index 0 and every index without a case give the surface width; no error is set.
int32_t getSurfaceProperty(int32_t index) {
  switch (index) {
    case 1: return surfaceBlock.surface.height;
    case 2: return surfaceBlock.surface.pitch;
    case 3: return static_cast<int32_t>(surfaceBlock.surface.pixelType);
    case 4: return surfaceBlock.display.width;
    case 5: return surfaceBlock.display.height;
    case 6: return static_cast<int32_t>(surfaceBlock.display.pixelType);
    case 7: return surfaceBlock.display.pitch;
    case 8: return surfaceBlock.rotationSetting;
    case 9: return 0;
    case 10: return 1;
    case 11: return surfaceBlock.deviceRotation;
    case 12: return roundUpScreenDimension(surfaceBlock.display.width);
    case 13: return roundUpScreenDimension(surfaceBlock.display.height);
    case 14: return surfaceBlock.dispFixRot;
    case 15: return glState().presentationReady ? 1 : 0;
    default: return surfaceBlock.surface.width;
  }
}

// The right and bottom edges are exclusive, so they may equal the width and height. The swaps put
// corners in order when a rectangle came with a negative size: x 30 with width -10 ends as 20 to
// 30.
void clampDirtyRect() {
  auto clamp = [](int32_t value, int32_t high) { return value < 0 ? 0 : value > high ? high : value; };
  surfaceBlock.dirtyX0 = clamp(surfaceBlock.dirtyX0, surfaceBlock.surface.width);
  surfaceBlock.dirtyX1 = clamp(surfaceBlock.dirtyX1, surfaceBlock.surface.width);
  surfaceBlock.dirtyY0 = clamp(surfaceBlock.dirtyY0, surfaceBlock.surface.height);
  surfaceBlock.dirtyY1 = clamp(surfaceBlock.dirtyY1, surfaceBlock.surface.height);
  if (surfaceBlock.dirtyX0 > surfaceBlock.dirtyX1) std::swap(surfaceBlock.dirtyX0, surfaceBlock.dirtyX1);
  if (surfaceBlock.dirtyY0 > surfaceBlock.dirtyY1) std::swap(surfaceBlock.dirtyY0, surfaceBlock.dirtyY1);
}

// Keeps one bounding box, not a list: (10, 10, 20, 20) followed by (50, 5, 10, 10) gives x 10 to
// 60 and y 5 to 30 on a surface that large. Clamping afterwards also turns a left edge of -1 into
// 0, so it is not mistaken for the empty marker.
void addDirtyRect(int32_t x, int32_t y, int32_t width, int32_t height) {
  const int32_t x1 = x + width, y1 = y + height;
  if (surfaceBlock.dirtyX0 == -1) {
    surfaceBlock.dirtyX0 = x;
    surfaceBlock.dirtyY0 = y;
    surfaceBlock.dirtyX1 = x1;
    surfaceBlock.dirtyY1 = y1;
  } else {
    if (x < surfaceBlock.dirtyX0) surfaceBlock.dirtyX0 = x;
    if (y < surfaceBlock.dirtyY0) surfaceBlock.dirtyY0 = y;
    if (x1 > surfaceBlock.dirtyX1) surfaceBlock.dirtyX1 = x1;
    if (y1 > surfaceBlock.dirtyY1) surfaceBlock.dirtyY1 = y1;
  }
  clampDirtyRect();
}

// Locks the platform surface at most once a frame; presentSurface clears the flag. Fetch the
// pointer again after a present or a configuration, since either can move the surface to another
// buffer.
void* getSurfacePointer() {
  if (!surfaceBlock.lockedThisFrame) {
    if (!surfaceBlock.headless) hostServices().platformSurfaceLock();
    surfaceBlock.lockedThisFrame = true;
  }
  return surfaceBlock.surface.pixels;
}

// Index 14 with a value from 0 to 4 is the one accepted setting; it goes to the platform, whose
// result is returned.
int setSurfaceProperty(int32_t index, int32_t value) {
  if (index == 14 && value >= 0 && value <= 4) return hostServices().platformSurfaceRotation(value);
  return fail(1, 1);
}

int configureSurface(uint32_t pixelType, int32_t pitch, void* pixels, int32_t rotation) {
  if (!isValidPixelType(pixelType)) return fail(1, 1);
  if (rotation < 0 || rotation > 4) return fail(1, 1);
  // The requested and device rotations add up in quarter turns: 3 with device rotation 2 gives 5 %
  // 4 = 1. Setting 4 ignores the device and stays at 0.
  const int32_t effective = rotation == 4 ? 0 : (rotation + surfaceBlock.deviceRotation) % 4;
  // Odd quarter turns exchange the sides: a 1280 x 720 display gets a 720 x 1280 surface, whose
  // tightest 16-bit pitch is 1440.
  const bool turned = (effective & 1) != 0;
  const int32_t width = turned ? surfaceBlock.display.height : surfaceBlock.display.width;
  const int32_t height = turned ? surfaceBlock.display.width : surfaceBlock.display.height;
  const int32_t bytes = bytesPerPixel(pixelType);
  // A row must hold the full width and a whole number of pixels. Pitch 0 passes and is worked out
  // below. These checks stand before the first write, so a refused call leaves the state as it
  // was.
  if (pitch != 0 && (pitch < bytes * width || pitch % bytes != 0)) return fail(1, 1);
  // The requested value is kept beside the effective one so that processSurfaceChanges can work
  // out the rotation afresh when the device turns.
  surfaceBlock.rotationSetting = rotation;
  surfaceBlock.effectiveRotation = effective;
  if (pixels != nullptr) {
    if (pitch == 0) pitch = bytes * width;
    moveSurfaceToSaved();
    surfaceBlock.surface = {width, height, pitch, pixelType, pixels};
    surfaceBlock.surfaceSeparate = true;
    surfaceBlock.ownsSurfaceBuffer = false;
  } else if ((pitch == 0 || pitch == surfaceBlock.display.pitch) && effective == 0 &&
             pixelType == surfaceBlock.display.pixelType) {
    if (useDisplayAsSurface() != 0) return 1;
  } else {
    if (pitch == 0) pitch = bytes * width;
    if (useOwnBuffer(pixelType, pitch, height) != 0) return 1;
  }
  // Needed after useOwnBuffer, which leaves the width, and for a new buffer the height, of the
  // previous surface in the record.
  surfaceBlock.surface.width = width;
  surfaceBlock.surface.height = height;
  surfaceBlock.dirtyX0 = -1;
  return 0;
}

// Only stores the report; processSurfaceChanges applies it at the next present. Width 0 means that
// the size is unchanged, and a later report replaces one not yet applied.
void reportDisplayChange(int32_t deviceRotation, int32_t width, int32_t height, int32_t pitch) {
  surfaceBlock.pendingDeviceRotation = deviceRotation & 3;
  surfaceBlock.pendingWidth = width;
  surfaceBlock.pendingHeight = height;
  surfaceBlock.pendingPitch = pitch;
  surfaceBlock.changePending = true;
}

int processSurfaceChanges() {
  if (!surfaceBlock.changePending) return 0;
  // Cleared before the callbacks run, so a change reported from inside a handler stays pending for
  // the next call.
  surfaceBlock.changePending = false;
  bool sizeChanged = false;
  if (surfaceBlock.pendingWidth != 0) {
    surfaceBlock.display.width = surfaceBlock.pendingWidth;
    surfaceBlock.display.height = surfaceBlock.pendingHeight;
    surfaceBlock.display.pitch = surfaceBlock.pendingPitch;
    surfaceBlock.pendingWidth = 0;
    surfaceBlock.pendingHeight = 0;
    sizeChanged = true;
  }
  // A report without a size counts as a rotation change even when the angle is the same; one with
  // a size counts only if the angle differs.
  uint8_t rotationChanged = sizeChanged ? 0 : 1;
  if (surfaceBlock.pendingDeviceRotation != surfaceBlock.deviceRotation) {
    surfaceBlock.deviceRotation = surfaceBlock.pendingDeviceRotation;
    rotationChanged = 1;
  }
  enterInternalUse();
  applySurfaceFormat(surfaceBlock.surface.pixelType, surfaceBlock.rotationSetting);
  leaveInternalUse();
  dispatchDisplayChanged(rotationChanged);
  return 1;
}

// Fills out with the full-size target even when nothing is copied. A blit handler that returns
// nonzero replaces the copy, but only without rotation or doubling; otherwise the event shows the
// surface as its own target and the copy here still follows. A nonzero width selects the given
// rectangle, else the marked area or the whole surface is copied.
void blitSurfaceToDisplay(SurfaceInfo* out, int32_t x, int32_t y, int32_t width, int32_t height) {
  *out = surfaceBlock.display;
  if (surfaceBlock.pixelDouble) {
    out->width *= 2;
    out->height *= 2;
    out->pitch *= 2;
  }
  const bool transformed = surfaceBlock.effectiveRotation != 0 || surfaceBlock.pixelDouble;
  SurfaceBlitInfo info{surfaceBlock.surface,
                       transformed ? surfaceBlock.surface : surfaceBlock.display,
                       0,
                       0,
                       surfaceBlock.display.width,
                       surfaceBlock.display.height,
                       0};
  CallbackEvent event;
  initCallbackEvent(&event, kErrorIndexSurface, kSurfaceEventBlit);
  event.data = &info;
  event.dataSize = sizeof info;
  event.size = kCallbackEventBaseSize + sizeof info;
  uintptr_t result = 0;
  if (dispatchCallbackEvent(&event, &result) == 0 && result != 0 && !transformed) return;
  if (surfaceBlock.surface.pixels == surfaceBlock.display.pixels) return;
  // A display without a buffer (its allocation failed) has nowhere to
  // take the copy.
  if (out->pixels == nullptr || surfaceBlock.surface.pixels == nullptr) return;
  if (width != 0) {
    blitAroundRect(&surfaceBlock.surface, out, surfaceBlock.effectiveRotation, x, y, width, height);
  } else if (surfaceBlock.dirtyX0 == -1 || surfaceBlock.pixelDouble) {
    // A changed area is not scaled: with doubled pixels the whole surface
    // is copied, so the doubled picture stays whole.
    blitWhole(&surfaceBlock.surface, out, surfaceBlock.effectiveRotation);
  } else {
    // The corners sit in a block that surfaceState() hands out for writing, so they are brought
    // into range again before they address pixels.
    clampDirtyRect();
    blitRect(&surfaceBlock.surface, out, surfaceBlock.effectiveRotation, surfaceBlock.dirtyX0, surfaceBlock.dirtyY0,
             surfaceBlock.dirtyX1 - surfaceBlock.dirtyX0, surfaceBlock.dirtyY1 - surfaceBlock.dirtyY0);
  }
}

void copySurfaceToDisplay(SurfaceInfo* out) { blitSurfaceToDisplay(out, 0, 0, 0, 0); }

// Returns 1 when a display change was applied and nothing was shown: the surface may now have
// another size or buffer, so the game has to draw again. In headless mode the copy is made even
// then, and the result is 0.
int presentSurface() {
  const int changed = processSurfaceChanges();
  GLState& gl = glState();
  // With GL switched off the bound entries may point into libraries that
  // are closed: only a running GL subsystem is asked to set anything up.
  if (!gl.presentationReady && isSubsystemInitialised(kSubsystemGL)) {
    // With a game's context current, only the presentation's own objects are set up in it;
    // otherwise EGL has to be brought up for the presentation first.
    if (gl.contextCurrent) {
      initGLPresentation();
    } else {
      setUpPresentationEGL();
    }
  }
  int result = 0;
  SurfaceInfo out;
  // Reads presentationReady afresh through the reference, so a setup that succeeded just above is
  // used for this same frame.
  if (!changed && gl.presentationReady) {
    copySurfaceToDisplay(&out);
    drawDisplayThroughGL();
  } else if (surfaceBlock.headless) {
    copySurfaceToDisplay(&out);
  } else if (changed) {
    result = 1;
  } else {
    hostServices().platformSurfacePresent();
  }
  surfaceBlock.dirtyX0 = surfaceBlock.dirtyY0 = surfaceBlock.dirtyX1 = surfaceBlock.dirtyY1 = -1;
  surfaceBlock.lockedThisFrame = false;
  return result;
}

// Repeats one byte, so a 16-bit pixel becomes 0x1212 for 0x12. Rows advance by the pitch but only
// the visible bytes are written, which leaves padding in a caller's wider buffer untouched.
void clearSurface(uint8_t value) {
  getSurfacePointer();
  if (surfaceBlock.surface.pixels == nullptr) return;
  const size_t rowBytes =
      static_cast<size_t>(surfaceBlock.surface.width) * bytesPerPixel(surfaceBlock.surface.pixelType);
  auto* row = static_cast<uint8_t*>(surfaceBlock.surface.pixels);
  for (int32_t y = 0; y < surfaceBlock.surface.height; ++y, row += surfaceBlock.surface.pitch)
    std::memset(row, value, rowBytes);
}

// Under setting 4 the effective rotation is fixed at 0, so the device's own rotation is reported
// instead.
int32_t getSurfaceDisplayRotation() {
  return surfaceBlock.rotationSetting == 4 ? surfaceBlock.deviceRotation : surfaceBlock.effectiveRotation;
}

// These are the display record's sizes, thus the halved ones while pixels are doubled.
void getSurfaceDisplaySize(int32_t* width, int32_t* height) {
  *width = surfaceBlock.display.width;
  *height = surfaceBlock.display.height;
}

int giveDisplayBuffer() {
  surfaceBlock.display.width = kTvWidth;
  surfaceBlock.display.height = kTvHeight;
  surfaceBlock.display.pitch = kTvPitch;
  surfaceBlock.display.pixelType = kPixelRgb565;
  void* buffer = k7rReallocOS(surfaceBlock.display.pixels, kTvBufferBytes, true);
  if (buffer == nullptr) {
    // The old block is still the runtime's: it goes now, and the display
    // stays without pixels.
    if (surfaceBlock.ownsDisplayBuffer) freeOSMemory(surfaceBlock.display.pixels);
    surfaceBlock.display.pixels = nullptr;
    surfaceBlock.ownsDisplayBuffer = false;
    // The surface may still point at the block just freed; configuring again replaces that
    // pointer. The function reports failure whatever this call returns.
    configureSurface(kPixelRgb565, 0, nullptr, 0);
    return 1;
  }
  // The display starts black.
  std::memset(buffer, 0, kTvBufferBytes);
  surfaceBlock.display.pixels = buffer;
  surfaceBlock.ownsDisplayBuffer = true;
  // Must follow the new pointer: reallocation may have moved the block, and a surface that shares
  // the display's memory holds a copy of the old address.
  return configureSurface(kPixelRgb565, 0, nullptr, 0);
}

}  // namespace k7r
