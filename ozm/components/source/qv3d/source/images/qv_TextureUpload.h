// GL textures made from engine images: creation and re-upload when the
// pixels changed or the GL resource generation moved, the upload of every
// mip level, the wrap and filter settings of a texture object, and the
// deletion of a dying image's texture. GL thread only; every call goes
// through the GL table, so the headless build runs them against its
// do-nothing or a counting table.
#pragma once

#include <cstdint>

#include "qv_GL.h"

namespace qv {

class BitmapImpl;
class ImageBaseImpl;
class TextureImpl;

// What the texture code needs to know of the device and the renderer's
// settings.
struct TextureDevice {
  bool depthTextures = false;
  bool anisotropicFiltering = false;
  // The device's largest anisotropy and the user's limit; the smaller is
  // used for the anisotropic image filter.
  int32_t maxAnisotropy = 0;
  int32_t anisotropyUserLimit = 8;
  // Nonzero: an image's pixels are dropped from main memory after upload.
  int32_t resourcePolicy = 0;
};

// GL upload parameters of a format id (internal format equals format).
struct TextureFormatGL {
  GLenum format;
  GLenum type;
  // True for RGB_ETC, uploaded with glCompressedTexImage2D.
  bool compressed;
};
TextureFormatGL textureFormatGL(int32_t formatId);

// Makes sure the image's GL texture exists in the current generation and
// holds its current pixels, leaving it bound when anything was done. A
// depth image on a device without depth textures is refused (type 2).
void applyImage(ImageBaseImpl* image, const TextureDevice& device);
// Uploads every level of the bitmap to the bound texture's target (2D or
// one cube face); a bitmap without pixels only gets storage of its size.
void uploadTextureBitmap(GLenum target, BitmapImpl* bitmap);
// applyImage for the texture's image, binds it, and gives GL the
// texture's wrap and filter settings when they changed, when the
// generation moved or when the GL texture holds another texture's
// settings. Returns the GL texture name.
uint32_t bindTexture(TextureImpl* texture, const TextureDevice& device);
// Deletes the image's GL texture when it belongs to the current
// generation; an older name died with its context and is only forgotten.
void deleteTexture(ImageBaseImpl& image);

}  // namespace qv
