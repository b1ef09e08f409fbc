/*
 * Turns engine images into GL textures and keeps both in step. bindTexture is the outer path: it
 * calls applyImage, which creates or refreshes the GL texture and hands each bitmap to
 * uploadTextureBitmap, and then sends the wrap and filter settings if GL may hold others. Whether
 * work is needed is judged against g_qvResourceTimeStamp: an image or texture stamped with another
 * value counts as unprepared. The GL name, its generation and the serial of the texture whose
 * settings it carries are stored on the image, so several textures can share one image.
 */
#include "images/qv_TextureUpload.h"

#include <algorithm>

#include "core/qv_Throw.h"
#include "ozm_Error.h"
#include "qv_Bitmap.h"
#include "qv_ClassId.h"
#include "qv_ImageCube.h"
#include "qv_Texture.h"
#include "qv_Texture2D.h"

#ifndef GL_ETC1_RGB8_OES
#define GL_ETC1_RGB8_OES 0x8D64
#endif
#ifndef GL_TEXTURE_MAX_ANISOTROPY_EXT
#define GL_TEXTURE_MAX_ANISOTROPY_EXT 0x84FE
#endif
#ifndef GL_UNSIGNED_INT
#define GL_UNSIGNED_INT 0x1405
#endif

namespace qv {

namespace {

// A power of two has a single bit set, so clearing its lowest bit leaves zero: 8 & 7 is 0, while 6
// & 5 is 4. Zero would pass that test too, hence the check for a positive value.
bool isPowerOfTwo(int32_t value) { return value > 0 && (value & (value - 1)) == 0; }

// applyImage relies on this answer for its static_cast to ImageCubeImpl.
bool isCube(const ImageBaseImpl* image) { return image->getO3DType() == O3D_ImageCube; }

}  // namespace

TextureFormatGL textureFormatGL(int32_t formatId) {
  switch (formatId) {
    case IImageBase::ALPHA: return {GL_ALPHA, GL_UNSIGNED_BYTE, false};
    case IImageBase::LUMINANCE: return {GL_LUMINANCE, GL_UNSIGNED_BYTE, false};
    case IImageBase::LUMINANCE_ALPHA: return {GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, false};
    case IImageBase::RGB: return {GL_RGB, GL_UNSIGNED_BYTE, false};
    case IImageBase::RGBA: return {GL_RGBA, GL_UNSIGNED_BYTE, false};
    case IImageBase::RGB565: return {GL_RGB, GL_UNSIGNED_SHORT_5_6_5, false};
    case IImageBase::RGBA5551: return {GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, false};
    case IImageBase::RGBA4444: return {GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, false};
    // The type stays 0 because glCompressedTexImage2D takes no type argument.
    case IImageBase::RGB_ETC: return {GL_ETC1_RGB8_OES, 0, true};
    case IImageBase::DEPTH16: return {GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, false};
    case IImageBase::DEPTH32: return {GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, false};
    // An id without a case gives zeros instead of an error, so callers have to pass a format
    // listed above.
    default: return {0, 0, false};
  }
}

void applyImage(ImageBaseImpl* image, const TextureDevice& device) {
  const int32_t id = image->getImageFormat();
  QV_REQUIRE(device.depthTextures || (id != IImageBase::DEPTH16 && id != IImageBase::DEPTH24),
             KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, withMessage("Platform doesn't support depth textures"));
  const GLenum target = isCube(image) ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
  const bool stale = image->getGenerationGL() != g_qvResourceTimeStamp;
  // Called ahead of the test so that it also runs for a stale image, which a short-circuited
  // condition would skip.
  const bool changed = image->checkImageUpdates();
  if (!stale && !changed) return;

  gl::Functions& gl = gl::functions();
  uint32_t name = image->getNameGL();
  // An image that merely changed keeps its name and has its levels specified again. A name that is
  // nonzero in this branch comes from another generation, and is deleted or just dropped as the
  // global flag says.
  if (stale || name == 0) {
    if (name != 0 && g_qvDeleteInvalidatedResource) {
      const GLuint old = name;
      gl.glDeleteTextures(1, &old);
    }
    GLuint made = 0;
    gl.glGenTextures(1, &made);
    name = made;
    // A new GL texture holds GL's default settings, no texture's.
    image->setParameterOwnerGL(0);
  }
  // Storing the current stamp with the name is what makes the next call see the image as up to
  // date.
  image->setNameGL(name, g_qvResourceTimeStamp);
  gl.glBindTexture(target, name);

  if (isCube(image)) {
    ImageCubeImpl* cube = static_cast<ImageCubeImpl*>(image);
    // GL numbers the cube face targets consecutively from POSITIVE_X, so face 1 goes to NEGATIVE_X
    // and face 2 to POSITIVE_Y. The engine's face order has to follow the same sequence.
    for (int32_t i = 0; i < ImageCubeImpl::FACE_COUNT; ++i) {
      uploadTextureBitmap(GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + i), cube->getFace(i).get());
    }
  } else if (image->getO3DType() == O3D_Bitmap) {
    uploadTextureBitmap(GL_TEXTURE_2D, static_cast<BitmapImpl*>(image));
  }
  // Must follow the upload, which reads from this buffer; the upload's lock has ended by now.
  if (device.resourcePolicy != 0) image->disposeBuffer();
}

void uploadTextureBitmap(GLenum target, BitmapImpl* bitmap) {
  gl::Functions& gl = gl::functions();
  const int32_t id = bitmap->getImageFormat();
  const TextureFormatGL f = textureFormatGL(id);
  const GLint internalFormat = GLint(f.format);
  // Tested before the guard below is made, because lock() allocates a missing buffer and the
  // bitmap would then upload meaningless pixels.
  if (bitmap->getPixels() == nullptr) {
    // Storage only: how render-target bitmaps become textures.
    gl.glTexImage2D(target, 0, internalFormat, bitmap->getWidth(), bitmap->getHeight(), 0, f.format, f.type, nullptr);
    return;
  }
  // Rows are packed without padding. With GL's default alignment of 4, an RGB row 5 pixels wide
  // (15 bytes) would be read as 16 and each following row would shift.
  gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // READ matters here: unlocking after a write mode bumps the change count, which would mark the
  // image as changed by its own upload.
  BitmapImpl::LockGuard guard(boost::intrusive_ptr<BitmapImpl>(bitmap), BitmapImpl::READ);
  const uint8_t* level = guard.pixels();
  for (int32_t i = 0; i < bitmap->getMipLevelCount(); ++i) {
    // The shorter side reaches 1 first and stays there: for 8x2, level 2 is 2x1, since 2 >> 2
    // gives 0.
    const int32_t w = std::max(bitmap->getWidth() >> i, 1);
    const int32_t h = std::max(bitmap->getHeight() >> i, 1);
    const int32_t size = ImageBaseImpl::levelSize(id, w, h);
    if (f.compressed) {
      gl.glCompressedTexImage2D(target, i, f.format, w, h, 0, size, level);
    } else {
      gl.glTexImage2D(target, i, internalFormat, w, h, 0, f.format, f.type, level);
    }
    // Levels lie back to back, so this size has to match the one BitmapImpl used when it laid out
    // the buffer.
    level += size;
  }
}

uint32_t bindTexture(TextureImpl* texture, const TextureDevice& device) {
  ImageBaseImpl* image = texture->getImageBase();
  const GLenum target = isCube(image) ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
  applyImage(image, device);
  gl::Functions& gl = gl::functions();
  // Read after applyImage, which may have replaced the name.
  const GLuint name = image->getNameGL();
  // Wrap and filter settings live in the GL texture, not in the engine's texture object. If
  // textures with serials 5 and 7 share an image, binding 5, 7 and 5 again sends the settings
  // three times, as the owner differs each time.
  if (!texture->isChanged() && texture->getParameterStamp() == g_qvResourceTimeStamp &&
      image->getParameterOwnerGL() == texture->getSerial()) {
    gl.glBindTexture(target, name);
    return name;
  }
  texture->setParameterStamp(g_qvResourceTimeStamp);
  image->setParameterOwnerGL(texture->getSerial());
  // applyImage binds nothing when the image was up to date, and the glTexParameteri calls below
  // act on whatever is bound.
  gl.glBindTexture(target, name);

  // Sides that are not powers of two can only clamp (GL ES 2.0), and have
  // no mip levels.
  const bool powerOfTwo = isPowerOfTwo(image->getWidth()) && isPowerOfTwo(image->getHeight());
  if (const Texture2DImpl* texture2D = dynamic_cast<const Texture2DImpl*>(texture)) {
    const GLint wrapS = powerOfTwo ? texture2D->getWrappingS() : GL_CLAMP_TO_EDGE;
    const GLint wrapT = powerOfTwo ? texture2D->getWrappingT() : GL_CLAMP_TO_EDGE;
    gl.glTexParameteri(target, GL_TEXTURE_WRAP_S, wrapS);
    gl.glTexParameteri(target, GL_TEXTURE_WRAP_T, wrapT);
  }

  // A mipmap filter on a texture lacking its full chain makes it incomplete in GL, and it would
  // not sample properly. BitmapImpl gives such images a single level under the same two
  // conditions.
  const bool noMipmaps = image->hasNoMipmapsFlag() || !powerOfTwo;
  const int32_t levelFilter = texture->getLevelFilter();
  GLint minification = GL_NEAREST;
  GLint magnification = GL_NEAREST;
  switch (texture->getImageFilter()) {
    case ITexture::FILTER_NEAREST:
      if (noMipmaps || levelFilter == ITexture::FILTER_BASE_LEVEL) {
        minification = GL_NEAREST;
      } else {
        // The first half of the GL name is the filter within a level, the second the filter
        // between levels. Any level filter other than linear or base level counts as nearest.
        minification = levelFilter == ITexture::FILTER_LINEAR ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST;
      }
      magnification = GL_NEAREST;
      break;
    case ITexture::FILTER_LINEAR:
      if (noMipmaps || levelFilter == ITexture::FILTER_BASE_LEVEL) {
        minification = GL_LINEAR;
      } else {
        minification = levelFilter == ITexture::FILTER_LINEAR ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST;
      }
      magnification = GL_LINEAR;
      break;
    default:  // anisotropic
      if (device.anisotropicFiltering) {
        // With a device maximum of 16 and a user limit of 8 this sets 8; with a maximum of 4 it
        // sets 4.
        gl.glTexParameteri(target, GL_TEXTURE_MAX_ANISOTROPY_EXT,
                           std::min(device.maxAnisotropy, device.anisotropyUserLimit));
      }
      // The texture's level filter is ignored here: levels are blended whenever there are any.
      minification = noMipmaps ? GL_LINEAR : GL_LINEAR_MIPMAP_LINEAR;
      magnification = GL_LINEAR;
      break;
  }
  if (texture->getImageFilter() != ITexture::FILTER_ANISOTROPIC && device.anisotropicFiltering) {
    // Another texture on this GL texture may have raised it.
    gl.glTexParameteri(target, GL_TEXTURE_MAX_ANISOTROPY_EXT, 1);
  }
  gl.glTexParameteri(target, GL_TEXTURE_MIN_FILTER, minification);
  gl.glTexParameteri(target, GL_TEXTURE_MAG_FILTER, magnification);
  texture->setChanged(false);
  return name;
}

void deleteTexture(ImageBaseImpl& image) {
  // A name from another generation must not reach glDeleteTextures, since the current context may
  // have given the same number to a different texture.
  if (image.getGenerationGL() != g_qvResourceTimeStamp || image.getNameGL() == 0) return;
  const GLuint name = image.getNameGL();
  gl::functions().glDeleteTextures(1, &name);
  // The generation is kept and the name zeroed, so a second call returns at the check above.
  image.setNameGL(0, image.getGenerationGL());
}

}  // namespace qv
