// Containers of ready GPU data: PKM (one ETC1 level) and KTX 1.1 (levels of
// the uncompressed formats or ETC1). Both are copied level by level into
// the bitmap with single block copies; no copy passes the end of the file
// or of the bitmap's level.
#include <cstring>

#include "core/qv_Throw.h"
#include "qv_ImageLoader.h"
#include "qv_MemoryObject.h"

namespace qv {

namespace {

int32_t bigEndian16(const uint8_t* p) { return (int32_t(p[0]) << 8) | p[1]; }

uint32_t littleEndian32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

constexpr int32_t kPkmHeaderSize = 16;
// "PKM 10" with its terminating zero, which is the data type's high byte.
const uint8_t kPkmMagic[7] = {'P', 'K', 'M', ' ', '1', '0', 0};

constexpr int32_t kKtxHeaderSize = 64;
const uint8_t kKtxIdentifier[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31, 0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint32_t kKtxEndianness = 0x04030201u;

// Offsets of the KTX header fields the loader reads.
enum KtxField : int32_t {
  kEndianness = 12,
  kGlInternalFormat = 28,
  kPixelWidth = 36,
  kPixelHeight = 40,
  kNumberOfFaces = 52,
  kNumberOfMipmapLevels = 56,
  kBytesOfKeyValueData = 60,
};

int32_t ktxFormatOf(uint32_t glInternalFormat) {
  switch (glInternalFormat) {
    case 0x1906: return IImageBase::ALPHA;
    case 0x1907: return IImageBase::RGB;
    case 0x1908: return IImageBase::RGBA;
    case 0x1909: return IImageBase::LUMINANCE;
    // GL's packed pixel types 4-4-4-4, 5-5-5-1 and 5-6-5, which KTX writers
    // of these formats put in the internal-format field.
    case 0x8033: return IImageBase::RGBA4444;
    case 0x8034: return IImageBase::RGBA5551;
    case 0x8363: return IImageBase::RGB565;
    case 0x8D64: return IImageBase::RGB_ETC;
    default: return 0;
  }
}

}  // namespace

int32_t PKM_getPaddedWidth(const PKMHeader* header) { return bigEndian16(header->paddedWidth); }
int32_t PKM_getPaddedHeight(const PKMHeader* header) { return bigEndian16(header->paddedHeight); }
int32_t PKM_getWidth(const PKMHeader* header) { return bigEndian16(header->width); }
int32_t PKM_getHeight(const PKMHeader* header) { return bigEndian16(header->height); }

boost::intrusive_ptr<BitmapImpl> loadPKM(int32_t size, const uint8_t* data, uint32_t flags) {
  if (data == nullptr || size < kPkmHeaderSize || std::memcmp(data, kPkmMagic, sizeof kPkmMagic) != 0) return nullptr;
  PKMHeader header;
  std::memcpy(&header, data, sizeof header);
  // Up to 65535 x 65535 / 2 bytes: more than an int32 holds.
  const int64_t dataSize = int64_t(PKM_getPaddedWidth(&header)) * PKM_getPaddedHeight(&header) / 2;
  if (int64_t(size) - kPkmHeaderSize < dataSize) return nullptr;
  const int32_t width = PKM_getWidth(&header);
  const int32_t height = PKM_getHeight(&header);
  // Sides of 0 are refused by the bitmap itself; null keeps them a
  // foreign file like the other header faults. So is data too short for
  // the level: the file must hold every byte of the bitmap it makes.
  if (!isLoadableImageSize(width, height)) return nullptr;
  const int32_t levelBytes = ImageBaseImpl::levelSize(IImageBase::RGB_ETC, width, height);
  if (dataSize < levelBytes) return nullptr;
  boost::intrusive_ptr<BitmapImpl> bitmap =
      makeObject<BitmapImpl>(int32_t(IImageBase::RGB_ETC | flags | IImageBase::NO_MIPMAPS), width, height);
  BitmapImpl::LockGuard lock(bitmap, BitmapImpl::WRITE);
  // A padded size larger than the level is cut to it.
  std::memcpy(lock.pixels(), data + kPkmHeaderSize, size_t(levelBytes));
  return bitmap;
}

boost::intrusive_ptr<BitmapImpl> loadKtx(int32_t size, const uint8_t* data, uint32_t flags) {
  if (data == nullptr || size < kKtxHeaderSize) return nullptr;
  QV_REQUIRE(std::memcmp(data, kKtxIdentifier, sizeof kKtxIdentifier) == 0, KW_OZM_EXCEPTION_IO,
             withMessage("KTX Loader: wrong file signature"));
  QV_REQUIRE(littleEndian32(data + kEndianness) == kKtxEndianness, KW_OZM_EXCEPTION_IO,
             withMessage("KTX Loader: endianness mismatch"));
  const uint64_t end = uint64_t(size);
  const uint64_t firstSizeField = uint64_t(kKtxHeaderSize) + littleEndian32(data + kBytesOfKeyValueData);
  QV_REQUIRE(end > firstSizeField, KW_OZM_EXCEPTION_IO, withMessage("KTX Loader: no image data"));
  const int32_t formatId = ktxFormatOf(littleEndian32(data + kGlInternalFormat));
  QV_REQUIRE(formatId != 0, KW_OZM_EXCEPTION_IO, withMessage("KTX Loader: unsupported image format"));
  const uint32_t fileLevels = littleEndian32(data + kNumberOfMipmapLevels);
  // A count of 0 asks for levels to be made from the base level, which the
  // file still holds.
  const uint32_t levelsInFile = fileLevels == 0 ? 1u : fileLevels;
  if (formatId == IImageBase::RGB_ETC && levelsInFile == 1) flags |= IImageBase::NO_MIPMAPS;
  const uint32_t faces = littleEndian32(data + kNumberOfFaces);
  // With no faces every level would lie on the first one's size field.
  QV_REQUIRE(faces != 0, KW_OZM_EXCEPTION_IO, withMessage("KTX Loader: corrupted file"));

  const uint32_t width = littleEndian32(data + kPixelWidth);
  const uint32_t height = littleEndian32(data + kPixelHeight);
  // Sides no texture can have are refused before the bitmap is made.
  QV_REQUIRE(isLoadableImageSize(width, height), KW_OZM_EXCEPTION_IO, withMessage("KTX Loader: corrupted file"));
  // So is a base level the file cannot hold: a few bytes declaring a large
  // picture must not make a large buffer only to be refused after it.
  const uint64_t baseBytes = uint64_t(ImageBaseImpl::levelSize(formatId, int32_t(width), int32_t(height)));
  QV_REQUIRE(firstSizeField + 4 + baseBytes <= end, KW_OZM_EXCEPTION_IO, withMessage("KTX Loader: corrupted file"));
  boost::intrusive_ptr<BitmapImpl> bitmap =
      makeObject<BitmapImpl>(int32_t(formatId | flags), int32_t(width), int32_t(height));
  const bool noMipmaps = (flags & IImageBase::NO_MIPMAPS) != 0;
  // A single level without NO_MIPMAPS gets its lower levels derived, as a
  // WRITE_BASE_LEVEL lock would; here only once the walk succeeded.
  const bool deriveLevels = !noMipmaps && levelsInFile == 1;
  BitmapImpl::LockGuard lock(bitmap, BitmapImpl::WRITE);
  uint8_t* pixels = lock.pixels();

  // Levels past the bitmap's own copy nothing; the walk stops there so that
  // a huge level count cannot keep it going.
  uint32_t levelsToRead = noMipmaps ? 1u : levelsInFile;
  if (levelsToRead > uint32_t(bitmap->getMipLevelCount())) levelsToRead = uint32_t(bitmap->getMipLevelCount());
  uint64_t sizeField = firstSizeField;
  for (uint32_t level = 0; level < levelsToRead; ++level) {
    const uint64_t dataStart = sizeField + 4;
    QV_REQUIRE(dataStart < end, KW_OZM_EXCEPTION_IO, withMessage("KTX Loader: corrupted file"));
    const uint32_t imageSize = littleEndian32(data + sizeField);
    QV_REQUIRE(dataStart + imageSize <= end, KW_OZM_EXCEPTION_IO, withMessage("KTX Loader: corrupted file"));
    const int32_t levelWidth = int32_t(width >> level) > 0 ? int32_t(width >> level) : 1;
    const int32_t levelHeight = int32_t(height >> level) > 0 ? int32_t(height >> level) : 1;
    const uint32_t levelBytes = uint32_t(ImageBaseImpl::levelSize(formatId, levelWidth, levelHeight));
    // A level must hold its whole size: the bitmap is made from the file's
    // bytes, never from what its new buffer happened to hold.
    QV_REQUIRE(imageSize >= levelBytes, KW_OZM_EXCEPTION_IO, withMessage("KTX Loader: corrupted file"));
    std::memcpy(pixels + bitmap->levelOffset(int32_t(level)), data + dataStart, levelBytes);
    if (level + 1 == levelsToRead) break;
    sizeField = dataStart + uint64_t(faces) * ((uint64_t(imageSize) + 3) & ~uint64_t(3));
    QV_REQUIRE(sizeField + 4 <= end, KW_OZM_EXCEPTION_IO, withMessage("KTX Loader: corrupted file"));
  }
  if (levelsToRead < uint32_t(bitmap->getMipLevelCount())) {
    // Lower levels the file does not hold are zero (or derived below, for
    // the formats whose levels are): no more than a third of the base
    // level, which the file did back.
    const int32_t from = bitmap->levelOffset(int32_t(levelsToRead));
    std::memset(pixels + from, 0, size_t(bitmap->getBufferSize() - from));
  }
  if (deriveLevels) bitmap->generateMipmaps();
  return bitmap;
}

}  // namespace qv
