// A 2D image with its own pixel buffer: the base level and, for
// power-of-two sizes without NO_MIPMAPS, the whole mip chain after it.
#pragma once

#include <boost/intrusive_ptr.hpp>
#include <cstdint>

#include "qv_ImageBase.h"

namespace qv {

class BitmapImpl : public ImageBaseImpl {
 public:
  enum LockMode : int32_t {
    // Reading only (the renderer's upload).
    READ = 0,
    // The caller writes whatever levels it has; nothing is derived.
    WRITE = 1,
    // The caller writes the base level; lower levels are derived on unlock.
    WRITE_BASE_LEVEL = 2,
  };

  // Unlocks the bitmap (when it holds one) when the scope ends, then drops
  // its reference.
  class LockGuard {
   public:
    LockGuard(const boost::intrusive_ptr<BitmapImpl>& bitmap, LockMode mode);
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;
    ~LockGuard();
    uint8_t* pixels() const { return m_pixels; }

   private:
    boost::intrusive_ptr<BitmapImpl> m_bitmap;
    uint8_t* m_pixels = nullptr;
  };

  // Without pixels: the buffer is allocated on first lock or touch.
  BitmapImpl(int32_t format, int32_t width, int32_t height);
  // Copies exactly the base level from data ("!imageData" type 6,
  // "dataSize < expectedImageSize" type 2).
  BitmapImpl(int32_t format, int32_t width, int32_t height, const uint8_t* data, int32_t dataSize);
  // For duplicate: a copy of every level (none when the source has none).
  explicit BitmapImpl(const BitmapImpl* source);
  ~BitmapImpl() override;

  int32_t getO3DType() const override { return O3D_Bitmap; }
  void disposeBuffer() override;

  // Allocates a missing buffer (bumping the change count), then locks;
  // a second lock before unlock is refused ("m_isLocked", type 7).
  uint8_t* lock(LockMode mode);
  // Ends a lock; after a write lock the change count moves. Unlocking an
  // unlocked bitmap does nothing.
  void unlock();
  // Allocates a missing buffer as lock does, without locking.
  void touch();
  // Writes the base level ("!data" type 6, "size < imageSize" type 2).
  void set(const uint8_t* data, int32_t size);
  // Allocates the buffer of all levels; returns its size.
  int32_t allocateBuffer();

  bool isLocked() const { return m_isLocked != 0; }
  int32_t getLockMode() const { return m_lockMode; }
  int32_t getMipLevelCount() const { return m_mipLevelCount; }
  int32_t getBufferSize() const { return m_bufferSize; }
  // The pixels of all levels, or null while there is no buffer.
  const uint8_t* getPixels() const { return m_pixels; }
  // Byte offset of a level inside the buffer.
  int32_t levelOffset(int32_t level) const;

  // Derives levels 1 and up from the base level, each from the one above
  // it. Only with a buffer, without NO_MIPMAPS, for power-of-two sides and
  // for the ids ALPHA to RGBA4444; otherwise nothing happens.
  void generateMipmaps();

  // An RGBA bitmap (0x8064 with noMipmaps) from 0xAARRGGBB values, the
  // top-left pixel first, rows one after another ("!data" type 6,
  // "dataSize < width * height" type 2).
  static boost::intrusive_ptr<BitmapImpl> createFromIntArray(int32_t width, int32_t height, const uint32_t* data,
                                                             int32_t dataSize, bool noMipmaps);
  // A bitmap of `format` whose pixel i is a copy of palette entry
  // indices[i]; the entries are already in the format's own pixel layout.
  // An index past the end of a palette is refused (type 2) rather than
  // read beyond it.
  static boost::intrusive_ptr<BitmapImpl> createFromPaletted(int32_t format, int32_t width, int32_t height,
                                                             const uint8_t* imageData, int32_t imageDataSize,
                                                             const uint8_t* paletteData, int32_t paletteDataSize);

  // The level filters: each writes the max(1, w/2) x max(1, h/2) level
  // made from the w x h level at src, averaging with truncation (pairs in
  // memory order for a single row or column, 2 x 2 blocks otherwise).
  static void generateMipLevelL(const uint8_t* src, int32_t width, int32_t height, uint8_t* dst);
  static void generateMipLevelLA(const uint8_t* src, int32_t width, int32_t height, uint8_t* dst);
  static void generateMipLevelRGB(const uint8_t* src, int32_t width, int32_t height, uint8_t* dst);
  static void generateMipLevelRGBA(const uint8_t* src, int32_t width, int32_t height, uint8_t* dst);
  static void generateMipLevelRGB565(const uint8_t* src, int32_t width, int32_t height, uint8_t* dst);
  static void generateMipLevelRGBA5551(const uint8_t* src, int32_t width, int32_t height, uint8_t* dst);
  static void generateMipLevelRGBA4444(const uint8_t* src, int32_t width, int32_t height, uint8_t* dst);

 private:
  void calcNumMipLevelsAndSize();
  void allocateOrThrow();

  // Owned, from the engine heap; null until needed and after disposeBuffer.
  uint8_t* m_pixels = nullptr;
  int32_t m_bufferSize = 0;
  uint8_t m_mipLevelCount = 1;
  uint8_t m_isLocked = 0;
  int32_t m_lockMode = READ;
};

}  // namespace qv
