/*
 * Stores a vertex buffer with its submeshes and tests picking rays against their triangles. The
 * constructors go through init, which swaps the whole contents, and setAppearance changes one
 * slot; both invalidate the render queues. Index buffers and appearances share one heap block, so
 * their pointers and submeshCount have to change together. find and animate visit the submeshes
 * from last to first, as does picking, which moves the ray into the mesh's space and reports
 * accepted hits to the record.
 */
#include "m3g/m3g_Mesh.h"

#include <cmath>
#include <cstring>

#include "common/com_Cast.h"
#include "common/com_Heap.h"
#include "m3g/m3g_Appearance.h"
#include "m3g/m3g_Fixed.h"
#include "m3g/m3g_IndexBuffer.h"
#include "m3g/m3g_PolygonMode.h"
#include "m3g/m3g_RayIntersection.h"
#include "m3g/m3g_RenderQueue.h"
#include "m3g/m3g_Require.h"
#include "m3g/m3g_Texture2D.h"
#include "m3g/m3g_VertexBuffer.h"

namespace {

struct Vec3 {
  float x, y, z;
};

Vec3 sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// A zero vector comes back unchanged, which avoids a division by zero.
Vec3 normalised(Vec3 a) {
  const float n = std::sqrt(dot(a, a));
  return n > 0.0f ? Vec3{a.x / n, a.y / n, a.z / n} : a;
}

// A 16.16 point of the segment in the mesh's space; false when it lands at
// infinity.
bool toLocal(const m3g_Transform& inverse, const int32_t* point, Vec3* out) {
  // The point gets w = 1 so that the inverse's translation applies to it; 0x18000 is read as 1.5.
  float v[4] = {static_cast<float>(point[0]) / 65536.0f, static_cast<float>(point[1]) / 65536.0f,
                static_cast<float>(point[2]) / 65536.0f, 1.0f};
  inverse.transform(v);
  if (v[3] == 0.0f) return false;
  *out = {v[0] / v[3], v[1] / v[3], v[2] / v[3]};
  return true;
}

bool vertexAt(m3g_VertexBuffer* buffer, int32_t index, Vec3* out) {
  int32_t x = 0;
  int32_t y = 0;
  int32_t z = 0;
  if (!buffer->getScaledPosition(index, &x, &y, &z)) return false;
  *out = {static_cast<float>(x) / 65536.0f, static_cast<float>(y) / 65536.0f, static_cast<float>(z) / 65536.0f};
  return true;
}

// Barycentric blend of three 16.16 values.
int32_t blend(float w0, float w1, float w2, int32_t a, int32_t b, int32_t c) {
  // The sum is still in raw 16.16 units, so it is divided by 65536 before the conversion
  // multiplies it back. Weights 0.5, 0.25, 0.25 on 0x10000, 0, 0 give 0.5, stored as 0x8000.
  return m3g_toFixedSaturated((w0 * static_cast<float>(a) + w1 * static_cast<float>(b) + w2 * static_cast<float>(c)) /
                              65536.0f);
}

}  // namespace

com_ClassInfo* m3g_Mesh::getClassInfo() { return com_ClassInfo::define<m3g_Mesh, m3g_Node>("m3g_Mesh"); }

com_ClassInfo* m3g_Mesh::getClass() const { return getClassInfo(); }

// The fields' default values (null and 0) are in place before init runs, and init depends on them
// because it first releases what the mesh holds.
m3g_Mesh::m3g_Mesh(m3g_VertexBuffer* buffer, m3g_IndexBuffer* const* buffers, int32_t count,
                   m3g_Appearance* const* list, int32_t listCount) {
  init(buffer, buffers, count, list, listCount);
}

// The copy gets its own block of slots, with counted references to the same objects. A source
// without appearances passes a null list, so the copy's list stays null too.
m3g_Mesh::m3g_Mesh(const m3g_Mesh& source) : m3g_Node(source) {
  init(source.vertexBuffer, source.indexBuffers, source.submeshCount, source.appearances,
       source.appearances != nullptr ? source.submeshCount : 0);
}

m3g_Mesh::~m3g_Mesh() {
  releaseSubmeshes();
  com_clear(&vertexBuffer);
}

// The appearances lie inside the block that indexBuffers points to: both halves must drop their
// references before the single free, and `appearances` is only reset, not freed.
void m3g_Mesh::releaseSubmeshes() {
  for (int32_t i = 0; i < submeshCount; ++i) {
    com_clear(&indexBuffers[i]);
    if (appearances != nullptr) com_clear(&appearances[i]);
  }
  com_Heap::free(indexBuffers, "", 0);
  indexBuffers = nullptr;
  appearances = nullptr;
  submeshCount = 0;
}

void m3g_Mesh::init(m3g_VertexBuffer* buffer, m3g_IndexBuffer* const* buffers, int32_t count,
                    m3g_Appearance* const* list, int32_t listCount) {
  // The count is 8 bits wide and every slot below it is read when drawing.
  if (!m3g_require(count >= 0 && count <= MaxSubmeshes && (count == 0 || buffers != nullptr),
                   com_Exception::IllegalArgumentException))
    return;
  com_store(&vertexBuffer, buffer);
  // A queue files a mesh's buffers: a mesh drawn before must be filed anew.
  m3g_RenderQueue::invalidateAll();
  // A rejected count leaves the mesh untouched, but from here the old submeshes are gone. If the
  // allocation below fails, the mesh keeps the new vertex buffer and has no submeshes.
  releaseSubmeshes();
  if (count == 0) return;
  // Room for the appearances is taken even when no list is given, so that setAppearance can open
  // that half later without allocating. A count of 3 makes 6 slots: 0 to 2 for index buffers, 3 to
  // 5 for appearances.
  const std::size_t bytes = sizeof(void*) * 2 * static_cast<std::size_t>(count);
  void* block = com_Heap::alloc(bytes, "", 0);
  if (!m3g_require(block != nullptr, com_Exception::OutOfMemoryError)) return;
  // The slots must start null, because com_store replaces a counted reference and would otherwise
  // take garbage for the old one. It also leaves null in the slots that a short list does not
  // fill.
  std::memset(block, 0, bytes);
  indexBuffers = static_cast<m3g_IndexBuffer**>(block);
  submeshCount = static_cast<uint8_t>(count);
  for (int32_t i = 0; i < count; ++i) com_store(&indexBuffers[i], buffers[i]);
  if (list == nullptr) return;
  appearances = reinterpret_cast<m3g_Appearance**>(indexBuffers + count);
  // With 3 submeshes and a list of 2, the third appearance stays null; entries past the count are
  // ignored.
  for (int32_t i = 0; i < count && i < listCount; ++i) com_store(&appearances[i], list[i]);
}

void m3g_Mesh::setAppearance(int32_t index, m3g_Appearance* appearance) {
  if (!m3g_require(index >= 0 && index < submeshCount, com_Exception::IndexOutOfBoundsException)) return;
  // The index check has shown that there is at least one submesh, hence a block. Its second half
  // is still all null from init, so pointing at it is enough to create the list.
  if (appearances == nullptr) appearances = reinterpret_cast<m3g_Appearance**>(indexBuffers + submeshCount);
  com_store(&appearances[index], appearance);
  m3g_RenderQueue::invalidateAll();
}

// The pointer is handed out without a new reference, unlike getVertexBuffer, which stores a
// counted one.
m3g_Appearance* m3g_Mesh::getAppearance(int32_t index) const {
  if (appearances == nullptr || index < 0 || index >= submeshCount) return nullptr;
  return appearances[index];
}

m3g_IndexBuffer* m3g_Mesh::getIndexBuffer(int32_t index) const {
  if (index < 0 || index >= submeshCount) return nullptr;
  return indexBuffers[index];
}

void m3g_Mesh::getVertexBuffer(m3g_VertexBuffer** out) { com_store(out, vertexBuffer); }

void m3g_Mesh::find(int32_t id, m3g_Object3D** out) {
  m3g_Node::find(id, out);
  // Whatever the node's own search leaves in `out` is taken as the answer and ends the search.
  if (*out != nullptr) return;
  if (vertexBuffer != nullptr && vertexBuffer->userId == id) {
    com_store(out, static_cast<m3g_Object3D*>(vertexBuffer));
    return;
  }
  for (int32_t i = submeshCount - 1; i >= 0; --i) {
    // Within one submesh the index buffer wins over the appearance when both carry the id. Only
    // the ids of these direct parts are compared; their own contents are not searched.
    m3g_Object3D* parts[2] = {indexBuffers[i], getAppearance(i)};
    for (m3g_Object3D* part : parts) {
      if (part != nullptr && part->userId == id) {
        com_store(out, part);
        return;
      }
    }
  }
}

// The result is the smallest validity of all parts, since the mesh must be animated again as soon
// as the first of them expires: 500 from the node, 200 from an appearance and 300 from the vertex
// buffer give 200. A zero in `handled` stops the walk at once.
int32_t m3g_Mesh::animate(int32_t worldTime, uint8_t* handled) {
  int32_t validity = m3g_Node::animate(worldTime, handled);
  if (*handled == 0) return m3g_NEVER;
  for (int32_t i = submeshCount - 1; i >= 0; --i) {
    m3g_Appearance* appearance = getAppearance(i);
    if (appearance == nullptr) continue;
    const int32_t v = appearance->animate(worldTime, handled);
    if (*handled == 0) return m3g_NEVER;
    if (v < validity) validity = v;
  }
  if (vertexBuffer != nullptr) {
    const int32_t v = vertexBuffer->animate(worldTime, handled);
    if (*handled == 0) return m3g_NEVER;
    if (v < validity) validity = v;
  }
  return validity;
}

void m3g_Mesh::dump(int32_t indent, int32_t /*scopeMask*/, bool /*onlyEnabled*/) { dumpAs(indent, "O3D_MESH"); }

int32_t m3g_Mesh::getClassBits() const { return m3g_BITS_MESH; }

void m3g_Mesh::duplicateImpl(m3g_Object3D** out) { adoptCopy(new m3g_Mesh(*this), out); }

bool m3g_Mesh::rayIntersect(const int32_t segment[6], m3g_RayIntersection* record, const m3g_Transform* preTransform) {
  return intersectTriangles(segment, record, preTransform, vertexBuffer);
}

// Works by the Möller-Trumbore test: each triangle is solved for its barycentric weights u and v
// and for t, the position along the segment, with 0 at its start and 1 at its end. A t above 1 is
// not refused as such; only the distance bound limits it.
bool m3g_Mesh::intersectTriangles(const int32_t segment[6], m3g_RayIntersection* record,
                                  const m3g_Transform* preTransform, m3g_VertexBuffer* buffer) {
  if (buffer == nullptr || appearances == nullptr || submeshCount == 0 || segment == nullptr) return false;
  m3g_Transform inverse;
  if (preTransform != nullptr) inverse = *preTransform;
  // Until invert() runs, `inverse` holds the forward transform: the pre-transform, then the mesh's
  // global one. Inverting it moves two points into mesh space instead of every vertex out of it.
  inverse.postMultiply(*getGlobalTransform(nullptr));
  if (!m3g_require(inverse.invert(), com_Exception::ArithmeticException)) return false;
  Vec3 origin;
  Vec3 end;
  if (!toLocal(inverse, segment, &origin) || !toLocal(inverse, segment + 3, &end)) return false;
  const Vec3 d = sub(end, origin);
  const int32_t vertices = buffer->vertexCount;
  bool accepted = false;
  for (int32_t submesh = submeshCount - 1; submesh >= 0; --submesh) {
    const m3g_Appearance* appearance = appearances[submesh];
    const m3g_IndexBuffer* indices = indexBuffers[submesh];
    if (appearance == nullptr || indices == nullptr) continue;
    const m3g_PolygonMode* mode = appearance->polygonMode;
    // Without a polygon mode, back faces are culled and counter-clockwise winding is the front.
    const int32_t culling = mode != nullptr ? mode->getCulling() : m3g_PolygonMode::CULL_BACK;
    const bool clockwise = mode != nullptr && mode->getWinding() == m3g_PolygonMode::WINDING_CW;
    int32_t tri[4];
    for (int32_t i = 0;; ++i) {
      const int32_t kind = indices->getTriangle(i, tri);
      if (kind == 0) break;
      // All three indices are checked before any is used to read the buffer.
      for (int k = 0; k < 3; ++k)
        if (!m3g_require(tri[k] >= 0 && tri[k] < vertices, com_Exception::IllegalStateException)) return false;
      // A repeated index spans no area, as in the triangles that join strips.
      if (tri[0] == tri[1] || tri[1] == tri[2] || tri[0] == tri[2]) continue;
      Vec3 v0;
      Vec3 v1;
      Vec3 v2;
      if (!vertexAt(buffer, tri[0], &v0) || !vertexAt(buffer, tri[1], &v1) || !vertexAt(buffer, tri[2], &v2)) continue;
      const Vec3 e1 = sub(v1, v0);
      const Vec3 e2 = sub(v2, v0);
      const Vec3 p = cross(d, e2);
      const float det = dot(e1, p);
      // A determinant near zero means that the ray runs almost parallel to the triangle's plane,
      // and it is the divisor for u, v and t. The edges are not normalised, so it also scales with
      // the triangle's area and the segment's length.
      if (std::fabs(det) < 0.01f) continue;
      const Vec3 t0 = sub(origin, v0);
      const float u = dot(t0, p) / det;
      if (u < 0.0f || u > 1.0f) continue;
      const Vec3 q = cross(t0, e1);
      const float v = dot(d, q) / det;
      // For corners (0,0,0), (1,0,0), (0,1,0) and a segment from (0.25,0.25,1) to (0.25,0.25,-1),
      // det is 2 and u and v are both 0.25, so the point lies inside.
      if (v < 0.0f || u + v > 1.0f) continue;
      const Vec3 n1 = normalised(e1);
      const Vec3 n2 = normalised(e2);
      // Kind 1 takes the reversed cross product and other kinds the plain one, so the same corner
      // order counts as opposite facings. In the example above, kind 1 gives the normal (0,0,-1),
      // which runs along the ray; with counter-clockwise winding the face is CULL_FRONT, and
      // default back culling keeps it.
      const Vec3 n = normalised(kind == 1 ? cross(n2, n1) : cross(n1, n2));
      const bool alongNormal = dot(n, d) > 0.001f;
      // Counter-clockwise triangles face the rays that run against their
      // right-handed normal.
      const int32_t face = alongNormal != clockwise ? m3g_PolygonMode::CULL_FRONT : m3g_PolygonMode::CULL_BACK;
      if (face == culling) continue;
      const float t = dot(e2, q) / det;
      const int32_t distance = m3g_toFixedSaturated(t);
      // Without a record (the group walk allows it) any hit counts.
      const int32_t limit = record != nullptr ? record->distanceBound : m3g_RayIntersection::NoHit;
      // Hits at or behind the start are dropped, and so is one exactly at the bound. The example's
      // t of 0.5 is compared as 0x8000.
      if (!(t > 0.0f) || distance >= limit) continue;
      // w0 belongs to corner 0, u to corner 1 and v to corner 2; the blends below must keep that
      // order.
      const float w0 = 1.0f - u - v;
      int32_t normalValues[3];
      int32_t* hitNormal = nullptr;
      int32_t n0[3];
      int32_t na[3];
      int32_t nb[3];
      // A normal is reported only when all three corners have one; otherwise the record receives
      // null.
      if (buffer->getNormal(tri[0], &n0[0], &n0[1], &n0[2]) && buffer->getNormal(tri[1], &na[0], &na[1], &na[2]) &&
          buffer->getNormal(tri[2], &nb[0], &nb[1], &nb[2])) {
        for (int k = 0; k < 3; ++k) normalValues[k] = blend(w0, u, v, n0[k], na[k], nb[k]);
        hitNormal = normalValues;
      }
      int32_t texS[m3g_Appearance::Units] = {0, 0};
      int32_t texT[m3g_Appearance::Units] = {0, 0};
      for (int32_t unit = 0; unit < m3g_Appearance::Units; ++unit) {
        int32_t s[3];
        int32_t tt[3];
        // A unit that lacks coordinates at any corner reports 0, 0.
        if (!buffer->getTexCoord(tri[0], unit, &s[0], &tt[0]) || !buffer->getTexCoord(tri[1], unit, &s[1], &tt[1]) ||
            !buffer->getTexCoord(tri[2], unit, &s[2], &tt[2]))
          continue;
        float st[4] = {static_cast<float>(blend(w0, u, v, s[0], s[1], s[2])) / 65536.0f,
                       static_cast<float>(blend(w0, u, v, tt[0], tt[1], tt[2])) / 65536.0f, 1.0f, 1.0f};
        const m3g_Texture2D* texture = appearance->textures[unit];
        if (texture != nullptr) {
          m3g_Transform composite;
          texture->getCompositeTransform(&composite);
          composite.transform(st);
          // A projective texture transform can change the fourth component, so s and t are divided
          // by it unless it is zero.
          if (st[3] != 0.0f) {
            st[0] /= st[3];
            st[1] /= st[3];
          }
        }
        texS[unit] = m3g_toFixedSaturated(st[0]);
        texT[unit] = m3g_toFixedSaturated(st[1]);
      }
      if (record != nullptr) record->recordHit(distance, texS, texT, submesh, this, distance, hitNormal);
      // The search goes on after a hit, because a later triangle or submesh may be nearer.
      accepted = true;
    }
  }
  return accepted;
}
