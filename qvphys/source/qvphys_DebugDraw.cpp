/*
 * Turns debug lines into engine line meshes, one for each object. The expected order is openScene,
 * then openObject, the draw calls and closeObject for each object, then closeScene, which attaches
 * the meshes to group. They stay there until the next openScene removes them, so group must not
 * change in between.
 */
#include "qvphys_DebugDraw.h"

#include <cmath>

#include "ozm_Log.h"
#include "qv_IndexBuffer.h"
#include "qv_VertexArray.h"
#include "qv_VertexBuffer.h"

namespace qvphys {

namespace {

// An engine index buffer holds at most 65536 indices.
constexpr size_t kMaxLinePoints = 65536;

uint32_t quantise(float c) {
  float clamped = c < 0.0f ? 0.0f : (c > 1.0f ? 1.0f : c);
  return uint32_t(std::trunc(clamped * 255.0f)) & 0xFFu;
}

}  // namespace

// (1, 0.5, 0) packs to 0xFFFF7F00, as 0.5 * 255 = 127.5 is cut to 127.
int32_t GLESDebugDrawer::packColour(const btVector3& colour) {
  // Opaque, red in bits 16-23 as the engine reads ARGB.
  return int32_t(0xFF000000u | (quantise(colour.getX()) << 16) | (quantise(colour.getY()) << 8) |
                 quantise(colour.getZ()));
}

void GLESDebugDrawer::openScene() {
  if (group) {
    for (const auto& mesh : meshes) group->removeChild(mesh.get());
  }
  meshes.clear();
}

void GLESDebugDrawer::closeScene() {
  // Without a group the meshes stay in the list, and the next openScene drops them.
  if (!group) return;
  for (const auto& mesh : meshes) group->addChild(mesh);
}

void GLESDebugDrawer::openObject(const btVector3& colour) {
  // Lines added since the last closeObject are lost here.
  lineVertices.clear();
  color = colour;
}

void GLESDebugDrawer::closeObject() {
  size_t points = lineVertices.size() / 3;
  if (points > kMaxLinePoints) {
    ozm_log_internal(1, "GLESDebugDrawer: %u line end points cut to %u\n", unsigned(points), unsigned(kMaxLinePoints));
    points = kMaxLinePoints;
  }
  points &= ~size_t(1);  // whole lines
  const int32_t v = int32_t(points);
  boost::intrusive_ptr<qv::VertexArrayImpl> positions(new qv::VertexArrayImpl(v, 3, qv::IVertexArray::FLOAT));
  if (v > 0) {
    m3g_MemBuffer<float> values(lineVertices.data(), v * 3, false);
    positions->set(0, v, values);
  }
  boost::intrusive_ptr<qv::VertexBufferImpl> vertices(new qv::VertexBufferImpl());
  vertices->setPositions(positions, 1.0f, nullptr);
  vertices->setDefaultColor(packColour(color));
  // The v points are used in order, two for each line, which gives v / 2 lines.
  boost::intrusive_ptr<qv::IndexBufferImpl> lines(new qv::IndexBufferImpl(qv::IndexBufferImpl::LINES, v / 2, 0));
  // Made on first use and then shared by all the meshes.
  if (!appearance) appearance = new qv::ExteriorImpl();
  boost::intrusive_ptr<qv::MeshImpl> mesh(new qv::MeshImpl(1, 0));
  mesh->setVertexBuffer(vertices);
  mesh->setIndexBuffer(0, lines);
  mesh->setExterior(0, appearance);
  meshes.push_back(mesh);
}

void GLESDebugDrawer::drawLine(const btVector3& from, const btVector3& to, const btVector3& colour) {
  drawLine(from, to, colour, colour);
}

// Both colours are ignored: the whole mesh takes the colour given to openObject.
void GLESDebugDrawer::drawLine(const btVector3& from, const btVector3& to, const btVector3&, const btVector3&) {
  const float points[6] = {from.getX(), from.getY(), from.getZ(), to.getX(), to.getY(), to.getZ()};
  lineVertices.insert(lineVertices.end(), points, points + 6);
}

void GLESDebugDrawer::drawContactPoint(const btVector3& pointOnB, const btVector3& normalOnB, btScalar, int,
                                       const btVector3& colour) {
  // The line is as long as the normal; distance and lifetime are not used.
  drawLine(pointOnB, pointOnB + normalOnB, colour);
}

}  // namespace qvphys
