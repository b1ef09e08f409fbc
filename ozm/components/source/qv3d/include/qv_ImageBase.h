// The base of every image a texture can show: format word, size, change
// counter and the bookkeeping of the GL texture the renderer made from it.
#pragma once

#include <cstdint>

#include "qv_QVBase.h"

namespace qv {

// Format ids (bits 0 to 11 of the format word). Bit 15 (NO_MIPMAPS) keeps
// an image to its base level; every other bit must be clear.
struct IImageBase {
  enum : int32_t {
    ALPHA = 96,
    LUMINANCE = 97,
    LUMINANCE_ALPHA = 98,
    RGB = 99,
    RGBA = 100,
    RGB565 = 101,
    RGBA5551 = 102,
    RGBA4444 = 103,
    RGB_ETC = 104,
    DEPTH16 = 105,
    DEPTH24 = 106,
    DEPTH32 = 107,
    NO_MIPMAPS = 0x8000,
  };
};

class ImageBaseImpl : public QVBaseImpl {
 public:
  // Refuses (type 2) an unknown id ("Unknown image format"), DEPTH24, a set
  // bit outside 0x8FFF ("Unknown image flag is set") and a side below 1.
  ImageBaseImpl(int32_t format, int32_t width, int32_t height);
  // For duplicate: the copy has no GL texture of its own and a fresh
  // change count, so the renderer uploads it on first use.
  explicit ImageBaseImpl(const ImageBaseImpl* source);
  // Deletes the GL texture when it belongs to the current GL generation.
  ~ImageBaseImpl() override;

  int32_t getO3DType() const override { return O3D_ImageBase; }

  virtual bool isEmpty() const { return false; }
  // Whether the pixels changed since the previous call.
  virtual bool checkImageUpdates();
  // Drops the pixel data kept in main memory.
  virtual void disposeBuffer() = 0;

  // The whole format word, flag included.
  int32_t getFormat() const { return m_format; }
  // The format id alone.
  int32_t getImageFormat() const { return m_format & 0x0FFF; }
  bool hasNoMipmapsFlag() const { return (m_format & IImageBase::NO_MIPMAPS) != 0; }
  int32_t getWidth() const { return m_width; }
  int32_t getHeight() const { return m_height; }
  int32_t getChangeCount() const { return m_changeCount; }

  // Written by the renderer only: the GL texture name (0: none) and the GL
  // resource generation it was made in.
  uint32_t getNameGL() const { return m_glName; }
  int32_t getGenerationGL() const { return m_glGeneration; }
  void setNameGL(uint32_t name, int32_t generation) {
    m_glName = name;
    m_glGeneration = generation;
  }
  // The serial of the texture whose wrap and filter settings the GL
  // texture holds (0: none yet). Textures sharing an image each re-apply
  // theirs when another one was applied last.
  uint32_t getParameterOwnerGL() const { return m_glParameterOwner; }
  void setParameterOwnerGL(uint32_t textureSerial) { m_glParameterOwner = textureSerial; }

  // Bits per pixel of a format id, 0 for an unknown id.
  static int32_t bitsPerPixel(int32_t formatId);
  // Byte size of one w x h level of the format id.
  static int32_t levelSize(int32_t formatId, int32_t width, int32_t height);

 protected:
  // A render pass marks the image it drew into as changed.
  friend class RendererImpl;

  // Every change of the pixels; never 0 (wraps from -1 to 1).
  void bumpChangeCount();

  int32_t m_format;
  int32_t m_width;
  int32_t m_height;
  int32_t m_changeCount = 1;
  uint32_t m_glName = 0;
  int32_t m_glGeneration = 0;
  // 0 at first, so a new image reports a change on its first check.
  int32_t m_seenChangeCount = 0;
  uint32_t m_glParameterOwner = 0;
};

}  // namespace qv
