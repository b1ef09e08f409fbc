/*
 * Moves geometry and transforms between QV scene objects and Bullet. Vertices are read as plain
 * floats, three per vertex, with the buffer's scale and bias and the mesh's own scale applied, and
 * boxes, centres and spheres are worked out from that list. A box is six floats, three minimums
 * followed by three maximums. A mesh without vertex data gives an empty list, which the mesh forms
 * of the box, centre and sphere functions report as false.
 */
#include "qvphys_MeshAccess.h"

#include <cmath>
#include <cstdlib>

#include "ozm_Log.h"
#include "qv_IndexBuffer.h"
#include "qv_Matrix.h"
#include "qv_VertexArray.h"
#include "qv_VertexBuffer.h"
#include "qvphys_Exception.h"

namespace qvphys {

namespace {

// An unknown type gives 0, which readIndices turns into an empty list.
int indicesPerPrimitive(int32_t type) {
  switch (type) {
    case qv::IndexBufferImpl::TRIANGLES: return 3;
    case qv::IndexBufferImpl::LINES: return 2;
    case qv::IndexBufferImpl::POINT_SPRITES: return 1;
    default: return 0;
  }
}

// The indices of one buffer; a slot without a buffer holds none.
void readIndices(const qv::MeshImpl& mesh, int indexBuffer, std::vector<int>& out) {
  out.clear();
  boost::intrusive_ptr<qv::IndexBufferImpl> buffer = mesh.getIndexBuffer(uint32_t(indexBuffer));
  if (!buffer) return;
  int32_t n = buffer->getPrimitiveCount() * indicesPerPrimitive(buffer->getPrimitiveType());
  if (n <= 0) return;
  m3g_MemBuffer<int32_t> indices(n);
  buffer->getIndices(indices);
  out.assign(indices.data(), indices.data() + n);
}

}  // namespace

// An indexBuffer below 0 selects all vertices. Otherwise each vertex the buffer refers to appears
// once, in vertex order, so places in the result do not match the mesh's indices: indices 5, 2, 5
// give vertex 2, then vertex 5. The result is true even when the list stays empty.
bool getVertices(const boost::intrusive_ptr<qv::MeshImpl>& mesh, std::vector<float>& out, int indexBuffer) {
  QVPHYS_REQUIRE(mesh, Exception::INVALID_ARGUMENT, "getVertices(): null mesh pointer");
  out.clear();
  const boost::intrusive_ptr<qv::VertexBufferImpl>& vertices = mesh->getVertexBuffer();
  if (!vertices) return true;
  m3g_MemBuffer<float> scaleBias(4);
  const boost::intrusive_ptr<qv::VertexArrayImpl>& positions = vertices->getPositions(&scaleBias);
  if (!positions) return true;
  const int32_t count = positions->getVertexCount();
  // Read by the array's own stride: a 2-component array has z = 0, a 4-
  // component one drops w. Reading three floats per vertex would run past
  // the end of a 2-component array.
  const int32_t stride = positions->getComponentCount();
  if (count <= 0 || stride <= 0) return true;
  m3g_MemBuffer<float> values(count * stride);
  positions->get(0, count, values);

  std::vector<bool> used(size_t(count), indexBuffer < 0);
  if (indexBuffer >= 0) {
    std::vector<int> indices;
    readIndices(*mesh, indexBuffer, indices);
    for (int index : indices) {
      if (index >= 0 && index < count) {
        used[size_t(index)] = true;
      } else {
        ozm_log_internal(1, "qvphys: getVertices(): index %d outside the %d vertices ignored\n", index, count);
      }
    }
  }
  m3g_MemBuffer<float> nodeScale(3);
  mesh->getScale(nodeScale);
  const float scale = scaleBias[0];
  out.reserve(size_t(count) * 3);
  for (int32_t i = 0; i < count; ++i) {
    if (!used[size_t(i)]) continue;
    const float* p = values.data() + size_t(i) * size_t(stride);
    for (int32_t axis = 0; axis < 3; ++axis) {
      float v = axis < stride ? p[axis] : 0.0f;
      // With scale 0.5, bias 1 and a node scale of 2, a stored 10 becomes (1 + 10 * 0.5) * 2 = 12.
      out.push_back((scaleBias[1 + axis] + v * scale) * nodeScale[axis]);
    }
  }
  return true;
}

bool getIndices(const boost::intrusive_ptr<qv::MeshImpl>& mesh, int indexBuffer, std::vector<int>& out) {
  QVPHYS_REQUIRE(mesh, Exception::INVALID_ARGUMENT, "getIndices(): null mesh pointer");
  readIndices(*mesh, indexBuffer, out);
  return true;
}

bool setVertices(const boost::intrusive_ptr<qv::MeshImpl>& mesh, const std::vector<float>& vertices) {
  const int32_t n = int32_t(vertices.size() / 3);
  // Tested before the mesh, so fewer than three floats return false even for a null mesh. Leftover
  // floats are dropped: 7 floats make 2 vertices.
  if (n < 1) return false;
  QVPHYS_REQUIRE(mesh, Exception::INVALID_ARGUMENT, "setVertices(): null mesh pointer");
  boost::intrusive_ptr<qv::VertexArrayImpl> array(new qv::VertexArrayImpl(n, 3, qv::IVertexArray::FLOAT));
  m3g_MemBuffer<float> values(const_cast<float*>(vertices.data()), n * 3, false);
  array->set(0, n, values);
  if (!mesh->getVertexBuffer())
    mesh->setVertexBuffer(boost::intrusive_ptr<qv::VertexBufferImpl>(new qv::VertexBufferImpl()));
  mesh->getVertexBuffer()->setPositions(array, 1.0f, nullptr);
  return true;
}

bool getBoundingBox(float* box, const std::vector<float>& vertices) {
  // Starting from zeros keeps the origin inside the box: x values from 2 to 5 give 0 to 5. One
  // value can therefore never pass both tests below.
  for (int i = 0; i < 6; ++i) box[i] = 0.0f;
  const size_t n = vertices.size() / 3;
  for (size_t v = 0; v < n; ++v) {
    for (int axis = 0; axis < 3; ++axis) {
      float c = vertices[v * 3 + size_t(axis)];
      if (c < box[axis]) {
        box[axis] = c;
      } else if (c > box[3 + axis]) {
        box[3 + axis] = c;
      }
    }
  }
  return n > 0;
}

bool getBoundingBox(float* box, const boost::intrusive_ptr<qv::MeshImpl>& mesh, int indexBuffer) {
  std::vector<float> vertices;
  getVertices(mesh, vertices, indexBuffer);
  return getBoundingBox(box, vertices);
}

bool getCenterOffset(btVector3& out, const float* box) {
  QVPHYS_REQUIRE(box, Exception::INVALID_ARGUMENT,
                 "getCenterOffset(): null pointer passed where bounding box coordinates expected");
  // The middle of each axis: -1 and 5 give 2. Halving before adding keeps the sum of two huge
  // values from overflowing.
  out = btVector3(box[0] * 0.5f + box[3] * 0.5f, box[1] * 0.5f + box[4] * 0.5f, box[2] * 0.5f + box[5] * 0.5f);
  out[3] = 0.0f;
  return true;
}

bool getCenterOffset(btVector3& out, const boost::intrusive_ptr<qv::MeshImpl>& mesh) {
  QVPHYS_REQUIRE(mesh, Exception::INVALID_ARGUMENT, "getCenterOffset(): null mesh pointer provided");
  float box[6];
  if (!getBoundingBox(box, mesh, -1)) return false;
  return getCenterOffset(out, box);
}

bool getBoundingSphere(btVector3& centre, float& radius, const float* box) {
  float e = std::fmax(std::fmax(box[3] - box[0], box[4] - box[1]), box[5] - box[2]);
  radius = std::fabs(std::trunc(e)) / 2.0f;
  centre.setX(box[0] + radius);
  centre.setY(box[1] + radius);
  centre.setZ(box[2] + radius);
  return true;
}

bool getBoundingSphere(btVector3& centre, float& radius, const boost::intrusive_ptr<qv::MeshImpl>& mesh,
                       int indexBuffer) {
  float box[6];
  // On false, centre and radius stay as they were.
  if (!getBoundingBox(box, mesh, indexBuffer)) return false;
  return getBoundingSphere(centre, radius, box);
}

void getTransform(const boost::intrusive_ptr<qv::SceneNodeImpl>& node, btTransform& out) {
  QVPHYS_REQUIRE(node, Exception::INVALID_ARGUMENT, "getTransform(): null pointer where QV object expected");
  qv::MatrixBase m;
  node->getCompositeTransform(&m);
  out.setIdentity();
  if (m.isIdentityFlag()) return;
  const float* e = m.elements();  // column-major: M[row][col] = e[col * 4 + row]
  // setValue takes the matrix row by row, so each row picks elements four apart. The fourth row is
  // not used.
  out.getBasis().setValue(e[0], e[4], e[8], e[1], e[5], e[9], e[2], e[6], e[10]);
  out.setOrigin(btVector3(e[12], e[13], e[14]));
}

void setTransform(qv::SceneNodeImpl* node, const btVector3& origin, const btQuaternion& q) {
  const float w = q.getW();
  const float s = 1.0f - w * w;
  float ax = 1.0f, ay = 0.0f, az = 0.0f;
  // Close to no rotation the sine is too small to divide by. The x axis then serves, as the angle
  // is about 0 or 360.
  if (!(s < 1.1920929e-06f)) {
    const float r = std::sqrt(s);
    ax = q.getX() / r;
    ay = q.getY() / r;
    az = q.getZ() / r;
  }
  QVPHYS_REQUIRE(node, Exception::INVALID_ARGUMENT, "setTransform(): null pointer where QV object expected");
  node->setTranslation(origin.getX(), origin.getY(), origin.getZ());
  // Rounding can push w slightly past 1, where acos gives NaN.
  const float clamped = w < -1.0f ? -1.0f : (w > 1.0f ? 1.0f : w);
  const float angle = float(double(2.0f * std::acos(clamped) * 180.0f) / M_PI);
  node->setOrientation(angle, ax, ay, az);
}

}  // namespace qvphys
