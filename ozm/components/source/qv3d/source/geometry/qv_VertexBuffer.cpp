/*
 * Holds the vertex arrays of a mesh and turns them into drawable form. The setters check an
 * incoming array against the shared vertex count, store it, update its named attribute record and
 * discard the cache and upload derived from the old one. Caches are rebuilt lazily: the array
 * readers and bindStandardAttribute compare the array with the cache and call a create function
 * when it is stale. Positions and texture coordinates get scale and bias baked in, normals become
 * unit length, and colours become four bytes per vertex. Binding then uploads the cache if the GL
 * buffer holds another array version.
 */
#include "qv_VertexBuffer.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "core/qv_ReferenceWalk.h"
#include "core/qv_Throw.h"
#include "ozm_Error.h"
#include "ozm_Memory.h"
#include "ozm_Profiler.h"
#include "qv_AnimationTrack.h"
#include "qv_GL.h"
#include "qv_HalfFloat.h"

namespace qv {

// Static initialisation ties the type id to the function that copies such objects, so registration
// needs no explicit call.
static const DuplicatorRegistration g_vertexBufferDuplicator(O3D_VertexBuffer, &copyObject<VertexBufferImpl>);

namespace {

constexpr float ZUNFIXED_0 = 0.0f;

inline int32_t zunMin(int32_t a, int32_t b) { return a < b ? a : b; }

// Present-array mask bits.
enum : int32_t {
  BIT_COLORS = 1 << 0,
  BIT_NORMALS = 1 << 1,
  BIT_POINTSIZES = 1 << 2,
  BIT_POSITIONS = 1 << 3,
  BIT_BONES = 1 << 4,
};
// Texture units take the bits directly above BIT_BONES: unit 0 is 1 << 5 = 32 and unit 2 is 128. A
// new fixed bit in the enum has to move this base, or it would collide with unit 0.
constexpr int32_t texCoordBit(int32_t unit) { return 1 << (5 + unit); }

// 0 for NaN and values not above 0, 1 at or above 1.
float clamp01(float value) {
  if (!(value > 0.0f)) return 0.0f;
  return value >= 1.0f ? 1.0f : value;
}

// Scales by 255 and truncates, so 0.5 gives 127.5 and is stored as 127. Clamping first keeps the
// cast inside the byte range.
uint8_t unitToByte(float value) {
  float c = clamp01(value);
  if (c >= 1.0f) return 255;
  return uint8_t(c * 255.0f);
}

// Starts the box inverted, so that the first vertex compared against it replaces both ends. The
// low start for the maximum is -FLT_MAX because FLT_MIN is a small positive number and would hide
// negative coordinates. With no vertices the box stays inverted.
void emptyBox(float* boxMin, float* boxMax) {
  for (int32_t i = 0; i < 3; ++i) {
    boxMin[i] = FLT_MAX;
    boxMax[i] = -FLT_MAX;
  }
}

// Selects the component types whose values the position, normal and texture coordinate builders
// convert; for other types those builders fill the cache with zeros.
bool readsAsFloat(int32_t type) {
  return type == IVertexArray::BYTE || type == IVertexArray::SHORT || type == IVertexArray::HALF ||
         type == IVertexArray::FLOAT;
}

}  // namespace

// Returns storage for exactly count elements, reusing the present block when the length already
// matches. Reused storage keeps its old contents, so a builder has to overwrite all of it. A count
// of zero or less, or a failed allocation, yields null and leaves the existing block untouched.
template <class T>
T* VertexBufferImpl::Cache<T>::ensure(int32_t count) {
  if (data != nullptr && length == count) return data;
  if (count <= 0) return nullptr;
  T* storage = static_cast<T*>(ozm_alloc_impl(uint32_t(sizeof(T) * size_t(count))));
  if (storage == nullptr) return nullptr;
  // Types without a conversion leave the cache as allocated: never hand
  // out uninitialised values.
  std::memset(static_cast<void*>(storage), 0, sizeof(T) * size_t(count));
  // The old block is released only after the new one exists. This also resets builtVersion, which
  // is why the builders set the version after calling ensure.
  free();
  data = storage;
  length = count;
  return data;
}

// Can be called repeatedly, since the pointer is cleared after release. The version -1 marks the
// cache as not built from any array.
template <class T>
void VertexBufferImpl::Cache<T>::free() {
  if (data != nullptr) ozm_free_impl(data);
  data = nullptr;
  length = 0;
  builtVersion = -1;
}

// The morphed copy fills caches of both kinds from its own unit.
template struct VertexBufferImpl::Cache<float>;
template struct VertexBufferImpl::Cache<uint8_t>;

// ---- construction ------------------------------------------------------------

VertexBufferImpl::VertexBufferImpl() {
  emptyBox(m_boxMin, m_boxMax);
  // Colour and point size have default values that apply without an array, so their records exist
  // from the start, marked as not present. The other standard records appear when their setters
  // are first called.
  setStandardAttribute(ATTRIB_COLOR, nullptr);
  setStandardAttribute(ATTRIB_POINTSIZE, nullptr);
}

// The copy shares the vertex arrays with the source by reference count; the vertex data is not
// duplicated. Caches, GL buffer names and upload versions are left out, so the copy builds and
// uploads its own and the two objects do not delete the same GL buffer.
VertexBufferImpl::VertexBufferImpl(const VertexBufferImpl* source)
    : QVBaseImpl(source),
      bMutable(source->bMutable),
      m_vertexCount(source->m_vertexCount),
      m_boneIndices(source->m_boneIndices),
      m_boneWeights(source->m_boneWeights),
      m_colors(source->m_colors),
      m_normals(source->m_normals),
      m_pointSizes(source->m_pointSizes),
      m_defaultPointSize(source->m_defaultPointSize),
      m_positions(source->m_positions),
      m_positionScale(source->m_positionScale),
      // The records hold the same arrays (custom attributes) and the same
      // names, so every shader that drew the source can draw the copy.
      m_attribs(source->m_attribs) {
  // Copying the record list reports no failure by itself, so a difference in size is the sign that
  // its memory could not be allocated.
  QV_REQUIRE(m_attribs.size() == source->m_attribs.size(), KW_OZM_EXCEPTION_OUT_OF_MEMORY,
             failedCheck("m_attribs.size() != source->m_attribs.size()"));
  std::memcpy(m_defaultColor, source->m_defaultColor, sizeof m_defaultColor);
  std::memcpy(m_positionBias, source->m_positionBias, sizeof m_positionBias);
  for (int32_t u = 0; u < NUM_TEXTURE_UNITS; ++u) m_texCoords[u] = source->m_texCoords[u];
  std::memcpy(m_texCoordScale, source->m_texCoordScale, sizeof m_texCoordScale);
  std::memcpy(m_texCoordBias, source->m_texCoordBias, sizeof m_texCoordBias);
  std::memcpy(m_boxMin, source->m_boxMin, sizeof m_boxMin);
  std::memcpy(m_boxMax, source->m_boxMax, sizeof m_boxMax);
}

VertexBufferImpl::~VertexBufferImpl() {
  m_colorCache.free();
  m_normalCache.free();
  m_pointSizeCache.free();
  m_positionCache.free();
  for (auto& cache : m_texCoordCache) cache.free();
  // Names of an older generation died with their context (or were deleted
  // when it moved); only current ones are ours to delete.
  if (m_resourceStamp == g_qvResourceTimeStamp) deleteGLBuffers(true);
}

int32_t VertexBufferImpl::getO3DType() const { return O3D_VertexBuffer; }

// ---- graph operations -----------------------------------------------------------

boost::intrusive_ptr<QVBaseImpl> VertexBufferImpl::find(int32_t userID) {
  // The object itself is tested before its arrays, and the first match ends the search. Arrays are
  // visited as colours, normals, point sizes, positions, then texture units from the highest down;
  // findAll and getReferences use the same order, so change the three together.
  boost::intrusive_ptr<QVBaseImpl> found = QVBaseImpl::find(userID);
  if (found) return found;
  VertexArrayImpl* arrays[] = {m_colors.get(), m_normals.get(), m_pointSizes.get(), m_positions.get()};
  for (VertexArrayImpl* array : arrays) {
    if (array == nullptr) continue;
    found = array->find(userID);
    if (found) return found;
  }
  for (int32_t u = NUM_TEXTURE_UNITS - 1; u >= 0; --u) {
    if (!m_texCoords[u]) continue;
    found = m_texCoords[u]->find(userID);
    if (found) return found;
  }
  return nullptr;
}

int32_t VertexBufferImpl::findAll(int32_t typeMask, QVBaseArray& found) {
  int32_t added = QVBaseImpl::findAll(typeMask, found);
  VertexArrayImpl* arrays[] = {m_colors.get(), m_normals.get(), m_pointSizes.get(), m_positions.get()};
  for (VertexArrayImpl* array : arrays) added += findAllIn(array, typeMask, found);
  for (int32_t u = NUM_TEXTURE_UNITS - 1; u >= 0; --u) added += findAllIn(m_texCoords[u].get(), typeMask, found);
  return added;
}

int32_t VertexBufferImpl::getReferences(QVBaseArray* references) {
  // With a null list this only counts, which lets a caller size a list before filling it. Both
  // modes must pass through the same conditions for the two results to agree.
  int32_t count = QVBaseImpl::getReferences(references);
  VertexArrayImpl* arrays[] = {m_colors.get(), m_normals.get(), m_pointSizes.get(), m_positions.get()};
  for (VertexArrayImpl* array : arrays) {
    if (array == nullptr) continue;
    ++count;
    if (references != nullptr) appendReferenceTo(*references, array);
  }
  for (int32_t u = NUM_TEXTURE_UNITS - 1; u >= 0; --u) {
    if (!m_texCoords[u]) continue;
    ++count;
    if (references != nullptr) appendReferenceTo(*references, m_texCoords[u].get());
  }
  return count;
}

// Accepts the same two properties that updateProperty handles; a property added to one has to be
// added to the other.
bool VertexBufferImpl::isCompatible(AnimationTrackImpl* track) const {
  int32_t property = track->getTargetProperty();
  return property == IAnimationTrack::ALPHA || property == IAnimationTrack::COLOR;
}

// Writes animated values into the default colour. ALPHA reads one value into the fourth component
// and COLOR reads three into the first three, so two tracks can drive them independently. Returns
// 1 when the property was handled and 0 otherwise.
int32_t VertexBufferImpl::updateProperty(int32_t property, const float* values, int32_t) {
  if (property == IAnimationTrack::ALPHA) {
    m_defaultColor[3] = clamp01(values[0]);
    return 1;
  }
  if (property == IAnimationTrack::COLOR) {
    for (int32_t i = 0; i < 3; ++i) m_defaultColor[i] = clamp01(values[i]);
    return 1;
  }
  return 0;
}

// ---- setters ---------------------------------------------------------------------

int32_t VertexBufferImpl::presentMask() const {
  // The setters take this mask before they store anything, so it describes the state prior to the
  // change, including whether the slot being set was already filled. Bone indices stand for the
  // weights too, because setBoneInfluences accepts only both or neither.
  int32_t mask = 0;
  if (m_colors) mask |= BIT_COLORS;
  if (m_normals) mask |= BIT_NORMALS;
  if (m_pointSizes) mask |= BIT_POINTSIZES;
  if (m_positions) mask |= BIT_POSITIONS;
  if (m_boneIndices) mask |= BIT_BONES;
  for (int32_t u = 0; u < NUM_TEXTURE_UNITS; ++u)
    if (m_texCoords[u]) mask |= texCoordBit(u);
  return mask;
}

// Keeps all arrays at one vertex count. An array that is the first, or that replaces the sole one,
// defines the count; otherwise it must match. With positions and normals of 24 vertices the mask
// is 8 | 2 = 10, so setting normals of 20 vertices fails, while with normals alone the mask equals
// ownBit and the count becomes 20.
void VertexBufferImpl::applyVertexCountRule(int32_t mask, int32_t ownBit, const VertexArrayImpl* array) {
  if (array == nullptr) {
    // Removing the last remaining array frees the count, so the next array may have a different
    // size.
    if (mask == ownBit) m_vertexCount = 0;
    return;
  }
  int32_t numVertices = array->getVertexCount();
  int32_t vertexCount = m_vertexCount;
  if (mask == 0 || mask == ownBit) {
    m_vertexCount = uint16_t(numVertices);
    return;
  }
  QV_REQUIRE(numVertices == vertexCount, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, failedCheck("numVertices != vertexCount"));
}

// Checks the component count and copies the bias for an array about to be set. A null bias means
// zero offsets.
void VertexBufferImpl::storeBias(float* stored, const VertexArrayImpl* array, const m3g_MemBuffer<float>* bias) {
  if (array == nullptr) {
    // Clearing: the bias is reset as for a call without one.
    if (bias == nullptr) stored[0] = stored[1] = stored[2] = 0.0f;
    return;
  }
  int32_t numComponents = array->getComponentCount();
  QV_REQUIRE(numComponents >= 2 && numComponents <= 4, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("numComponents < 2 || numComponents > 4"));
  if (bias == nullptr) {
    stored[0] = stored[1] = stored[2] = 0.0f;
    return;
  }
  // A fourth component takes no bias of its own, so three values are enough for four components:
  // the minimum of 3 and 4 is 3, while a two-component array needs two.
  QV_REQUIRE(!(bias->length() < zunMin(3, numComponents)), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("bias->length() < zunMin(3, numComponents)"));
  stored[0] = (*bias)[0];
  stored[1] = (*bias)[1];
  if (numComponents != 2) stored[2] = (*bias)[2];
}

void VertexBufferImpl::setPositions(const boost::intrusive_ptr<VertexArrayImpl>& positions, float scale,
                                    const m3g_MemBuffer<float>* bias) {
  QV_REQUIRE(bMutable, KW_OZM_EXCEPTION_ILLEGAL_STATE, failedCheck("!bMutable"));
  // The mask must be read before m_positions changes, or the count rule would see the new array as
  // already present.
  int32_t mask = presentMask();
  storeBias(m_positionBias, positions.get(), bias);
  // Runs before the assignment below, so an array of the wrong size never replaces the current
  // one.
  applyVertexCountRule(mask, BIT_POSITIONS, positions.get());
  m_positions = positions;
  m_positionScale = scale;
  setStandardAttribute(ATTRIB_POSITION, positions.get());
  // Scale and bias are baked into the cached floats but are not part of the array's version.
  // Setting the same array with a new scale would go unnoticed if the cache and its upload record
  // were kept.
  m_positionCache.free();
  dropUpload(ATTRIB_POSITION);
  changeRecords();
}

// When a buffer is passed it needs room for four floats, whatever the component count: the scale
// followed by three bias values. It is filled even if no positions are set.
const boost::intrusive_ptr<VertexArrayImpl>& VertexBufferImpl::getPositions(m3g_MemBuffer<float>* scaleBias) const {
  if (scaleBias != nullptr) {
    QV_REQUIRE(!(scaleBias->length() < 4), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, failedCheck("scaleBias->length() < 4"));
    (*scaleBias)[0] = m_positionScale;
    for (int32_t i = 0; i < 3; ++i) (*scaleBias)[1 + i] = m_positionBias[i];
  }
  return m_positions;
}

// Follows the same steps as setPositions for one texture unit. The index check has to come before
// the per-unit arrays are touched.
void VertexBufferImpl::setTexCoords(int32_t index, const boost::intrusive_ptr<VertexArrayImpl>& texCoords, float scale,
                                    const m3g_MemBuffer<float>* bias) {
  QV_REQUIRE(bMutable, KW_OZM_EXCEPTION_ILLEGAL_STATE, failedCheck("!bMutable"));
  QV_REQUIRE(index >= 0 && index < NUM_TEXTURE_UNITS, KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE,
             failedCheck("index < 0 || index >= NUM_TEXTURE_UNITS"));
  int32_t mask = presentMask();
  storeBias(m_texCoordBias[index], texCoords.get(), bias);
  applyVertexCountRule(mask, texCoordBit(index), texCoords.get());
  m_texCoords[index] = texCoords;
  m_texCoordScale[index] = scale;
  setStandardAttribute(ATTRIB_TEXCOORD0 + index, texCoords.get());
  m_texCoordCache[index].free();
  dropUpload(ATTRIB_TEXCOORD0 + index);
  changeRecords();
}

const boost::intrusive_ptr<VertexArrayImpl>& VertexBufferImpl::getTexCoords(int32_t index,
                                                                            m3g_MemBuffer<float>* scaleBias) const {
  QV_REQUIRE(index >= 0 && index < NUM_TEXTURE_UNITS, KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE, atPlace());
  const boost::intrusive_ptr<VertexArrayImpl>& array = m_texCoords[index];
  // The buffer is written only if the unit has an array, and the room needed depends on it: two
  // components take 2 + 1 = 3 floats, three or four take 4.
  if (array && scaleBias != nullptr) {
    int32_t components = array->getComponentCount();
    int32_t needed = zunMin(components, 3) + 1;
    QV_REQUIRE(scaleBias->length() >= needed, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, atPlace());
    (*scaleBias)[0] = m_texCoordScale[index];
    (*scaleBias)[1] = m_texCoordBias[index][0];
    (*scaleBias)[2] = m_texCoordBias[index][1];
    if (components >= 3) (*scaleBias)[3] = m_texCoordBias[index][2];
  }
  return array;
}

// Three components are required because createNormalsCache packs exactly three floats per vertex.
// Null removes the normals and skips that check.
void VertexBufferImpl::setNormals(const boost::intrusive_ptr<VertexArrayImpl>& vertexArray) {
  QV_REQUIRE(bMutable, KW_OZM_EXCEPTION_ILLEGAL_STATE, failedCheck("!bMutable"));
  int32_t mask = presentMask();
  if (vertexArray)
    QV_REQUIRE(vertexArray->getComponentCount() == 3, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
               failedCheck("vertexArray->getComponentCount() != 3"));
  applyVertexCountRule(mask, BIT_NORMALS, vertexArray.get());
  m_normals = vertexArray;
  setStandardAttribute(ATTRIB_NORMAL, vertexArray.get());
  m_normalCache.free();
  dropUpload(ATTRIB_NORMAL);
  changeRecords();
}

void VertexBufferImpl::setColors(const boost::intrusive_ptr<VertexArrayImpl>& vertexArray) {
  QV_REQUIRE(bMutable, KW_OZM_EXCEPTION_ILLEGAL_STATE, failedCheck("!bMutable"));
  int32_t mask = presentMask();
  if (vertexArray) {
    int32_t componentType = vertexArray->getComponentType();
    // These are the types that createColorsCache can convert, so the two lists have to stay in
    // step.
    QV_REQUIRE(componentType == IVertexArray::BYTE || componentType == IVertexArray::UBYTE ||
                   componentType == IVertexArray::FLOAT || componentType == IVertexArray::HALF,
               KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, atPlace());
    int32_t numComponents = vertexArray->getComponentCount();
    QV_REQUIRE(numComponents >= 3 && numComponents <= 4, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
               failedCheck("numComponents < 3 || numComponents > 4"));
  }
  applyVertexCountRule(mask, BIT_COLORS, vertexArray.get());
  m_colors = vertexArray;
  setStandardAttribute(ATTRIB_COLOR, vertexArray.get());
  m_colorCache.free();
  dropUpload(ATTRIB_COLOR);
  changeRecords();
}

// Takes one value per vertex, matching the cache, which holds a single float for a vertex. Null
// removes the array, after which the record is marked as not present.
void VertexBufferImpl::setPointSizes(const boost::intrusive_ptr<VertexArrayImpl>& vertexArray) {
  QV_REQUIRE(bMutable, KW_OZM_EXCEPTION_ILLEGAL_STATE, failedCheck("!bMutable"));
  int32_t mask = presentMask();
  if (vertexArray) {
    int32_t componentType = vertexArray->getComponentType();
    QV_REQUIRE(componentType != IVertexArray::BYTE && componentType != IVertexArray::SHORT,
               KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
               failedCheck("componentType == IVertexArray::BYTE || componentType == IVertexArray::SHORT"));
    QV_REQUIRE(vertexArray->getComponentCount() == 1, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
               failedCheck("vertexArray->getComponentCount() != 1"));
  }
  applyVertexCountRule(mask, BIT_POINTSIZES, vertexArray.get());
  m_pointSizes = vertexArray;
  setStandardAttribute(ATTRIB_POINTSIZE, vertexArray.get());
  m_pointSizeCache.free();
  dropUpload(ATTRIB_POINTSIZE);
  changeRecords();
}

// Indices and weights are set or cleared as a pair, and both must agree in component and vertex
// count. No cache or standard attribute record belongs to them, so only the record change is
// signalled.
void VertexBufferImpl::setBoneInfluences(const boost::intrusive_ptr<VertexArrayImpl>& indices,
                                         const boost::intrusive_ptr<VertexArrayImpl>& weights) {
  QV_REQUIRE((!indices || weights) && (indices || !weights), KW_OZM_EXCEPTION_NULL_POINTER,
             failedCheck("(indices && !weights) || (!indices && weights)"));
  QV_REQUIRE(bMutable, KW_OZM_EXCEPTION_ILLEGAL_STATE, failedCheck("!bMutable"));
  int32_t mask = presentMask();
  if (indices) {
    QV_REQUIRE(indices->getComponentType() == IVertexArray::BYTE, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
               failedCheck("indices->getComponentType() != IVertexArray::BYTE"));
    QV_REQUIRE(indices->getComponentCount() == weights->getComponentCount(), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
               failedCheck("indices->getComponentCount() != weights->getComponentCount()"));
    int32_t numVertices = indices->getVertexCount();
    QV_REQUIRE(numVertices == weights->getVertexCount(), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
               failedCheck("numVertices != weights->getVertexCount()"));
  }
  // Passing the indices alone is enough, since the weights were already matched to their vertex
  // count.
  applyVertexCountRule(mask, BIT_BONES, indices.get());
  m_boneIndices = indices;
  m_boneWeights = weights;
  changeRecords();
}

// Unpacks alpha, red, green and blue from the high byte down and stores them as red, green, blue,
// alpha. For example 0x80FF4000 gives 1.0, 64 / 255 = 0.251, 0.0 and 128 / 255 = 0.502.
void VertexBufferImpl::setDefaultColor(int32_t argb) {
  uint32_t c = uint32_t(argb);
  m_defaultColor[0] = float((c >> 16) & 0xFF) / 255.0f;
  m_defaultColor[1] = float((c >> 8) & 0xFF) / 255.0f;
  m_defaultColor[2] = float(c & 0xFF) / 255.0f;
  m_defaultColor[3] = float((c >> 24) & 0xFF) / 255.0f;
  changeRecords();
}

void VertexBufferImpl::setDefaultPointSize(float pointSize) {
  // Zero is accepted; a negative size is rejected before the stored value changes.
  QV_REQUIRE(!(pointSize < ZUNFIXED_0), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, failedCheck("pointSize < ZUNFIXED_0"));
  m_defaultPointSize = pointSize;
  changeRecords();
}

// ---- attribute records -------------------------------------------------------------

int32_t VertexBufferImpl::findAttribInfo(const ozm_BasicString<char>& name) const {
  // Linear search returning the index, or -1 if the name is absent. Lengths are compared first so
  // that memcmp stays within both strings, and two empty names match without reading their data
  // pointers.
  for (int32_t i = 0; i < m_attribs.size(); ++i) {
    const ozm_BasicString<char>& candidate = m_attribs[i].name;
    if (candidate.length() == name.length() &&
        (name.length() == 0 || std::memcmp(candidate.data(), name.data(), size_t(name.length())) == 0))
      return i;
  }
  return -1;
}

// Finds or creates the record, so a name has a single record however often it is set. The
// reference points into m_attribs; do not keep it across another call that may append, because
// growing the list can move its elements.
AttribInfo& VertexBufferImpl::recordNamed(const ozm_BasicString<char>& name) {
  int32_t index = findAttribInfo(name);
  if (index >= 0) return m_attribs[index];
  AttribInfo record;
  record.name = name;
  QV_REQUIRE(m_attribs.append(record) != 0, KW_OZM_EXCEPTION_OUT_OF_MEMORY,
             failedCheck("m_attribs.append(record) == 0"));
  return m_attribs[m_attribs.size() - 1];
}

void VertexBufferImpl::setAttribute(const ozm_BasicString<char>& name,
                                    const boost::intrusive_ptr<VertexArrayImpl>& array, bool normalized) {
  AttribInfo& record = recordNamed(name);
  // A null array leaves the record in place but not present, and the constant from an earlier call
  // is kept.
  record.present = array != nullptr;
  record.array = array;
  record.normalized = normalized;
  changeRecords();
}

void VertexBufferImpl::setAttribute(const ozm_BasicString<char>& name, float x, float y, float z, float w) {
  AttribInfo& record = recordNamed(name);
  // Only the present flag and the constant change here; an array from an earlier call stays
  // referenced by the record.
  record.present = false;
  record.constant[0] = x;
  record.constant[1] = y;
  record.constant[2] = z;
  record.constant[3] = w;
  changeRecords();
}

// Updates the record of a built-in attribute under its fixed name. The array itself is not stored
// in the record, and changeRecords is left to the calling setter. Types outside the standard range
// are ignored.
void VertexBufferImpl::setStandardAttribute(int32_t type, const VertexArrayImpl* array) {
  static const char* const kNames[] = {"qv_position", "qv_normal", "qv_color", "qv_pointsize"};
  if (type < ATTRIB_POSITION || type > ATTRIB_TEXCOORD7) return;
  char texName[] = "qv_texcoord0";
  ozm_BasicString<char> name;
  if (type >= ATTRIB_TEXCOORD0) {
    // Replaces the final digit of the name. Type 5 gives 5 + 43 = 48, the character '0', and type
    // 12 gives 55, the character '7', so the offset depends on the numbering of the attribute
    // types.
    texName[11] = char(type + 43);
    name.append(texName, -1);
  } else {
    name.append(kNames[type - 1], -1);
  }
  AttribInfo& record = recordNamed(name);
  record.standard = true;
  record.standardType = type;
  record.present = array != nullptr;
  // The record describes the cache that is uploaded, not the source array. Colours are always
  // expanded to four unsigned bytes, even from three components, while the other caches are floats
  // with the array's own component count.
  record.componentCount = (array != nullptr && type != ATTRIB_COLOR) ? array->getComponentCount() : 4;
  record.glType = type == ATTRIB_COLOR ? GL_UNSIGNED_BYTE : GL_FLOAT;
}

// ---- caches --------------------------------------------------------------------------

void VertexBufferImpl::buildScaled(const VertexArrayImpl* array, float scale, const float* bias, float* out, bool box) {
  // Converts one vertex at a time through a small stack buffer and writes tightly packed floats, c
  // per vertex. The output must have room for n * c values. With box set, the bounding box is
  // rebuilt from the transformed values.
  int32_t n = array->getVertexCount();
  int32_t c = array->getComponentCount();
  float* boxMin = m_boxMin;
  float* boxMax = m_boxMax;
  if (box) emptyBox(boxMin, boxMax);
  float value[4];
  m3g_MemBuffer<float> vertex(value, c, false);
  for (int32_t v = 0; v < n; ++v) {
    array->get(v, 1, vertex);
    float* o = out + v * c;
    if (c == 4) {
      // With four components the bias is multiplied by w, so that it survives a later division by
      // w. With scale 2, bias 1, value 3 and w 2 the result is 1 * 2 + 2 * 3 = 8, and 8 / 2 = 4
      // equals 1 + 2 * (3 / 2).
      for (int32_t i = 0; i < 3; ++i) o[i] = bias[i] * value[3] + scale * value[i];
      o[3] = value[3];
    } else {
      for (int32_t i = 0; i < c; ++i) o[i] = bias[i] + scale * value[i];
    }
    if (box) {
      for (int32_t i = 0; i < 3; ++i) {
        // Two-component positions lie in the plane z = 0, so the missing coordinate still enters
        // the box as zero.
        float p = i < c ? o[i] : 0.0f;
        if (p < boxMin[i]) boxMin[i] = p;
        if (p > boxMax[i]) boxMax[i] = p;
      }
    }
  }
}

// Rebuilds the scaled positions and, with them, the bounding box. The upload record is dropped
// even if no memory was available, since the GL buffer no longer reflects the array.
void VertexBufferImpl::createVerticesCache() {
  if (!m_positions) return;
  const VertexArrayImpl* array = m_positions.get();
  int32_t c = array->getComponentCount();
  float* cache = m_positionCache.ensure(array->getVertexCount() * c);
  dropUpload(ATTRIB_POSITION);
  if (cache == nullptr) return;
  m_positionCache.builtVersion = array->getVersion();
  if (!readsAsFloat(array->getComponentType())) {
    // The storage may be a reused block with old values, which ensure does not clear.
    std::memset(cache, 0, sizeof(float) * size_t(m_positionCache.length));
    emptyBox(m_boxMin, m_boxMax);
    if (c < 3) m_boxMin[2] = m_boxMax[2] = 0.0f;
    return;
  }
  buildScaled(array, m_positionScale, m_positionBias, cache, true);
}

void VertexBufferImpl::createTexCoordsCache(int32_t unit) {
  if (!m_texCoords[unit]) return;
  const VertexArrayImpl* array = m_texCoords[unit].get();
  float* cache = m_texCoordCache[unit].ensure(array->getVertexCount() * array->getComponentCount());
  dropUpload(ATTRIB_TEXCOORD0 + unit);
  if (cache == nullptr) return;
  // Recording the version also for a type that is only zero-filled keeps the cache from being
  // rebuilt on later reads.
  m_texCoordCache[unit].builtVersion = array->getVersion();
  if (!readsAsFloat(array->getComponentType())) {
    std::memset(cache, 0, sizeof(float) * size_t(m_texCoordCache[unit].length));
    return;
  }
  buildScaled(array, m_texCoordScale[unit], m_texCoordBias[unit], cache, false);
}

void VertexBufferImpl::createNormalsCache() {
  if (!m_normals) return;
  const VertexArrayImpl* array = m_normals.get();
  int32_t n = array->getVertexCount();
  float* cache = m_normalCache.ensure(n * 3);
  dropUpload(ATTRIB_NORMAL);
  if (cache == nullptr) return;
  m_normalCache.builtVersion = array->getVersion();
  if (!readsAsFloat(array->getComponentType())) {
    std::memset(cache, 0, sizeof(float) * size_t(n) * 3);
    return;
  }
  m3g_MemBuffer<float> all(cache, n * 3, false);
  // Reads all vertices straight into the cache, which is then normalised in place; this works
  // because source and cache both have three components per vertex.
  array->get(0, n, all);
  for (int32_t v = 0; v < n; ++v) {
    float* p = cache + v * 3;
    float length = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    // Scales to unit length, so (0, 3, 4) with length 5 becomes (0, 0.6, 0.8). A zero vector is
    // left as it is, since dividing by its length would produce NaN.
    if (length > 0.0f)
      for (int32_t i = 0; i < 3; ++i) p[i] /= length;
  }
}

void VertexBufferImpl::createPointSizesCache() {
  if (!m_pointSizes) return;
  const VertexArrayImpl* array = m_pointSizes.get();
  int32_t n = array->getVertexCount();
  float* cache = m_pointSizeCache.ensure(n);
  dropUpload(ATTRIB_POINTSIZE);
  int32_t type = array->getComponentType();
  if (cache == nullptr) return;
  m_pointSizeCache.builtVersion = array->getVersion();
  // Only the two floating-point types are converted, a narrower choice than readsAsFloat makes.
  // Point sizes are copied without scale or bias.
  if (type != IVertexArray::FLOAT && type != IVertexArray::HALF) {
    std::memset(cache, 0, sizeof(float) * size_t(n));
    return;
  }
  m3g_MemBuffer<float> all(cache, n, false);
  array->get(0, n, all);
}

// Produces four bytes per vertex with alphaFactor multiplied into alpha, and remembers the factor
// used. The factor has to lie between 0 and 1, because its products are cast to bytes without a
// clamp of their own.
void VertexBufferImpl::createColorsCache(float alphaFactor) {
  if (!m_colors) return;
  const VertexArrayImpl* array = m_colors.get();
  int32_t n = array->getVertexCount();
  int32_t c = array->getComponentCount();
  uint8_t* cache = m_colorCache.ensure(n * 4);
  dropUpload(ATTRIB_COLOR);
  if (cache == nullptr) return;
  m_colorCache.builtVersion = array->getVersion();
  m_colorCacheAlpha = alphaFactor;
  int32_t type = array->getComponentType();
  // Alpha for colours that have no fourth component: a factor of 0.5 gives 127.
  uint8_t opaque = alphaFactor == 1.0f ? uint8_t(255) : uint8_t(alphaFactor * 255.0f);
  const uint8_t* bytes = array->data();
  if (type == IVertexArray::BYTE || type == IVertexArray::UBYTE) {
    for (int32_t v = 0; v < n; ++v) {
      // Byte colours are read directly from the array data, c bytes per vertex, and their bits are
      // taken as 0 to 255 for both byte types. An alpha of 200 with a factor of 0.5 becomes 100.
      const uint8_t* in = bytes + v * c;
      uint8_t* out = cache + v * 4;
      out[0] = in[0];
      out[1] = in[1];
      out[2] = in[2];
      out[3] = c == 3 ? opaque : uint8_t(float(in[3]) * alphaFactor);
    }
  } else if (type == IVertexArray::FLOAT || type == IVertexArray::HALF) {
    float value[4];
    m3g_MemBuffer<float> vertex(value, c, false);
    for (int32_t v = 0; v < n; ++v) {
      array->get(v, 1, vertex);
      uint8_t* out = cache + v * 4;
      for (int32_t i = 0; i < 3; ++i) out[i] = unitToByte(value[i]);
      // Alpha is clamped before the factor is applied: 0.5 with a factor of 0.5 gives 63.75,
      // stored as 63.
      out[3] = c == 3 ? opaque : uint8_t(clamp01(value[3]) * alphaFactor * 255.0f);
    }
  } else {
    std::memset(cache, 0, size_t(n) * 4);
  }
}

// Returns the scaled positions, rebuilding them first if the array has changed. The pointer
// belongs to the cache and can become invalid when the cache is rebuilt at another size or the
// positions are set again. Null means no array, or no storage for the cache.
const float* VertexBufferImpl::verticesArray() {
  if (!m_positions) return nullptr;
  if (m_positionCache.isStaleFor(*m_positions)) {
    createVerticesCache();
    m_positions->clearChanged();
  }
  return m_positionCache.data;
}

const float* VertexBufferImpl::normalsArray() {
  if (!m_normals) return nullptr;
  if (m_normalCache.isStaleFor(*m_normals)) {
    createNormalsCache();
    m_normals->clearChanged();
  }
  return m_normalCache.data;
}

const float* VertexBufferImpl::pointSizesArray() {
  if (!m_pointSizes) return nullptr;
  if (m_pointSizeCache.isStaleFor(*m_pointSizes)) {
    createPointSizesCache();
    m_pointSizes->clearChanged();
  }
  return m_pointSizeCache.data;
}

const uint8_t* VertexBufferImpl::colorsArray(float alphaFactor) {
  if (!m_colors) return nullptr;
  if (m_colorCache.isStaleFor(*m_colors)) {
    createColorsCache(alphaFactor);
    m_colors->clearChanged();
  }
  return m_colorCache.data;
}

// componentCount is written only if the unit has an array, so the caller should initialise it. It
// gives the stride in floats of the returned data.
const float* VertexBufferImpl::texCoordsArray(int32_t unit, int32_t& componentCount) {
  const boost::intrusive_ptr<VertexArrayImpl>& array = m_texCoords[unit];
  if (!array) return nullptr;
  componentCount = array->getComponentCount();
  if (m_texCoordCache[unit].isStaleFor(*array)) {
    createTexCoordsCache(unit);
    array->clearChanged();
  }
  return m_texCoordCache[unit].data;
}

// Reads one position after scale and bias, filling in z = 0 and w = 1 where the array lacks them.
// Returns the component count, or 0 with the outputs untouched if there is no cache. The index is
// not checked, so the caller must keep it below the vertex count.
int32_t VertexBufferImpl::getVertex(int32_t vertex, float& x, float& y, float& z, float& w) {
  const float* cache = verticesArray();
  if (cache == nullptr) return 0;
  int32_t c = m_positions->getComponentCount();
  const float* p = cache + vertex * c;
  x = p[0];
  y = p[1];
  z = c >= 3 ? p[2] : 0.0f;
  w = c == 4 ? p[3] : 1.0f;
  return c;
}

int32_t VertexBufferImpl::getNormalVertex(int32_t vertex, float& x, float& y, float& z) {
  const float* cache = normalsArray();
  if (cache == nullptr) return 0;
  x = cache[vertex * 3];
  y = cache[vertex * 3 + 1];
  z = cache[vertex * 3 + 2];
  return 1;
}

// Missing coordinates default to t = 0, r = 0 and q = 1. As in getVertex, the result is the
// component count or 0, and the vertex and unit indices must already be in range.
int32_t VertexBufferImpl::getTexVertex(int32_t vertex, int32_t unit, float& s, float& t, float& r, float& q) {
  int32_t c = 0;
  const float* cache = texCoordsArray(unit, c);
  if (cache == nullptr) return 0;
  const float* p = cache + vertex * c;
  s = p[0];
  t = c >= 2 ? p[1] : 0.0f;
  r = c >= 3 ? p[2] : 0.0f;
  q = c == 4 ? p[3] : 1.0f;
  return c;
}

// ---- GL upload ------------------------------------------------------------------------

uint32_t VertexBufferImpl::getGLBuffer(int32_t type) const {
  // Returns 0 both for a type without a buffer slot and for a buffer not yet generated.
  int32_t slot = glBufferSlot(type);
  return slot < 0 ? 0 : m_glBuffers[slot];
}

// Forgets all names, but calls GL only when deleteNames is set. Names from a lost context must be
// dropped without deletion, since the same numbers may denote other buffers in the current one.
void VertexBufferImpl::deleteGLBuffers(bool deleteNames) {
  for (uint32_t& name : m_glBuffers) {
    if (name != 0 && deleteNames) gl::functions().glDeleteBuffers(1, &name);
    name = 0;
  }
}

// Leaves the attribute's buffer bound to GL_ARRAY_BUFFER and uploads only when needed. A type
// without a slot or an array returns before anything is bound, so the previous binding stays.
void VertexBufferImpl::bindStandardAttribute(int32_t type) {
  OZM_PROFILE_POINT("qv.VertexBufferImpl.bindStandardAttribute");
  int32_t slot = glBufferSlot(type);
  if (slot < 0) return;
  const boost::intrusive_ptr<VertexArrayImpl>& array = arrayOf(type);
  if (!array) return;
  gl::Functions& gl = gl::functions();
  // A changed stamp means the names belong to an earlier resource generation. They are discarded
  // along with the upload records, because an unchanged array version would otherwise skip filling
  // the new, empty buffers.
  if (m_resourceStamp != g_qvResourceTimeStamp) {
    deleteGLBuffers(g_qvDeleteInvalidatedResource);
    for (int32_t type = ATTRIB_POSITION; type <= ATTRIB_TEXCOORD7; ++type) dropUpload(type);
    m_resourceStamp = g_qvResourceTimeStamp;
  }
  if (m_glBuffers[slot] == 0) gl.glGenBuffers(1, &m_glBuffers[slot]);
  gl.glBindBuffer(GL_ARRAY_BUFFER, m_glBuffers[slot]);
  int32_t& uploaded = m_uploaded[uploadSlot(type)];
  // The check uses the version and not the array's changed mark, because readers such as
  // verticesArray clear that mark without uploading. The buffer is already bound here, so the
  // early return still leaves it ready for use.
  if (uploaded == array->getVersion()) return;

  const void* data = nullptr;
  int32_t bytes = 0;
  switch (type) {
    case ATTRIB_POSITION:
      // The cache may already be current from an earlier read on the CPU side; then it is uploaded
      // without being rebuilt.
      if (m_positionCache.isStaleFor(*array)) createVerticesCache();
      data = m_positionCache.data;
      bytes = m_positionCache.length * 4;
      break;
    case ATTRIB_NORMAL:
      if (m_normalCache.isStaleFor(*array)) createNormalsCache();
      data = m_normalCache.data;
      bytes = m_normalCache.length * 4;
      break;
    case ATTRIB_COLOR:
      if (m_colorCache.isStaleFor(*array)) createColorsCache(1.0f);
      data = m_colorCache.data;
      // Colour elements are single bytes, so the length is the size; the float caches multiply
      // theirs by 4.
      bytes = m_colorCache.length;
      break;
    case ATTRIB_POINTSIZE:
      if (m_pointSizeCache.isStaleFor(*array)) createPointSizesCache();
      data = m_pointSizeCache.data;
      bytes = m_pointSizeCache.length * 4;
      break;
    default: {
      int32_t unit = type - ATTRIB_TEXCOORD0;
      if (m_texCoordCache[unit].isStaleFor(*array)) createTexCoordsCache(unit);
      data = m_texCoordCache[unit].data;
      bytes = m_texCoordCache[unit].length * 4;
      break;
    }
  }
  array->clearChanged();
  // The size follows the cache, which matches the array it was built from;
  // a cache that could not be allocated uploads nothing.
  if (data == nullptr) return;
  gl.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(bytes), data, GL_STATIC_DRAW);
  // Recorded only after the upload, so a bind that found no cache data tries again next time. It
  // also has to follow the create call, which drops this same record.
  uploaded = array->getVersion();
}

}  // namespace qv
