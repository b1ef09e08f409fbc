/*
 * Wraps a cube image as an engine texture and builds such textures for the balls. For a ball,
 * loadBallTexture makes an empty RGB cube, then names, reads, checks and stores its faces one at a
 * time, and only then creates the texture over it. The reader is a parameter, so the
 * storage-backed overload merely supplies one that adds the data directory. A face that fails its
 * check stops the load before a texture exists.
 */
#include "pool_TextureCube.h"

#include <cstdio>

#include "ozm_Error.h"
#include "qv_Bitmap.h"
#include "qv_MemoryObjectBase.h"
#include "qv_QVBase.h"
#include "qv_Storage.h"

namespace qv {

namespace {

// A static object, so the copy function is registered for this class id during static
// initialisation, with no call from elsewhere.
DuplicatorRegistration g_textureCubeCopy(O3D_TextureCube, &copyObject<TextureCubeImpl>);

}  // namespace

TextureCubeImpl::TextureCubeImpl(const boost::intrusive_ptr<ImageCubeImpl>& image) : m_image(image) {}

// Only the reference is copied, so both textures show the same cube and a change to its pixels
// affects both.
TextureCubeImpl::TextureCubeImpl(const TextureCubeImpl* source) : TextureImpl(source), m_image(source->m_image) {}

TextureCubeImpl::~TextureCubeImpl() { m_image.reset(); }

void TextureCubeImpl::setImage(const boost::intrusive_ptr<ImageCubeImpl>& image) {
  // The test is by identity, so setting the held image again leaves the changed mark as it was.
  if (image == m_image) return;
  m_image = image;
  m_changed = 1;
}

}  // namespace qv

namespace pool {

namespace {

// Red, green and blue of one pixel of an 8-bit format.
void rgbOf(int32_t format, const uint8_t* pixel, uint8_t out[3]) {
  // Reads only the bytes the format has: a luminance-alpha pixel (90, 200) gives 90, 90, 90, and
  // its alpha is dropped.
  switch (format) {
    case qv::IImageBase::LUMINANCE:
    case qv::IImageBase::LUMINANCE_ALPHA: out[0] = out[1] = out[2] = pixel[0]; break;
    // An alpha-only pixel carries no colour, so it becomes white.
    case qv::IImageBase::ALPHA: out[0] = out[1] = out[2] = 255; break;
    default:  // RGB, RGBA
      out[0] = pixel[0];
      out[1] = pixel[1];
      out[2] = pixel[2];
      break;
  }
}

// The face as the cube wants it: RGB, edge 128, with its mip levels (a
// cube's faces must agree in format word and levels).
boost::intrusive_ptr<qv::BitmapImpl> rgbFace(const boost::intrusive_ptr<qv::ImageBaseImpl>& image,
                                             const std::string& path) {
  // A null image or another class gets format 0 and thus 0 channels, which must stay distinct from
  // the four formats below. The size test then never touches a null image.
  const bool bitmap = image && qv::isOfClass(image->getO3DType(), qv::O3D_Bitmap);
  const int32_t format = bitmap ? image->getImageFormat() : 0;
  const int32_t channels = format == qv::IImageBase::RGB                                            ? 3
                           : format == qv::IImageBase::RGBA                                         ? 4
                           : format == qv::IImageBase::LUMINANCE_ALPHA                              ? 2
                           : format == qv::IImageBase::LUMINANCE || format == qv::IImageBase::ALPHA ? 1
                                                                                                    : 0;
  if (channels == 0 || image->getWidth() != kBallFaceEdge || image->getHeight() != kBallFaceEdge) {
    char message[1200];
    std::snprintf(message, sizeof message, "%s is not a %dx%d picture", path.c_str(), kBallFaceEdge, kBallFaceEdge);
    pushException(KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, message);
  }
  // The class check above makes this cast valid, and the failure raised there keeps wrong sizes
  // from getting this far.
  boost::intrusive_ptr<qv::BitmapImpl> source(static_cast<qv::BitmapImpl*>(image.get()));
  // An RGB picture is returned itself, without copying its pixels.
  if (source->getFormat() == qv::IImageBase::RGB) return source;
  auto face = qv::makeObject<qv::BitmapImpl>(int32_t(qv::IImageBase::RGB), kBallFaceEdge, kBallFaceEdge);
  qv::BitmapImpl::LockGuard from(source, qv::BitmapImpl::READ);
  qv::BitmapImpl::LockGuard to(face, qv::BitmapImpl::WRITE);
  const int32_t pixels = kBallFaceEdge * kBallFaceEdge;
  // Rows are taken as packed without padding, so one index covers the picture. For RGBA, pixel 129
  // is read at byte 516 and written at byte 387.
  for (int32_t i = 0; i < pixels; ++i) rgbOf(format, from.pixels() + i * channels, to.pixels() + i * 3);
  // Must follow the loop, since the smaller levels are computed from the pixels it wrote.
  face->generateMipmaps();
  return face;
}

}  // namespace

std::string ballFacePath(int32_t number, int32_t face) {
  char path[1024];
  // Ball 7, face 2 gives "balls/ball07/face2.png"; the ball number is padded to two digits, the
  // face number is not.
  std::snprintf(path, sizeof path, "balls/ball%02d/face%d.png", static_cast<int>(number), static_cast<int>(face));
  return path;
}

boost::intrusive_ptr<qv::TextureCubeImpl> loadBallTexture(int32_t number, const ImageReader& read) {
  auto cube = qv::makeObject<qv::ImageCubeImpl>(int32_t(qv::IImageBase::RGB), kBallFaceEdge);
  for (int32_t f = 0; f < qv::ImageCubeImpl::FACE_COUNT; ++f) {
    const std::string name = ballFacePath(number, f);
    // Relies on the six face constants being consecutive from POSITIVE_X, in the order the files
    // are numbered.
    cube->set(qv::ImageCubeImpl::POSITIVE_X + f, rgbFace(read(name), name));
  }
  auto texture = qv::makeObject<qv::TextureCubeImpl>(cube);
  // Small on screen: sampled between mip levels, as the 2D pictures are.
  texture->setFiltering(qv::ITexture::FILTER_LINEAR, qv::ITexture::FILTER_LINEAR);
  return texture;
}

boost::intrusive_ptr<qv::TextureCubeImpl> loadBallTexture(const std::string& dataDirectory, int32_t number) {
  boost::intrusive_ptr<qv::StorageImpl> storage = qv::StorageImpl::instance();
  // Capturing by reference is fine here because the reader is used only until this call returns.
  return loadBallTexture(number, [&](const std::string& name) {
    const std::string path = dataDirectory + name;
    return storage->getImage(path.c_str(), false);
  });
}

}  // namespace pool
