// PNG files through libpng, decoded straight into the bitmap's pixels.
//
// libpng reports errors by longjmp to the point png_jmpbuf names. A jump
// must not cross a C++ object with a destructor, so the work is split into
// steps (header, pixels) that each set their own recovery point and hold
// only plain data; bitmaps and buffers are owned by the caller of the steps.
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "ozm_Memory.h"
#include "qv_ImageLoader.h"
#include "qv_MemoryObject.h"

namespace qv {

namespace {

// Bytes left of the file: the read callback's cursor.
struct PngCursor {
  const uint8_t* current;
  const uint8_t* end;
};

// What the header step learns.
struct PngHeader {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bitDepth = 0;
  int colorType = 0;
  bool hasTransparency = false;
  png_bytep paletteAlphas = nullptr;
  int paletteAlphaCount = 0;
  png_color_16p transparentColor = nullptr;
};

// The spread of a grey sample of 0..8 bits over 0..255, by bit depth.
const uint8_t kDepthFactor[9] = {0, 255, 85, 36, 17, 8, 4, 2, 1};

// The longest chunk a file may carry. The chunks the loader keeps are
// small (a palette is 768 bytes, its alphas 256); the others are skipped
// unread, and the image data is streamed, so this bounds only what libpng
// would buffer for a chunk it reads whole.
constexpr png_alloc_size_t kLongestChunk = 1u << 20;

// A palette as the loader hands it on: every index of an 8-bit sample has
// an entry, so pixels past a short palette read as opaque black.
constexpr int kPaletteEntries = 256;

}  // namespace

void png_user_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void png_user_warning(png_structp, png_const_charp) {}

png_voidp png_user_alloc(png_structp, png_alloc_size_t size) {
  return size <= UINT32_MAX ? ozm_alloc_impl(uint32_t(size)) : nullptr;
}

void png_user_free(png_structp, png_voidp block) { ozm_free_impl(block); }

void PNG_bufcpy(png_structp png, png_bytep out, png_size_t count) {
  PngCursor* cursor = static_cast<PngCursor*>(png_get_io_ptr(png));
  if (cursor == nullptr || count > png_size_t(cursor->end - cursor->current)) png_error(png, "Read Error");
  std::memcpy(out, cursor->current, count);
  cursor->current += count;
}

namespace {

// Owns the libpng structures for the whole call: destroyed on every path,
// exceptions from the bitmap included.
class PngReader {
 public:
  PngReader() {
    m_png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, png_user_error, png_user_warning, nullptr,
                                     png_user_alloc, png_user_free);
    if (m_png == nullptr) return;
    // A few bytes of file must not make libpng allocate much: sides beyond
    // the loaders' pixel bound are refused with the header, chunks longer
    // than kLongestChunk as they are met, and every ancillary chunk but the
    // transparency chunk is skipped without being buffered (the engine
    // uses none of them; unknown critical chunks are still errors).
    const png_uint_32 longestSide = png_uint_32(kLargestLoadedPixels);
    png_set_user_limits(m_png, longestSide, longestSide);
    png_set_chunk_malloc_max(m_png, kLongestChunk);
    png_set_keep_unknown_chunks(m_png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    m_info = png_create_info_struct(m_png);
  }
  ~PngReader() {
    if (m_png != nullptr) png_destroy_read_struct(&m_png, m_info != nullptr ? &m_info : nullptr, nullptr);
  }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;

  bool valid() const { return m_png != nullptr && m_info != nullptr; }
  png_structp png() const { return m_png; }
  png_infop info() const { return m_info; }

 private:
  png_structp m_png = nullptr;
  png_infop m_info = nullptr;
};

// Reads the chunks up to the image data and sets the transformations.
// False when libpng refused the file.
bool readPngHeader(png_structp png, png_infop info, PngCursor* cursor, PngHeader* header) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_set_read_fn(png, cursor, PNG_bufcpy);
  png_read_info(png, info);
  png_get_IHDR(png, info, &header->width, &header->height, &header->bitDepth, &header->colorType, nullptr, nullptr,
               nullptr);
  if (png_get_valid(png, info, PNG_INFO_tRNS) != 0) {
    header->hasTransparency = true;
    png_get_tRNS(png, info, &header->paletteAlphas, &header->paletteAlphaCount, &header->transparentColor);
  }
  if (header->bitDepth == 16) png_set_strip_16(png);
  if (header->bitDepth < 8) png_set_packing(png);
  // Interlaced files come out as whole rows like the others.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  return true;
}

// Decodes the image into the rows and reads to the end of the file.
bool readPngRows(png_structp png, png_infop info, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_read_image(png, rows);
  png_read_end(png, info);
  return true;
}

// A block from the engine heap, freed with its scope.
class HeapBlock {
 public:
  explicit HeapBlock(uint64_t size) {
    if (size > 0 && size <= UINT32_MAX) m_data = ozm_alloc_impl(uint32_t(size));
  }
  ~HeapBlock() { ozm_free_impl(m_data); }
  HeapBlock(const HeapBlock&) = delete;
  HeapBlock& operator=(const HeapBlock&) = delete;
  template <class T>
  T* as() const {
    return static_cast<T*>(m_data);
  }

 private:
  void* m_data = nullptr;
};

// Row pointers into `pixels`, top row first.
bool fillRows(HeapBlock& table, uint8_t* pixels, uint32_t height, uint64_t stride) {
  png_bytepp rows = table.as<png_bytep>();
  if (rows == nullptr) return false;
  for (uint32_t r = 0; r < height; ++r) rows[r] = pixels + r * stride;
  return true;
}

boost::intrusive_ptr<BitmapImpl> loadPalettePng(const PngReader& reader, const PngHeader& header, uint32_t flags) {
  png_colorp entries = nullptr;
  int entryCount = 0;
  if (png_get_PLTE(reader.png(), reader.info(), &entries, &entryCount) == 0 || entryCount <= 0) return nullptr;
  if (entryCount > kPaletteEntries) entryCount = kPaletteEntries;
  const int32_t entryBytes = header.hasTransparency ? 4 : 3;
  HeapBlock palette(uint64_t(kPaletteEntries) * entryBytes);
  const uint64_t pixelCount = uint64_t(header.width) * header.height;
  HeapBlock indices(pixelCount);
  HeapBlock table(uint64_t(header.height) * sizeof(png_bytep));
  if (palette.as<uint8_t>() == nullptr || indices.as<uint8_t>() == nullptr) return nullptr;
  uint8_t* p = palette.as<uint8_t>();
  for (int i = 0; i < kPaletteEntries; ++i) {
    const bool listed = i < entryCount;
    *p++ = listed ? entries[i].red : 0;
    *p++ = listed ? entries[i].green : 0;
    *p++ = listed ? entries[i].blue : 0;
    if (header.hasTransparency) *p++ = listed && i < header.paletteAlphaCount ? header.paletteAlphas[i] : 255;
  }
  if (!fillRows(table, indices.as<uint8_t>(), header.height, header.width)) return nullptr;
  if (!readPngRows(reader.png(), reader.info(), table.as<png_bytep>())) return nullptr;
  const int32_t format = int32_t((header.hasTransparency ? IImageBase::RGBA : IImageBase::RGB) | flags);
  return BitmapImpl::createFromPaletted(format, int32_t(header.width), int32_t(header.height), indices.as<uint8_t>(),
                                        int32_t(pixelCount), palette.as<uint8_t>(), kPaletteEntries * entryBytes);
}

// Widens each row in place, last pixel first, from `channels` to
// `channels` + 1 bytes: alpha 0 where the pixel equals the key exactly.
void applyColorKey(uint8_t* pixels, uint32_t width, uint32_t height, uint64_t stride, int32_t channels,
                   const uint8_t* key) {
  for (uint32_t r = 0; r < height; ++r) {
    uint8_t* row = pixels + r * stride;
    for (uint32_t x = width; x-- > 0;) {
      const uint8_t* in = row + uint64_t(x) * channels;
      uint8_t* out = row + uint64_t(x) * (channels + 1);
      bool keyed = true;
      uint8_t pixel[3];
      for (int32_t c = 0; c < channels; ++c) {
        pixel[c] = in[c];
        keyed = keyed && pixel[c] == key[c];
      }
      for (int32_t c = 0; c < channels; ++c) out[c] = pixel[c];
      out[channels] = keyed ? 0 : 255;
    }
  }
}

}  // namespace

boost::intrusive_ptr<BitmapImpl> loadPNG(int32_t size, const uint8_t* data, uint32_t flags) {
  if (data == nullptr || size < 8 || png_sig_cmp(data, 0, 8) != 0) return nullptr;
  PngReader reader;
  if (!reader.valid()) return nullptr;
  PngCursor cursor = {data, data + size};
  PngHeader header;
  if (!readPngHeader(reader.png(), reader.info(), &cursor, &header)) return nullptr;
  if (!isLoadableImageSize(header.width, header.height)) return nullptr;

  if (header.colorType == PNG_COLOR_TYPE_PALETTE) return loadPalettePng(reader, header, flags);

  int32_t format = 0;
  int32_t outChannels = 0;
  int32_t keyChannels = 0;  // 0: no colour key
  uint8_t key[3] = {0, 0, 0};
  const bool keyable = header.hasTransparency && header.bitDepth != 16 && header.transparentColor != nullptr;
  const bool lowGrey = header.colorType == PNG_COLOR_TYPE_GRAY && header.bitDepth < 8;
  switch (header.colorType) {
    case PNG_COLOR_TYPE_GRAY:
      if (keyable) {
        format = IImageBase::LUMINANCE_ALPHA;
        outChannels = 2;
        keyChannels = 1;
        key[0] = uint8_t((header.transparentColor->gray & 0xFF) * kDepthFactor[header.bitDepth]);
      } else {
        format = IImageBase::LUMINANCE;
        outChannels = 1;
      }
      break;
    case PNG_COLOR_TYPE_RGB:
      if (keyable) {
        format = IImageBase::RGBA;
        outChannels = 4;
        keyChannels = 3;
        key[0] = uint8_t(header.transparentColor->red);
        key[1] = uint8_t(header.transparentColor->green);
        key[2] = uint8_t(header.transparentColor->blue);
      } else {
        format = IImageBase::RGB;
        outChannels = 3;
      }
      break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      format = IImageBase::LUMINANCE_ALPHA;
      outChannels = 2;
      break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      format = IImageBase::RGBA;
      outChannels = 4;
      break;
    default: return nullptr;
  }
  const uint64_t stride = uint64_t(outChannels) * header.width;

  boost::intrusive_ptr<BitmapImpl> bitmap =
      makeObject<BitmapImpl>(int32_t(format | flags), int32_t(header.width), int32_t(header.height));
  HeapBlock table(uint64_t(header.height) * sizeof(png_bytep));
  {
    // Locked WRITE, with the levels derived below once the image decoded:
    // a file that fails half way is not worth deriving levels from.
    BitmapImpl::LockGuard guard(bitmap, BitmapImpl::WRITE);
    uint8_t* pixels = guard.pixels();
    if (!fillRows(table, pixels, header.height, stride)) return nullptr;
    if (!readPngRows(reader.png(), reader.info(), table.as<png_bytep>())) return nullptr;
    if (lowGrey) {
      const uint8_t factor = kDepthFactor[header.bitDepth];
      for (uint32_t r = 0; r < header.height; ++r) {
        uint8_t* row = pixels + r * stride;
        for (uint32_t x = 0; x < header.width; ++x) row[x] = uint8_t(row[x] * factor);
      }
    }
    if (keyChannels != 0) applyColorKey(pixels, header.width, header.height, stride, keyChannels, key);
    bitmap->generateMipmaps();
  }
  return bitmap;
}

}  // namespace qv
