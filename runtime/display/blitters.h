// Copies between two pixel buffers that convert the pixel type, turn by
// quarter turns and scale by nearest neighbour. One general blitter does
// every combination a pixel at a time; specialised ones do the combinations
// of the TV's RGB 5:6:5 display with the 4-byte and 5:5:5:1 types (and
// pixel doubling) with the same result, faster. No copy allocates.
//
// Rotation means quarter turns clockwise as seen on screen (y down):
// rotation 1 puts the source's top row in the destination's right-hand
// column.
#pragma once

#include <cstdint>

#include "runtime/display/pixel_formats.h"

namespace k7r {

// Copies all of source into all of destination (scaling to its size): the
// specialised blitter when it takes the combination, else the general one.
void blitWhole(const SurfaceInfo* source, const SurfaceInfo* destination, int32_t rotation);
// Copies the source rectangle (x, y, w, h) into the destination rectangle
// the rotation maps it to; never scales. x = -1 copies the whole source (as
// blitWhole); w or h 0 copies nothing. The rectangle is first clipped to
// the source; a mapped rectangle that does not lie inside the destination
// copies nothing.
void blitRect(const SurfaceInfo* source, const SurfaceInfo* destination, int32_t rotation, int32_t x, int32_t y,
              int32_t w, int32_t h);
// Everything of the source but the rectangle, in four blitRect calls.
void blitAroundRect(const SurfaceInfo* source, const SurfaceInfo* destination, int32_t rotation, int32_t x, int32_t y,
                    int32_t w, int32_t h);
// Maps a rectangle of a W x H source into destination coordinates.
void rotateRect(int32_t rotation, int32_t sourceWidth, int32_t sourceHeight, int32_t* x, int32_t* y, int32_t* w,
                int32_t* h);

// The general blitter (always 0) and the specialised one (0 when done, 1
// when it declines the combination). Used through the copies above; the
// tests compare them.
int blitGeneric(const SurfaceInfo* source, const SurfaceInfo* destination, int32_t rotation);
int blitFast(const SurfaceInfo* source, const SurfaceInfo* destination, int32_t rotation);

}  // namespace k7r
