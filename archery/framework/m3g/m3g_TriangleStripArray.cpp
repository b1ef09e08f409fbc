/*
 * Keeps triangle strips in one of two forms: explicit indices joined into a single 16-bit
 * sequence, or implicit runs of consecutive vertices of which only the lengths are stored. Both
 * constructors go through takeLengths, which checks the lengths and allocates the one block that
 * holds them and any sequence. A null indices pointer marks the implicit form and decides how
 * triangles are counted and fetched. Bad arguments are raised through m3g_require, and forget
 * undoes a construction that fails after the allocation.
 */
#include "m3g/m3g_TriangleStripArray.h"

#include "common/com_Cast.h"
#include "common/com_Heap.h"
#include "kwtv/kwtvGL.h"
#include "m3g/m3g_Graphics3D.h"
#include "m3g/m3g_Require.h"

com_ClassInfo* m3g_TriangleStripArray::getClassInfo() {
  return com_ClassInfo::define<m3g_TriangleStripArray, m3g_IndexBuffer>("m3g_TriangleStripArray");
}

com_ClassInfo* m3g_TriangleStripArray::getClass() const { return getClassInfo(); }

bool m3g_TriangleStripArray::takeLengths(const int32_t* lengths, int32_t count, int32_t extra) {
  if (!m3g_require(count > 0, com_Exception::IllegalArgumentException) ||
      !m3g_require(lengths != nullptr, com_Exception::NullPointerException))
    return false;
  // A strip needs 3 indices for its first triangle; later code relies on length - 2 being at least
  // 1.
  for (int32_t i = 0; i < count; ++i)
    if (!m3g_require(lengths[i] >= 3, com_Exception::IllegalArgumentException)) return false;
  // The lengths come first, so the 16-bit sequence behind them is aligned as well. Two lengths and
  // 10 indices take 8 + 20 = 28 bytes.
  const std::size_t bytes =
      sizeof(int32_t) * static_cast<std::size_t>(count) + sizeof(uint16_t) * static_cast<std::size_t>(extra);
  stripLengths = static_cast<int32_t*>(com_Heap::alloc(bytes, "", 0));
  if (!m3g_require(stripLengths != nullptr, com_Exception::OutOfMemoryError)) return false;
  for (int32_t i = 0; i < count; ++i) stripLengths[i] = lengths[i];
  stripCount = count;
  return true;
}

// indices points into the block that stripLengths owns, so both are cleared together; the null
// also keeps the destructor from freeing the block again.
void m3g_TriangleStripArray::forget() {
  com_Heap::free(stripLengths, "", 0);
  stripLengths = nullptr;
  indices = nullptr;
  stripCount = 0;
  maxIndex = 0;
  stripPositionCount = 0;
  triangleCount = 0;
}

m3g_TriangleStripArray::m3g_TriangleStripArray(const int32_t* source, int32_t indexCount, const int32_t* lengths,
                                               int32_t count) {
  if (!m3g_require(source != nullptr, com_Exception::NullPointerException)) return;
  // The joined length: each join repeats the last index of its strip and
  // writes the first of the next once or twice, so that every strip starts
  // on an even position and keeps its winding.
  int64_t used = 0;
  int64_t joined = 0;
  for (int32_t i = 0; lengths != nullptr && i < count; ++i) {
    if (lengths[i] < 3) break;  // reported by takeLengths
    used += lengths[i];
    if (!m3g_require(used <= indexCount, com_Exception::IllegalArgumentException)) return;
    // Must agree with the copies written below, or the sequence would not fit its block. Lengths 3
    // and 4 give 3 + 3 + 4 = 10: a b c, the join c d d, then d e f g.
    if (i > 0) joined += joined % 2 == 0 ? 2 : 3;
    joined += lengths[i];
  }
  // The bound makes the cast to 32 bits exact and keeps the product in getIndexCount from
  // overflowing.
  if (!m3g_require(joined <= INT32_MAX / 4, com_Exception::IllegalArgumentException)) return;
  if (!takeLengths(lengths, count, static_cast<int32_t>(joined))) return;
  uint16_t* sequence = reinterpret_cast<uint16_t*>(stripLengths + count);
  int32_t at = 0;
  int32_t from = 0;
  for (int32_t s = 0; s < count; ++s) {
    if (s > 0) {
      sequence[at] = sequence[at - 1];
      ++at;
      const int32_t copies = at % 2 == 0 ? 2 : 1;
      // This index is not checked yet, but from has not advanced, so the loop below checks the
      // same one first and discards everything if it is out of range.
      for (int32_t c = 0; c < copies; ++c) sequence[at++] = static_cast<uint16_t>(source[from]);
    }
    for (int32_t k = 0; k < lengths[s]; ++k) {
      const int32_t index = source[from++];
      if (!m3g_require(index >= 0 && index <= MaxIndex, com_Exception::IndexOutOfBoundsException)) {
        forget();
        return;
      }
      if (index > maxIndex) maxIndex = index;
      sequence[at++] = static_cast<uint16_t>(index);
    }
  }
  indices = sequence;
  // Counts every window of three, joins included: 10 joined indices have 8 positions, of which
  // countTriangles finds 3 with distinct corners.
  stripPositionCount = at - 2;
  triangleCount = countTriangles();
}

m3g_TriangleStripArray::m3g_TriangleStripArray(int32_t first, const int32_t* lengths, int32_t count) {
  if (!takeLengths(lengths, count, 0)) return;
  // In 64 bits, so that a large first plus the lengths cannot wrap before the range check. First
  // 10 with lengths 3 and 4 ends at 17, so maxIndex is 16.
  int64_t end = first;
  int32_t positions = 0;
  for (int32_t s = 0; s < count; ++s) {
    end += lengths[s];
    positions += lengths[s] - 2;
    // The last index a strip uses is one below its end.
    if (!m3g_require(first >= 0 && end - 1 <= MaxIndex, com_Exception::IndexOutOfBoundsException)) {
      forget();
      return;
    }
  }
  firstIndex = first;
  maxIndex = static_cast<int32_t>(end - 1);
  stripPositionCount = positions;
  triangleCount = positions;
}

m3g_TriangleStripArray::~m3g_TriangleStripArray() { com_Heap::free(stripLengths, "", 0); }

int32_t m3g_TriangleStripArray::countTriangles() const {
  if (indices == nullptr) return stripPositionCount;
  int32_t n = 0;
  for (int32_t i = 2; i < stripPositionCount + 2; ++i) {
    const uint16_t a = indices[i - 2];
    const uint16_t b = indices[i - 1];
    const uint16_t c = indices[i];
    if (a != b && b != c && a != c) ++n;
  }
  return n;
}

// Returns 0 with out untouched when i is out of range, else 1 for an even position and 2 for an
// odd one, whose winding is reversed. Joins in the explicit form are returned too, with repeated
// corners.
int32_t m3g_TriangleStripArray::getTriangle(int32_t i, int32_t out[4]) const {
  if (i < 0 || i >= stripPositionCount) return 0;
  out[3] = 0;
  if (indices != nullptr) {
    for (int32_t k = 0; k < 3; ++k) out[k] = indices[i + k];
    return 1 + (i & 1);
  }
  // Implicit strips: position i is counted strip by strip, so that picking
  // meets the triangles that are drawn and not those across two strips.
  int32_t start = firstIndex;
  int32_t local = i;
  // With firstIndex 10, lengths 3 and 4 and i = 2, the first strip takes one position, leaving
  // local 1 and start 13: the triangle is 14, 15, 16.
  for (int32_t s = 0; s < stripCount && local >= stripLengths[s] - 2; ++s) {
    local -= stripLengths[s] - 2;
    start += stripLengths[s];
  }
  for (int32_t k = 0; k < 3; ++k) out[k] = start + local + k;
  // Parity restarts with each strip here, because each is drawn by its own call.
  return 1 + (local & 1);
}

int32_t m3g_TriangleStripArray::getIndexCount() const { return 3 * stripPositionCount; }

int32_t m3g_TriangleStripArray::getMaxIndex() const { return maxIndex; }

void m3g_TriangleStripArray::draw() const { drawStrips(kwtvGL::gl()); }

// One call per strip, since nothing joins consecutive runs: a single call would also draw
// triangles across their borders.
void m3g_TriangleStripArray::drawImplicitStrips(const kwtvGLTable& gl) const {
  int32_t start = firstIndex;
  for (int32_t s = 0; s < stripCount; ++s) {
    gl.glDrawArrays(GL_TRIANGLE_STRIP, start, stripLengths[s]);
    ++m3g_Graphics3D::drawCallCount;
    start += stripLengths[s];
  }
}
