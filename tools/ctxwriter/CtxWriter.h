#pragma once

#include <cstdint>
#include <vector>

// Image containers (".ctx") of the archery program, little-endian: a picture
// cut into tiles whose sides follow the tile rule (4 for 4 or fewer pixels
// left, else the smallest power of two from 8 that covers what is left, at
// most 1024), row by row, each tile one image record: int32 kind, width,
// height, byte count and the pixels as 16-bit little-endian words. A
// picture that is exactly one tile is written as that record alone; any
// other as -1, width, height, the part count and the records.
namespace ctx {

enum class Format : int32_t {
  Rgb565 = 0,    // kind 0, the scene graph's format 105
  Rgba4444 = 1,  // kind 1, format 106
};

int32_t tileSize(int32_t remaining);
// The tile sides along an axis of `length` pixels.
std::vector<int32_t> tileSides(int32_t length);

// `rgba` holds width x height pixels of four bytes, top row first. Tile
// texels beyond the picture repeat its last column and row, so that
// filtering at the picture's edge sees no foreign colour.
std::vector<uint8_t> encode(int32_t width, int32_t height, const uint8_t* rgba, Format format);

// What a pixel becomes in the format, widened back to 8 bits a channel the
// way GL widens it (bit replication).
void quantize(const uint8_t in[4], Format format, uint8_t out[4]);

}  // namespace ctx
