/*
 * Puts a 2D texture on a GL unit and brings its GL object up to date on the way.
 * bindTextureForUnit decides what is out of date, layoutOf and upload send the pixels, and
 * applyParameters then sets wrap and filters from the number of levels. Names and parameters are
 * stamped with g_qvResourceTimeStamp, so a new stamp makes both count as missing. GL calls act on
 * the bound texture, hence binding comes before upload and parameters.
 */
#include "qv_TextureUnitBinding.h"

#include "qv_Bitmap.h"
#include "qv_GL.h"
#include "qv_Texture2D.h"

namespace qv {

namespace {

struct PixelLayout {
  GLenum format;
  GLenum type;
};

// GL layout of the uncompressed formats; format 0 for those this path
// cannot upload (compressed and depth images).
PixelLayout layoutOf(int32_t formatId) {
  switch (formatId) {
    case IImageBase::ALPHA: return {GL_ALPHA, GL_UNSIGNED_BYTE};
    case IImageBase::LUMINANCE: return {GL_LUMINANCE, GL_UNSIGNED_BYTE};
    case IImageBase::LUMINANCE_ALPHA: return {GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE};
    case IImageBase::RGB: return {GL_RGB, GL_UNSIGNED_BYTE};
    case IImageBase::RGBA: return {GL_RGBA, GL_UNSIGNED_BYTE};
    case IImageBase::RGB565: return {GL_RGB, GL_UNSIGNED_SHORT_5_6_5};
    case IImageBase::RGBA5551: return {GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1};
    case IImageBase::RGBA4444: return {GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4};
    default: return {0, 0};
  }
}

// A power of two shares no bit with its predecessor: 64 & 63 is 0, but 96 & 95 is 64. Zero would
// pass that test, so it is excluded first.
bool isPowerOfTwo(int32_t n) { return n > 0 && (n & (n - 1)) == 0; }

// Levels uploaded: the bitmap's whole chain, or none for images this path
// cannot read.
int32_t upload(ImageBaseImpl* image) {
  gl::Functions& gl = gl::functions();
  auto* bitmap = dynamic_cast<BitmapImpl*>(image);
  const PixelLayout layout = layoutOf(image->getImageFormat());
  if (bitmap == nullptr || layout.format == 0) return 0;
  // Rows are tightly packed. With GL's default alignment of 4, an RGB row 3 pixels wide would be
  // read as 12 bytes instead of 9.
  gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  const uint8_t* pixels = bitmap->getPixels();
  // Without pixels only level 0 is specified, with null data, which gives the texture storage but
  // no contents.
  const int32_t levels = pixels != nullptr ? bitmap->getMipLevelCount() : 1;
  for (int32_t level = 0; level < levels; ++level) {
    // The shorter side reaches zero first and is held at 1: an 8x2 image has levels 8x2, 4x1, 2x1
    // and 1x1.
    const int32_t w = bitmap->getWidth() >> level;
    const int32_t h = bitmap->getHeight() >> level;
    gl.glTexImage2D(GL_TEXTURE_2D, level, GLint(layout.format), w > 0 ? w : 1, h > 0 ? h : 1, 0, layout.format,
                    layout.type, pixels != nullptr ? pixels + bitmap->levelOffset(level) : nullptr);
  }
  return levels;
}

void applyParameters(Texture2DImpl* texture, int32_t levels) {
  gl::Functions& gl = gl::functions();
  const ImageBaseImpl* image = texture->getImageBase();
  // GL ES 2.0 samples a non-power-of-two texture only clamped and without
  // mip levels.
  const bool powerOfTwo = isPowerOfTwo(image->getWidth()) && isPowerOfTwo(image->getHeight());
  const GLint wrapS = powerOfTwo ? texture->getWrappingS() : GL_CLAMP_TO_EDGE;
  const GLint wrapT = powerOfTwo ? texture->getWrappingT() : GL_CLAMP_TO_EDGE;
  const bool nearest = texture->getImageFilter() == ITexture::FILTER_NEAREST;
  // A mipmap filter on a texture with one level would make it incomplete, and GL would sample it
  // as black.
  const bool mipmapped = powerOfTwo && levels > 1 && texture->getLevelFilter() != ITexture::FILTER_BASE_LEVEL;
  GLint minFilter = nearest ? GL_NEAREST : GL_LINEAR;
  if (mipmapped) {
    const bool nearestLevel = texture->getLevelFilter() == ITexture::FILTER_NEAREST;
    minFilter = nearest ? (nearestLevel ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_LINEAR)
                        : (nearestLevel ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_LINEAR);
  }
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrapS);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrapT);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, nearest ? GL_NEAREST : GL_LINEAR);
}

}  // namespace

bool bindTextureForUnit(int32_t unit, Texture2DImpl* texture, bool alreadyBound, int32_t& activeUnit) {
  gl::Functions& gl = gl::functions();
  ImageBaseImpl* image = texture != nullptr ? texture->getImageBase() : nullptr;
  const bool stale = image != nullptr && (image->getNameGL() == 0 || image->getGenerationGL() != g_qvResourceTimeStamp);
  // checkImageUpdates consumes the change: ask only when the name stays.
  const bool changed = image != nullptr && !stale && image->checkImageUpdates();
  const bool parameters =
      texture != nullptr && (texture->isChanged() || texture->getParameterStamp() != g_qvResourceTimeStamp);
  if (alreadyBound && !stale && !changed && !parameters) return false;

  if (activeUnit != unit) {
    gl.glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    activeUnit = unit;
  }
  if (image == nullptr) {
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    return true;
  }
  // Stays -1 when nothing is uploaded, which differs from an upload that returned 0 levels.
  int32_t levels = -1;
  if (stale) {
    GLuint old = image->getNameGL();
    // The old name is deleted only when the flag allows it; otherwise it is just dropped and
    // replaced.
    if (old != 0 && g_qvDeleteInvalidatedResource) gl.glDeleteTextures(1, &old);
    GLuint name = 0;
    gl.glGenTextures(1, &name);
    image->setNameGL(name, g_qvResourceTimeStamp);
    // Consumes a pending pixel change, since the upload below covers it; left pending, it would
    // cause a second upload at the next bind.
    image->checkImageUpdates();
    gl.glBindTexture(GL_TEXTURE_2D, name);
    levels = upload(image);
  } else {
    gl.glBindTexture(GL_TEXTURE_2D, image->getNameGL());
    if (changed) levels = upload(image);
  }
  // An upload also leads here, because the level count helps to choose the minification filter.
  if (parameters || levels >= 0) {
    const auto* bitmap = dynamic_cast<const BitmapImpl*>(image);
    applyParameters(texture, bitmap != nullptr && bitmap->getPixels() != nullptr ? bitmap->getMipLevelCount() : 1);
    texture->setChanged(false);
    texture->setParameterStamp(g_qvResourceTimeStamp);
  }
  return true;
}

}  // namespace qv
