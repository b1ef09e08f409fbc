// Decoders of whole image files held in memory (PNG, JPEG, PKM, KTX) into
// new bitmaps. Each takes (byte count, bytes, flags); flags is 0 or
// IImageBase::NO_MIPMAPS and is ORed into the bitmap's format word. A null
// result means the bytes are not a decodable image of the loader's kind;
// the few refusals that throw are noted per loader. The loaders keep no
// state and may run on several loader threads at once.
#pragma once

#include <boost/intrusive_ptr.hpp>
#include <cstdint>

#include "qv_Bitmap.h"

namespace qv {

// The most pixels an image from a file may have: the largest texture the
// renderer can use, 4096 x 4096 (64 MB as RGBA, a third more with its mip
// chain). A side may be longer (a raster font's glyph strip is one long row
// of glyphs, repacked into pages), but the count bounds what a file of a
// few bytes can make a loader allocate on the TV's 32-bit memory. Larger
// images are refused before any pixel buffer is made, like undecodable ones.
constexpr int64_t kLargestLoadedPixels = int64_t(4096) * 4096;

// Whether a file's width x height is within that bound (each side at least 1).
inline bool isLoadableImageSize(int64_t width, int64_t height) {
  return width >= 1 && height >= 1 && width <= kLargestLoadedPixels && height <= kLargestLoadedPixels &&
         width * height <= kLargestLoadedPixels;
}

// Grey, grey+alpha, RGB, RGBA and palette images of any bit depth; a
// transparency chunk becomes an alpha channel as a colour key (8-bit and
// lower only). Pixels whose index lies past a short palette read as opaque
// black. Ancillary chunks other than the transparency chunk are skipped
// unread. Any decoding error, a truncated file included, gives null.
boost::intrusive_ptr<BitmapImpl> loadPNG(int32_t size, const uint8_t* data, uint32_t flags);

// Grey (LUMINANCE) and colour (RGB) images. Never null: a file that cannot
// be decoded, a truncated one included, and any other component count
// (CMYK) throw the I/O exception (type 8).
boost::intrusive_ptr<BitmapImpl> loadJPEG(int32_t size, const uint8_t* data, uint32_t flags);

// The 16-byte PKM header in front of ETC1 data; its 16-bit fields are
// big-endian.
struct PKMHeader {
  uint8_t magic[6];
  uint8_t dataType[2];
  uint8_t paddedWidth[2];
  uint8_t paddedHeight[2];
  uint8_t width[2];
  uint8_t height[2];
};
static_assert(sizeof(PKMHeader) == 16, "the PKM header is 16 bytes");

int32_t PKM_getPaddedWidth(const PKMHeader* header);
int32_t PKM_getPaddedHeight(const PKMHeader* header);
int32_t PKM_getWidth(const PKMHeader* header);
int32_t PKM_getHeight(const PKMHeader* header);

// One-level RGB_ETC bitmap from a PKM file; null for a short or foreign
// file, and for one whose data cannot fill the bitmap's level.
boost::intrusive_ptr<BitmapImpl> loadPKM(int32_t size, const uint8_t* data, uint32_t flags);

// KTX 1.1 containers of the uncompressed formats and ETC1; only the first
// face of a cube map is taken. Under 64 bytes gives null; a bad identifier,
// endianness, format or level layout throws type 8 with a "KTX Loader: "
// message. Every level read must hold its whole size in the file (a level
// count of 0 reads the base level); levels of the bitmap that the file does
// not hold are zero.
boost::intrusive_ptr<BitmapImpl> loadKtx(int32_t size, const uint8_t* data, uint32_t flags);

}  // namespace qv
