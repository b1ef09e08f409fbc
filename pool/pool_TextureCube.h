// The cube-map texture: an engine texture over a cube image, which the
// renderer binds as a GL cube map (it binds by the image's type). The pool
// program's one engine class of its own; its ball loader builds one per
// ball from six face pictures.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <boost/intrusive_ptr.hpp>

#include "qv_ClassId.h"
#include "qv_ImageCube.h"
#include "qv_Texture.h"

namespace qv {

class TextureCubeImpl : public TextureImpl {
 public:
  // The image may be null (a texture without one binds nothing).
  explicit TextureCubeImpl(const boost::intrusive_ptr<ImageCubeImpl>& image);
  // For duplicate: shares the image; the copy is marked changed.
  explicit TextureCubeImpl(const TextureCubeImpl* source);
  ~TextureCubeImpl() override;

  int32_t getO3DType() const override { return O3D_TextureCube; }
  // Not counted.
  ImageBaseImpl* getImageBase() const override { return m_image.get(); }

  boost::intrusive_ptr<ImageCubeImpl> getImage() const { return m_image; }
  // Null allowed; the new image's reference is taken before the old one's
  // is dropped, so setting the image it holds keeps it alive. A new image
  // marks the texture changed, so the renderer applies its settings to the
  // image's GL texture.
  void setImage(const boost::intrusive_ptr<ImageCubeImpl>& image);

 private:
  boost::intrusive_ptr<ImageCubeImpl> m_image;
};

}  // namespace qv

namespace pool {

// The edge of a ball's cube faces, in pixels.
constexpr int32_t kBallFaceEdge = 128;

// The face picture of ball `number` (0 to 15), face `face` (0 to 5, the
// engine's faces +X, -X, +Y, -Y, +Z, -Z): "balls/ball%02d/face%d.png".
std::string ballFacePath(int32_t number, int32_t face);

// A new cube texture for ball `number`: an RGB cube of edge 128 whose face
// f is the picture ballFacePath(number, f) under `dataDirectory` (empty or
// ending in '/'), loaded through the engine storage. A picture of another
// 8-bit format of that size is turned into RGB; a missing or unreadable
// file, or one of another size, raises the engine's failure.
boost::intrusive_ptr<qv::TextureCubeImpl> loadBallTexture(const std::string& dataDirectory, int32_t number);

// The picture of a data file by its name under the data directory.
using ImageReader = std::function<boost::intrusive_ptr<qv::ImageBaseImpl>(const std::string& name)>;
// The same with the face pictures from `read` (given ballFacePath's
// names); a failure it raises stops the load as a missing file does.
boost::intrusive_ptr<qv::TextureCubeImpl> loadBallTexture(int32_t number, const ImageReader& read);

}  // namespace pool
