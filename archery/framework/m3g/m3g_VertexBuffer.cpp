/*
 * Gathers positions, normals, colours and texture coordinates from shared arrays, turns them into
 * 16.16 fixed-point or byte caches, and points GL's client arrays at those caches. A setter checks
 * the vertex count, stores the array, joins its list of holders and frees the slot's cache. A
 * refresh rebuilds a cache when it is missing or when the array's version differs from the one it
 * was made from. Scale and bias are baked into the caches, so a change to either must drop the
 * cache. GL keeps the bound pointers until the draw, so the caches have to outlive it.
 */
#include "m3g/m3g_VertexBuffer.h"

#include <cmath>
#include <cstring>
#include <iterator>

#include "common/com_Cast.h"
#include "common/com_Heap.h"
#include "kwtv/kwtvGL.h"
#include "m3g/m3g_AnimationTrack.h"
#include "m3g/m3g_Fixed.h"
#include "m3g/m3g_Require.h"
#include "m3g/m3g_VertexArray.h"
#include "math/fx_Math.h"

namespace {

template <class T>
T* allocArray(int32_t count) {
  return static_cast<T*>(com_Heap::alloc(sizeof(T) * static_cast<std::size_t>(count), "", 0));
}

// Nulling the pointer matters as much as freeing: the refresh methods take a non-null cache to be
// of the right size and compare only versions.
template <class T>
void freeCache(T** cache) {
  com_Heap::free(*cache, "", 0);
  *cache = nullptr;
}

bool validUnit(int32_t unit) {
  return m3g_require(unit >= 0 && unit < m3g_VertexBuffer::Units, com_Exception::IndexOutOfBoundsException);
}

}  // namespace

uint64_t m3g_VertexBuffer::boundsChanges = 0;

com_ClassInfo* m3g_VertexBuffer::getClassInfo() {
  return com_ClassInfo::define<m3g_VertexBuffer, m3g_Object3D>("m3g_VertexBuffer");
}

com_ClassInfo* m3g_VertexBuffer::getClass() const { return getClassInfo(); }

// The uses go first, while the arrays are still held: an array shared with another buffer lives
// on, and its list must not lead into this one.
m3g_VertexBuffer::~m3g_VertexBuffer() {
  for (m3g_VertexArrayUse& use : arrayUses) use.release();
  freeCache(&colorCache);
  freeCache(&positionCache);
  for (int32_t*& cache : texCoordCache) freeCache(&cache);
  freeCache(&normalCache);
  freeCache(&scaledPositionCache);
  com_clear(&positions);
  com_clear(&normals);
  com_clear(&colors);
  for (m3g_VertexArray*& array : texCoords) com_clear(&array);
}

void m3g_VertexBuffer::find(int32_t id, m3g_Object3D** out) {
  findSelfOrTrack(id, out);
  if (*out != nullptr) return;
  m3g_VertexArray* arrays[] = {positions, normals, colors, texCoords[0], texCoords[1]};
  for (m3g_VertexArray* array : arrays) {
    if (array != nullptr && array->userId == id) {
      com_store(out, static_cast<m3g_Object3D*>(array));
      return;
    }
  }
}

bool m3g_VertexBuffer::isColorAnimatable(const m3g_AnimationTrack* track) const {
  return track->targetProperty == m3g_ALPHA || track->targetProperty == m3g_COLOR || m3g_Object3D::isCompatible(track);
}

// The buffer applies ALPHA and COLOR, so it answers for them here too.
bool m3g_VertexBuffer::isCompatible(const m3g_AnimationTrack* track) const { return isColorAnimatable(track); }

// ALPHA and COLOR write defaultColor, which is handed to GL at binding and is part of no cache, so
// nothing has to be rebuilt here. An alpha of 0.5 is 32768 in 16.16.
void m3g_VertexBuffer::updateProperty(int32_t property, const float* values, int32_t componentCount, uint8_t* handled) {
  switch (property) {
    case m3g_ALPHA: defaultColor[3] = m3g_toFixedSaturated(m3g_clamp01(values[0])); break;
    case m3g_COLOR: m3g_setRgb(defaultColor, values, componentCount); break;
    default: m3g_Object3D::updateProperty(property, values, componentCount, handled); break;
  }
}

void m3g_VertexBuffer::duplicateImpl(m3g_Object3D** out) { com_clear(out); }

// Settles the count and presence bits for a slot about to change from oldArray to newArray. It
// runs before the store, since it needs the old occupant. Once it returns true the setter must go
// through with the store, or arrayCount no longer matches the slots.
bool m3g_VertexBuffer::checkVertexCount(const m3g_VertexArray* oldArray, const m3g_VertexArray* newArray,
                                        uint32_t bit) {
  // Every setter comes here first and may free a cache, take an array
  // whose version is older, or change a scale or bias: what was made of
  // the buffer no longer holds.
  dataVersion = m3g_VertexArray::nextVersion();
  if (newArray == nullptr) {
    if (oldArray != nullptr) {
      arraysPresent &= ~bit;
      --arrayCount;
      if (arrayCount == 0) vertexCount = 0;
    }
    return true;
  }
  // The only array may be swapped for one of another length: positions alone can go from 100
  // vertices to 50. With normals also set, a 50-vertex array is refused and the slot keeps its old
  // one.
  const bool onlyArray = arrayCount == 0 || (arrayCount == 1 && oldArray != nullptr);
  if (!onlyArray && !m3g_require(newArray->vertexCount == vertexCount, com_Exception::IllegalArgumentException))
    return false;
  vertexCount = newArray->vertexCount;
  if (oldArray == nullptr) ++arrayCount;
  arraysPresent |= bit;
  return true;
}

void m3g_VertexBuffer::setPositions(m3g_VertexArray* array, float scale, const float* bias) {
  if (array != nullptr &&
      !m3g_require(array->componentCount == 3 && array->vertexCount > 0, com_Exception::IllegalArgumentException))
    return;
  if (!checkVertexCount(positions, array, PositionsBit)) return;
  // If this drops the old array's last reference, its destructor unlinks the use; hold then finds
  // it in no list and simply joins the new one.
  com_store(&positions, array);
  arrayUses[PositionsSlot].hold(array);
  positionScale = scale;
  for (int i = 0; i < 3; ++i) positionBias[i] = (bias != nullptr && array != nullptr) ? bias[i] : 0.0f;
  // The version test can't see a new scale or bias over the same array, so the cache has to go.
  freeCache(&positionCache);
}

// Keeps the scale and bias of the old array. With a null array the bias is lost, so a later
// replacement starts from a bias of 0.
void m3g_VertexBuffer::replacePositions(m3g_VertexArray* array) {
  float bias[3] = {positionBias[0], positionBias[1], positionBias[2]};
  setPositions(array, positionScale, bias);
}

void m3g_VertexBuffer::getPositions(m3g_VertexArray** out, float* scaleBias) const {
  com_store(out, positions);
  if (scaleBias == nullptr) return;
  scaleBias[0] = positionScale;
  for (int i = 0; i < 3; ++i) scaleBias[1 + i] = positionBias[i];
}

void m3g_VertexBuffer::setNormals(m3g_VertexArray* array) {
  if (array != nullptr &&
      !m3g_require(array->componentCount == 3 && array->vertexCount > 0, com_Exception::IllegalArgumentException))
    return;
  if (!checkVertexCount(normals, array, NormalsBit)) return;
  com_store(&normals, array);
  arrayUses[NormalsSlot].hold(array);
  // Comes after hold, so this buffer gets the new version too. Other buffers sharing the array
  // will also rebuild their normal caches at the next use.
  if (array != nullptr) array->markChanged();
  freeCache(&normalCache);
}

void m3g_VertexBuffer::getNormals(m3g_VertexArray** out) const { com_store(out, normals); }

void m3g_VertexBuffer::setColors(m3g_VertexArray* array) {
  // The colour cache reads 8-bit red, green, blue and optional alpha.
  if (array != nullptr &&
      !m3g_require(array->componentSize == 1 && array->componentCount >= 3 && array->vertexCount > 0,
                   com_Exception::IllegalArgumentException))
    return;
  if (!checkVertexCount(colors, array, ColorsBit)) return;
  com_store(&colors, array);
  arrayUses[ColorsSlot].hold(array);
  freeCache(&colorCache);
}

void m3g_VertexBuffer::getColors(m3g_VertexArray** out) const { com_store(out, colors); }

// The unit is checked first because it selects the slot and shifts the presence bit. Arrays of 2
// or 3 components are taken, but a bias must hold three floats either way, as all three are read.
void m3g_VertexBuffer::setTexCoords(int32_t unit, m3g_VertexArray* array, float scale, const float* bias) {
  if (!validUnit(unit)) return;
  if (array != nullptr &&
      !m3g_require(array->componentCount <= 3 && array->vertexCount > 0, com_Exception::IllegalArgumentException))
    return;
  if (!checkVertexCount(texCoords[unit], array, TexCoordsBit << unit)) return;
  com_store(&texCoords[unit], array);
  arrayUses[TexCoordsSlot + unit].hold(array);
  texCoordScale[unit] = scale;
  for (int i = 0; i < 3; ++i) texCoordBias[unit][i] = (bias != nullptr && array != nullptr) ? bias[i] : 0.0f;
  freeCache(&texCoordCache[unit]);
}

void m3g_VertexBuffer::replaceTexCoords(int32_t unit, m3g_VertexArray* array) {
  // Checked here as well as in setTexCoords, since the bias is read by unit before that call.
  if (!validUnit(unit)) return;
  float bias[3] = {texCoordBias[unit][0], texCoordBias[unit][1], texCoordBias[unit][2]};
  setTexCoords(unit, array, texCoordScale[unit], bias);
}

void m3g_VertexBuffer::getTexCoords(int32_t unit, m3g_VertexArray** out, float* scaleBias) const {
  if (!validUnit(unit)) {
    com_clear(out);
    return;
  }
  com_store(out, texCoords[unit]);
  if (scaleBias == nullptr || texCoords[unit] == nullptr) return;
  scaleBias[0] = texCoordScale[unit];
  for (int i = 0; i < 3; ++i) scaleBias[1 + i] = texCoordBias[unit][i];
}

// Computes from the array itself, so no cache is made or needed. A bad unit or vertex gives false
// without raising, and s and t stay unwritten. Component 64 with scale 1/128 and bias 0 gives 0.5,
// stored as 32768.
bool m3g_VertexBuffer::getTexCoord(int32_t vertex, int32_t unit, int32_t* s, int32_t* t) {
  if (unit < 0 || unit >= Units) return false;
  const m3g_VertexArray* array = texCoords[unit];
  if (array == nullptr || vertex < 0 || vertex >= array->vertexCount) return false;
  const float scale = texCoordScale[unit];
  *s = m3g_toFixedSaturated(static_cast<float>(array->component(vertex, 0)) * scale + texCoordBias[unit][0]);
  *t = m3g_toFixedSaturated(static_cast<float>(array->component(vertex, 1)) * scale + texCoordBias[unit][1]);
  return true;
}

int32_t m3g_VertexBuffer::getDefaultColor() const { return m3g_colorToArgb(defaultColor); }

void m3g_VertexBuffer::setDefaultColor(int32_t argb) { m3g_argbToColor(argb, defaultColor); }

// Gives the raw components in 16.16, not the unit-length normals of the cache: a component of 127
// comes out as 127 * 65536. Even -32768 fits, as exactly INT32_MIN.
bool m3g_VertexBuffer::getNormal(int32_t vertex, int32_t* x, int32_t* y, int32_t* z) {
  if (normals == nullptr || vertex < 0 || vertex >= normals->vertexCount) return false;
  *x = normals->component(vertex, 0) * 65536;
  *y = normals->component(vertex, 1) * 65536;
  *z = normals->component(vertex, 2) * 65536;
  return true;
}

bool m3g_VertexBuffer::getScaledPosition(int32_t vertex, int32_t* x, int32_t* y, int32_t* z) {
  if (positions == nullptr || vertex < 0 || vertex >= positions->vertexCount) return false;
  int32_t* out[3] = {x, y, z};
  for (int axis = 0; axis < 3; ++axis) {
    const float v = static_cast<float>(positions->component(vertex, axis)) * positionScale + positionBias[axis];
    *out[axis] = m3g_toFixedSaturated(v);
  }
  return true;
}

// Starts from an inverted box, minimum 32767.0 and maximum -32767.0 in 16.16, which the first
// vertex inside that range collapses onto itself.
void m3g_VertexBuffer::resetBounds(int32_t minimum[3], int32_t maximum[3]) {
  for (int axis = 0; axis < 3; ++axis) {
    minimum[axis] = 0x7FFF0000;
    maximum[axis] = INT32_MIN + 0x10000;
  }
}

// Rebuilds the position cache and the bounds in one pass over the vertices. If memory runs out the
// old bounds stand, since they are reset only after the allocation.
bool m3g_VertexBuffer::refreshPositions() {
  if (positions == nullptr) return false;
  if (positionCache != nullptr && positions->version == positionVersion) return true;
  const int32_t n = positions->vertexCount;
  // An existing cache can be refilled in place: the setter frees it with a change of array, so its
  // size still fits.
  int32_t* cache = positionCache != nullptr ? positionCache : allocArray<int32_t>(3 * n);
  if (!m3g_require(cache != nullptr, com_Exception::OutOfMemoryError)) return false;
  boundsChanged();
  resetBounds(boundsMin, boundsMax);
  for (int32_t v = 0; v < n; ++v) {
    for (int axis = 0; axis < 3; ++axis) {
      const float f = static_cast<float>(positions->component(v, axis)) * positionScale + positionBias[axis];
      const int32_t value = m3g_toFixedSaturated(f);
      cache[3 * v + axis] = value;
      if (value < boundsMin[axis]) boundsMin[axis] = value;
      if (value > boundsMax[axis]) boundsMax[axis] = value;
    }
  }
  positionCache = cache;
  positionVersion = positions->version;
  positions->changed = 0;
  return true;
}

// Every factor shares one block, so a pointer from an earlier call shows the new values after the
// next one. The factor is not recorded, so each call multiplies afresh. source must hold 3 *
// vertexCount values.
const int32_t* m3g_VertexBuffer::scalePositions(const int32_t* source, int32_t factor) {
  const int32_t n = 3 * vertexCount;
  if (scaledCapacity < n) {
    freeCache(&scaledPositionCache);
    scaledCapacity = 0;
    scaledPositionCache = allocArray<int32_t>(n);
    if (!m3g_require(scaledPositionCache != nullptr, com_Exception::OutOfMemoryError)) return nullptr;
    scaledCapacity = n;
  }
  for (int32_t i = 0; i < n; ++i) scaledPositionCache[i] = fx_mul(source[i], factor);
  return scaledPositionCache;
}

// The getters first answer from a cache whose array has not changed since
// it was made: the renderer asks for every buffer's arrays every frame, and
// that answer needs neither a refresh nor the exception mark around it.

const int32_t* m3g_VertexBuffer::getPositionsFixed(int32_t factor) {
  if (factor == 0x10000 && positionCache != nullptr && positions != nullptr && positions->version == positionVersion)
    return positionCache;
  const com_Exception::Mark mark = com_Exception::mark();
  if (!refreshPositions() || com_Exception::raisedSince(mark)) return nullptr;
  if (factor == 0x10000) return positionCache;
  return scalePositions(positionCache, factor);
}

bool m3g_VertexBuffer::refreshNormals() {
  if (normals == nullptr) return false;
  if (normalCache != nullptr && normals->version == normalVersion) return true;
  const int32_t n = normals->vertexCount;
  int32_t* cache = normalCache != nullptr ? normalCache : allocArray<int32_t>(3 * n);
  if (!m3g_require(cache != nullptr, com_Exception::OutOfMemoryError)) return false;
  for (int32_t v = 0; v < n; ++v) {
    const float x = static_cast<float>(normals->component(v, 0));
    const float y = static_cast<float>(normals->component(v, 1));
    const float z = static_cast<float>(normals->component(v, 2));
    const float squared = x * x + y * y + z * z;
    // A zero normal has no direction: it stays zero and lights nothing.
    const float scale = squared > 0.0f ? 65536.0f / std::sqrt(squared) : 0.0f;
    // The casts cut toward zero, so a component can fall just short: (3, 4, 0) has length 5 and
    // scale 13107.2, which gives 39321 and 52428.
    cache[3 * v] = static_cast<int32_t>(x * scale);
    cache[3 * v + 1] = static_cast<int32_t>(y * scale);
    cache[3 * v + 2] = static_cast<int32_t>(z * scale);
  }
  normalCache = cache;
  normalVersion = normals->version;
  normals->changed = 0;
  return true;
}

const int32_t* m3g_VertexBuffer::getNormalsFixed() {
  if (normals == nullptr) return nullptr;
  if (normalCache != nullptr && normals->version == normalVersion) return normalCache;
  const com_Exception::Mark mark = com_Exception::mark();
  if (!refreshNormals() || com_Exception::raisedSince(mark)) return nullptr;
  return normalCache;
}

bool m3g_VertexBuffer::refreshTexCoords(int32_t unit) {
  const m3g_VertexArray* array = texCoords[unit];
  if (array == nullptr) return false;
  if (texCoordCache[unit] != nullptr && array->version == texCoordVersion[unit]) return true;
  const int32_t n = array->vertexCount;
  const int32_t components = array->componentCount;
  // The cache keeps the array's 2 or 3 components a vertex, with no padding, which is the layout
  // bindCoordinates declares to GL.
  int32_t* cache = texCoordCache[unit] != nullptr ? texCoordCache[unit] : allocArray<int32_t>(components * n);
  if (!m3g_require(cache != nullptr, com_Exception::OutOfMemoryError)) return false;
  for (int32_t v = 0; v < n; ++v) {
    for (int32_t c = 0; c < components; ++c) {
      const float f = static_cast<float>(array->component(v, c)) * texCoordScale[unit] + texCoordBias[unit][c];
      cache[components * v + c] = m3g_toFixedSaturated(f);
    }
  }
  texCoordCache[unit] = cache;
  texCoordVersion[unit] = array->version;
  texCoords[unit]->changed = 0;
  return true;
}

const int32_t* m3g_VertexBuffer::getTexCoordsFixed(int32_t unit) {
  if (unit < 0 || unit >= Units || texCoords[unit] == nullptr) return nullptr;
  if (texCoordCache[unit] != nullptr && texCoords[unit]->version == texCoordVersion[unit]) return texCoordCache[unit];
  const com_Exception::Mark mark = com_Exception::mark();
  if (!refreshTexCoords(unit) || com_Exception::raisedSince(mark)) return nullptr;
  return texCoordCache[unit];
}

int32_t m3g_VertexBuffer::getTexCoordComponentCount(int32_t unit) {
  if (unit < 0 || unit >= Units || texCoords[unit] == nullptr) return 0;
  return texCoords[unit]->componentCount;
}

// Works from the source alpha and not from the cache, so successive factors do not compound. Alpha
// 200 at factor 0x8000 gives 100, and at 0x20000 gives 400, stored as 255. The product is 64-bit
// because 255 times a large factor overflows 32.
void m3g_VertexBuffer::applyAlphaFactor(uint8_t* cache, const uint8_t* unscaledAlpha, int32_t stride, int32_t factor) {
  for (int32_t v = 0; v < vertexCount; ++v) {
    const int32_t alpha = unscaledAlpha != nullptr ? unscaledAlpha[v * stride] : 255;
    const int64_t scaled = (int64_t{alpha} * factor) >> 16;
    cache[4 * v + 3] = static_cast<uint8_t>(scaled < 0 ? 0 : (scaled > 255 ? 255 : scaled));
  }
}

bool m3g_VertexBuffer::refreshColors() {
  if (colors == nullptr) return false;
  if (colorCache != nullptr && colors->version == colorVersion) return true;
  const int32_t n = colors->vertexCount;
  uint8_t* cache = colorCache != nullptr ? colorCache : allocArray<uint8_t>(4 * n);
  if (!m3g_require(cache != nullptr, com_Exception::OutOfMemoryError)) return false;
  const int32_t components = colors->componentCount;
  const uint8_t* bytes = static_cast<const uint8_t*>(colors->values);
  for (int32_t v = 0; v < n; ++v) {
    for (int32_t c = 0; c < 3; ++c) cache[4 * v + c] = bytes[components * v + c];
    cache[4 * v + 3] = components == 4 ? bytes[components * v + 3] : 255;
  }
  colorCache = cache;
  // The alpha just written is unscaled. Without this reset, a factor applied to the old contents
  // would count as applied to the new, and getColorsBytes would skip it.
  colorCacheAlpha = 0x10000;
  colorVersion = colors->version;
  colors->changed = 0;
  return true;
}

const uint8_t* m3g_VertexBuffer::getColorsBytes(int32_t alphaFactor) {
  if (colors == nullptr) return nullptr;
  const com_Exception::Mark mark = com_Exception::mark();
  if (!refreshColors() || com_Exception::raisedSince(mark)) return nullptr;
  // The cache holds one factor at a time. Asking with another rewrites the alpha in place, which
  // also changes what earlier returned pointers show.
  if (alphaFactor != colorCacheAlpha) {
    const bool hasAlpha = colors->componentCount == 4;
    applyAlphaFactor(colorCache, hasAlpha ? static_cast<const uint8_t*>(colors->values) + 3 : nullptr,
                     colors->componentCount, alphaFactor);
    colorCacheAlpha = alphaFactor;
  }
  return colorCache;
}

namespace {
// A cache that answers as it is: made, and its array unchanged since the
// version it was made from. The binding asks for every buffer's arrays
// every frame, and this answer needs neither a refresh nor the exception
// mark around one.
template <class T>
const T* freshCache(const T* cache, const m3g_VertexArray* array, uint64_t madeAt) {
  return cache != nullptr && array != nullptr && array->version == madeAt ? cache : nullptr;
}
}  // namespace

// Colours are left out, as their cache also depends on the alpha factor and bindColorArray has it
// checked itself. An empty slot counts as fresh.
bool m3g_VertexBuffer::cachesFresh() const {
  // An object that reports a derived class gets false whatever its caches hold, so findArraysAnew
  // leaves its freshAt at 0.
  if (getClass() != getClassInfo()) return false;
  const m3g_VertexArray* arrays[] = {positions, normals, texCoords[0], texCoords[1]};
  const int32_t* const caches[] = {positionCache, normalCache, texCoordCache[0], texCoordCache[1]};
  const uint64_t versions[] = {positionVersion, normalVersion, texCoordVersion[0], texCoordVersion[1]};
  for (std::size_t i = 0; i < std::size(arrays); ++i)
    if (arrays[i] != nullptr && (caches[i] == nullptr || arrays[i]->version != versions[i])) return false;
  return true;
}

namespace {
// The GL table and the client-array memory stay the same objects for the
// program's life, and every drawn mesh binds its arrays and colours: the
// references are taken once rather than through a call per binding. The
// accessors stay out of line, as their objects belong to the layer below.
const kwtvGLTable& glTable = kwtvGL::gl();
kwtvGLClientArrays& glClientArrays = kwtvGL::clientArrays();
}  // namespace

// Fills out with the arrays to bind, refreshing what is stale. When freshAt already equals
// changes, only the positions are written here, and the caller must have filled in the rest.
bool m3g_VertexBuffer::findArraysAnew(int32_t factor, uint64_t changes, BoundArrays* out) {
  // A refresh that raised (memory ran out) fails the binding, whichever
  // array it was: the renderer takes no exception mark of its own around
  // the binding.
  const com_Exception::Mark mark = com_Exception::mark();
  const int32_t* found = factor == 0x10000 ? freshCache(positionCache, positions, positionVersion) : nullptr;
  if (found == nullptr) {
    found = getPositionsFixed(factor);
    if (found == nullptr || com_Exception::raisedSince(mark)) return false;
  }
  out->positions = found;
  // The other arrays were taken from their caches above.
  if (freshAt == changes) return true;
  out->normals = freshCache(normalCache, normals, normalVersion);
  // Null is fine here if the buffer has no normals; a failed refresh is told apart by the mark
  // below.
  if (out->normals == nullptr) out->normals = getNormalsFixed();
  for (int32_t unit = Units - 1; unit >= 0; --unit) {
    const int32_t* coordinates = freshCache(texCoordCache[unit], texCoords[unit], texCoordVersion[unit]);
    if (coordinates == nullptr && texCoords[unit] != nullptr) coordinates = getTexCoordsFixed(unit);
    out->coordinates[unit] = coordinates;
  }
  if (com_Exception::raisedSince(mark)) {
    freshAt = 0;
    return false;
  }
  // The refreshes above move no version, so the version read first still
  // names a moment at or before the caches were checked.
  freshAt = cachesFresh() ? changes : 0;
  return true;
}

// A null entry in coordinates switches that unit's array off, so an earlier mesh's coordinates are
// not used. Where an entry is set, arrays[unit] must be set too, as its component count is read.
void m3g_VertexBuffer::bindCoordinates(const m3g_VertexArray* const arrays[Units],
                                       const int32_t* const coordinates[Units], const kwtvGLTable& gl,
                                       kwtvGLClientArrays& client) {
  for (int32_t unit = Units - 1; unit >= 0; --unit) {
    // A unit whose array stays off needs neither a switch nor a pointer,
    // so it is not made the client unit for nothing.
    if (coordinates[unit] == nullptr && client.knownTexCoordArray(unit) == 0) continue;
    // The coordinate array's switch and pointer apply to the client unit active at the time, so
    // this has to precede both.
    client.setActiveTexture(unit);
    client.setEnabled(GL_TEXTURE_COORD_ARRAY, coordinates[unit] != nullptr);
    if (coordinates[unit] != nullptr)
      gl.glTexCoordPointer(arrays[unit]->componentCount, GL_FIXED, 0, coordinates[unit]);
  }
  client.setActiveTexture(0);
}

bool m3g_VertexBuffer::bindArrays(m3g_VertexBuffer* buffer, int32_t factor) {
  return bindArrays(buffer, factor, glTable, glClientArrays);
}

namespace {
// GL's current colour: the buffer's default colour with its alpha times
// the factor. A colour array, when one is on, draws over it.
void applyDefaultColor(const int32_t* c, int32_t alphaFactor) {
  // The product needs 64 bits: full alpha 0x10000 at factor 0x10000 is 2^32. Half alpha at half
  // factor, 0x8000 each, gives 0x4000. Unlike the alpha in the colour cache, the result is not
  // clamped here.
  glTable.glColor4x(c[0], c[1], c[2], static_cast<GLfixed>((static_cast<int64_t>(c[3]) * alphaFactor) >> 16));
}
}  // namespace

bool m3g_VertexBuffer::bindColors(m3g_VertexBuffer* buffer, int32_t alphaFactor) {
  return bindColors(buffer, alphaFactor, glTable, glClientArrays);
}

bool m3g_VertexBuffer::bindColorArray(m3g_VertexBuffer* buffer, int32_t alphaFactor) {
  const com_Exception::Mark mark = com_Exception::mark();
  // Null has two meanings: no colour array, which is fine, or a failure, which the mark reveals. A
  // failure returns before this method has changed any GL state.
  const uint8_t* colors = buffer->getColorsBytes(alphaFactor);
  if (com_Exception::raisedSince(mark)) return false;
  applyDefaultColor(buffer->defaultColor, alphaFactor);
  // Switched off when there is no colour array; otherwise GL would go on reading an earlier mesh's
  // colours.
  glClientArrays.setEnabled(GL_COLOR_ARRAY, colors != nullptr);
  // Four components whatever the array has, since the cache adds alpha 255 to three-component
  // colours. GL reads the cache at the draw, so asking for another alpha factor before then would
  // change the alpha drawn.
  if (colors != nullptr) glTable.glColorPointer(4, GL_UNSIGNED_BYTE, 0, colors);
  return true;
}
