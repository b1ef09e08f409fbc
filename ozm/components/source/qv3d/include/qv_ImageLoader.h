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

// The largest base level a loader makes, in bytes: with its mip chain
// (at most a third more) the bitmap's buffer stays within a 32-bit size.
// Larger images are refused like undecodable ones.
constexpr int64_t kLargestLoadedLevel = int64_t(1) << 30;

// Grey, grey+alpha, RGB, RGBA and palette images of any bit depth; a
// transparency chunk becomes an alpha channel as a colour key (8-bit and
// lower only). Any decoding error, a truncated file included, gives null.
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
// file.
boost::intrusive_ptr<BitmapImpl> loadPKM(int32_t size, const uint8_t* data, uint32_t flags);

// KTX 1.1 containers of the uncompressed formats and ETC1; only the first
// face of a cube map is taken. Under 64 bytes gives null; a bad identifier,
// endianness, format or level layout throws type 8 with a "KTX Loader: "
// message.
boost::intrusive_ptr<BitmapImpl> loadKtx(int32_t size, const uint8_t* data, uint32_t flags);

}  // namespace qv
