// A typed per-vertex array (the role of the M3G VertexArray, with unsigned
// bytes, half floats and floats added). Vertex buffers bind arrays to the
// roles of a mesh's vertices; one array may be shared by several buffers.
#pragma once

#include <cstdint>

#include <boost/intrusive_ptr.hpp>

#include "ozm_Vector.h"
#include "qv_MemoryObject.h"
#include "qv_QVBase.h"

namespace qv {

// Component types; the values are the GL ES type enumerants, so the
// renderer hands them to GL unchanged.
struct IVertexArray {
  enum DataType : int32_t {
    BYTE = 5120,
    UBYTE = 5121,
    SHORT = 5122,
    USHORT = 5123,
    HALF = 36193,
    FLOAT = 5126,
  };
};

class VertexArrayImpl : public QVBaseImpl {
 public:
  typedef IVertexArray::DataType DataType;

  // A zero-filled array, marked changed, version 1. Throws type 2 for a
  // vertex count outside 1..65535 or a component count outside 1..4.
  VertexArrayImpl(int32_t numVertices, int32_t numComponents, int32_t componentType);
  // The copy of duplicate: same shape and bytes, marked changed, version 0.
  explicit VertexArrayImpl(const VertexArrayImpl* source);
  ~VertexArrayImpl() override;

  int32_t getO3DType() const override;

  // Discards the contents: new shape, all zero, marked changed.
  void resize(int32_t numVertices, int32_t numComponents, int32_t componentType);

  // Raw bytes of a BYTE array.
  void get(int32_t firstVertex, int32_t numVertices, m3g_MemBuffer<int8_t>& values) const;
  // Values as floats (BYTE and SHORT as signed integers, HALF exactly). An
  // array of another type (UBYTE included) writes nothing.
  void get(int32_t firstVertex, int32_t numVertices, m3g_MemBuffer<float>& values) const;
  // Raw 16-bit values of a SHORT array or half patterns of a HALF array.
  void get(int32_t firstVertex, int32_t numVertices, m3g_MemBuffer<int16_t>& values) const;

  // Into a BYTE or UBYTE array (bit patterns kept); marks a change.
  void set(int32_t firstVertex, int32_t numVertices, const m3g_MemBuffer<int8_t>& values);
  // Into a FLOAT or HALF array. Does not mark a change: writers attach the
  // array to its vertex buffer again to make such writes visible.
  void set(int32_t firstVertex, int32_t numVertices, const m3g_MemBuffer<float>& values);
  // Raw 16-bit values into a SHORT or HALF array; marks a change.
  void set(int32_t firstVertex, int32_t numVertices, const m3g_MemBuffer<int16_t>& values);
  // Vertices 0 .. numVertices - 1 of src to firstVertex onwards (src may be
  // this array); marks a change.
  void set(int32_t firstVertex, int32_t numVertices, const boost::intrusive_ptr<VertexArrayImpl>& src);

  // One vertex as floats: z = 0 below 3 components, w = 1 below 4. Every
  // output is written for every component type: a type without a float
  // reading (UBYTE) gives (0, 0, 0, 1), so callers never read unset values.
  // The index is not checked: callers pass 0 <= vertex < vertex count.
  void getValue(int32_t vertex, float& x, float& y, float& z, float& w) const;

  bool isCompatibleArray(const VertexArrayImpl* other) const;

  int32_t getVertexCount() const { return m_vertexCount; }
  int32_t getComponentCount() const { return m_componentCount; }
  int32_t getComponentType() const { return componentType; }

  // Change tracking read by vertex buffers: the flag is cleared only by a
  // buffer that rebuilds a cache from this array; the version only grows,
  // and only in markChanged, which moves the draw-data epoch with it.
  bool isChanged() const { return m_changed != 0; }
  void clearChanged() { m_changed = 0; }
  int32_t getVersion() const { return m_version; }

  // The stored values in machine byte order: component c of vertex v at
  // byte (v * component count + c) * component size.
  const uint8_t* data() const { return m_data.data(); }
  int32_t dataSize() const { return m_data.size(); }

  // Bytes per component: 1, 2 (also for 5123) or 4; 0 for other values.
  static int32_t componentSize(int32_t componentType);

 private:
  void markChanged();
  float readFloat(int32_t element) const;
  void readFloats(int32_t firstElement, int32_t count, float* out) const;

  ozm_Vector<uint8_t> m_data;
  // Named as in the failure texts of the typed reads and writes.
  int32_t componentType = 0;
  uint16_t m_vertexCount = 0;
  uint8_t m_componentCount = 0;
  uint8_t m_changed = 0;
  int32_t m_version = 0;
};

}  // namespace qv
