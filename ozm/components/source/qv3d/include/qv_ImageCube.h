// A cube image: six square face bitmaps sharing the cube's format word
// and size, in the order +X, -X, +Y, -Y, +Z, -Z (the GL cube-map face
// order, so face index i is uploaded to the +X target plus i).
#pragma once

#include <boost/intrusive_ptr.hpp>
#include <cstdint>

#include "qv_Bitmap.h"
#include "qv_ImageBase.h"

namespace qv {

class ImageCubeImpl : public ImageBaseImpl {
 public:
  // Face ids taken by set, in face order.
  enum : int32_t {
    POSITIVE_X = 56,
    NEGATIVE_X = 57,
    POSITIVE_Y = 58,
    NEGATIVE_Y = 59,
    POSITIVE_Z = 60,
    NEGATIVE_Z = 61,
  };
  static constexpr int32_t FACE_COUNT = 6;

  // The base checks on (format, size, size); six faces without pixels.
  ImageCubeImpl(int32_t format, int32_t size);
  ~ImageCubeImpl() override;

  int32_t getO3DType() const override { return O3D_ImageCube; }
  // True once after a face was replaced or any face's pixels changed, as
  // well as after the cube's own changes.
  bool checkImageUpdates() override;
  void disposeBuffer() override;

  // Writes the base level of a face (56..61, else type 2 "Incorrect face").
  void set(int32_t face, const uint8_t* data, int32_t size);
  // Replaces a face ("Image is NULL" type 6; "Incorrect face" and
  // "Incorrect image format or size" type 2 when the bitmap's size or
  // whole format word differs from the cube's).
  void set(int32_t face, const boost::intrusive_ptr<BitmapImpl>& bitmap);
  // Index 0..5; null for any other index.
  boost::intrusive_ptr<BitmapImpl> getFace(int32_t index) const;

 private:
  boost::intrusive_ptr<BitmapImpl> m_faces[FACE_COUNT];
  // Each face's change count when the cube last reported its updates; a
  // face's own seen count is left to whoever else samples the bitmap.
  int32_t m_seenFaceCounts[FACE_COUNT] = {};
};

}  // namespace qv
