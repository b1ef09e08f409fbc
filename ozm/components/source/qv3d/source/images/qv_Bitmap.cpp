/*
 * Keeps an image's pixels and its whole mip chain in one buffer, base level first and each smaller
 * level straight after the one before. Level count and total size are fixed at construction; the
 * memory comes either then, with the pixels to copy, or at the first lock. Writers fill the buffer
 * between lock and unlock, usually through a LockGuard, and the lock mode decides whether unlock
 * derives the lower levels and counts a change. That count is what checkImageUpdates compares to
 * notice new pixels. The filters average blocks of the level above, per byte or per packed field.
 */
#include "qv_Bitmap.h"

#include <algorithm>
#include <cstring>

#include "core/qv_Throw.h"
#include "ozm_Error.h"
#include "ozm_Memory.h"

namespace qv {

namespace {

// Clearing the lowest set bit leaves 0 only for a power of two: 8 & 7 is 0, but 6 & 5 is 4. The
// first test keeps out 0 and negative values.
bool isPowerOfTwo(int32_t value) { return value > 0 && (value & (value - 1)) == 0; }

// Calls average(a, b) for each destination pixel of a single row or column
// (source pixels 2i and 2i + 1 in memory order), or average(a, b, c, d)
// for each 2 x 2 block otherwise. Pixels are `bytes` wide.
template <int32_t bytes, class Pair, class Block>
void halve(const uint8_t* src, int32_t width, int32_t height, uint8_t* dst, Pair pair, Block block) {
  // Rows are packed without padding, so the neighbours in a one-pixel-wide column also lie next to
  // each other and one loop serves both shapes. A 1 x 8 column gives 4 pairs; a 1 x 1 level gives
  // none and writes nothing.
  if (width == 1 || height == 1) {
    const int32_t count = (width * height) / 2;
    for (int32_t i = 0; i < count; ++i) pair(src + 2 * i * bytes, src + (2 * i + 1) * bytes, dst + i * bytes);
    return;
  }
  const int32_t dstWidth = width / 2;
  const int32_t dstHeight = height / 2;
  const int32_t rowBytes = width * bytes;
  for (int32_t y = 0; y < dstHeight; ++y) {
    const uint8_t* top = src + 2 * y * rowBytes;
    const uint8_t* bottom = top + rowBytes;
    uint8_t* out = dst + y * dstWidth * bytes;
    for (int32_t x = 0; x < dstWidth; ++x) {
      const int32_t left = 2 * x * bytes;
      block(top + left, top + left + bytes, bottom + left, bottom + left + bytes, out + x * bytes);
    }
  }
}

template <int32_t bytes>
void halveBytes(const uint8_t* src, int32_t width, int32_t height, uint8_t* dst) {
  halve<bytes>(
      src, width, height, dst,
      [](const uint8_t* a, const uint8_t* b, uint8_t* out) {
        // The sum is widened first, as two bytes can pass 255. Halves round down: 255 and 254 give
        // 254.
        for (int32_t c = 0; c < bytes; ++c) out[c] = uint8_t((uint32_t(a[c]) + b[c]) >> 1);
      },
      [](const uint8_t* a, const uint8_t* b, const uint8_t* c, const uint8_t* d, uint8_t* out) {
        for (int32_t k = 0; k < bytes; ++k) out[k] = uint8_t((uint32_t(a[k]) + b[k] + c[k] + d[k]) >> 2);
      });
}

// A field of a packed 16-bit pixel: its lowest bit and its mask there.
struct Field {
  uint32_t shift;
  uint32_t mask;
};

// Packed pixels are little-endian words whatever the CPU.
uint32_t readWord(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8); }
void writeWord(uint8_t* p, uint32_t word) {
  p[0] = uint8_t(word & 0xFFu);
  p[1] = uint8_t(word >> 8);
}

// Each field is averaged on its own, since adding whole words would carry from one field into the
// next. With RGB565, 0xF800 and 0x001F give 15 in the top field and 15 in the lowest, so 0x780F.
template <size_t n>
void halvePacked(const uint8_t* src, int32_t width, int32_t height, uint8_t* dst, const Field (&fields)[n]) {
  halve<2>(
      src, width, height, dst,
      [&fields](const uint8_t* a, const uint8_t* b, uint8_t* out) {
        const uint32_t wa = readWord(a), wb = readWord(b);
        uint32_t word = 0;
        for (const Field& f : fields) {
          const uint32_t sum = ((wa >> f.shift) & f.mask) + ((wb >> f.shift) & f.mask);
          word |= (sum >> 1) << f.shift;
        }
        writeWord(out, word);
      },
      [&fields](const uint8_t* a, const uint8_t* b, const uint8_t* c, const uint8_t* d, uint8_t* out) {
        const uint32_t wa = readWord(a), wb = readWord(b), wc = readWord(c), wd = readWord(d);
        uint32_t word = 0;
        for (const Field& f : fields) {
          // Four fields of mask m add up to at most 4m, so the shifted result fits its field
          // again. A one-bit field stays 1 only if all four pixels have it: three set bits give 3
          // >> 2, which is 0.
          const uint32_t sum = ((wa >> f.shift) & f.mask) + ((wb >> f.shift) & f.mask) + ((wc >> f.shift) & f.mask) +
                               ((wd >> f.shift) & f.mask);
          word |= (sum >> 2) << f.shift;
        }
        writeWord(out, word);
      });
}

constexpr Field kRGB565[] = {{11, 0x1F}, {5, 0x3F}, {0, 0x1F}};
constexpr Field kRGBA5551[] = {{11, 0x1F}, {6, 0x1F}, {1, 0x1F}, {0, 0x1}};
constexpr Field kRGBA4444[] = {{12, 0xF}, {8, 0xF}, {4, 0xF}, {0, 0xF}};

DuplicatorRegistration g_bitmapCopy(O3D_Bitmap, &copyObject<BitmapImpl>);

}  // namespace

// No pixel memory is taken here; the first lock allocates it through touch.
BitmapImpl::BitmapImpl(int32_t format, int32_t width, int32_t height) : ImageBaseImpl(format, width, height) {
  calcNumMipLevelsAndSize();
}

BitmapImpl::BitmapImpl(int32_t format, int32_t width, int32_t height, const uint8_t* imageData, int32_t dataSize)
    : ImageBaseImpl(format, width, height) {
  QV_REQUIRE(imageData, KW_OZM_EXCEPTION_NULL_POINTER, failedCheck("!imageData"));
  // Only the base level is expected from the caller. Bytes beyond it are ignored, and the lower
  // levels are derived below.
  int32_t expectedImageSize = levelSize(getImageFormat(), width, height);
  QV_REQUIRE(dataSize >= expectedImageSize, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("dataSize < expectedImageSize"));
  // Must come before the allocation, which takes its size from m_bufferSize.
  calcNumMipLevelsAndSize();
  allocateOrThrow();
  std::memcpy(m_pixels, imageData, size_t(expectedImageSize));
  generateMipmaps();
}

BitmapImpl::BitmapImpl(const BitmapImpl* source)
    : ImageBaseImpl(source), m_bufferSize(source->m_bufferSize), m_mipLevelCount(source->m_mipLevelCount) {
  // A source whose buffer was disposed gives a copy without one: its next
  // lock allocates, as for the source.
  if (source->m_pixels != nullptr) {
    allocateOrThrow();
    // The whole chain is copied rather than derived again, so lower levels written by hand under
    // WRITE survive in the copy.
    std::memcpy(m_pixels, source->m_pixels, size_t(m_bufferSize));
  }
}

BitmapImpl::~BitmapImpl() { ozm_free_impl(m_pixels); }

void BitmapImpl::calcNumMipLevelsAndSize() {
  int32_t id = getImageFormat();
  if (hasNoMipmapsFlag() || !isPowerOfTwo(m_width) || !isPowerOfTwo(m_height)) {
    m_mipLevelCount = 1;
    m_bufferSize = levelSize(id, m_width, m_height);
    return;
  }
  int32_t levels = 0;
  // Single level sizes saturate at INT32_MAX, so their sum needs 64 bits.
  int64_t total = 0;
  int32_t w = m_width;
  int32_t h = m_height;
  // Halves each side down to 1 until both are 1. An 8 x 2 RGBA image has levels of 64, 16, 8 and 4
  // bytes: 4 levels, 92 bytes.
  for (;;) {
    total += levelSize(id, w, h);
    ++levels;
    if (w == 1 && h == 1) break;
    w = w > 1 ? w / 2 : 1;
    h = h > 1 ? h / 2 : 1;
  }
  // A power-of-two side is at most 2^30, which makes at most 31 levels.
  m_mipLevelCount = uint8_t(levels);
  m_bufferSize = total >= INT32_MAX ? INT32_MAX : int32_t(total);
}

// Adds up the sizes of the levels before the wanted one: level 2 of an 8 x 2 RGBA image starts at
// 64 + 16 = 80. A level at or past the count gives the end of the chain. The 32-bit sum is enough
// for any bitmap that can have a buffer, whose total is below INT32_MAX.
int32_t BitmapImpl::levelOffset(int32_t level) const {
  int32_t offset = 0;
  for (int32_t i = 0; i < level && i < m_mipLevelCount; ++i) {
    int32_t w = m_width >> i;
    int32_t h = m_height >> i;
    offset += levelSize(getImageFormat(), w > 0 ? w : 1, h > 0 ? h : 1);
  }
  return offset;
}

void BitmapImpl::allocateOrThrow() {
  // INT32_MAX is where level sizes saturate: a bitmap whose levels do not
  // fit a 32-bit size gets no buffer, rather than one too small for them.
  uint8_t* pixels = m_bufferSize > 0 && m_bufferSize < INT32_MAX
                        ? static_cast<uint8_t*>(ozm_alloc_impl(uint32_t(m_bufferSize)))
                        : nullptr;
  QV_REQUIRE(pixels != nullptr, KW_OZM_EXCEPTION_OUT_OF_MEMORY,
             withMessage("Couldn't allocate memory for pixel buffer"));
  // The old buffer goes only once the new one exists, so a failed allocation leaves the bitmap as
  // it was. The new memory is not filled here.
  ozm_free_impl(m_pixels);
  m_pixels = pixels;
}

// Replaces a buffer that is already there, so its pixels are lost and pointers from an earlier
// lock must no longer be used.
int32_t BitmapImpl::allocateBuffer() {
  allocateOrThrow();
  return m_bufferSize;
}

void BitmapImpl::touch() {
  if (m_pixels != nullptr) return;
  allocateOrThrow();
  // A fresh buffer does not hold the pixels seen before, so it counts as a change.
  bumpChangeCount();
}

uint8_t* BitmapImpl::lock(LockMode mode) {
  touch();
  // Locks do not nest, whatever their modes: a second one is refused and the first keeps its mode.
  QV_REQUIRE(!m_isLocked, KW_OZM_EXCEPTION_ILLEGAL_STATE, failedCheck("m_isLocked"));
  m_lockMode = mode;
  m_isLocked = 1;
  return m_pixels;
}

void BitmapImpl::unlock() {
  if (!m_isLocked) return;
  // WRITE leaves the lower levels to the writer, who may fill them or call generateMipmaps, as the
  // JPEG loader does. Only WRITE_BASE_LEVEL derives them here, before the change is counted.
  if (m_lockMode == WRITE_BASE_LEVEL) generateMipmaps();
  if (m_lockMode == WRITE || m_lockMode == WRITE_BASE_LEVEL) bumpChangeCount();
  m_isLocked = 0;
}

void BitmapImpl::set(const uint8_t* data, int32_t size) {
  QV_REQUIRE(data, KW_OZM_EXCEPTION_NULL_POINTER, failedCheck("!data"));
  int32_t imageSize = levelSize(getImageFormat(), m_width, m_height);
  QV_REQUIRE(size >= imageSize, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, failedCheck("size < imageSize"));
  // The guard takes a counted reference to this object, so the bitmap must already be owned by an
  // intrusive_ptr. The levels are derived when the guard ends, after the copy.
  LockGuard guard(boost::intrusive_ptr<BitmapImpl>(this), WRITE_BASE_LEVEL);
  std::memcpy(guard.pixels(), data, size_t(imageSize));
}

void BitmapImpl::disposeBuffer() {
  ozm_free_impl(m_pixels);
  // The null pointer makes the next lock allocate again and generateMipmaps do nothing. Size and
  // level count stay valid.
  m_pixels = nullptr;
}

// These wrappers share one signature so that generateMipmaps can pick one through a function
// pointer.
void BitmapImpl::generateMipLevelL(const uint8_t* src, int32_t width, int32_t height, uint8_t* dst) {
  halveBytes<1>(src, width, height, dst);
}
void BitmapImpl::generateMipLevelLA(const uint8_t* src, int32_t width, int32_t height, uint8_t* dst) {
  halveBytes<2>(src, width, height, dst);
}
void BitmapImpl::generateMipLevelRGB(const uint8_t* src, int32_t width, int32_t height, uint8_t* dst) {
  halveBytes<3>(src, width, height, dst);
}
void BitmapImpl::generateMipLevelRGBA(const uint8_t* src, int32_t width, int32_t height, uint8_t* dst) {
  halveBytes<4>(src, width, height, dst);
}
// Packed formats cannot use halveBytes, because a field may cross the byte border, as the middle
// one of RGB565 does.
void BitmapImpl::generateMipLevelRGB565(const uint8_t* src, int32_t width, int32_t height, uint8_t* dst) {
  halvePacked(src, width, height, dst, kRGB565);
}
void BitmapImpl::generateMipLevelRGBA5551(const uint8_t* src, int32_t width, int32_t height, uint8_t* dst) {
  halvePacked(src, width, height, dst, kRGBA5551);
}
void BitmapImpl::generateMipLevelRGBA4444(const uint8_t* src, int32_t width, int32_t height, uint8_t* dst) {
  halvePacked(src, width, height, dst, kRGBA4444);
}

void BitmapImpl::generateMipmaps() {
  // The same size and flag tests give a bitmap a single level in calcNumMipLevelsAndSize, so there
  // would be nothing to derive.
  if (m_pixels == nullptr || hasNoMipmapsFlag() || !isPowerOfTwo(m_width) || !isPowerOfTwo(m_height)) return;
  void (*filter)(const uint8_t*, int32_t, int32_t, uint8_t*) = nullptr;
  switch (getImageFormat()) {
    case IImageBase::ALPHA:
    case IImageBase::LUMINANCE: filter = &generateMipLevelL; break;
    case IImageBase::LUMINANCE_ALPHA: filter = &generateMipLevelLA; break;
    case IImageBase::RGB: filter = &generateMipLevelRGB; break;
    case IImageBase::RGBA: filter = &generateMipLevelRGBA; break;
    case IImageBase::RGB565: filter = &generateMipLevelRGB565; break;
    case IImageBase::RGBA5551: filter = &generateMipLevelRGBA5551; break;
    case IImageBase::RGBA4444: filter = &generateMipLevelRGBA4444; break;
    default: return;  // compressed and depth levels hold what was written
  }
  const int32_t id = getImageFormat();
  int32_t w = m_width;
  int32_t h = m_height;
  uint8_t* level = m_pixels;
  // Each level is made from the one just above it, not from the base. For a 4 x 2 LUMINANCE image,
  // the 2 x 1 level is written at byte 8 and the 1 x 1 level at byte 10.
  for (int32_t i = 1; i < m_mipLevelCount; ++i) {
    uint8_t* next = level + levelSize(id, w, h);
    filter(level, w, h, next);
    level = next;
    w = w > 1 ? w / 2 : 1;
    h = h > 1 ? h / 2 : 1;
  }
}

boost::intrusive_ptr<BitmapImpl> BitmapImpl::createFromIntArray(int32_t width, int32_t height, const uint32_t* data,
                                                                int32_t dataSize, bool noMipmaps) {
  QV_REQUIRE(data, KW_OZM_EXCEPTION_NULL_POINTER, failedCheck("!data"));
  // Compared in 64 bits, as the product of two int32 sides can overflow.
  QV_REQUIRE(int64_t(dataSize) >= int64_t(width) * int64_t(height), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("dataSize < width * height"));
  boost::intrusive_ptr<BitmapImpl> bitmap = makeObject<BitmapImpl>(
      noMipmaps ? (IImageBase::RGBA | IImageBase::NO_MIPMAPS) : int32_t(IImageBase::RGBA), width, height);
  LockGuard guard(bitmap, WRITE_BASE_LEVEL);
  uint8_t* out = guard.pixels();
  // Cannot overflow: the lock succeeded, so four times this count fits the buffer size.
  const int32_t count = width * height;
  for (int32_t i = 0; i < count; ++i) {
    // Reads the word by value, so the CPU's byte order does not matter: 0x80FF4020 becomes the
    // bytes FF, 40, 20, 80.
    const uint32_t argb = data[i];
    out[4 * i + 0] = uint8_t(argb >> 16);
    out[4 * i + 1] = uint8_t(argb >> 8);
    out[4 * i + 2] = uint8_t(argb);
    out[4 * i + 3] = uint8_t(argb >> 24);
  }
  return bitmap;
}

boost::intrusive_ptr<BitmapImpl> BitmapImpl::createFromPaletted(int32_t format, int32_t width, int32_t height,
                                                                const uint8_t* imageData, int32_t imageDataSize,
                                                                const uint8_t* paletteData, int32_t paletteDataSize) {
  QV_REQUIRE(imageData && paletteData, KW_OZM_EXCEPTION_NULL_POINTER, failedCheck("!imageData || !paletteData"));
  // One index byte per pixel. With the positive sides the constructor enforces, this also proves
  // that the 32-bit count below cannot overflow.
  QV_REQUIRE(int64_t(imageDataSize) >= int64_t(width) * int64_t(height), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("imageDataSize < width * height"));
  boost::intrusive_ptr<BitmapImpl> image = makeObject<BitmapImpl>(format, width, height);
  // Must precede the palette checks: at 4 bits per pixel, bytesPerPixel would be 0 and the
  // remainder below would divide by it.
  QV_REQUIRE(image->getImageFormat() != IImageBase::RGB_ETC, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("image->getImageFormat() == IImageBase::RGB_ETC"));
  const int32_t bytesPerPixel = bitsPerPixel(image->getImageFormat()) / 8;
  // A palette shorter than 256 entries must end on a whole entry; a longer one may have spare
  // bytes. For RGB, 767 bytes are refused and 770 accepted.
  QV_REQUIRE(!((paletteDataSize < 256 * bytesPerPixel) && (paletteDataSize % bytesPerPixel != 0)),
             KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("(paletteDataSize < 256 * bytesPerPixel) && (paletteDataSize % bytesPerPixel != 0)"));
  // Every index is checked before anything is written: a short palette
  // must not be read beyond its end, and a refused call changes nothing.
  const int32_t count = width * height;
  const int32_t entries = paletteDataSize / bytesPerPixel;
  // A byte index cannot pass 255, so a full palette needs no scan. With 48 bytes of RGB there are
  // 16 entries, and index 16 is refused; an empty palette refuses every image.
  if (entries < 256) {
    uint8_t largest = 0;
    for (int32_t i = 0; i < count; ++i) largest = std::max(largest, imageData[i]);
    QV_REQUIRE(int32_t(largest) < entries, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
               failedCheck("imageData[i] >= paletteDataSize / bytesPerPixel"));
  }
  LockGuard guard(image, WRITE_BASE_LEVEL);
  uint8_t* out = guard.pixels();
  for (int32_t i = 0; i < count; ++i) {
    // Entries are copied unconverted, so the palette must already be in the bitmap's own pixel
    // format.
    std::memcpy(out + size_t(i) * size_t(bytesPerPixel), paletteData + size_t(imageData[i]) * size_t(bytesPerPixel),
                size_t(bytesPerPixel));
  }
  return image;
}

BitmapImpl::LockGuard::LockGuard(const boost::intrusive_ptr<BitmapImpl>& bitmap, LockMode mode) : m_bitmap(bitmap) {
  // A null bitmap makes a guard that does nothing. If lock throws, the guard's destructor does not
  // run, so a lock held elsewhere is not released by mistake.
  if (m_bitmap) m_pixels = m_bitmap->lock(mode);
}

BitmapImpl::LockGuard::~LockGuard() {
  if (m_bitmap) m_bitmap->unlock();
}

}  // namespace qv
