/*
 * Serves positions and normals straight from the caches a mesh has filled, while the texture
 * coordinate layout is asked of the origin buffer.
 */
#include "m3g/m3g_DerivedVertexBuffer.h"

#include "common/com_Cast.h"

void m3g_DerivedVertexBuffer::duplicateImpl(m3g_Object3D** out) { com_clear(out); }

bool m3g_DerivedVertexBuffer::getNormal(int32_t vertex, int32_t* x, int32_t* y, int32_t* z) {
  // A missing cache or an index outside 0 to vertexCount - 1 returns false and leaves x, y and z
  // untouched.
  if (normalCache == nullptr || vertex < 0 || vertex >= vertexCount) return false;
  *x = normalCache[3 * vertex];
  *y = normalCache[3 * vertex + 1];
  *z = normalCache[3 * vertex + 2];
  return true;
}

bool m3g_DerivedVertexBuffer::getScaledPosition(int32_t vertex, int32_t* x, int32_t* y, int32_t* z) {
  if (positionCache == nullptr || vertex < 0 || vertex >= vertexCount) return false;
  *x = positionCache[3 * vertex];
  *y = positionCache[3 * vertex + 1];
  *z = positionCache[3 * vertex + 2];
  return true;
}

const int32_t* m3g_DerivedVertexBuffer::getPositionsFixed(int32_t factor) {
  if (positionCache == nullptr) return nullptr;
  // 0x10000 is 1.0 in 16.16, so the cache itself serves and no scaling is needed.
  if (factor == 0x10000) return positionCache;
  return scalePositions(positionCache, factor);
}

const int32_t* m3g_DerivedVertexBuffer::getNormalsFixed() { return normalCache; }

int32_t m3g_DerivedVertexBuffer::getTexCoordComponentCount(int32_t unit) {
  m3g_VertexBuffer* from = origin();
  return from != nullptr ? from->getTexCoordComponentCount(unit) : 0;
}
