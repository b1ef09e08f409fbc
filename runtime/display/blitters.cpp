#include "runtime/display/blitters.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace k7r {

namespace {

// Pixels are read and written through memcpy: a game's buffer need not be
// aligned to its pixel size.
inline uint32_t load16(const uint8_t* at) {
  uint16_t value;
  std::memcpy(&value, at, 2);
  return value;
}
inline uint32_t load32(const uint8_t* at) {
  uint32_t value;
  std::memcpy(&value, at, 4);
  return value;
}
inline void store16(uint8_t* at, uint32_t value) {
  const uint16_t half = static_cast<uint16_t>(value);
  std::memcpy(at, &half, 2);
}
inline void store32(uint8_t* at, uint32_t value) { std::memcpy(at, &value, 4); }

uint32_t readPixel(const uint8_t* at, int32_t bytes) {
  switch (bytes) {
    case 1: return at[0];
    case 2: return load16(at);
    case 3:
      return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) | (static_cast<uint32_t>(at[2]) << 16);
    default: return load32(at);
  }
}

void writePixel(uint8_t* at, int32_t bytes, uint32_t value) {
  switch (bytes) {
    case 1: at[0] = static_cast<uint8_t>(value); break;
    case 2: store16(at, value); break;
    case 3:
      at[0] = static_cast<uint8_t>(value);
      at[1] = static_cast<uint8_t>(value >> 8);
      at[2] = static_cast<uint8_t>(value >> 16);
      break;
    default: store32(at, value); break;
  }
}

// The source walk of a turned copy: where the destination's first pixel
// comes from, the source step (in bytes) for one pixel along a destination
// row and for one destination row down, and the source's extent along and
// down.
struct SourceWalk {
  intptr_t start;
  intptr_t along;
  intptr_t down;
  int32_t alongCount;
  int32_t downCount;
};

SourceWalk sourceWalk(const SurfaceInfo* s, int32_t rotation, int32_t bytes) {
  const intptr_t pitch = s->pitch;
  const intptr_t lastRow = static_cast<intptr_t>(s->height - 1) * pitch;
  const intptr_t lastColumn = static_cast<intptr_t>(s->width - 1) * bytes;
  switch (rotation) {
    case 0: return {0, bytes, pitch, s->width, s->height};
    case 1: return {lastRow, -pitch, bytes, s->height, s->width};
    case 2: return {lastRow + lastColumn, -bytes, -pitch, s->width, s->height};
    default: return {lastColumn, pitch, -bytes, s->height, s->width};
  }
}

// --- The specialised members: fixed shifts and masks that give what
// unpackPixel followed by packPixel gives. ---

inline uint32_t rgb565ToArgb8888(uint32_t p) {
  return 0xFF000000u | (p & 0xF800) << 8 | (p & 0x07E0) << 5 | (p & 0x1F) << 3;
}
inline uint32_t rgb565ToAbgr8888(uint32_t p) {
  return 0xFF000000u | (p & 0x1F) << 19 | (p & 0x07E0) << 5 | (p & 0xF800) >> 8;
}
inline uint32_t argb8888ToRgb565(uint32_t q) { return (q & 0xF80000) >> 8 | (q & 0xFC00) >> 5 | ((q >> 3) & 0x1F); }
inline uint32_t abgr8888ToRgb565(uint32_t q) { return (q & 0xF8) << 8 | (q & 0xFC00) >> 5 | ((q >> 19) & 0x1F); }
inline uint32_t argb8888ToRgba5551(uint32_t q) {
  return ((q >> 19) & 0x1F) << 11 | ((q >> 11) & 0x1F) << 6 | ((q >> 3) & 0x1F) << 1;
}
inline uint32_t rgb565ToRgba5551(uint32_t p) { return (p & 0xFFC0) | (p & 0x1F) << 1; }

template <int SourceBytes>
inline uint32_t loadPixel(const uint8_t* at) {
  if constexpr (SourceBytes == 2) {
    return load16(at);
  } else {
    return load32(at);
  }
}

template <int Bytes>
inline void storePixel(uint8_t* at, uint32_t value) {
  if constexpr (Bytes == 2) {
    store16(at, value);
  } else {
    store32(at, value);
  }
}

template <int Bytes>
using PixelWord = std::conditional_t<Bytes == 2, uint16_t, uint32_t>;

// Rows go across in blocks of this many pixels, each block copied into and
// out of local arrays: a loop of a fixed count over arrays is one the
// compiler turns into vector instructions at -O2, a loop over a row of
// unknown width through byte pointers is not, and a frame converted one
// pixel at a time took several times as long as a copy of its bytes.
constexpr int32_t kBlockPixels = 16;

// One row of `width` pixels.
template <int SourceBytes, int DestinationBytes, uint32_t (*Convert)(uint32_t)>
inline void convertRow(const uint8_t* from, uint8_t* to, int32_t width) {
  using Source = PixelWord<SourceBytes>;
  using Destination = PixelWord<DestinationBytes>;
  int32_t x = 0;
  for (; x + kBlockPixels <= width; x += kBlockPixels) {
    Source in[kBlockPixels];
    Destination out[kBlockPixels];
    std::memcpy(in, from, sizeof in);
    for (int32_t k = 0; k < kBlockPixels; ++k) out[k] = static_cast<Destination>(Convert(in[k]));
    std::memcpy(to, out, sizeof out);
    from += sizeof in;
    to += sizeof out;
  }
  for (; x < width; ++x) {
    storePixel<DestinationBytes>(to, Convert(loadPixel<SourceBytes>(from)));
    from += SourceBytes;
    to += DestinationBytes;
  }
}

// 1:1, no turn: each row converted straight across.
template <int SourceBytes, int DestinationBytes, uint32_t (*Convert)(uint32_t)>
void convertRows(const SurfaceInfo* s, const SurfaceInfo* d) {
  const auto* sourceRow = static_cast<const uint8_t*>(s->pixels);
  auto* destinationRow = static_cast<uint8_t*>(d->pixels);
  for (int32_t y = 0; y < s->height; ++y) {
    convertRow<SourceBytes, DestinationBytes, Convert>(sourceRow, destinationRow, s->width);
    sourceRow += s->pitch;
    destinationRow += d->pitch;
  }
}

// 2x: every source pixel fills a 2 x 2 block; each source row feeds two
// destination rows. Pixel by pixel: the straight copy's blocks, tried
// here, took 1.2 times as long.
template <int SourceBytes, int DestinationBytes, uint32_t (*Convert)(uint32_t)>
void convertRowsDoubled(const SurfaceInfo* s, const SurfaceInfo* d) {
  const auto* sourceRow = static_cast<const uint8_t*>(s->pixels);
  auto* destinationRow = static_cast<uint8_t*>(d->pixels);
  const int32_t width = s->width;
  for (int32_t y = 0; y < d->height; ++y) {
    const uint8_t* from = sourceRow;
    uint8_t* to = destinationRow;
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t value = Convert(loadPixel<SourceBytes>(from));
      storePixel<DestinationBytes>(to, value);
      storePixel<DestinationBytes>(to + DestinationBytes, value);
      from += SourceBytes;
      to += 2 * DestinationBytes;
    }
    if (y & 1) sourceRow += s->pitch;
    destinationRow += d->pitch;
  }
}

// 1:1 turned by 1, 2 or 3: the destination is walked row by row, the
// source by the general blitter's mapping, in squares of this many rows and
// columns. A quarter turn walks the source down its columns, a row's pitch
// per pixel: square by square, the source rows a square reads stay in the
// cache from one destination row to the next instead of being read anew for
// every row of the frame.
constexpr int32_t kTurnedSquare = 16;

template <uint32_t (*Convert)(uint32_t)>
void convertTurned(const SurfaceInfo* s, const SurfaceInfo* d, int32_t rotation) {
  const SourceWalk walk = sourceWalk(s, rotation, 2);
  const auto* sourceStart = static_cast<const uint8_t*>(s->pixels) + walk.start;
  auto* destinationStart = static_cast<uint8_t*>(d->pixels);
  for (int32_t top = 0; top < d->height; top += kTurnedSquare) {
    const int32_t bottom = std::min(top + kTurnedSquare, d->height);
    for (int32_t left = 0; left < d->width; left += kTurnedSquare) {
      const int32_t right = std::min(left + kTurnedSquare, d->width);
      for (int32_t y = top; y < bottom; ++y) {
        const uint8_t* from = sourceStart + y * walk.down + left * walk.along;
        uint8_t* to = destinationStart + static_cast<intptr_t>(y) * d->pitch + static_cast<intptr_t>(left) * 4;
        for (int32_t x = left; x < right; ++x) {
          store32(to, Convert(load16(from)));
          from += walk.along;
          to += 4;
        }
      }
    }
  }
}

enum class Scale { kNone, kSame, kDouble };

Scale scaleOf(const SurfaceInfo* s, const SurfaceInfo* d, int32_t rotation) {
  const bool turned = rotation == 1 || rotation == 3;
  const int32_t width = turned ? s->height : s->width;
  const int32_t height = turned ? s->width : s->height;
  if (d->width == width && d->height == height) return Scale::kSame;
  if (rotation == 0 && d->width == 2 * s->width && d->height == 2 * s->height) return Scale::kDouble;
  return Scale::kNone;
}

template <int SourceBytes, int DestinationBytes, uint32_t (*Convert)(uint32_t)>
int runStraight(const SurfaceInfo* s, const SurfaceInfo* d, Scale scale) {
  if (scale == Scale::kSame) {
    convertRows<SourceBytes, DestinationBytes, Convert>(s, d);
  } else {
    convertRowsDoubled<SourceBytes, DestinationBytes, Convert>(s, d);
  }
  return 0;
}

}  // namespace

void rotateRect(int32_t rotation, int32_t sourceWidth, int32_t sourceHeight, int32_t* x, int32_t* y, int32_t* w,
                int32_t* h) {
  const int32_t x0 = *x, y0 = *y, width = *w, height = *h;
  const int32_t x1 = x0 + width, y1 = y0 + height;
  switch (rotation) {
    case 1: *x = sourceHeight - y1, *y = x0, *w = height, *h = width; break;
    case 2: *x = sourceWidth - x1, *y = sourceHeight - y1; break;
    case 3: *x = y0, *y = sourceWidth - x1, *w = height, *h = width; break;
    default: break;
  }
}

int blitGeneric(const SurfaceInfo* s, const SurfaceInfo* d, int32_t rotation) {
  const int32_t sourceBytes = bytesPerPixel(s->pixelType);
  const int32_t destinationBytes = bytesPerPixel(d->pixelType);
  if (s->pixelType == d->pixelType && rotation == 0 && s->width == d->width && s->height == d->height) {
    const int32_t rowBytes = s->width * sourceBytes;
    if (s->height <= 0 || rowBytes <= 0) return 0;
    if (s->pitch == d->pitch && s->pitch == rowBytes) {
      std::memmove(d->pixels, s->pixels, static_cast<size_t>(s->height) * static_cast<size_t>(s->pitch));
      return 0;
    }
    const auto* from = static_cast<const uint8_t*>(s->pixels);
    auto* to = static_cast<uint8_t*>(d->pixels);
    for (int32_t row = 0; row < s->height; ++row, from += s->pitch, to += d->pitch) std::memmove(to, from, rowBytes);
    return 0;
  }
  if (d->width <= 0 || d->height <= 0 || s->width <= 0 || s->height <= 0) return 0;
  const SourceWalk walk = sourceWalk(s, rotation, sourceBytes);
  const uint32_t stepX = static_cast<uint32_t>(
      (static_cast<uint64_t>(walk.alongCount) * 65536u + static_cast<uint64_t>(d->width) - 1) / d->width);
  const uint32_t stepY = static_cast<uint32_t>(
      (static_cast<uint64_t>(walk.downCount) * 65536u + static_cast<uint64_t>(d->height) - 1) / d->height);
  const auto* base = static_cast<const uint8_t*>(s->pixels);
  const uint8_t* sourceRow = base + walk.start;
  // The steps round up, so a large upscale could step past the source's
  // last pixel: the walk stops at it instead.
  int32_t rowIndex = 0;
  uint32_t rowFraction = 0;
  auto* destinationRow = static_cast<uint8_t*>(d->pixels);
  for (int32_t y = 0; y < d->height; ++y) {
    const uint8_t* from = sourceRow;
    int32_t index = 0;
    uint32_t fraction = 0;
    uint8_t* to = destinationRow;
    for (int32_t x = 0; x < d->width; ++x) {
      int32_t red = 0, green = 0, blue = 0;
      unpackPixel(s->pixelType, readPixel(from, sourceBytes), &red, &green, &blue);
      writePixel(to, destinationBytes, packPixel(d->pixelType, red, green, blue));
      to += destinationBytes;
      fraction += stepX;
      if (fraction > 0xFFFF) {
        int32_t moves = static_cast<int32_t>(fraction >> 16);
        fraction &= 0xFFFF;
        if (index + moves > walk.alongCount - 1) moves = walk.alongCount - 1 - index;
        index += moves;
        from += moves * walk.along;
      }
    }
    destinationRow += d->pitch;
    rowFraction += stepY;
    if (rowFraction > 0xFFFF) {
      int32_t moves = static_cast<int32_t>(rowFraction >> 16);
      rowFraction &= 0xFFFF;
      if (rowIndex + moves > walk.downCount - 1) moves = walk.downCount - 1 - rowIndex;
      rowIndex += moves;
      sourceRow += moves * walk.down;
    }
  }
  return 0;
}

int blitFast(const SurfaceInfo* s, const SurfaceInfo* d, int32_t rotation) {
  const Scale scale = scaleOf(s, d, rotation);
  if (scale == Scale::kNone || s->width <= 0 || s->height <= 0) return 1;
  const uint32_t from = s->pixelType, to = d->pixelType;
  if (rotation != 0) {
    if (scale != Scale::kSame || from != kPixelRgb565 || (rotation != 1 && rotation != 2 && rotation != 3)) return 1;
    if (to == kPixelArgb8888) {
      convertTurned<rgb565ToArgb8888>(s, d, rotation);
      return 0;
    }
    if (to == kPixelAbgr8888) {
      convertTurned<rgb565ToAbgr8888>(s, d, rotation);
      return 0;
    }
    return 1;
  }
  if (from == kPixelRgb565 && to == kPixelArgb8888) return runStraight<2, 4, rgb565ToArgb8888>(s, d, scale);
  if (from == kPixelRgb565 && to == kPixelAbgr8888) return runStraight<2, 4, rgb565ToAbgr8888>(s, d, scale);
  if (from == kPixelArgb8888 && to == kPixelRgb565) return runStraight<4, 2, argb8888ToRgb565>(s, d, scale);
  if (from == kPixelAbgr8888 && to == kPixelRgb565) return runStraight<4, 2, abgr8888ToRgb565>(s, d, scale);
  if (from == kPixelArgb8888 && to == kPixelRgba5551) return runStraight<4, 2, argb8888ToRgba5551>(s, d, scale);
  if (from == kPixelRgb565 && to == kPixelRgba5551) return runStraight<2, 2, rgb565ToRgba5551>(s, d, scale);
  return 1;
}

void blitWhole(const SurfaceInfo* source, const SurfaceInfo* destination, int32_t rotation) {
  if (blitFast(source, destination, rotation) != 0) blitGeneric(source, destination, rotation);
}

void blitRect(const SurfaceInfo* source, const SurfaceInfo* destination, int32_t rotation, int32_t x, int32_t y,
              int32_t w, int32_t h) {
  if (x == -1) {
    blitWhole(source, destination, rotation);
    return;
  }
  // A rectangle reaching outside the source would read, and once turned
  // write, outside the buffers: it is cut to the source first.
  int32_t x1 = x + w, y1 = y + h;
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  if (x1 > source->width) x1 = source->width;
  if (y1 > source->height) y1 = source->height;
  w = x1 - x;
  h = y1 - y;
  if (w <= 0 || h <= 0) return;
  const int32_t sourceBytes = bytesPerPixel(source->pixelType);
  const int32_t destinationBytes = bytesPerPixel(destination->pixelType);
  SurfaceInfo from = *source;
  from.pixels = static_cast<uint8_t*>(source->pixels) + static_cast<intptr_t>(y) * source->pitch +
                static_cast<intptr_t>(x) * sourceBytes;
  from.width = w;
  from.height = h;
  int32_t dx = x, dy = y, dw = w, dh = h;
  rotateRect(rotation, source->width, source->height, &dx, &dy, &dw, &dh);
  if (dx < 0 || dy < 0 || dx + dw > destination->width || dy + dh > destination->height) return;
  SurfaceInfo to = *destination;
  to.pixels = static_cast<uint8_t*>(destination->pixels) + static_cast<intptr_t>(dy) * destination->pitch +
              static_cast<intptr_t>(dx) * destinationBytes;
  to.width = dw;
  to.height = dh;
  if (blitFast(&from, &to, rotation) != 0) blitGeneric(&from, &to, rotation);
}

void blitAroundRect(const SurfaceInfo* source, const SurfaceInfo* destination, int32_t rotation, int32_t x, int32_t y,
                    int32_t w, int32_t h) {
  blitRect(source, destination, rotation, 0, 0, x, source->height);
  blitRect(source, destination, rotation, x + w, 0, source->width - x - w, source->height);
  blitRect(source, destination, rotation, x, 0, w, y);
  blitRect(source, destination, rotation, x, y + h, w, source->height - y - h);
}

}  // namespace k7r
