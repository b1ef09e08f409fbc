// Which vertices of a vertex buffer form one submesh's primitives:
// triangles, lines or point sprites, as an explicit or implicit list or as
// strips, stored in the layout the renderer draws fastest.
#pragma once

#include <cstdint>

#include "qv_DrawDataEpoch.h"
#include "qv_MemoryObject.h"
#include "qv_QVBase.h"

namespace qv {

class IndexBufferImpl : public QVBaseImpl {
 public:
  enum PrimitiveType : int32_t { TRIANGLES = 8, LINES = 9, POINT_SPRITES = 10 };
  enum Layout : uint8_t {
    // Strip lengths only; strips over consecutive vertices.
    LAYOUT_IMPLICIT_STRIPS = 0,
    // Strip lengths, then every index; drawn as line strips from memory.
    LAYOUT_LINE_STRIPS = 1,
    // Plain list (or nothing, for an implicit list).
    LAYOUT_LIST = 2,
    // Many short triangle strips turned into 3 indices per triangle.
    LAYOUT_TRIANGLE_LIST = 3,
    // Strip lengths, then one strip joined by degenerate triangles.
    LAYOUT_STITCHED_STRIP = 4,
  };

  // An explicit list (see reset).
  IndexBufferImpl(int32_t type, int32_t primitiveCount, const m3g_MemBuffer<int32_t>& indices);
  // primitiveCount primitives over consecutive vertices from firstIndex.
  IndexBufferImpl(int32_t type, int32_t primitiveCount, int32_t firstIndex);
  // Strips (triangles or lines) with explicit indices.
  IndexBufferImpl(int32_t type, const m3g_MemBuffer<int32_t>& stripLengths, const m3g_MemBuffer<int32_t>& indices);
  // Strips over consecutive vertices from firstIndex.
  IndexBufferImpl(int32_t type, const m3g_MemBuffer<int32_t>& stripLengths, int32_t firstIndex);
  explicit IndexBufferImpl(const IndexBufferImpl* source);
  ~IndexBufferImpl() override;

  int32_t getO3DType() const override;

  // Turns the buffer into an explicit list, reusing the storage when it is
  // large enough; the next bind uploads again.
  void reset(int32_t type, int32_t primitiveCount, const m3g_MemBuffer<int32_t>& indices);
  // Withdraws read access (getIndices) until the next reset.
  void commit() { m_readable = 0; }
  bool isReadable() const { return m_readable != 0; }

  // All primitives as a plain list, written from the buffer's start.
  void getIndices(m3g_MemBuffer<int32_t>& indices) const;
  // 0 no such triangle, 1 a triangle, 2 an odd strip triangle whose facing
  // is the reverse of the order given.
  int32_t getTiangleIndices(int32_t triangle, int32_t* out) const;

  bool hasHardwareBuffer() const { return m_layout >= LAYOUT_LIST; }
  // Creates, binds (element-array target) and if needed uploads the GL
  // buffer of layouts 2 to 4.
  void bind();

  int32_t getPrimitiveType() const { return m_type; }
  int32_t getLayout() const { return m_layout; }
  int32_t getFirstIndex() const { return m_firstIndex; }
  int32_t getStripCount() const { return m_stripCount; }
  int32_t getMaxIndex() const { return m_maxIndex; }
  int32_t getPrimitiveCount() const { return m_primitiveCount; }
  int32_t getDrawnPrimitiveCount() const { return m_drawnCount; }
  int32_t getIndexCount() const { return m_primitiveCount * indicesPerPrimitive(m_type); }
  // The stored values (layout-dependent, see Layout).
  const m3g_MemBuffer<uint16_t>& getStorage() const { return m_storage; }
  // Moves whenever the type, layout, indices or any count above change
  // after construction, so that a reader may keep what it took from them
  // while it stands.
  int32_t getVersion() const { return m_version; }
  uint32_t getGLBuffer() const { return m_glBuffer; }

  static int32_t indicesPerPrimitive(int32_t type);

 private:
  void buildLineStrips(const m3g_MemBuffer<int32_t>& stripLengths, const m3g_MemBuffer<int32_t>& indices);
  void buildTriangleList(const m3g_MemBuffer<int32_t>& stripLengths, const m3g_MemBuffer<int32_t>& indices);
  void buildStitchedStrip(const m3g_MemBuffer<int32_t>& stripLengths, const m3g_MemBuffer<int32_t>& indices);
  bool allocateStorage(int32_t count);
  // The one writer of m_version; moves the draw-data epoch with it.
  void contentsChanged() {
    ++m_version;
    moveDrawDataEpoch(this);
  }
  void trackIndex(int32_t index);

  uint8_t m_type = TRIANGLES;
  uint8_t m_readable = 1;
  uint8_t m_layout = LAYOUT_LIST;
  m3g_MemBuffer<uint16_t> m_storage;
  int32_t m_firstIndex = 0;
  int32_t m_stripCount = 0;
  int32_t m_maxIndex = 0;
  int32_t m_drawnCount = 0;
  int32_t m_primitiveCount = 0;
  uint32_t m_glBuffer = 0;
  // -1: the storage must be uploaded at the next bind.
  int32_t m_uploadedVersion = -1;
  int32_t m_resourceStamp = 0;
  // Never changes: uploads are forced through m_uploadedVersion alone.
  int32_t m_contentVersion = 0;
  int32_t m_version = 0;
};

// An index buffer of triangle strips (the role of the M3G
// TriangleStripArray).
class TriangleStripArrayImpl : public IndexBufferImpl {
 public:
  TriangleStripArrayImpl(int32_t firstIndex, const m3g_MemBuffer<int32_t>& stripLengths)
      : IndexBufferImpl(TRIANGLES, stripLengths, firstIndex) {}
  TriangleStripArrayImpl(const m3g_MemBuffer<int32_t>& indices, const m3g_MemBuffer<int32_t>& stripLengths)
      : IndexBufferImpl(TRIANGLES, stripLengths, indices) {}
  explicit TriangleStripArrayImpl(const TriangleStripArrayImpl* source) : IndexBufferImpl(source) {}

  int32_t getO3DType() const override;
};

}  // namespace qv
