#pragma once

#include <cstdint>

#include "midp/mid_Object.h"

class m3g_Appearance;
class m3g_Graphics3D;
class m3g_IndexBuffer;
class m3g_VertexBuffer;

// Four lists of line segments drawn over the 3D view: lists 0 to 2 the
// traces of arrows and objects (2 holds the arrows' crosses), 3 the
// collision grid. Game code fills a list, then rebuilds its mesh; what was
// added since the last rebuild is not drawn. Exists only with the debug
// tools, which own it.
class ap_DebugLines : public mid_Object {
 public:
  static constexpr int32_t ListCount = 4;
  // Positions are kept as 16-bit hundredths of a unit: ±327.67 units.
  static constexpr float Resolution = 0.01f;
  static constexpr int32_t MaxVertices = 65534;

  struct Point {
    float x, y, z, w;
  };
  struct Rect {
    float x, y, width, height;
  };

  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  ap_DebugLines();
  ~ap_DebugLines() override;

  // Every two consecutive points make a segment; a lone last point waits
  // for its partner.
  void addPoint(int32_t list, const Point& p);
  void addLine(int32_t list, const Point& p, const Point& q);
  // In the plane z = 0, w = 1: four segments, the last closing the loop.
  void addRect(int32_t list, const Rect& rect);
  // The box C ± A ± B ± D: the face C - D, the face C + D, then their four
  // joining edges.
  void addBox(int32_t list, const Point& c, const Point& a, const Point& b, const Point& d);
  // An X in the vertical x/z plane through C.
  void addCross(int32_t list, const Point& c, float size);
  // The storage is kept; the mesh stays until the next rebuild.
  void clear(int32_t list);
  void updateMesh(int32_t list);
  // Every list with points and a rebuilt mesh, 0 to 3, depth test off.
  void render(m3g_Graphics3D* graphics);

  int32_t getPointCount(int32_t list) const;
  const Point* getPoints(int32_t list) const;
  // Not counted; null until the list's first rebuild.
  m3g_IndexBuffer* getIndexBuffer(int32_t list) const { return m_indices[list]; }
  m3g_VertexBuffer* getVertexBuffer(int32_t list) const { return m_vertices[list]; }
  m3g_Appearance* getAppearance() const { return m_appearance; }

 private:
  struct PointList {
    int32_t count = 0;
    int32_t capacity = 0;
    // From the framework heap.
    Point* storage = nullptr;
  };
  static bool isList(int32_t list) { return list >= 0 && list < ListCount; }

  m3g_IndexBuffer* m_indices[ListCount] = {};
  m3g_VertexBuffer* m_vertices[ListCount] = {};
  PointList m_points[ListCount];
  m3g_Appearance* m_appearance = nullptr;
};
