/*
 * Fills a texture image with raw pixel bytes, either from a record in a stream or from a byte
 * array. Both ways set format and size, mark the image as changed and get their memory from
 * allocatePixels, the one place that replaces the owned block. Whether the bytes suffice for the
 * size is not checked while filling; hasPixelsForSize answers that afterwards.
 */
#include "m3g/m3g_Image2D.h"

#include <cstring>

#include "common/com_ByteArray.h"
#include "common/com_Cast.h"
#include "common/com_Heap.h"
#include "kwtv/kwtvGL.h"
#include "m3g/m3g_Require.h"
#include "midp/mid_InputStream.h"

namespace {

// Indexed by the kind number in the image record, so the order is part of the file format: kind 2
// gives ATC_RGB. isAcceptedFormat searches the same table.
constexpr int32_t formatOfKind[] = {
    m3g_Image2D::RGB565,     m3g_Image2D::RGBA4444,    m3g_Image2D::ATC_RGB, m3g_Image2D::ATC_RGBA_EXPLICIT,
    m3g_Image2D::PVRTC_RGB4, m3g_Image2D::PVRTC_RGBA4, m3g_Image2D::DXT5,
};

// A little-endian int32 read a byte at a time; a byte past the end counts
// as 0xFF.
int32_t readLittleEndian(mid_InputStream* stream) {
  // Unsigned, because shifting a byte of 0x80 or more by 24 would not fit a signed int. The bytes
  // 10 01 00 00 (hex) give 0x110, that is 272.
  uint32_t value = 0;
  for (int shift = 0; shift < 32; shift += 8) value |= (static_cast<uint32_t>(stream->read()) & 0xFF) << shift;
  return static_cast<int32_t>(value);
}

}  // namespace

com_ClassInfo* m3g_Image2D::getClassInfo() { return com_ClassInfo::define<m3g_Image2D, m3g_Object3D>("m3g_Image2D"); }

com_ClassInfo* m3g_Image2D::getClass() const { return getClassInfo(); }

m3g_Image2D::m3g_Image2D(mid_InputStream* stream) {
  if (!m3g_require(stream != nullptr, com_Exception::NullPointerException)) return;
  const uint32_t kind = static_cast<uint32_t>(readLittleEndian(stream));
  // As an unsigned number a negative kind is huge, so one comparison rejects both ends. A stream
  // that is already at its end reads as 0xFFFFFFFF and stops here too.
  if (kind >= sizeof formatOfKind / sizeof formatOfKind[0]) return;
  format = formatOfKind[kind];
  changed = 1;
  spare = 0;
  // A width of 40000 turns into -25536 here, which hasPixelsForSize later refuses.
  width = static_cast<int16_t>(readLittleEndian(stream));
  height = static_cast<int16_t>(readLittleEndian(stream));
  const int32_t count = readLittleEndian(stream);
  // The count is the file's word: a negative or absurd one would ask for
  // more memory than any picture needs and read for ever.
  if (count < 0 || count > MaxPixelBytes || !allocatePixels(count)) return;
  int32_t i = 0;
  for (; i < count; ++i) {
    const int32_t b = stream->read();
    // The first failed read ends the loop and the rest is filled in one go: with a count of 16 and
    // 10 bytes left, the last 6 become 0xFF.
    if (b < 0) break;
    data[i] = static_cast<uint8_t>(b);
  }
  if (i < count) std::memset(data + i, 0xFF, static_cast<std::size_t>(count - i));
}

m3g_Image2D::~m3g_Image2D() { com_Heap::free(storage, "", 0); }

// An image is not copied: the caller gets null and has to cope with it.
void m3g_Image2D::duplicateImpl(m3g_Object3D** out) { com_clear(out); }

bool m3g_Image2D::allocatePixels(int32_t bytes) {
  // The old pixels go first, so the two blocks never take up memory together; if the new one
  // fails, the old picture is lost as well.
  com_Heap::free(storage, "", 0);
  storage = static_cast<uint8_t*>(com_Heap::alloc(static_cast<std::size_t>(bytes), "", 0));
  data = storage;
  length = storage != nullptr ? bytes : 0;
  return m3g_require(storage != nullptr, com_Exception::OutOfMemoryError);
}

bool m3g_Image2D::isAcceptedFormat(int32_t value) {
  for (int32_t f : formatOfKind)
    if (f == value) return true;
  return false;
}

void m3g_Image2D::setRawData(int32_t newFormat, int32_t newWidth, int32_t newHeight, const com_ByteArray* bytes,
                             int32_t count) {
  // Both checks come before the first assignment, so a refused call changes nothing.
  if (!isAcceptedFormat(newFormat) || !com_checkArrayRange(bytes, 0, count)) return;
  format = newFormat;
  width = static_cast<int16_t>(newWidth);
  height = static_cast<int16_t>(newHeight);
  spare = 0;
  changed = 1;
  if (allocatePixels(count) && count > 0) std::memcpy(data, bytes->data(), static_cast<std::size_t>(count));
}

bool m3g_Image2D::hasPixelsForSize() const {
  if (data == nullptr || width <= 0 || height <= 0) return false;
  // 64-bit, since 32767 x 32767 at 4 bytes a pixel is about 4.29 billion and overflows int32. At 2
  // bytes a pixel, 64 x 64 needs 8192 bytes. A palette image skips the length test.
  const int64_t needed = int64_t{width} * height * kwtvGL::getBytesPerPixel(format);
  return palette != 0 || length >= needed;
}
