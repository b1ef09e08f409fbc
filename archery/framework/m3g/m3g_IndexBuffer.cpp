/*
 * Describes independent line segments over consecutive vertices, with the indices and both sizes
 * worked out from lineCount instead of stored.
 */
#include "m3g/m3g_IndexBuffer.h"

#include "common/com_Cast.h"
#include "kwtv/kwtvGL.h"

com_ClassInfo* m3g_IndexBuffer::getClassInfo() {
  return com_ClassInfo::define<m3g_IndexBuffer, m3g_Object3D>("m3g_IndexBuffer");
}

com_ClassInfo* m3g_IndexBuffer::getClass() const { return getClassInfo(); }

void m3g_IndexBuffer::duplicateImpl(m3g_Object3D** out) { com_clear(out); }

int32_t m3g_IndexBuffer::getTriangle(int32_t i, int32_t out[4]) const {
  if (i >= 0 && i < lineCount) {
    out[0] = 2 * i;
    out[1] = 2 * i + 1;
  }
  return 0;
}

int32_t m3g_IndexBuffer::getIndexCount() const { return 2 * lineCount; }

// With no lines this is -1, as no vertex is used; three lines use vertices 0 to 5 and give 5.
int32_t m3g_IndexBuffer::getMaxIndex() const { return 2 * lineCount - 1; }

// Lines are a debugging aid: they are not counted in the frame statistics.
void m3g_IndexBuffer::draw() const { kwtvGL::gl().glDrawArrays(GL_LINES, 0, 2 * lineCount); }
