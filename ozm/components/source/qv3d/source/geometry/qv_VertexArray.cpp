/*
 * Holds vertex data as tightly packed bytes, together with the component type, components per
 * vertex and vertex count needed to interpret them. resize fixes that layout and zeroes the
 * storage; the get and set overloads then move ranges of vertices after checking buffer length and
 * vertex range. Offsets are worked out as vertex times component count, then times component size.
 * Reading as float converts the stored number without scaling it, so any scale and bias is the
 * caller's concern. markChanged raises the version that caches, such as those of the morph buffer,
 * compare to see whether their copy is stale.
 */
#include "qv_VertexArray.h"

#include <cstring>

#include "core/qv_Throw.h"
#include "ozm_Error.h"
#include "qv_DrawDataEpoch.h"
#include "qv_HalfFloat.h"

namespace qv {

static const DuplicatorRegistration g_vertexArrayDuplicator(O3D_VertexArray, &copyObject<VertexArrayImpl>);

// Bytes per component. A type outside the list gives 0, which callers must expect: resize then
// makes an array with counts but no storage.
int32_t VertexArrayImpl::componentSize(int32_t type) {
  switch (type) {
    case IVertexArray::BYTE:
    case IVertexArray::UBYTE: return 1;
    case IVertexArray::SHORT:
    case IVertexArray::USHORT:
    case IVertexArray::HALF: return 2;
    case IVertexArray::FLOAT: return 4;
    default: return 0;
  }
}

VertexArrayImpl::VertexArrayImpl(int32_t numVertices, int32_t numComponents, int32_t type) {
  resize(numVertices, numComponents, type);
}

// Takes over contents and layout, but not the change history: the copy starts flagged as changed,
// at version 0. The size check catches a data copy that ran out of memory.
VertexArrayImpl::VertexArrayImpl(const VertexArrayImpl* source)
    : QVBaseImpl(source),
      m_data(source->m_data),
      componentType(source->componentType),
      m_vertexCount(source->m_vertexCount),
      m_componentCount(source->m_componentCount),
      m_changed(1),
      m_version(0) {
  QV_REQUIRE(m_data.size() == source->m_data.size(), KW_OZM_EXCEPTION_OUT_OF_MEMORY,
             failedCheck("m_data.size() != source->m_data.size()"));
}

VertexArrayImpl::~VertexArrayImpl() = default;

int32_t VertexArrayImpl::getO3DType() const { return O3D_VertexArray; }

// The flag and the version serve different readers. The flag says that a change is pending, while
// the version lets any number of caches compare against the value they last saw.
void VertexArrayImpl::markChanged() {
  m_changed = 1;
  ++m_version;
  moveDrawDataEpoch(this);
}

// Sets a new layout and discards the old values, even when the size stays the same: after success
// the contents are all zero. 100 vertices of three SHORT components take 100 * 3 * 2 = 600 bytes.
void VertexArrayImpl::resize(int32_t numVertices, int32_t numComponents, int32_t type) {
  // The upper limits let the counts fit their 16-bit and 8-bit fields, and keep the byte size at
  // 65535 * 4 * 4 or less, far from overflowing int32_t.
  QV_REQUIRE(numVertices >= 1 && numVertices <= 65535 && numComponents >= 1 && numComponents <= 4,
             KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("numVertices < 1 || numVertices > 65535 || numComponents < 1 || numComponents > 4"));
  int32_t bytes = numVertices * numComponents * componentSize(type);
  if (m_data.size() == 0) {
    // A new array (or one without contents): nothing to keep on failure,
    // so the storage is made in place rather than built aside and copied,
    // and zeroed in one pass rather than element by element.
    QV_REQUIRE(m_data.window(0, 0, bytes) != 0 || bytes == 0, KW_OZM_EXCEPTION_OUT_OF_MEMORY,
               failedCheck("storage.resize(bytes, 0) == 0 && bytes != 0"));
    if (bytes > 0) std::memset(m_data.data(), 0, size_t(bytes));
  } else {
    // Made aside first so that a failed allocation leaves the old contents.
    ozm_Vector<uint8_t> storage;
    QV_REQUIRE(storage.resize(bytes, 0) != 0 || bytes == 0, KW_OZM_EXCEPTION_OUT_OF_MEMORY,
               failedCheck("storage.resize(bytes, 0) == 0 && bytes != 0"));
    m_data = storage;
  }
  QV_REQUIRE(m_data.size() == bytes, KW_OZM_EXCEPTION_OUT_OF_MEMORY, failedCheck("m_data.size() != bytes"));
  // Layout fields change only once the storage is known to have the right size, so counts never
  // promise more data than there is.
  m_vertexCount = uint16_t(numVertices);
  m_componentCount = uint8_t(numComponents);
  componentType = type;
  markChanged();
}

// The element index counts components, not bytes or vertices: component 1 of vertex 2 in a
// three-component array is 2 * 3 + 1 = 7. There is no range check, so the caller must have made
// one. Values keep their size, so a BYTE of -128 reads as -128.0. UBYTE and USHORT are not decoded
// and read as 0.
float VertexArrayImpl::readFloat(int32_t element) const {
  const uint8_t* at = m_data.data();
  switch (componentType) {
    case IVertexArray::BYTE: return float(int8_t(at[element]));
    case IVertexArray::SHORT: {
      int16_t v;
      // The storage is a byte array, so wider values are copied out rather than read through a
      // cast pointer, which would break alignment and aliasing rules.
      std::memcpy(&v, at + element * 2, 2);
      return float(v);
    }
    case IVertexArray::HALF: {
      uint16_t v;
      std::memcpy(&v, at + element * 2, 2);
      return zunHalfFloat::half2float(v);
    }
    case IVertexArray::FLOAT: {
      float v;
      std::memcpy(&v, at + element * 4, 4);
      return v;
    }
    default: return 0.0f;
  }
}

void VertexArrayImpl::readFloats(int32_t firstElement, int32_t count, float* out) const {
  // Stored floats need no conversion and go over in one copy.
  if (componentType == IVertexArray::FLOAT) {
    std::memcpy(out, m_data.data() + firstElement * 4, size_t(count) * 4);
    return;
  }
  for (int32_t i = 0; i < count; ++i) out[i] = readFloat(firstElement + i);
}

// ---- reads -----------------------------------------------------------------

void VertexArrayImpl::get(int32_t firstVertex, int32_t numVertices, m3g_MemBuffer<int8_t>& values) const {
  QV_REQUIRE(componentType == IVertexArray::BYTE, KW_OZM_EXCEPTION_ILLEGAL_STATE,
             failedCheck("componentType != IVertexArray::BYTE"));
  // The negative test is needed on its own, because a negative count would make the required
  // length negative and pass the comparison. Zero vertices with an empty buffer is valid and
  // copies nothing.
  QV_REQUIRE(numVertices >= 0 && values.length() >= numVertices * getComponentCount(),
             KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("(numVertices < 0) || (values.length() < numVertices * getComponentCount())"));
  // The end is exclusive: in an array of 10 vertices, first 7 with count 3 passes and count 4
  // fails.
  QV_REQUIRE(firstVertex >= 0 && firstVertex + numVertices <= getVertexCount(), KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE,
             failedCheck("(firstVertex < 0) || (firstVertex + numVertices > getVertexCount())"));
  int32_t count = numVertices * m_componentCount;
  if (count > 0) std::memcpy(values.data(), m_data.data() + firstVertex * m_componentCount, size_t(count));
}

// Unlike the integer overloads, this one accepts an array of any component type and converts as it
// reads.
void VertexArrayImpl::get(int32_t firstVertex, int32_t numVertices, m3g_MemBuffer<float>& values) const {
  QV_REQUIRE(numVertices >= 0 && values.length() >= numVertices * getComponentCount(),
             KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("(numVertices < 0) || (values.length() < numVertices * getComponentCount())"));
  QV_REQUIRE(firstVertex >= 0 && firstVertex + numVertices <= getVertexCount(), KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE,
             failedCheck("(firstVertex < 0) || (firstVertex + numVertices > getVertexCount())"));
  int32_t count = numVertices * m_componentCount;
  switch (componentType) {
    case IVertexArray::BYTE:
    case IVertexArray::SHORT:
    case IVertexArray::HALF:
    case IVertexArray::FLOAT: readFloats(firstVertex * m_componentCount, count, values.data()); break;
    default:
      // No float reading of this type: the caller still gets defined
      // values, (0, 0, 0, 1) per vertex, instead of whatever was there.
      for (int32_t i = 0; i < count; ++i) values[i] = (i % m_componentCount) == 3 ? 1.0f : 0.0f;
      break;
  }
}

void VertexArrayImpl::get(int32_t firstVertex, int32_t numVertices, m3g_MemBuffer<int16_t>& values) const {
  // HALF values are handed out as their raw 16-bit patterns, not as rounded integers. The matching
  // int16_t set takes them back unchanged.
  QV_REQUIRE(componentType == IVertexArray::SHORT || componentType == IVertexArray::HALF,
             KW_OZM_EXCEPTION_ILLEGAL_STATE,
             failedCheck("componentType != IVertexArray::SHORT && componentType != IVertexArray::HALF"));
  QV_REQUIRE(numVertices >= 0 && values.length() >= numVertices * getComponentCount(),
             KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("(numVertices < 0) || (values.length() < numVertices * getComponentCount())"));
  QV_REQUIRE(firstVertex >= 0 && firstVertex + numVertices <= getVertexCount(), KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE,
             failedCheck("(firstVertex < 0) || (firstVertex + numVertices > getVertexCount())"));
  int32_t count = numVertices * m_componentCount;
  if (count > 0) std::memcpy(values.data(), m_data.data() + firstVertex * m_componentCount * 2, size_t(count) * 2);
}

// Starts from (0, 0, 0, 1), so a three-component vertex leaves w at 1 and a two-component one also
// leaves z at 0. Types without float reading return these defaults. The vertex index is not
// checked here.
void VertexArrayImpl::getValue(int32_t vertex, float& x, float& y, float& z, float& w) const {
  x = 0.0f;
  y = 0.0f;
  z = 0.0f;
  w = 1.0f;
  switch (componentType) {
    case IVertexArray::BYTE:
    case IVertexArray::SHORT:
    case IVertexArray::HALF:
    case IVertexArray::FLOAT: break;
    default: return;
  }
  int32_t first = vertex * m_componentCount;
  x = readFloat(first);
  y = readFloat(first + 1);
  if (m_componentCount >= 3) z = readFloat(first + 2);
  if (m_componentCount == 4) w = readFloat(first + 3);
}

// ---- writes ----------------------------------------------------------------

void VertexArrayImpl::set(int32_t firstVertex, int32_t numVertices, const m3g_MemBuffer<int8_t>& values) {
  // Bytes are stored bit for bit, so for a UBYTE array an int8_t of -1 stands for 255.
  QV_REQUIRE(componentType == IVertexArray::BYTE || componentType == IVertexArray::UBYTE,
             KW_OZM_EXCEPTION_ILLEGAL_STATE,
             failedCheck("componentType != IVertexArray::BYTE && componentType != IVertexArray::UBYTE"));
  QV_REQUIRE(numVertices >= 0 && values.length() >= numVertices * getComponentCount(),
             KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("numVertices < 0 || values.length() < numVertices * getComponentCount()"));
  QV_REQUIRE(firstVertex >= 0 && firstVertex + numVertices <= getVertexCount(), KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE,
             failedCheck("firstVertex < 0 || firstVertex + numVertices > getVertexCount()"));
  int32_t count = numVertices * m_componentCount;
  if (count > 0) std::memcpy(m_data.data() + firstVertex * m_componentCount, values.data(), size_t(count));
  markChanged();
}

// Accepts floats only for the two floating-point types. Integer arrays are refused rather than
// silently rounded.
void VertexArrayImpl::set(int32_t firstVertex, int32_t numVertices, const m3g_MemBuffer<float>& values) {
  QV_REQUIRE(componentType == IVertexArray::HALF || componentType == IVertexArray::FLOAT,
             KW_OZM_EXCEPTION_ILLEGAL_STATE,
             failedCheck("componentType != IVertexArray::HALF && componentType != IVertexArray::FLOAT"));
  QV_REQUIRE(numVertices >= 0 && values.length() >= numVertices * getComponentCount(),
             KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("numVertices < 0 || values.length() < numVertices * getComponentCount()"));
  QV_REQUIRE(firstVertex >= 0 && firstVertex + numVertices <= getVertexCount(), KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE,
             failedCheck("firstVertex < 0 || firstVertex + numVertices > getVertexCount()"));
  int32_t count = numVertices * m_componentCount;
  int32_t first = firstVertex * m_componentCount;
  if (componentType == IVertexArray::FLOAT) {
    if (count > 0) std::memcpy(m_data.data() + first * 4, values.data(), size_t(count) * 4);
    return;
  }
  // HALF storage has to be narrowed value by value, so precision beyond 16 bits is lost and a
  // later read may differ slightly from what was written.
  for (int32_t i = 0; i < count; ++i) {
    uint16_t half = zunHalfFloat::float2half(values[i]);
    std::memcpy(m_data.data() + (first + i) * 2, &half, 2);
  }
}

void VertexArrayImpl::set(int32_t firstVertex, int32_t numVertices, const m3g_MemBuffer<int16_t>& values) {
  // For a HALF array the caller must supply ready-made half-float bit patterns, as no conversion
  // takes place.
  QV_REQUIRE(componentType == IVertexArray::HALF || componentType == IVertexArray::SHORT,
             KW_OZM_EXCEPTION_ILLEGAL_STATE,
             failedCheck("componentType != IVertexArray::HALF && componentType != IVertexArray::SHORT"));
  QV_REQUIRE(numVertices >= 0 && values.length() >= numVertices * getComponentCount(),
             KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("numVertices < 0 || values.length() < numVertices * getComponentCount()"));
  QV_REQUIRE(firstVertex >= 0 && firstVertex + numVertices <= getVertexCount(), KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE,
             failedCheck("firstVertex < 0 || firstVertex + numVertices > getVertexCount()"));
  int32_t count = numVertices * m_componentCount;
  if (count > 0) std::memcpy(m_data.data() + firstVertex * m_componentCount * 2, values.data(), size_t(count) * 2);
  markChanged();
}

// Copies the leading vertices of src to firstVertex onwards: with firstVertex 5 and numVertices 3,
// source vertices 0 to 2 land on 5 to 7. Component type and count must match, since raw bytes are
// moved and one stride serves both arrays.
void VertexArrayImpl::set(int32_t firstVertex, int32_t numVertices, const boost::intrusive_ptr<VertexArrayImpl>& src) {
  QV_REQUIRE(src, KW_OZM_EXCEPTION_NULL_POINTER, failedCheck("!src"));
  QV_REQUIRE(
      src->getComponentCount() == this->getComponentCount() && src->getComponentType() == this->getComponentType(),
      KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
      failedCheck("src->getComponentCount() != this->getComponentCount() || src->getComponentType() != "
                  "this->getComponentType()"));
  QV_REQUIRE(numVertices >= 0 && src->getVertexCount() >= numVertices, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("numVertices < 0 || src->getVertexCount() < numVertices"));
  QV_REQUIRE(firstVertex >= 0 && firstVertex + numVertices <= getVertexCount(), KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE,
             failedCheck("firstVertex < 0 || firstVertex + numVertices > getVertexCount()"));
  size_t stride = size_t(m_componentCount) * size_t(componentSize(componentType));
  // memmove copes with src == this, where the leading vertices move up.
  if (stride != 0 && numVertices > 0)
    std::memmove(m_data.data() + size_t(firstVertex) * stride, src->m_data.data(), size_t(numVertices) * stride);
  markChanged();
}

// Compares layout only, not contents or version. The morph blend depends on this: arrays that pass
// can share one element index, because the same index means the same component of the same vertex
// in each.
bool VertexArrayImpl::isCompatibleArray(const VertexArrayImpl* other) const {
  if (other == nullptr) return false;
  return other->componentType == componentType && other->m_vertexCount == m_vertexCount &&
         other->m_componentCount == m_componentCount;
}

}  // namespace qv
