/*
 * Collects debug line segments in four growable point lists and draws them as line meshes. Points
 * enter through addPoint, which the segment, rectangle, box and cross helpers end in; updateMesh
 * converts a list's points to 16-bit positions and builds its index buffer, and render draws the
 * result. New points need an updateMesh before render shows them, while clearing a list hides it
 * at once. The vertex buffers and the shared appearance are made in the constructor and live as
 * long as the object.
 */
#include "ap_DebugLines.h"

#include <cstring>

#include "common/com_Heap.h"
#include "common/com_Ref.h"
#include "m3g/m3g_Appearance.h"
#include "m3g/m3g_CompositingMode.h"
#include "m3g/m3g_Graphics3D.h"
#include "m3g/m3g_IndexBuffer.h"
#include "m3g/m3g_Transform.h"
#include "m3g/m3g_VertexArray.h"
#include "m3g/m3g_VertexBuffer.h"

com_ClassInfo* ap_DebugLines::getClassInfo() {
  return com_ClassInfo::define<ap_DebugLines, mid_Object>("ap_DebugLines");
}
com_ClassInfo* ap_DebugLines::getClass() const { return getClassInfo(); }

namespace {

// Yellow, magenta, black, white: traces of arrows, of objects, the arrows'
// crosses and the grid stay apart on any scene.
constexpr int32_t ListColours[ap_DebugLines::ListCount] = {
    static_cast<int32_t>(0xFFFFFF00u), static_cast<int32_t>(0xFFFF00FFu), static_cast<int32_t>(0xFF000000u),
    static_cast<int32_t>(0xFFFFFFFFu)};

// Clamps, then truncates toward zero: 1.239 becomes 123 and is drawn at 1.23, while -400 is held
// at -32767, drawn at -327.67.
int16_t toHundredths(float v) {
  const float q = v / ap_DebugLines::Resolution;
  // NaN fails both comparisons and lands on 0 rather than in an undefined
  // conversion.
  if (q < -32767.0f) return -32767;
  if (q > 32767.0f) return 32767;
  if (!(q == q)) return 0;
  return static_cast<int16_t>(q);
}

}  // namespace

ap_DebugLines::ap_DebugLines() {
  for (int32_t i = 0; i < ListCount; ++i) {
    m3g_VertexBuffer* vb = new m3g_VertexBuffer();
    vb->setDefaultColor(ListColours[i]);
    com_store(&m_vertices[i], vb);
  }
  com_Ref<m3g_CompositingMode> mode(new m3g_CompositingMode());
  // Without the depth test, scene geometry drawn earlier cannot hide the lines.
  mode->flags = m3g_CompositingMode::DepthTestOff;
  com_Ref<m3g_Appearance> look(new m3g_Appearance());
  com_store(&look->compositingMode, mode.get());
  com_store(&m_appearance, look.get());
}

ap_DebugLines::~ap_DebugLines() {
  com_clear(&m_appearance);
  for (PointList& list : m_points) {
    com_Heap::free(list.storage, "", 0);
    list = PointList();
  }
  for (m3g_VertexBuffer*& vb : m_vertices) com_clear(&vb);
  for (m3g_IndexBuffer*& ib : m_indices) com_clear(&ib);
}

// Capacity grows by half of what is needed: 1, 3, 6, 10, 16. Growing moves the points to a new
// block, so a pointer taken from getPoints before it no longer holds.
void ap_DebugLines::addPoint(int32_t list, const Point& p) {
  if (!isList(list)) return;
  PointList& l = m_points[list];
  if (l.count >= l.capacity) {
    const int32_t needed = l.count + 1;
    const int32_t capacity = needed + needed / 2;
    Point* grown = static_cast<Point*>(com_Heap::alloc(sizeof(Point) * static_cast<std::size_t>(capacity), "", 0));
    // Out of memory: the point is dropped, the list stays drawable.
    if (grown == nullptr) return;
    if (l.count > 0) std::memcpy(grown, l.storage, sizeof(Point) * static_cast<std::size_t>(l.count));
    com_Heap::free(l.storage, "", 0);
    l.storage = grown;
    l.capacity = capacity;
  }
  l.storage[l.count++] = p;
}

// Adds both ends together to keep the count even; a lone addPoint before it would shift the
// pairing of the segments that follow.
void ap_DebugLines::addLine(int32_t list, const Point& p, const Point& q) {
  addPoint(list, p);
  addPoint(list, q);
}

void ap_DebugLines::addRect(int32_t list, const Rect& r) {
  const Point a{r.x, r.y, 0.0f, 1.0f};
  const Point b{r.x + r.width, r.y, 0.0f, 1.0f};
  const Point c{r.x + r.width, r.y + r.height, 0.0f, 1.0f};
  const Point d{r.x, r.y + r.height, 0.0f, 1.0f};
  addLine(list, a, b);
  addLine(list, b, c);
  addLine(list, c, d);
  addLine(list, d, a);
}

// A, B and D are half extents: A = (2, 0, 0, 0) gives a box 4 units wide in x. Twelve segments, so
// 24 points, are added.
void ap_DebugLines::addBox(int32_t list, const Point& c, const Point& a, const Point& b, const Point& d) {
  auto corner = [&](float sa, float sb, float sd) {
    return Point{c.x + sa * a.x + sb * b.x + sd * d.x, c.y + sa * a.y + sb * b.y + sd * d.y,
                 c.z + sa * a.z + sb * b.z + sd * d.z, c.w + sa * a.w + sb * b.w + sd * d.w};
  };
  // The loop's order: +A+B, +A-B, -A-B, -A+B.
  constexpr float LoopA[4] = {1.0f, 1.0f, -1.0f, -1.0f};
  constexpr float LoopB[4] = {1.0f, -1.0f, -1.0f, 1.0f};
  for (float sd : {-1.0f, 1.0f})
    for (int32_t i = 0; i < 4; ++i)
      addLine(list, corner(LoopA[i], LoopB[i], sd), corner(LoopA[(i + 1) % 4], LoopB[(i + 1) % 4], sd));
  for (int32_t i = 0; i < 4; ++i) addLine(list, corner(LoopA[i], LoopB[i], -1.0f), corner(LoopA[i], LoopB[i], 1.0f));
}

// The size is half the cross's width: around the origin with s = 1 the first arm runs from (1, 0,
// 1) to (-1, 0, -1).
void ap_DebugLines::addCross(int32_t list, const Point& c, float s) {
  addLine(list, Point{c.x + s, c.y, c.z + s, c.w}, Point{c.x - s, c.y, c.z - s, c.w});
  addLine(list, Point{c.x + s, c.y, c.z - s, c.w}, Point{c.x - s, c.y, c.z + s, c.w});
}

// With no points render skips the list, but adding points without updateMesh brings the old mesh
// back.
void ap_DebugLines::clear(int32_t list) {
  if (isList(list)) m_points[list].count = 0;
}

void ap_DebugLines::updateMesh(int32_t list) {
  if (!isList(list)) return;
  const PointList& l = m_points[list];
  // A vertex array holds 1 to 65535 vertices: an empty list drops its mesh
  // (it is not drawn anyway) instead of raising, and a longer one draws its
  // first 32767 segments.
  const int32_t n = l.count < MaxVertices ? l.count : MaxVertices;
  if (n == 0) {
    com_clear(&m_indices[list]);
    return;
  }
  int16_t* values = static_cast<int16_t*>(com_Heap::alloc(sizeof(int16_t) * 3 * static_cast<std::size_t>(n), "", 0));
  // Out of memory: the mesh of the previous rebuild stays in use.
  if (values == nullptr) return;
  for (int32_t i = 0; i < n; ++i) {
    values[3 * i] = toHundredths(l.storage[i].x);
    values[3 * i + 1] = toHundredths(l.storage[i].y);
    values[3 * i + 2] = toHundredths(l.storage[i].z);
  }
  com_Ref<m3g_VertexArray> array(new m3g_VertexArray(n, 3, 2));
  array->set(0, n, values);
  const float bias[3] = {0.0f, 0.0f, 0.0f};
  // The scale undoes the division in toHundredths: 123 * 0.01 is 1.23 again.
  m_vertices[list]->setPositions(array.get(), Resolution, bias);
  // Five points give two segments; the fifth is in the array but not drawn.
  com_Ref<m3g_IndexBuffer> lines(new m3g_IndexBuffer(n / 2));
  com_store(&m_indices[list], lines.get());
  com_Heap::free(values, "", 0);
}

void ap_DebugLines::render(m3g_Graphics3D* graphics) {
  if (graphics == nullptr) return;
  // The points are drawn untransformed, so they must already be in world coordinates.
  m3g_Transform identity;
  for (int32_t i = 0; i < ListCount; ++i) {
    if (m_points[i].count <= 0 || m_indices[i] == nullptr || m_vertices[i] == nullptr) continue;
    graphics->render(m_vertices[i], m_indices[i], m_appearance, &identity, -1);
  }
}

int32_t ap_DebugLines::getPointCount(int32_t list) const { return isList(list) ? m_points[list].count : 0; }
const ap_DebugLines::Point* ap_DebugLines::getPoints(int32_t list) const {
  return isList(list) ? m_points[list].storage : nullptr;
}
