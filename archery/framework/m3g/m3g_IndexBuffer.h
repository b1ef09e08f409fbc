#pragma once

#include <cstdint>

#include "m3g/m3g_Object3D.h"

// How the vertices of a buffer are joined. By itself a list of independent
// lines over the vertices 0, 1, 2, ... (line i joins 2i and 2i + 1); the
// triangle strips derive from it. An index buffer issues its own draw calls.
class m3g_IndexBuffer : public m3g_Object3D {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  m3g_IndexBuffer() = default;
  explicit m3g_IndexBuffer(int32_t lines) : lineCount(lines < 0 ? 0 : lines) {}

  void duplicateImpl(m3g_Object3D** out) override;

  // Triangle i into out[0..2] (out[3] is 0): 1 for an even triangle of its
  // strip, 2 for an odd one, 0 past the end. Lines have no triangles: the
  // line's two vertices are written and 0 is returned.
  virtual int32_t getTriangle(int32_t i, int32_t out[4]) const;
  virtual int32_t getIndexCount() const;
  virtual int32_t getMaxIndex() const;
  // The GL draw calls, through the GL table.
  virtual void draw() const;

  int32_t lineCount = 0;
};
