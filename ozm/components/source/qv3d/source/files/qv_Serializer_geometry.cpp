// Readers of the objects that carry vertex and index data: vertex arrays,
// vertex buffers, triangle strip arrays and index buffers.
#include <cstring>

#include "core/qv_Throw.h"
#include "files/qv_Serializer_abstract.h"
#include "ozm_Error.h"
#include "qv_HalfFloat.h"
#include "qv_IndexBuffer.h"
#include "qv_SceneFormat.h"
#include "qv_Serializer.h"
#include "qv_VertexArray.h"
#include "qv_VertexBuffer.h"

namespace qv {

namespace {

constexpr bool isExtended(int32_t version) { return version == sceneformat::kExtendedObjectVersion; }

template <class T>
void growScratch(m3g_MemBuffer<T>& scratch, int32_t count) {
  // The scratch buffers belong to the serializer and only grow, so one array reuses the storage of
  // an earlier one. A buffer can therefore be longer than the current array and hold old values
  // past its count; callers fill the first count entries and pass the vertex count along.
  if (scratch.length() >= count) return;
  QV_REQUIRE(scratch.reallocate(count) && scratch.length() == count, KW_OZM_EXCEPTION_OUT_OF_MEMORY,
             failedCheck("!ptr"));
}

// Reads bias x, y, z and the scale that follow an array reference.
void readScaleBias(InputStream* is, m3g_MemBuffer<float>& bias, float& scale) {
  // The buffer must already have three elements. All four floats are in the stream even when the
  // array reference before them is null.
  for (int32_t i = 0; i < 3; ++i) bias[i] = is->readFloat32();
  scale = is->readFloat32();
}

}  // namespace

// Creates the array from its header, then decodes the values into a scratch buffer of matching
// type and hands them over in one call. Each type checks that its whole run is present before it
// grows the scratch buffer or moves the stream.
boost::intrusive_ptr<QVBaseImpl> SerializerImpl::readVertexArray(InputStream* is, int32_t version) {
  Object3DData record(is, *this, version);
  int32_t componentSize = is->read();
  int32_t componentCount = is->read();
  int32_t encoding = is->read();
  int32_t vertexCount = is->readUInt16();
  // 0 stores the values themselves, 1 stores differences from the previous vertex, component by
  // component.
  QV_REQUIRE(encoding <= 1, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, atPlace());

  // The size code is 1 for bytes, 2 for shorts and 5 for half floats; any other code is taken as
  // float.
  int32_t type = componentSize == 1   ? IVertexArray::BYTE
                 : componentSize == 2 ? IVertexArray::SHORT
                 : componentSize == 5 ? IVertexArray::HALF
                                      : IVertexArray::FLOAT;
  boost::intrusive_ptr<VertexArrayImpl> array = makeObject<VertexArrayImpl>(vertexCount, componentCount, type);
  record.apply(array);

  // The vertex count comes from 16 bits, so four components give at most 65535 * 4 = 262140
  // values.
  const int32_t count = vertexCount * componentCount;
  const bool delta = encoding == 1;
  if (type == IVertexArray::BYTE) {
    QV_REQUIRE(count <= is->available(), KW_OZM_EXCEPTION_IO, atPlace());
    growScratch(m_scratchBytes, count);
    // The whole run was checked above: decoded straight from memory.
    const uint8_t* stored = is->current();
    // The start of the run was taken before this skip, so the loop reads from there while the
    // stream already stands behind the run.
    is->skip(count);
    int8_t sums[4] = {0, 0, 0, 0};
    for (int32_t i = 0; i < count; ++i) {
      int8_t value = int8_t(stored[i]);
      if (delta) {
        // Wraps at 8 bits, as the writer's differences expect.
        int8_t& sum = sums[i % componentCount];
        // With two components, stored bytes 10, 20, 1, 255 decode to 10, 20, 11, 19: each
        // component has its own sum, and 255 adds like -1 at 8 bits.
        sum = int8_t(uint8_t(sum) + uint8_t(value));
        value = sum;
      }
      m_scratchBytes[i] = value;
    }
    array->set(0, vertexCount, m_scratchBytes);
    return array;
  }
  // Byte arrays have returned by now. Shorts are accepted in every version, half floats and floats
  // only in the extended one.
  QV_REQUIRE(type == IVertexArray::SHORT || isExtended(version), KW_OZM_EXCEPTION_IO, atPlace());
  if (type == IVertexArray::SHORT || type == IVertexArray::HALF) {
    QV_REQUIRE(int64_t(count) * 2 <= is->available(), KW_OZM_EXCEPTION_IO, atPlace());
    growScratch(m_scratchShorts, count);
    int16_t sums[4] = {0, 0, 0, 0};
    // Half floats sum in single precision; each value is the narrowing of
    // the exact running sum, not a sum of narrowed values.
    float halfSums[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const uint8_t* bytes = is->current();
    is->skip(count * 2);
    for (int32_t i = 0; i < count; ++i) {
      // Low byte first, whatever the host's byte order: 0x34, 0x12 give 0x1234.
      uint16_t stored = uint16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8));
      int16_t value = int16_t(stored);
      if (delta && type == IVertexArray::SHORT) {
        int16_t& sum = sums[i % componentCount];
        sum = int16_t(uint16_t(sum) + stored);
        value = sum;
      } else if (delta) {
        float& sum = halfSums[i % componentCount];
        sum += zunHalfFloat::half2float(stored);
        // The short carries the bit pattern of the half, not its numeric value: a sum of 1.0 is
        // kept as 0x3C00.
        value = int16_t(zunHalfFloat::float2half(sum));
      }
      m_scratchShorts[i] = value;
    }
    array->set(0, vertexCount, m_scratchShorts);
    return array;
  }
  QV_REQUIRE(int64_t(count) * 4 <= is->available(), KW_OZM_EXCEPTION_IO, atPlace());
  growScratch(m_scratchFloats, count);
  const uint8_t* bytes = is->current();
  is->skip(count * 4);
  float sums[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  for (int32_t i = 0; i < count; ++i) {
    // Builds the word low byte first, then copies its bits into a float, which avoids an illegal
    // pointer cast: 00, 00, 80, 3F become 0x3F800000, which is 1.0.
    uint32_t bits = uint32_t(bytes[4 * i]) | (uint32_t(bytes[4 * i + 1]) << 8) | (uint32_t(bytes[4 * i + 2]) << 16) |
                    (uint32_t(bytes[4 * i + 3]) << 24);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    if (delta) {
      float& sum = sums[i % componentCount];
      sum += value;
      value = sum;
    }
    m_scratchFloats[i] = value;
  }
  array->set(0, vertexCount, m_scratchFloats);
  return array;
}

// The references follow a fixed order, and each one's extra fields are consumed even when the
// reference is null, so that the next field is read from the right place.
boost::intrusive_ptr<QVBaseImpl> SerializerImpl::readVertexBuffer(InputStream* is, int32_t version) {
  boost::intrusive_ptr<VertexBufferImpl> buffer = makeObject<VertexBufferImpl>();
  Object3DData record(is, *this, version);
  record.apply(buffer);

  uint32_t r = is->read(), g = is->read(), b = is->read(), a = is->read();
  // The file order is red, green, blue, alpha, but the packed colour has alpha on top: 11, 22, 33,
  // 44 in hex become 0x44112233.
  buffer->setDefaultColor(int32_t((a << 24) | (r << 16) | (g << 8) | b));

  // One buffer serves the positions and then each texture coordinate set in turn.
  m3g_MemBuffer<float> bias(3);
  QV_REQUIRE(bias.length() == 3, KW_OZM_EXCEPTION_OUT_OF_MEMORY, failedCheck("!ptr"));
  float scale = 1.0f;
  boost::intrusive_ptr<VertexArrayImpl> positions = readReference<VertexArrayImpl>(is, *this, O3D_VertexArray);
  readScaleBias(is, bias, scale);
  if (positions) buffer->setPositions(positions, scale, &bias);
  boost::intrusive_ptr<VertexArrayImpl> normals = readReference<VertexArrayImpl>(is, *this, O3D_VertexArray);
  if (normals) buffer->setNormals(normals);
  boost::intrusive_ptr<VertexArrayImpl> colors = readReference<VertexArrayImpl>(is, *this, O3D_VertexArray);
  if (colors) buffer->setColors(colors);

  uint32_t texCoordCount = is->readUInt32();
  for (uint32_t i = 0; i < texCoordCount; ++i) {
    boost::intrusive_ptr<VertexArrayImpl> texCoords = readReference<VertexArrayImpl>(is, *this, O3D_VertexArray);
    // Unlike positions, normals and colours, a counted texture coordinate set may not be null.
    QV_REQUIRE(texCoords, KW_OZM_EXCEPTION_IO, atPlace());
    readScaleBias(is, bias, scale);
    // Sets above 7 are refused there with an index exception.
    buffer->setTexCoords(int32_t(i < 0x7FFFFFFFu ? i : 0x7FFFFFFFu), texCoords, scale, &bias);
  }
  if (!isExtended(version)) return buffer;

  // The flag comes early in the stream but is acted on only at the end, after the last setter has
  // run.
  bool immutable = is->read() != 0;
  boost::intrusive_ptr<VertexArrayImpl> pointSizes = readReference<VertexArrayImpl>(is, *this, O3D_VertexArray);
  if (pointSizes) buffer->setPointSizes(pointSizes);
  buffer->setDefaultPointSize(is->readFloat32());
  boost::intrusive_ptr<VertexArrayImpl> boneIndices = readReference<VertexArrayImpl>(is, *this, O3D_VertexArray);
  boost::intrusive_ptr<VertexArrayImpl> boneWeights = readReference<VertexArrayImpl>(is, *this, O3D_VertexArray);
  // Both references are passed on as read, null included.
  buffer->setBoneInfluences(boneIndices, boneWeights);
  uint32_t attributeCount = is->readUInt32();
  ozm_BasicString<char> name;
  for (uint32_t i = 0; i < attributeCount; ++i) {
    is->readString(&name);
    boost::intrusive_ptr<VertexArrayImpl> array = readReference<VertexArrayImpl>(is, *this, O3D_VertexArray);
    (void)is->read();
    bool normalized = is->readBoolean();
    // Sixteen bytes per attribute are read only to move past them; without this the next name
    // would start in the wrong place.
    for (int32_t k = 0; k < 4; ++k) (void)is->readFloat32();
    // An attribute whose array is null is left out, but its fields have been consumed like the
    // others.
    if (array) buffer->setAttribute(name, array, normalized);
  }
  if (immutable) buffer->makeImmutable();
  return buffer;
}

boost::intrusive_ptr<QVBaseImpl> SerializerImpl::readIndexBuffer(InputStream* is, int32_t version) {
  QV_REQUIRE(isExtended(version), KW_OZM_EXCEPTION_IO, atPlace());
  IndexBufferData record(is, *this, version);
  boost::intrusive_ptr<IndexBufferImpl> buffer;
  const int32_t type = record.primitiveType();
  // Lengths and indices are each either listed or implied, which gives four constructors. Without
  // listed lengths the primitive count takes their place, and without listed indices the first
  // index does.
  if (record.explicitLengths()) {
    buffer = record.explicitIndices() ? makeObject<IndexBufferImpl>(type, record.lengths(), record.indices())
                                      : makeObject<IndexBufferImpl>(type, record.lengths(), record.firstIndex());
  } else {
    buffer = record.explicitIndices() ? makeObject<IndexBufferImpl>(type, record.primitiveCount(), record.indices())
                                      : makeObject<IndexBufferImpl>(type, record.primitiveCount(), record.firstIndex());
  }
  record.apply(buffer);
  return buffer;
}

boost::intrusive_ptr<QVBaseImpl> SerializerImpl::readTriangleStripArray(InputStream* is, int32_t version) {
  IndexBufferData record(is, *this, version);
  m3g_MemBuffer<int32_t> fileLengths;
  // Outside the extended version the strip lengths follow the shared index data as a counted list
  // of 32-bit values.
  if (!isExtended(version)) {
    uint32_t count = is->readUInt32();
    // The product is taken in 64 bits because in 32 a count of 0x40000000 would wrap to 0 and
    // pass. A zero count leaves the list empty for the constructor to judge.
    QV_REQUIRE(uint64_t(count) * 4 <= uint64_t(is->available()), KW_OZM_EXCEPTION_IO, atPlace());
    if (count > 0) {
      QV_REQUIRE(fileLengths.reallocate(int32_t(count)) && fileLengths.length() == int32_t(count),
                 KW_OZM_EXCEPTION_OUT_OF_MEMORY, failedCheck("!ptr"));
      for (uint32_t i = 0; i < count; ++i) fileLengths[int32_t(i)] = is->readInt32();
    }
  }
  // Binds to whichever list was filled, without a copy; both live until the function returns.
  const m3g_MemBuffer<int32_t>& lengths = isExtended(version) ? record.lengths() : fileLengths;
  boost::intrusive_ptr<TriangleStripArrayImpl> strips =
      record.explicitIndices() ? makeObject<TriangleStripArrayImpl>(record.indices(), lengths)
                               : makeObject<TriangleStripArrayImpl>(record.firstIndex(), lengths);
  record.apply(strips);
  return strips;
}

}  // namespace qv
