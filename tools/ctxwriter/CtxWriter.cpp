/*
 * Cuts an RGBA picture into power-of-two tiles and writes them as records of 16-bit texels.
 * encode() takes the column and row sides from tileSides(), which asks tileSize() about what is
 * left along an axis, then packs texel by texel. quantize() stands outside that path: it gives the
 * 8-bit colour a packed texel stands for, so its bit cuts must stay in step with those in pack().
 */
#include "CtxWriter.h"

#include <algorithm>

namespace ctx {

namespace {

// Shifts an unsigned copy, so -1 comes out as four 0xFF bytes.
void put32(std::vector<uint8_t>& out, int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// Low bits are cut off, not rounded: 255, 128, 0 becomes 31, 32, 0 in 5-6-5, the word 0xFC00.
uint16_t pack(const uint8_t* p, Format format) {
  if (format == Format::Rgb565) return static_cast<uint16_t>(((p[0] >> 3) << 11) | ((p[1] >> 2) << 5) | (p[2] >> 3));
  return static_cast<uint16_t>(((p[0] >> 4) << 12) | ((p[1] >> 4) << 8) | ((p[2] >> 4) << 4) | (p[3] >> 4));
}

}  // namespace

int32_t tileSize(int32_t remaining) {
  if (remaining <= 4) return 4;
  if (remaining > 1024) return 1024;
  int32_t size = 8;
  while (size < remaining) size *= 2;
  return size;
}

std::vector<int32_t> tileSides(int32_t length) {
  std::vector<int32_t> sides;
  // A length of 1100 gives 1024, then 128 for the 76 left; the overshoot takes remaining below 0
  // and ends the loop.
  for (int32_t remaining = length; remaining > 0; remaining -= sides.back()) sides.push_back(tileSize(remaining));
  return sides;
}

void quantize(const uint8_t in[4], Format format, uint8_t out[4]) {
  if (format == Format::Rgb565) {
    const uint8_t r = in[0] >> 3;
    const uint8_t g = in[1] >> 2;
    const uint8_t b = in[2] >> 3;
    out[0] = static_cast<uint8_t>((r << 3) | (r >> 2));
    out[1] = static_cast<uint8_t>((g << 2) | (g >> 4));
    out[2] = static_cast<uint8_t>((b << 3) | (b >> 2));
    out[3] = 255;
    return;
  }
  // Multiplying by 17 repeats the four bits: 0xA becomes 0xAA.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>((in[i] >> 4) * 17);
}

std::vector<uint8_t> encode(int32_t width, int32_t height, const uint8_t* rgba, Format format) {
  const std::vector<int32_t> columns = tileSides(width);
  const std::vector<int32_t> rows = tileSides(height);
  std::vector<uint8_t> out;
  // One tile is not enough: a 100 x 100 picture fits a single 128 x 128 tile, but needs the header
  // to keep its true size.
  const bool single = columns.size() == 1 && rows.size() == 1 && columns[0] == width && rows[0] == height;
  if (!single) {
    put32(out, -1);
    put32(out, width);
    put32(out, height);
    put32(out, static_cast<int32_t>(columns.size() * rows.size()));
  }
  int32_t top = 0;
  for (int32_t th : rows) {
    int32_t left = 0;
    for (int32_t tw : columns) {
      put32(out, static_cast<int32_t>(format));
      put32(out, tw);
      put32(out, th);
      put32(out, tw * th * 2);
      for (int32_t y = 0; y < th; ++y) {
        const int32_t sy = std::min(top + y, height - 1);
        for (int32_t x = 0; x < tw; ++x) {
          const int32_t sx = std::min(left + x, width - 1);
          const uint16_t v = pack(rgba + (static_cast<std::size_t>(sy) * width + sx) * 4, format);
          out.push_back(static_cast<uint8_t>(v));
          out.push_back(static_cast<uint8_t>(v >> 8));
        }
      }
      left += tw;
    }
    top += th;
  }
  return out;
}

}  // namespace ctx
