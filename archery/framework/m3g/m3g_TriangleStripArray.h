#pragma once

#include <cstdint>

#include "kwtv/kwtvGLTable.h"
#include "m3g/m3g_Graphics3D.h"
#include "m3g/m3g_IndexBuffer.h"

// Triangle strips, with explicit indices (all strips stored as one sequence
// joined by degenerate triangles and drawn with a single call) or implicit
// ones (consecutive vertices from a first index, one draw call a strip).
class m3g_TriangleStripArray : public m3g_IndexBuffer {
 public:
  static constexpr int32_t MaxIndex = 65535;

  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  // Explicit: `stripCount` strips of `lengths` (3 or more each) taken one
  // after the other from `indices`. A length below 3, or strips longer
  // than the indices, raise IllegalArgumentException; an index outside 0
  // to 65535 raises IndexOutOfBoundsException. Either leaves the array
  // without strips (it draws nothing).
  m3g_TriangleStripArray(const int32_t* indices, int32_t indexCount, const int32_t* lengths, int32_t stripCount);
  // Implicit: the strips run over consecutive vertices from `firstIndex`.
  // The same length rule; a last index above 65535 raises
  // IndexOutOfBoundsException.
  m3g_TriangleStripArray(int32_t firstIndex, const int32_t* lengths, int32_t stripCount);
  ~m3g_TriangleStripArray() override;

  // Explicit arrays number the triangles along the joined sequence,
  // implicit ones strip by strip (1 or 2 by the triangle's place in its
  // own strip).
  int32_t getTriangle(int32_t i, int32_t out[4]) const override;
  int32_t getIndexCount() const override;
  int32_t getMaxIndex() const override;
  // Adds the triangles to the frame's triangle count and each GL call to
  // its draw-call count.
  void draw() const override;
  // draw through the given GL table: the render queue, which knows the
  // class when it files a submesh and holds the pass's table, calls it
  // without the virtual call and without asking for the table per draw.
  // Inline: it draws every filed box, and its call cost as much as the
  // explicit strips' one draw call.
  void drawStrips(const kwtvGLTable& gl) const {
    if (stripCount == 0) return;
    m3g_Graphics3D::triangleCount += triangleCount;
    if (indices == nullptr) {
      drawImplicitStrips(gl);
      return;
    }
    gl.glDrawElements(GL_TRIANGLE_STRIP, stripPositionCount + 2, GL_UNSIGNED_SHORT, indices);
    ++m3g_Graphics3D::drawCallCount;
  }

  // Triangles of the strips that are not degenerate (the joins' triangles
  // repeat an index).
  int32_t countTriangles() const;
  bool isExplicit() const { return indices != nullptr; }

  // Owned: the strip lengths, then (explicit arrays) the joined sequence
  // in the same block.
  int32_t* stripLengths = nullptr;
  uint16_t* indices = nullptr;
  int32_t stripCount = 0;
  int32_t firstIndex = 0;
  int32_t maxIndex = 0;
  // Explicit: the joined sequence's length minus 2; implicit: the sum of
  // (length - 2).
  int32_t stripPositionCount = 0;
  int32_t triangleCount = 0;

 private:
  // One draw call a strip, from firstIndex on. Out of line: the explicit
  // strips' one call then needs none of the registers its loop holds.
  void drawImplicitStrips(const kwtvGLTable& gl) const;
  // Stores the lengths after checking them; false (IllegalArgumentException
  // or NullPointerException) leaves the array empty.
  bool takeLengths(const int32_t* lengths, int32_t count, int32_t extra);
  void forget();
};
