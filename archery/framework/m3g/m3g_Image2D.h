#pragma once

#include <cstdint>

#include "m3g/m3g_Object3D.h"

class com_ByteArray;
class mid_InputStream;

// One texture image in the form GL takes it: a pixel format code, a size
// and the raw bytes, uploaded without conversion. Images come from the
// game's image files (one record each, through the stream constructor) and
// from code that fills them with setRawData.
class m3g_Image2D : public m3g_Object3D {
 public:
  // Pixel formats an image can hold.
  enum : int32_t {
    ATC_RGB = 103,
    ATC_RGBA_EXPLICIT = 104,
    RGB565 = 105,
    RGBA4444 = 106,
    PVRTC_RGB4 = 107,
    PVRTC_RGBA4 = 108,
    DXT5 = 110,
  };
  // No record is read past this many pixel bytes: the largest picture GL
  // takes here (2048 x 2048 at 32 bits) is smaller.
  static constexpr int32_t MaxPixelBytes = 16 * 1024 * 1024;

  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  // No pixels; format and size mean something only after setRawData.
  m3g_Image2D() = default;
  // Reads one image record, little-endian: kind (0 to 6 select formats
  // 105, 106, 103, 104, 107, 108, 110), width, height, byte count n, then
  // n pixel bytes; only the low 16 bits of width and height are kept. Any
  // other kind leaves the image without pixels and reads nothing more. A
  // byte past the end of the stream is stored as 0xFF; a byte count below
  // 0 or above MaxPixelBytes leaves the image without pixels.
  explicit m3g_Image2D(mid_InputStream* stream);
  ~m3g_Image2D() override;

  void duplicateImpl(m3g_Object3D** out) override;

  // Takes the first `length` bytes of `bytes`. A format that is not one
  // of the enum above is ignored (the image stays as it was); a null array
  // raises NullPointerException and a length outside it
  // IndexOutOfBoundsException.
  void setRawData(int32_t format, int32_t width, int32_t height, const com_ByteArray* bytes, int32_t length);

  static bool isAcceptedFormat(int32_t format);
  // True when the bytes cover the size: compressed formats carry their own
  // length, which GL checks against the size.
  bool hasPixelsForSize() const;
  int32_t getFormat() const { return format; }
  int32_t getWidth() const { return width; }
  int32_t getHeight() const { return height; }

  int16_t width = 0;
  int16_t height = 0;
  // First byte of the pixels: inside `storage`.
  uint8_t* data = nullptr;
  // Owned heap block.
  uint8_t* storage = nullptr;
  int32_t format = 0;
  uint8_t spare = 0;
  // Set: the upload uses an 8-bit palette GL format.
  uint8_t palette = 0;
  // Set when pixels were set; the upload clears it.
  uint8_t changed = 0;
  int32_t length = 0;

 private:
  // Replaces the pixel block by one of `bytes` bytes; false when memory
  // ran out (the image then has no pixels).
  bool allocatePixels(int32_t bytes);
};
