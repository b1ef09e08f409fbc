/*
 * Turns a marker mesh into eight corner points and measures their extents on screen axes.
 * initFromNode carries the mesh's local bounds into the world node's space and stores them;
 * getExtent2D later puts copies of them through another transform.
 */
#include "ap_BBox.h"

#include <algorithm>

#include "ap_UtilsAlg.h"
#include "ap_UtilsM3G.h"
#include "common/com_Ref.h"
#include "m3g/m3g_Mesh.h"
#include "m3g/m3g_Node.h"
#include "m3g/m3g_Transform.h"

namespace {

constexpr float Largest = 3.4028235e38f;
// Which corners take the maximum of each axis.
constexpr int32_t MaxX = 0xE8, MaxY = 0xB4, MaxZ = 0xD2;

}  // namespace

void ap_BBox::initFromNode(m3g_Node** out, ap_BBox* box, m3g_Node* world, const char16_t* name) {
  com_clear(out);
  if (world == nullptr || box == nullptr) return;
  com_Ref<m3g_Object3D> found;
  world->find(ap_UtilsAlg::hash(name), found.slot());
  if (!found || !ap_UtilsM3G::isMesh(found.get())) return;
  m3g_Mesh* mesh = static_cast<m3g_Mesh*>(found.get());
  mesh->setRenderingEnable(false);
  m3g_Transform toWorld;
  mesh->getTransformTo(world, &toWorld);
  float min[4], max[4];
  // Without bounds the box stays unchanged and out stays null, but rendering of the mesh is
  // already off.
  if (!ap_UtilsM3G::getBoundingBox(mesh, min, max)) return;
  float minX = Largest, minY = Largest, maxX = -Largest, maxY = -Largest;
  for (int32_t k = 0; k < 8; ++k) {
    float* c = box->corners[k];
    // For k = 3, bit 3 is set in 0xE8 but not in 0xB4 or 0xD2, giving the corner max x, min y, min
    // z.
    c[0] = (MaxX >> k & 1) != 0 ? max[0] : min[0];
    c[1] = (MaxY >> k & 1) != 0 ? max[1] : min[1];
    c[2] = (MaxZ >> k & 1) != 0 ? max[2] : min[2];
    c[3] = 1.0f;
    toWorld.transform(c);
    minX = std::min(minX, c[0]);
    maxX = std::max(maxX, c[0]);
    minY = std::min(minY, c[1]);
    maxY = std::max(maxY, c[1]);
  }
  box->size = std::max(maxX - minX, maxY - minY);
  com_store(out, static_cast<m3g_Node*>(mesh));
}

void ap_BBox::getExtent2D(const ap_BBox& box, const m3g_Transform& transform, float out[4]) {
  float minX = Largest, minY = Largest, maxX = -Largest, maxY = -Largest;
  for (const auto& corner : box.corners) {
    // Works on a copy, since transform overwrites its argument. The x and y values are used
    // without dividing by w.
    float c[4] = {corner[0], corner[1], corner[2], corner[3]};
    transform.transform(c);
    minX = std::min(minX, c[0]);
    maxX = std::max(maxX, c[0]);
    minY = std::min(minY, c[1]);
    maxY = std::max(maxY, c[1]);
  }
  out[0] = minX;
  out[1] = minY;
  out[2] = maxX - minX;
  out[3] = maxY - minY;
}
