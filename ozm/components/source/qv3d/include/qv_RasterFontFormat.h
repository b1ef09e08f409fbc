// Numbers of the .rf2 raster-font file: the signature, the header and glyph
// record sizes and the limits a font must keep. The engine's reader and the
// font writer tool both build on these and on nothing else of each other.
#pragma once

#include <cstdint>

namespace qv {
namespace rf2format {

// "RFX" and the format version 1.
constexpr uint8_t kSignature[4] = {0x52, 0x46, 0x58, 0x01};
// Signature, char height, line height, glyph count; all little-endian.
constexpr int32_t kHeaderSize = 16;
// code, width, offsetY, spacingAfter, offsetX: five little-endian int32.
constexpr int32_t kGlyphRecordSize = 20;
// The atlas pages are square; a glyph cell and a row must fit one.
constexpr int32_t kPageSize = 512;
// A cell's x and its page share one int16 (page * 512 + x).
constexpr int32_t kMaxPages = 64;
// The largest magnitude the reader accepts for a glyph's offsets and
// spacing: keeps every pen sum of a text far from int32 overflow.
constexpr int32_t kMaxGlyphOffset = 65535;

}  // namespace rf2format
}  // namespace qv
