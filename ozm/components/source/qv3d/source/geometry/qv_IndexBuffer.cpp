/*
 * Stores the vertex indices of triangles, lines and point sprites in 16 bits, reads them back as
 * plain lists or single triangles, and uploads them to a GL element buffer. Construction or reset
 * chooses one of five layouts, and m_layout then decides how m_storage is read: empty or flat for
 * lists, strip lengths alone for implicit strips, lengths followed by indices for line strips and
 * stitched strips. The builders, getIndices, getTiangleIndices and bind must agree on each layout,
 * above all on the join indices of the stitched strip. The upload is repeated only when the
 * contents or the resource generation have changed.
 */
#include "qv_IndexBuffer.h"

#include "core/qv_Throw.h"
#include "ozm_Error.h"
#include "qv_GL.h"

namespace qv {

// Static initialisation registers these, so each type code is tied to a copy routine before any
// buffer is duplicated through it. The strip array has its own entry so that its copy is built as
// a TriangleStripArrayImpl.
static const DuplicatorRegistration g_indexBufferDuplicator(O3D_IndexBuffer, &copyObject<IndexBufferImpl>);
static const DuplicatorRegistration g_stripArrayDuplicator(O3D_TriangleStripArray, &copyObject<TriangleStripArrayImpl>);

namespace {

// Triangle j (2 .. l - 1) of the strip v, turned so that every triangle
// keeps the strip's facing.
void stripTriangle(const uint16_t* v, int32_t j, int32_t* out) {
  // The parity of j is that of the triangle inside its strip, since j starts at 2. For the strip 5
  // 6 7 8, j = 2 gives 5 6 7 and j = 3 gives 7 6 8.
  if ((j & 1) == 0) {
    out[0] = v[j - 2];
    out[1] = v[j - 1];
  } else {
    out[0] = v[j - 1];
    out[1] = v[j - 2];
  }
  out[2] = v[j];
}

// 65535 is the largest value a uint16_t element holds; a larger index would wrap to another vertex
// when it is narrowed.
void checkIndex(int32_t index) {
  QV_REQUIRE(index >= 0 && index <= 65535, KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE,
             failedCheck("index < 0 || index > 65535"));
}

}  // namespace

// An unknown type yields 0 and so an index count of 0, which would pass the length checks. Callers
// therefore have to refuse bad types themselves.
int32_t IndexBufferImpl::indicesPerPrimitive(int32_t type) {
  switch (type) {
    case TRIANGLES: return 3;
    case LINES: return 2;
    case POINT_SPRITES: return 1;
    default: return 0;
  }
}

// A count of zero is valid and leaves the storage empty. For a larger count, a length other than
// the one asked for is how a failed allocation shows.
bool IndexBufferImpl::allocateStorage(int32_t count) {
  m_storage = m3g_MemBuffer<uint16_t>(count);
  QV_REQUIRE(count <= 0 || m_storage.length() == count, KW_OZM_EXCEPTION_OUT_OF_MEMORY,
             failedCheck("count > 0 && m_storage.length() != count"));
  return true;
}

// The builders call this before they narrow an index, so the cast to uint16_t loses nothing and
// m_maxIndex ends as the largest index seen.
void IndexBufferImpl::trackIndex(int32_t index) {
  checkIndex(index);
  if (index > m_maxIndex) m_maxIndex = index;
}

// ---- construction ------------------------------------------------------------------

IndexBufferImpl::IndexBufferImpl(int32_t type, int32_t primitiveCount, const m3g_MemBuffer<int32_t>& indices) {
  reset(type, primitiveCount, indices);
}

// Describes a run of consecutive vertices without storing an index. The empty m_storage is what
// tells getIndices and getTiangleIndices to count up from m_firstIndex instead of reading a list.
IndexBufferImpl::IndexBufferImpl(int32_t type, int32_t primitiveCount, int32_t firstIndex) {
  QV_REQUIRE(type == TRIANGLES || type == LINES || type == POINT_SPRITES, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, atPlace());
  QV_REQUIRE(firstIndex >= 0 && primitiveCount >= 0, KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE,
             failedCheck("firstIndex < 0 || primitiveCount < 0"));
  // Computed in 64 bits because three times a large primitiveCount overflows an int32_t. With
  // firstIndex 65530, two triangles end exactly at 65536 and pass with a largest index of 65535;
  // three would end at 65539 and are refused.
  int64_t length = int64_t(primitiveCount) * indicesPerPrimitive(type);
  QV_REQUIRE(firstIndex + length <= 65536, KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE,
             failedCheck("firstIndex + length > 65536"));
  m_type = uint8_t(type);
  m_layout = LAYOUT_LIST;
  m_firstIndex = firstIndex;
  m_primitiveCount = m_drawnCount = primitiveCount;
  m_maxIndex = int32_t(firstIndex + length - 1);
}

// The strips use consecutive vertices, one strip after the other, so only their lengths are stored
// and the indices are worked out when read.
IndexBufferImpl::IndexBufferImpl(int32_t type, const m3g_MemBuffer<int32_t>& stripLengths, int32_t firstIndex) {
  QV_REQUIRE(type == TRIANGLES || type == LINES, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, atPlace());
  QV_REQUIRE(firstIndex >= 0, KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE, failedCheck("firstIndex < 0"));
  int32_t _nStrips = stripLengths.length();
  QV_REQUIRE(_nStrips != 0, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, failedCheck("0 == _nStrips"));
  m_type = uint8_t(type);
  m_layout = LAYOUT_IMPLICIT_STRIPS;
  allocateStorage(_nStrips);
  int32_t minLength = type == TRIANGLES ? 3 : 2;
  // end is one past the last vertex used so far. With firstIndex 10 and triangle strips of 4 and 3
  // it goes 10, 14, 17, which gives a largest index of 16 and 2 + 1 = 3 primitives.
  int64_t end = firstIndex;
  for (int32_t i = 0; i < _nStrips; ++i) {
    int32_t length = stripLengths[i];
    QV_REQUIRE(length >= minLength, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, failedCheck("length < minLength"));
    end += length;
    int64_t maxIndex = end - 1;
    QV_REQUIRE(maxIndex <= 65535, KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE, failedCheck("maxIndex > 65535"));
    m_storage[i] = uint16_t(length);
    m_primitiveCount += length - (minLength - 1);
  }
  m_firstIndex = firstIndex;
  m_stripCount = _nStrips;
  m_drawnCount = m_primitiveCount;
  m_maxIndex = int32_t(end - 1);
}

IndexBufferImpl::IndexBufferImpl(int32_t type, const m3g_MemBuffer<int32_t>& stripLengths,
                                 const m3g_MemBuffer<int32_t>& indices) {
  QV_REQUIRE(type == TRIANGLES || type == LINES, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, atPlace());
  int32_t _nStrips = stripLengths.length();
  QV_REQUIRE(_nStrips != 0, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, failedCheck("0 == _nStrips"));
  m_type = uint8_t(type);
  m_stripCount = _nStrips;
  // Many short strips become separate triangles, anything else one joined strip. The average is an
  // integer division over all the indices passed in: four strips with 35 indices give 8 and a
  // list, with 36 they give 9 and a stitched strip.
  if (type == LINES)
    buildLineStrips(stripLengths, indices);
  else if (_nStrips > 3 && indices.length() / _nStrips <= 8)
    buildTriangleList(stripLengths, indices);
  else
    buildStitchedStrip(stripLengths, indices);
}

// The GL buffer name, its stamp and the uploaded version are not taken over. Sharing the name
// would let the destructor of one buffer delete the GL buffer the other still uses.
IndexBufferImpl::IndexBufferImpl(const IndexBufferImpl* source)
    : QVBaseImpl(source),
      m_type(source->m_type),
      m_readable(source->m_readable),
      m_layout(source->m_layout),
      // An owned storage is copied, a view shared.
      m_storage(source->m_storage),
      m_firstIndex(source->m_firstIndex),
      m_stripCount(source->m_stripCount),
      m_maxIndex(source->m_maxIndex),
      m_drawnCount(source->m_drawnCount),
      m_primitiveCount(source->m_primitiveCount) {
  QV_REQUIRE(m_storage.length() == source->m_storage.length(), KW_OZM_EXCEPTION_OUT_OF_MEMORY,
             failedCheck("m_storage.length() != source->m_storage.length()"));
}

IndexBufferImpl::~IndexBufferImpl() {
  // A name of an older generation is not ours any more (its context is
  // gone, or it was deleted when the generation moved).
  if (m_resourceStamp == g_qvResourceTimeStamp && m_glBuffer != 0) {
    gl::Functions& gl = gl::functions();
    gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    gl.glDeleteBuffers(1, &m_glBuffer);
  }
}

int32_t IndexBufferImpl::getO3DType() const { return O3D_IndexBuffer; }

int32_t TriangleStripArrayImpl::getO3DType() const { return O3D_TriangleStripArray; }

// Storage holds the n strip lengths first and the indices of all strips after them, so the indices
// start at m_stripCount.
void IndexBufferImpl::buildLineStrips(const m3g_MemBuffer<int32_t>& stripLengths,
                                      const m3g_MemBuffer<int32_t>& indices) {
  int32_t n = stripLengths.length();
  int32_t nIndices = indices.length();
  m_layout = LAYOUT_LINE_STRIPS;
  allocateStorage(n + nIndices);
  int32_t minLength = 2;
  // 64 bits keep the running sum from overflowing before it is compared with nIndices.
  int64_t sumLength = 0;
  for (int32_t i = 0; i < n; ++i) {
    int32_t length = stripLengths[i];
    QV_REQUIRE(length >= minLength, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, failedCheck("length < minLength"));
    sumLength += length;
    QV_REQUIRE(nIndices >= sumLength, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, failedCheck("nIndices < sumLength"));
    m_storage[i] = uint16_t(length);
    m_primitiveCount += length - 1;
  }
  // The loop covers the whole input, so indices beyond the last strip are also checked, stored and
  // counted in m_maxIndex.
  for (int32_t i = 0; i < nIndices; ++i) {
    trackIndex(indices[i]);
    m_storage[n + i] = uint16_t(indices[i]);
  }
  m_drawnCount = m_primitiveCount;
}

// Expands each strip into independent triangles, so no strip lengths are kept. A first pass checks
// the lengths and counts the triangles, because the storage has to be sized before anything is
// written.
void IndexBufferImpl::buildTriangleList(const m3g_MemBuffer<int32_t>& stripLengths,
                                        const m3g_MemBuffer<int32_t>& indices) {
  int32_t n = stripLengths.length();
  int32_t nIndices = indices.length();
  m_layout = LAYOUT_TRIANGLE_LIST;
  int64_t sumLength = 0;
  int32_t triangles = 0;
  for (int32_t i = 0; i < n; ++i) {
    int32_t length = stripLengths[i];
    QV_REQUIRE(length >= 3, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, failedCheck("length < 3"));
    sumLength += length;
    QV_REQUIRE(nIndices >= sumLength, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, failedCheck("nIndices < sumLength"));
    triangles += length - 2;
  }
  m_primitiveCount = m_drawnCount = triangles;
  allocateStorage(triangles * 3);
  int32_t start = 0;
  int32_t written = 0;
  for (int32_t i = 0; i < n; ++i) {
    int32_t length = stripLengths[i];
    // Check the strip's indices before writing any of its triangles.
    for (int32_t j = 0; j < length; ++j) trackIndex(indices[start + j]);
    for (int32_t j = 2; j < length; ++j) {
      const int32_t* v = indices.data() + start;
      uint16_t* out = m_storage.data() + written;
      // The same turn as in stripTriangle, done here once so that later reads and the upload can
      // take the list as it stands.
      if ((j & 1) == 0) {
        out[0] = uint16_t(v[j - 2]);
        out[1] = uint16_t(v[j - 1]);
      } else {
        out[0] = uint16_t(v[j - 1]);
        out[1] = uint16_t(v[j - 2]);
      }
      out[2] = uint16_t(v[j]);
      written += 3;
    }
    start += length;
  }
}

// Joins all strips into one by repeating indices between them; the repeats form triangles without
// area. Storage holds the n original lengths and then the joined strip, since getIndices needs the
// lengths to leave the joins out again.
void IndexBufferImpl::buildStitchedStrip(const m3g_MemBuffer<int32_t>& stripLengths,
                                         const m3g_MemBuffer<int32_t>& indices) {
  int32_t n = stripLengths.length();
  int32_t nIndices = indices.length();
  m_layout = LAYOUT_STITCHED_STRIP;
  int64_t sumLength = 0;
  int64_t stitchedLength = 0;
  int64_t trianglesSoFar = 0;
  for (int32_t i = 0; i < n; ++i) {
    int32_t length = stripLengths[i];
    QV_REQUIRE(length >= 3, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, failedCheck("length < 3"));
    sumLength += length;
    QV_REQUIRE(nIndices >= sumLength, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, failedCheck("nIndices < sumLength"));
    if (i > 0) {
      // An odd count so far needs a third join index so that this strip
      // starts on an even triangle and keeps its facing.
      bool odd = (trianglesSoFar & 1) != 0;
      stitchedLength += odd ? 3 : 2;
      // Two join indices add four empty triangles and three add five. Either way the total becomes
      // even: 1 + 5 = 6, 2 + 4 = 6.
      trianglesSoFar += odd ? 5 : 4;
    }
    stitchedLength += length;
    trianglesSoFar += length - 2;
    m_primitiveCount += length - 2;
  }
  QV_REQUIRE(n + stitchedLength <= INT32_MAX, KW_OZM_EXCEPTION_OUT_OF_MEMORY,
             failedCheck("n + stitchedLength > INT32_MAX"));
  allocateStorage(int32_t(n + stitchedLength));
  for (int32_t i = 0; i < n; ++i) m_storage[i] = uint16_t(stripLengths[i]);
  int32_t out = n;
  int32_t start = 0;
  int64_t triangles = 0;
  // This pass must make the same odd or even choice as the sizing pass above, or the writes would
  // not match the allocated length. Strips a b c and d e f g become a b c, c d d, d e f g: ten
  // indices, with the second strip starting at triangle 6.
  for (int32_t i = 0; i < n; ++i) {
    int32_t length = stripLengths[i];
    if (i > 0) {
      bool odd = (triangles & 1) != 0;
      int32_t last = indices[start - 1];
      int32_t first = indices[start];
      trackIndex(last);
      trackIndex(first);
      m_storage[out++] = uint16_t(last);
      m_storage[out++] = uint16_t(first);
      if (odd) m_storage[out++] = uint16_t(first);
      triangles += odd ? 5 : 4;
    }
    for (int32_t j = 0; j < length; ++j) {
      trackIndex(indices[start + j]);
      m_storage[out++] = uint16_t(indices[start + j]);
    }
    triangles += length - 2;
    start += length;
  }
  // A strip of n indices draws n - 2 triangles, so this counts the empty join triangles too, while
  // m_primitiveCount holds only the real ones. In the example above that is 8 against 3.
  m_drawnCount = int32_t(stitchedLength - 2);
}

// ---- reset ---------------------------------------------------------------------------

void IndexBufferImpl::reset(int32_t type, int32_t primitiveCount, const m3g_MemBuffer<int32_t>& indices) {
  // First: a reset refused half way has changed the buffer already.
  contentsChanged();
  m_type = uint8_t(type);
  m_layout = LAYOUT_LIST;
  m_readable = 1;
  // The counts stay zero until all checks have passed, so a refused reset leaves an empty list
  // rather than new indices under an old count.
  m_stripCount = m_primitiveCount = m_drawnCount = m_firstIndex = m_maxIndex = 0;
  QV_REQUIRE(type == TRIANGLES || type == LINES || type == POINT_SPRITES, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, atPlace());
  QV_REQUIRE(primitiveCount >= 0, KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE, failedCheck("primitiveCount < 0"));
  int64_t length = int64_t(primitiveCount) * indicesPerPrimitive(type);
  QV_REQUIRE(indices.length() >= length, KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE, failedCheck("indices.length() < length"));
  // Reused when large enough: the motion trail resets every frame.
  if (m_storage.length() < length || !m_storage.owns()) allocateStorage(int32_t(length));
  // The storage may be longer than this list when it is reused, so the valid length comes from
  // m_primitiveCount and not from m_storage.length().
  for (int32_t i = 0; i < length; ++i) {
    int32_t index = indices[i];
    QV_REQUIRE(index >= 0 && index <= 65535, KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE,
               failedCheck("index < 0 || index > 65535"));
    m_storage[i] = uint16_t(index);
    if (index > m_maxIndex) m_maxIndex = index;
  }
  // Makes the next bind upload the new indices, whatever version was uploaded before.
  m_uploadedVersion = -1;
  m_drawnCount = m_primitiveCount = primitiveCount;
}

// ---- reads -------------------------------------------------------------------------------

void IndexBufferImpl::getIndices(m3g_MemBuffer<int32_t>& indices) const {
  QV_REQUIRE(isReadable(), KW_OZM_EXCEPTION_ILLEGAL_STATE, failedCheck("!isReadable()"));
  QV_REQUIRE(indices.length() >= getIndexCount(), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("indices.length() < getIndexCount()"));
  int32_t* out = indices.data();
  const uint16_t* stored = m_storage.data();
  // Each case writes whole primitives in their facing order, so the result is a plain list
  // whatever the layout. An implicit strip of 4 from vertex 10 comes out as 10 11 12, 12 11 13.
  switch (m_layout) {
    case LAYOUT_IMPLICIT_STRIPS: {
      int32_t s = m_firstIndex;
      for (int32_t i = 0; i < m_stripCount; ++i) {
        int32_t l = stored[i];
        if (m_type == TRIANGLES) {
          for (int32_t j = 2; j < l; ++j) {
            if ((j & 1) == 0) {
              *out++ = s + j - 2;
              *out++ = s + j - 1;
            } else {
              *out++ = s + j - 1;
              *out++ = s + j - 2;
            }
            *out++ = s + j;
          }
        } else {
          for (int32_t j = 1; j < l; ++j) {
            *out++ = s + j - 1;
            *out++ = s + j;
          }
        }
        s += l;
      }
      break;
    }
    case LAYOUT_LINE_STRIPS: {
      const uint16_t* v = stored + m_stripCount;
      for (int32_t i = 0; i < m_stripCount; ++i) {
        int32_t l = stored[i];
        // Inner vertices are written twice: the line strip 4 5 6 becomes 4 5, 5 6.
        for (int32_t j = 1; j < l; ++j) {
          *out++ = v[j - 1];
          *out++ = v[j];
        }
        v += l;
      }
      break;
    }
    case LAYOUT_LIST:
    case LAYOUT_TRIANGLE_LIST: {
      int32_t count = getIndexCount();
      if (m_layout == LAYOUT_LIST && m_storage.length() == 0) {
        for (int32_t i = 0; i < count; ++i) out[i] = m_firstIndex + i;
      } else {
        for (int32_t i = 0; i < count; ++i) out[i] = stored[i];
      }
      break;
    }
    case LAYOUT_STITCHED_STRIP: {
      const uint16_t* v = stored + m_stripCount;
      int64_t triangles = 0;
      for (int32_t i = 0; i < m_stripCount; ++i) {
        int32_t l = stored[i];
        if (i > 0) {
          // Repeats the builder's count to know whether two or three join indices precede this
          // strip. They are stepped over, so no empty triangle reaches the caller.
          bool odd = (triangles & 1) != 0;
          v += odd ? 3 : 2;
          triangles += odd ? 5 : 4;
        }
        for (int32_t j = 2; j < l; ++j) {
          stripTriangle(v, j, out);
          out += 3;
        }
        triangles += l - 2;
        v += l;
      }
      break;
    }
    default: break;
  }
}

// Returns 0 when there is no triangle t, 1 when out is in facing order, and 2 when it is in plain
// strip order with the facing reversed. Callers can thus count t up until they get 0, and must
// allow for the 2 themselves.
int32_t IndexBufferImpl::getTiangleIndices(int32_t t, int32_t* out) const {
  if (t < 0) return 0;
  const uint16_t* stored = m_storage.data();
  switch (m_layout) {
    case LAYOUT_IMPLICIT_STRIPS: {
      if (m_type != TRIANGLES) return 0;
      int32_t start = 0;
      for (int32_t i = 0; i < m_stripCount; ++i) {
        int32_t triangles = stored[i] - 2;
        // Walks the strips until t falls inside one. With firstIndex 10 and lengths 4 and 3, t = 2
        // passes the two triangles of the first strip and gives 14 15 16.
        if (t < triangles) {
          int32_t s = m_firstIndex + start;
          out[0] = s + t;
          out[1] = s + t + 1;
          out[2] = s + t + 2;
          return 1 + (t & 1);
        }
        t -= triangles;
        start += stored[i];
      }
      return 0;
    }
    case LAYOUT_LIST:
      if (m_type != TRIANGLES || t >= m_primitiveCount) return 0;
      for (int32_t i = 0; i < 3; ++i) out[i] = m_storage.length() == 0 ? m_firstIndex + 3 * t + i : stored[3 * t + i];
      return 1;
    case LAYOUT_TRIANGLE_LIST:
      if (t >= m_primitiveCount) return 0;
      for (int32_t i = 0; i < 3; ++i) out[i] = stored[3 * t + i];
      return 1;
    case LAYOUT_STITCHED_STRIP: {
      // Here t also counts the empty join triangles, so two of the returned indices can be equal.
      // The parity of t is right across the joins because each strip starts on an even triangle.
      if (t >= m_drawnCount) return 0;
      const uint16_t* v = stored + m_stripCount;
      for (int32_t i = 0; i < 3; ++i) out[i] = v[t + i];
      return 1 + (t & 1);
    }
    default: return 0;
  }
}

// ---- GL ------------------------------------------------------------------------------------

void IndexBufferImpl::bind() {
  gl::Functions& gl = gl::functions();
  // A changed stamp means the old name belongs to an earlier resource generation. It is deleted
  // only if the global flag asks for that, and forgotten otherwise; the new buffer is empty and
  // needs a full upload.
  if (m_resourceStamp != g_qvResourceTimeStamp) {
    if (m_glBuffer != 0 && g_qvDeleteInvalidatedResource) gl.glDeleteBuffers(1, &m_glBuffer);
    m_glBuffer = 0;
    m_resourceStamp = g_qvResourceTimeStamp;
    m_uploadedVersion = -1;
    gl.glGenBuffers(1, &m_glBuffer);
  } else if (m_glBuffer == 0) {
    gl.glGenBuffers(1, &m_glBuffer);
  }
  gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_glBuffer);
  // Tested after the binding, because the caller needs the buffer bound even when its contents are
  // current.
  if (m_uploadedVersion == m_contentVersion) return;

  const uint16_t* data = m_storage.data();
  int32_t count = 0;
  switch (m_layout) {
    case LAYOUT_LIST:
      QV_REQUIRE(m_type != POINT_SPRITES, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, atPlace());
      count = m_primitiveCount * indicesPerPrimitive(m_type);
      break;
    case LAYOUT_TRIANGLE_LIST: count = m_drawnCount * 3; break;
    // The strip lengths at the front are not indices and must not be uploaded. m_drawnCount + 2
    // gives back the length of the joined strip.
    case LAYOUT_STITCHED_STRIP:
      data += m_stripCount;
      count = m_drawnCount + 2;
      break;
    default: fail(KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, atPlace(), __FILE__, __LINE__);
  }
  gl.glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(count) * 2, data, GL_STATIC_DRAW);
  m_uploadedVersion = m_contentVersion;
}

}  // namespace qv
