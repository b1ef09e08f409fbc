// Cloth, rope and volumetric body built from a mesh made of arbitrary
// bytes: positions (any float, NaN and infinities included), triangle
// indices that may name no vertex, any resolution and submesh number. A
// build either succeeds or is refused with qvphys::Exception; it never
// reads outside the mesh or divides by zero.
//
// Layout: kind (0 cloth, 1 rope, 2 volumetric), resolution A, resolution B
// (signed bytes), submesh (signed byte), flags (1 rectify, 2 fixed bands,
// 4 no texture, 8 no material), vertex count, then 12 bytes per vertex,
// then a triangle count and three index bytes per triangle.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "qv_Bitmap.h"
#include "qv_Exterior.h"
#include "qv_IndexBuffer.h"
#include "qv_Material.h"
#include "qv_Mesh.h"
#include "qv_Texture2D.h"
#include "qv_VertexArray.h"
#include "qv_VertexBuffer.h"
#include "qvphys_Cloth.h"
#include "qvphys_Exception.h"
#include "qvphys_Rope.h"
#include "qvphys_VolumetricSoftBody.h"

namespace {

class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  bool take(void* out, size_t n) {
    if (m_size - m_at < n) return false;
    std::memcpy(out, m_data + m_at, n);
    m_at += n;
    return true;
  }
  uint8_t byte() {
    uint8_t b = 0;
    take(&b, 1);
    return b;
  }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_at = 0;
};

boost::intrusive_ptr<qv::ExteriorImpl> appearance(uint8_t flags) {
  boost::intrusive_ptr<qv::ExteriorImpl> exterior(new qv::ExteriorImpl());
  if ((flags & 4) == 0) {
    const uint8_t white[16] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
    boost::intrusive_ptr<qv::BitmapImpl> image(new qv::BitmapImpl(qv::IImageBase::RGBA, 2, 2, white, 16));
    exterior->setTexture(0, boost::intrusive_ptr<qv::Texture2DImpl>(new qv::Texture2DImpl(image)));
  }
  if ((flags & 8) == 0) exterior->setMaterial(boost::intrusive_ptr<qv::MaterialImpl>(new qv::MaterialImpl()));
  return exterior;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in(data, size);
  const uint8_t kind = in.byte() % 3;
  const int32_t resolutionA = int8_t(in.byte());
  const int32_t resolutionB = int8_t(in.byte());
  const int32_t submesh = int8_t(in.byte());
  const uint8_t flags = in.byte();
  const int32_t vertices = in.byte();
  if (vertices == 0) return 0;  // the engine has no empty vertex array
  std::vector<float> xyz(size_t(vertices) * 3, 0.0f);
  in.take(xyz.data(), xyz.size() * sizeof(float));
  const int32_t triangles = in.byte();
  std::vector<int32_t> indices(size_t(triangles) * 3, 0);
  for (int32_t& index : indices) index = in.byte();

  boost::intrusive_ptr<qv::VertexArrayImpl> positions(new qv::VertexArrayImpl(vertices, 3, qv::IVertexArray::FLOAT));
  positions->set(0, vertices, m3g_MemBuffer<float>(xyz.data(), int32_t(xyz.size()), false));
  boost::intrusive_ptr<qv::VertexBufferImpl> vb(new qv::VertexBufferImpl());
  vb->setPositions(positions, 1.0f, nullptr);
  boost::intrusive_ptr<qv::MeshImpl> mesh(new qv::MeshImpl(1, 0));
  mesh->setVertexBuffer(vb);
  if (triangles > 0) {
    m3g_MemBuffer<int32_t> list(indices.data(), int32_t(indices.size()), false);
    mesh->setIndexBuffer(0, boost::intrusive_ptr<qv::IndexBufferImpl>(
                                new qv::IndexBufferImpl(qv::IndexBufferImpl::TRIANGLES, triangles, list)));
  }
  mesh->setExterior(0, appearance(flags));

  try {
    if (kind == 0) {
      qvphys::ClothInitializer init;
      init.mesh = mesh;
      init.submesh = submesh;
      init.resolutionA = resolutionA;
      init.resolutionB = resolutionB;
      init.rectify = (flags & 1) != 0;
      if ((flags & 2) != 0) init.fixedBandLowA = init.fixedBandHighB = 0.5f;
      boost::intrusive_ptr<qvphys::Cloth> cloth(new qvphys::Cloth(init));
      cloth->clip(qvphys::Cloth::Sides::fromBits(15));
      cloth->sync(true);
    } else if (kind == 1) {
      qvphys::RopeInitializer init;
      init.mesh = mesh;
      init.submesh = submesh;
      init.resolution = resolutionA;
      boost::intrusive_ptr<qvphys::Rope> rope(new qvphys::Rope(init));
      rope->sync(true);
    } else {
      boost::intrusive_ptr<qvphys::VolumetricSoftBody> body(new qvphys::VolumetricSoftBody(mesh, 1.0f));
      if (body->model() != nullptr) body->sync(true);
    }
  } catch (const qvphys::Exception&) {
  }
  return 0;
}
