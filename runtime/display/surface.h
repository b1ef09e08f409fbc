// The surface (subsystem bit 0x40, error index 2): the software frame
// buffer a game draws into with the processor, of one of the runtime's
// pixel types and the display's size (or turned by 90 degrees), shown by
// presentSurface. The display is a 1280 x 720 RGB 5:6:5 buffer in memory:
// showing a frame copies the surface into it (turning and converting on
// the way) and then draws it through GL as tiles (gl_presentation.h).
//
// The surface entries run on the calling game thread under the API lock;
// the surface keeps no lock of its own.
#pragma once

#include <cstdint>

#include "runtime/display/pixel_formats.h"

namespace k7r {

// The Surface subsystem's state block (index 9), zeroed at each start.
struct SurfaceState {
  // A display change the platform reported, applied at the next present;
  // a pending width of 0 keeps the size.
  bool changePending;
  int32_t pendingDeviceRotation;
  int32_t pendingWidth;
  int32_t pendingHeight;
  int32_t pendingPitch;
  // The surface's pixels (and the back buffer's) were allocated here, as
  // guarded "Surface" regions.
  bool ownsSurfaceBuffer;
  bool ownsBackBuffer;
  // The surface's pixels are not the display buffer itself.
  bool surfaceSeparate;
  // Quarter turns between surface and display (odd: width and height
  // swapped), the device's rotation, and what the game asked for (4: the
  // display's own orientation at all times).
  int32_t effectiveRotation;
  int32_t deviceRotation;
  int32_t rotationSetting;
  SurfaceInfo surface;
  SurfaceInfo display;
  SurfaceInfo backBuffer;
  bool lockedThisFrame;
  // The changed area, end exclusive; dirtyX0 = -1: none, the whole surface.
  int32_t dirtyX0;
  int32_t dirtyY0;
  int32_t dirtyX1;
  int32_t dirtyY1;
  int32_t dispFixRot;
  bool doubleBuffer;
  bool pixelDouble;
  // One owned surface buffer kept for reuse when the format changes back.
  bool savedValid;
  SurfaceInfo saved;
  bool headless;
  // The display buffer was allocated by the runtime (headless, or by the GL
  // start), and is freed when the surface stops.
  bool ownsDisplayBuffer;
};

// Surface events (subsystem index 2).
enum SurfaceEventId : int32_t {
  kSurfaceEventBlit = 0,
  kSurfaceEventDisplayChanged = 1,
};

// The data of event 0: the copy about to be made.
struct SurfaceBlitInfo {
  SurfaceInfo source;
  SurfaceInfo destination;
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
  int32_t reserved;
};

// The data of event 1.
struct SurfaceChangeInfo {
  uint8_t rotationChanged;
  uint8_t padding[3];
  int32_t width;
  int32_t height;
  int32_t deviceRotation;
  int32_t pitch;
};

SurfaceState& surfaceState();

int initSurface();
void terminateSurface();
// Once per game image after its configuration is read: DispFixRot,
// DoubleBuffer, SurfPixelDouble. 1 when the platform's settings hook
// refuses.
int applySurfaceSettings();

// Function-table entries 476, 479 to 481, 484 to 486.
uint32_t rgbToPixel(int32_t red, int32_t green, int32_t blue);
int32_t getSurfaceProperty(int32_t index);
void addDirtyRect(int32_t x, int32_t y, int32_t width, int32_t height);
void* getSurfacePointer();
int setSurfaceProperty(int32_t index, int32_t value);
// Type, pitch (0: packed), the game's pixels (null: the runtime's), rotation
// setting 0..4. 0, or 1 with an error recorded and the surface unchanged.
int configureSurface(uint32_t pixelType, int32_t pitch, void* pixels, int32_t rotation);
// 0, or 1 when a display change was handled instead of showing a frame.
int presentSurface();

// Fills every row of the surface with the byte, after taking the frame
// lock; nothing without pixels.
void clearSurface(uint8_t value);
// Applies a pending display change without presenting: 1 when there was
// one.
int processSurfaceChanges();
// The platform layer's report of a changed display (rotation 0..3, and a
// new size, or width 0 for the same).
void reportDisplayChange(int32_t deviceRotation, int32_t width, int32_t height, int32_t pitch);
// Copies the surface into the display buffer (the changed area only, when
// there is one); out receives the full-size display record.
void copySurfaceToDisplay(SurfaceInfo* out);
// The same, but with a non-zero width every part of the surface except the
// rectangle.
void blitSurfaceToDisplay(SurfaceInfo* out, int32_t x, int32_t y, int32_t width, int32_t height);
// Clamps the changed area to the surface, corners in order.
void clampDirtyRect();
// The rotation between surface and display: the device's with rotation
// setting 4, else the effective one.
int32_t getSurfaceDisplayRotation();
// The display's size, as configured.
void getSurfaceDisplaySize(int32_t* width, int32_t* height);

// The GL start gives the display its size and buffer (1280 x 720 RGB
// 5:6:5, 1843200 bytes): 0, or 1 when the buffer could not be had (the
// display then has no pixels).
int giveDisplayBuffer();

}  // namespace k7r
