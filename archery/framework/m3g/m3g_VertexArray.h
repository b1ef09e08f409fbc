#pragma once

#include <cstdint>

#include "m3g/m3g_Object3D.h"

class m3g_VertexArray;
class m3g_VertexBuffer;

// A vertex buffer's hold on one of its arrays, linked into the array's
// list of holders: a write of the array's values gives each holder a new
// version, so what a buffer (and what the renderer) made of its arrays
// holds while the buffer's own version stands, whatever other arrays are
// written. Kept inside the buffer, one per array slot: holding an array
// allocates nothing.
struct m3g_VertexArrayUse {
  // Not counted: the buffer this use is part of.
  m3g_VertexBuffer* buffer = nullptr;
  m3g_VertexArrayUse* next = nullptr;
  // The link that points at this use (the array's list head or the
  // previous use's next); null while the use is in no list.
  m3g_VertexArrayUse** back = nullptr;

  // Into `array`'s list (out of any list it was in); a null array leaves
  // it in none.
  void hold(m3g_VertexArray* array);
  void release();
};

// A block of per-vertex components, 8-bit or 16-bit signed, packed vertex
// after vertex. Arrays are shared by vertex buffers (and morph targets) and
// never copied; each buffer turns them into the caches GL draws from.
class m3g_VertexArray : public m3g_Object3D {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  // 1 to 65535 vertices, 2 to 4 components of 1 or 2 bytes each; anything
  // else raises IllegalArgumentException and leaves an array of 0 vertices.
  m3g_VertexArray(int32_t vertexCount, int32_t componentCount, int32_t componentSize);
  ~m3g_VertexArray() override;

  void duplicateImpl(m3g_Object3D** out) override;

  // Copies count x componentCount values from `values` into vertices
  // [first, first + count). The overload must match the component width
  // (IllegalArgumentException), the range must lie inside the array
  // (IndexOutOfBoundsException) and the values must exist
  // (NullPointerException).
  void set(int32_t first, int32_t count, const int16_t* values);
  void set(int32_t first, int32_t count, const int8_t* values);
  // The components as floats: z is 0 with two components, w is 1 with
  // fewer than four. A vertex outside the array raises
  // IndexOutOfBoundsException and gives (0, 0, 0, 1).
  void getVertex(int32_t vertex, float* x, float* y, float* z, float* w) const;
  // Same component width, component count and vertex count; false for null.
  bool hasSameLayout(const m3g_VertexArray* other) const;

  int32_t getVertexCount() const { return vertexCount; }
  int32_t getComponentCount() const { return componentCount; }
  int32_t getComponentType() const { return componentSize; }
  // Component c of vertex v, unchecked: callers stay below the counts.
  int32_t component(int32_t v, int32_t c) const {
    const int32_t i = v * componentCount + c;
    return componentSize == 1 ? static_cast<const int8_t*>(values)[i] : static_cast<const int16_t*>(values)[i];
  }

  uint16_t vertexCount = 0;
  uint8_t componentCount = 0;
  // 1: signed 8-bit, 2: signed 16-bit.
  uint8_t componentSize = 0;
  // Owned: vertexCount x componentCount values of componentSize bytes.
  void* values = nullptr;
  // Set by construction and every set; cleared by the vertex buffer that
  // rebuilds a cache from this array. Set it through markChanged, so that
  // the versions below move with it.
  uint8_t changed = 1;
  // Taken from nextVersion at this array's latest change: a value no
  // other contents of any array ever had, so a cache made at one version
  // is fresh while the version stays, whichever other buffer sharing the
  // array rebuilt its own cache and cleared `changed` meanwhile.
  uint64_t version = 0;

  // The buffers that hold this array (see m3g_VertexArrayUse); a use of
  // a buffer that dies leaves the list with it, and the array's death
  // empties it.
  m3g_VertexArrayUse* users = nullptr;

  // Sets `changed` and gives the array, and every buffer that holds it, a
  // new version.
  void markChanged();
  // A value no array or buffer version ever had: versions of arrays and of
  // buffers come from one count, which starts at 1 and only grows, so 0
  // never names one. Main thread only, as the scene graph.
  static uint64_t nextVersion() { return ++versions; }

 private:
  static uint64_t versions;

  bool checkSet(int32_t first, int32_t count, const void* source, int32_t size) const;
};
