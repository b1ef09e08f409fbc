/*
 * Keeps a zeroed block of signed vertex components and tells every vertex buffer that holds it
 * when the block is written. A write goes through checkSet, then a copy, then markChanged, which
 * takes a new number from the shared version count and passes it along the list of holders. The
 * list's links live inside the buffers, so a use has to leave it before its memory goes.
 */
#include "m3g/m3g_VertexArray.h"

#include <cstring>

#include "common/com_Cast.h"
#include "common/com_Heap.h"
#include "m3g/m3g_Require.h"
#include "m3g/m3g_VertexBuffer.h"

com_ClassInfo* m3g_VertexArray::getClassInfo() {
  return com_ClassInfo::define<m3g_VertexArray, m3g_Object3D>("m3g_VertexArray");
}

com_ClassInfo* m3g_VertexArray::getClass() const { return getClassInfo(); }

uint64_t m3g_VertexArray::versions = 1;

void m3g_VertexArray::markChanged() {
  changed = 1;
  version = nextVersion();
  // One new value serves every holder: each buffer compares only its own
  // versions, and this one is above all it had.
  for (m3g_VertexArrayUse* use = users; use != nullptr; use = use->next) use->buffer->arraysChanged(version);
}

// Joins at the head of the list. back stores the address of the pointer that leads here, so the
// old first use must now point back at this one's next.
void m3g_VertexArrayUse::hold(m3g_VertexArray* array) {
  release();
  if (array == nullptr) return;
  next = array->users;
  if (next != nullptr) next->back = &next;
  back = &array->users;
  array->users = this;
}

// Unlinks without walking the list or knowing the array, since back leads to either the list head
// or the previous use's next. A use in no list is left as it is, so a second call does nothing.
void m3g_VertexArrayUse::release() {
  if (back == nullptr) return;
  *back = next;
  if (next != nullptr) next->back = back;
  next = nullptr;
  back = nullptr;
}

m3g_VertexArray::m3g_VertexArray(int32_t count, int32_t components, int32_t size) {
  version = nextVersion();
  // The header fields are 16 and 8 bits wide, and the caches read 2 to 4
  // components: anything outside would be stored wrapped and read past the
  // block.
  const bool usable = count >= 1 && count <= 65535 && components >= 2 && components <= 4 && (size == 1 || size == 2);
  if (!m3g_require(usable, com_Exception::IllegalArgumentException)) return;
  const std::size_t bytes = static_cast<std::size_t>(count) * static_cast<std::size_t>(components * size);
  values = com_Heap::alloc(bytes, "", 0);
  if (!m3g_require(values != nullptr, com_Exception::OutOfMemoryError)) return;
  std::memset(values, 0, bytes);
  // The counts are stored only once the block exists. After a failure they stay 0, so checkSet and
  // getVertex reject the array before values is read.
  vertexCount = static_cast<uint16_t>(count);
  componentCount = static_cast<uint8_t>(components);
  componentSize = static_cast<uint8_t>(size);
}

m3g_VertexArray::~m3g_VertexArray() {
  // A buffer that took its slot's array without its setter may still be
  // listed here; its use must not point into a freed array.
  while (users != nullptr) users->release();
  com_Heap::free(values, "", 0);
}

void m3g_VertexArray::duplicateImpl(m3g_Object3D** out) { com_clear(out); }

// The first failed check raises and skips the rest. The sum is taken in 64 bits, as first
// 2147483647 plus count 1 would overflow 32.
bool m3g_VertexArray::checkSet(int32_t first, int32_t count, const void* source, int32_t size) const {
  return m3g_require(source != nullptr, com_Exception::NullPointerException) &&
         m3g_require(size == componentSize, com_Exception::IllegalArgumentException) &&
         m3g_require(first >= 0 && count >= 0 && int64_t{first} + count <= vertexCount,
                     com_Exception::IndexOutOfBoundsException);
}

void m3g_VertexArray::set(int32_t first, int32_t count, const int16_t* source) {
  if (!checkSet(first, count, source, 2)) return;
  std::memcpy(static_cast<int16_t*>(values) + first * componentCount, source,
              sizeof(int16_t) * static_cast<std::size_t>(count * componentCount));
  // Reached with a count of 0 too: the holders then get a new version although no value changed.
  markChanged();
}

void m3g_VertexArray::set(int32_t first, int32_t count, const int8_t* source) {
  if (!checkSet(first, count, source, 1)) return;
  std::memcpy(static_cast<int8_t*>(values) + first * componentCount, source,
              static_cast<std::size_t>(count * componentCount));
  markChanged();
}

void m3g_VertexArray::getVertex(int32_t vertex, float* x, float* y, float* z, float* w) const {
  float v[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  if (m3g_require(vertex >= 0 && vertex < vertexCount, com_Exception::IndexOutOfBoundsException)) {
    for (int32_t c = 0; c < componentCount; ++c) v[c] = static_cast<float>(component(vertex, c));
  }
  *x = v[0];
  *y = v[1];
  *z = v[2];
  *w = v[3];
}

bool m3g_VertexArray::hasSameLayout(const m3g_VertexArray* other) const {
  return other != nullptr && other->componentSize == componentSize && other->componentCount == componentCount &&
         other->vertexCount == vertexCount;
}
