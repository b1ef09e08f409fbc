/*
 * Produces spawn positions for particles: on a disc, a rectangle, a ring, the triangles of a mesh,
 * or wherever a randomly chosen child emitter puts them. A getLocation call hands nextLocation a
 * lambda that fills three floats and returns the pointer it gets back. The mesh emitter does its
 * heavy work once in the constructor, copying and transforming the vertices, so later draws read
 * only its own arrays.
 */
#include "ps_Emitter.h"

#include <cmath>

#include "ozm_Error.h"

namespace qv {

EmitterPointImpl::EmitterPointImpl(const float* centerXY, float discRadius) : radius(discRadius) {
  center[0] = centerXY[0];
  center[1] = centerXY[1];
}

float* EmitterPointImpl::getLocation() {
  return nextLocation([this](float* out) {
    float x = 0.0f;
    float y = 0.0f;
    // Rejection keeps the draw uniform over the disc; a radius of 0 gives
    // the centre at once.
    do {
      x = Random_Float(-radius, radius);
      y = Random_Float(-radius, radius);
    } while (x * x + y * y > radius * radius);
    out[0] = center[0] + x;
    out[1] = center[1] + y;
    out[2] = 0.0f;
  });
}

float* EmitterPlaneImpl::getLocation() {
  return nextLocation([this](float* out) {
    // Drawing over twice the extent and halving keeps the rectangle centred: a width of 4 draws -4
    // to 4 and yields -2 to 2. A zero or negative extent collapses that axis onto the centre.
    float x = width > 0.0f ? Random_Float(-width, width) * 0.5f : 0.0f;
    float y = height > 0.0f ? Random_Float(-height, height) * 0.5f : 0.0f;
    out[0] = center[0] + x;
    out[1] = center[1] + y;
    out[2] = 0.0f;
  });
}

float* EmitterCircleImpl::getLocation() {
  return nextLocation([this](float* out) {
    float angle = angleMin < angleMax ? Random_GaussianApproximation(angleMin, angleMax) : 0.0f;
    float c = std::cos(angle);
    float s = std::sin(angle);
    // x and y are drawn separately, so the point falls in the box spanned by the inner and outer
    // edge points at this angle. At angle 0 with radii 1 and 2, x moves 1 to 2 and y stays 0.
    out[0] = center[0] + Random_Float(innerRadius * c, outerRadius * c);
    out[1] = center[1] + Random_Float(innerRadius * s, outerRadius * s);
    out[2] = 0.0f;
  });
}

namespace {

// Smallest triangle area a flash may sit on; smaller ones are slivers.
constexpr double kMinTriangleArea = 0.002;

}  // namespace

EmitterMeshImpl::EmitterMeshImpl(const boost::intrusive_ptr<MeshImpl>& mesh,
                                 const boost::intrusive_ptr<MatrixImpl>& transform) {
  m3g_MemBuffer<float> scaleBias(4);
  OZM_REQUIRE(scaleBias.length() == 4, KW_OZM_EXCEPTION_OUT_OF_MEMORY, "!scaleBias");
  const boost::intrusive_ptr<VertexArrayImpl>& positions = mesh->getVertexBuffer()->getPositions(&scaleBias);
  int32_t vertexCount = positions ? positions->getVertexCount() : 0;
  if (vertexCount > 0) {
    vertices = m3g_MemBuffer<float>(vertexCount * 3);
    OZM_REQUIRE(vertices.length() == vertexCount * 3, KW_OZM_EXCEPTION_OUT_OF_MEMORY, "!vertices");
    positions->get(0, vertexCount, vertices);
  }
  for (int32_t v = 0; v < vertexCount; ++v) {
    float* p = vertices.data() + 3 * v;
    // Undo the stored scale and bias before transforming: slot 0 is the scale, slots 1 to 3 the
    // bias. With scale 2 and x bias 10, a stored 3 becomes 16. w is 1 so that a translation in the
    // transform applies.
    float x = scaleBias[1] + scaleBias[0] * p[0];
    float y = scaleBias[2] + scaleBias[0] * p[1];
    float z = scaleBias[3] + scaleBias[0] * p[2];
    float w = 1.0f;
    if (transform) transform->transform(x, y, z, w);
    p[0] = x;
    p[1] = y;
    p[2] = z;
  }
  // Only submesh 0 is used. Without indices the array stays empty and getLocation takes its
  // fallback.
  IndexBufferImpl* submesh = mesh->getSubmeshIndexBuffer(0);
  int32_t indexCount = submesh != nullptr ? submesh->getIndexCount() : 0;
  if (indexCount > 0) {
    indices = m3g_MemBuffer<int32_t>(indexCount);
    OZM_REQUIRE(indices.length() == indexCount, KW_OZM_EXCEPTION_OUT_OF_MEMORY, "!indices");
    submesh->getIndices(indices);
  }
  // Stops at the first usable triangle. The retry loop in getLocation depends on this flag,
  // because with no usable triangle it would not end.
  for (int32_t t = 0; t < indices.length() / 3 && !m_hasUsableTriangle; ++t) m_hasUsableTriangle = isUsableTriangle(t);
}

bool EmitterMeshImpl::isUsableTriangle(int32_t t) const {
  int32_t vertexCount = vertices.length() / 3;
  const float* corner[3];
  for (int32_t k = 0; k < 3; ++k) {
    int32_t index = indices[3 * t + k];
    if (index < 0 || index >= vertexCount) return false;
    corner[k] = vertices.data() + 3 * index;
  }
  double ab[3], ac[3];
  for (int32_t k = 0; k < 3; ++k) {
    ab[k] = double(corner[1][k]) - corner[0][k];
    ac[k] = double(corner[2][k]) - corner[0][k];
  }
  double cx = ab[1] * ac[2] - ab[2] * ac[1];
  double cy = ab[2] * ac[0] - ab[0] * ac[2];
  double cz = ab[0] * ac[1] - ab[1] * ac[0];
  return 0.5 * std::sqrt(cx * cx + cy * cy + cz * cz) > kMinTriangleArea;
}

float* EmitterMeshImpl::getLocation() {
  return nextLocation([this](float* out) {
    if (!m_hasUsableTriangle) {
      // Fallback is the first vertex, or the origin when the mesh has no vertices.
      for (int32_t k = 0; k < 3; ++k) out[k] = vertices.length() >= 3 ? vertices[k] : 0.0f;
      return;
    }
    int32_t t = 0;
    do {
      t = Random_Int(0, indices.length() / 3);
    } while (!isUsableTriangle(t));
    // The lower bound of 0.1 keeps the sum above zero. Divided by it, the weights add up to 1, so
    // the point lies inside the triangle: 1, 1 and 2 become 0.25, 0.25 and 0.5.
    float w1 = Random_Float(0.1f, 100.0f);
    float w2 = Random_Float(0.1f, 100.0f);
    float w3 = Random_Float(0.1f, 100.0f);
    float sum = w1 + w2 + w3;
    w1 /= sum;
    w2 /= sum;
    w3 /= sum;
    const float* a = vertices.data() + 3 * indices[3 * t];
    const float* b = vertices.data() + 3 * indices[3 * t + 1];
    const float* c = vertices.data() + 3 * indices[3 * t + 2];
    for (int32_t k = 0; k < 3; ++k) out[k] = w1 * a[k] + w2 * b[k] + w3 * c[k];
  });
}

EmitterCompositeImpl::~EmitterCompositeImpl() { children.clear(); }

float* EmitterCompositeImpl::getLocation() {
  return nextLocation([this](float* out) {
    // With no children, out is left as nextLocation supplied it.
    if (children.size() == 0) return;
    int32_t index = Random_Int(0, children.size());
    const float* child = children[index]->getLocation();
    out[0] = child[0];
    out[1] = child[1];
    // Depth is flattened, so a mesh child loses its z here.
    out[2] = 0.0f;
  });
}

void EmitterCompositeImpl::add(boost::intrusive_ptr<EmitterImpl> child) {
  OZM_REQUIRE(children.append(child), KW_OZM_EXCEPTION_OUT_OF_MEMORY, "!children.append(child)");
}

void EmitterCompositeImpl::remove(int32_t index) {
  if (index < 0 || index >= children.size()) return;
  children.erase(index, 1);
}

}  // namespace qv
