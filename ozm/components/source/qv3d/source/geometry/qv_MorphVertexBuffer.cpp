/*
 * Blends a base mesh's vertex attributes with those of its morph targets and leaves the result in
 * this buffer's own value caches. updateVB checks that base and targets have matching arrays,
 * refreshes the decoded target values and copies the base values into the caches. The public morph
 * then overwrites those copies in place with the weighted sum. The order matters: the blend takes
 * its base term from the cache it writes, so morph starts with updateVB to put fresh base values
 * there. Without that, a second call would blend on top of the first result.
 */
#include "qv_MorphVertexBuffer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

#include "core/qv_Throw.h"
#include "ozm_Error.h"
#include "qv_Mesh.h"

namespace qv {

namespace {

// Slots of m_attached.
enum : int32_t { SLOT_POSITIONS = 0, SLOT_NORMALS = 1, SLOT_COLORS = 2, SLOT_TEXCOORD0 = 3 };

// Both present and compatible, or both absent.
bool samePresence(const VertexArrayImpl* a, const VertexArrayImpl* b) {
  if ((a == nullptr) != (b == nullptr)) return false;
  // Both are null or both are set by now, so testing a alone is enough. Two absent arrays count as
  // a match.
  return a == nullptr || a->isCompatibleArray(b);
}

// Maps 0..1 to 0..255, rounding to nearest: 0.5 gives 0.5 + 127.5 = 128. The negated comparison
// also sends NaN to 0, which a plain value <= 0 test would let through to the integer cast.
uint8_t colourByte(float value) {
  if (!(value > 0.0f)) return 0;
  if (value >= 1.0f) return 255;
  return uint8_t(int32_t(0.5f + value * 255.0f));
}

// The input is already on the 0..255 scale. Weights need not add up to 1, so a blend can leave
// that range: 300 becomes 255 and -20 becomes 0, where a bare cast to uint8_t would wrap.
uint8_t clampedByte(float value) {
  const int32_t v = int32_t(value + 0.5f);
  return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

}  // namespace

MorphVertexBufferImpl::~MorphVertexBufferImpl() = default;

// Tells whether the mesh's morph subset lists this vertex, in which case the blend leaves it at
// its base value. An empty subset keeps no vertex, so the whole mesh morphs. The binary search
// needs the subset in ascending order. With three components, vertex 4 is looked up as 4 * 3 + 3 -
// 1 = 14.
bool MorphVertexBufferImpl::isKept(int32_t vertex, int32_t components) const {
  if (m_mesh == nullptr || m_mesh->getMorphSubsetSize() == 0) return false;
  const int32_t* subset = m_mesh->getMorphSubset().data();
  const int32_t size = m_mesh->getMorphSubsetSize();
  // Matched by the vertex's last element index, as the scene files write it.
  return std::binary_search(subset, subset + size, vertex * components + components - 1);
}

// Copies count elements (not bytes) of the base's values into this buffer's own cache, because the
// blend writes in place and must not alter the base. Missing values, a zero count or a failed
// allocation give false, which updateVB turns into a return of 0.
template <class T>
bool MorphVertexBufferImpl::copyBase(Cache<T>& own, const T* baseData, int32_t count, const VertexArrayImpl* array) {
  if (baseData == nullptr || count <= 0) return false;
  T* data = own.ensure(count);
  if (data == nullptr) return false;
  std::memcpy(data, baseData, sizeof(T) * size_t(count));
  // The cache stands for the base array's current version: the upload
  // step must not rebuild it from the array (that would undo the blend).
  own.builtVersion = array->getVersion();
  return true;
}

// Brings one target's decoded values up to date, rebuilding an array only if it was replaced, its
// version moved or it is still flagged as changed. Returns false when memory runs out or the
// normals or colours cannot be supplied.
bool MorphVertexBufferImpl::refreshTarget(VertexBufferImpl* base, VertexBufferImpl* target, TargetCache& cache) {
  try {
    if (const VertexArrayImpl* positions = target->m_positions.get()) {
      if (cache.positionsArray != positions || cache.positionsVersion != positions->getVersion() ||
          positions->isChanged()) {
        cache.positions.assign(size_t(positions->getVertexCount()) * size_t(positions->getComponentCount()), 0.0f);
        // Targets are offsets of the base's vertices: the base's scale and
        // bias decode them.
        base->buildScaled(positions, base->m_positionScale, base->m_positionBias, cache.positions.data(), false);
        // Recorded only after the decode has finished. If the allocation above throws, the old key
        // stays and does not vouch for values that were never built.
        cache.positionsArray = positions;
        cache.positionsVersion = positions->getVersion();
      }
    }
    for (int32_t unit = NUM_TEXTURE_UNITS - 1; unit >= 0; --unit) {
      const VertexArrayImpl* coords = target->m_texCoords[unit].get();
      if (coords == nullptr) continue;
      if (cache.texCoordsArray[unit] != coords || cache.texCoordsVersion[unit] != coords->getVersion() ||
          coords->isChanged()) {
        cache.texCoords[unit].assign(size_t(coords->getVertexCount()) * size_t(coords->getComponentCount()), 0.0f);
        base->buildScaled(coords, base->m_texCoordScale[unit], base->m_texCoordBias[unit], cache.texCoords[unit].data(),
                          false);
        cache.texCoordsArray[unit] = coords;
        cache.texCoordsVersion[unit] = coords->getVersion();
      }
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Normals and colours are not decoded into the TargetCache. These calls make the target fill its
  // own caches, which morph later reads directly through m_normalCache and m_colorCache.
  if (target->m_normals && target->normalsArray() == nullptr) return false;
  if (target->m_colors && target->colorsArray(1.0f) == nullptr) return false;
  return true;
}

// Returns 0 when there is no mesh or memory runs out, and 1 when the caches hold the base values
// ready for blending. Mismatched arrays are reported through QV_REQUIRE instead, since they are a
// wrong setup rather than a shortage.
int32_t MorphVertexBufferImpl::updateVB() {
  if (m_mesh == nullptr) return 0;
  VertexBufferImpl* pVB = m_mesh->getVertexBuffer().get();
  QV_REQUIRE(pVB, KW_OZM_EXCEPTION_ILLEGAL_STATE, failedCheck("!pVB"));
  const int32_t targetCount = m_mesh->getMorphTargetCount();
  VertexBufferImpl* pFirstTarget = m_mesh->getMorphTarget(0).get();
  QV_REQUIRE(pFirstTarget, KW_OZM_EXCEPTION_ILLEGAL_STATE, failedCheck("!pFirstTarget"));
  for (int32_t k = 1; k < targetCount; ++k) {
    VertexBufferImpl* pTarget = m_mesh->getMorphTarget(uint32_t(k)).get();
    QV_REQUIRE(pTarget, KW_OZM_EXCEPTION_ILLEGAL_STATE, failedCheck("!pTarget"));
    // Comparing each target with the first is enough to make them all agree. The blend relies on
    // it: it asks only the first target which attributes exist, then uses one element index for
    // every target.
    bool consistent = samePresence(pFirstTarget->m_positions.get(), pTarget->m_positions.get()) &&
                      samePresence(pFirstTarget->m_normals.get(), pTarget->m_normals.get()) &&
                      samePresence(pFirstTarget->m_colors.get(), pTarget->m_colors.get());
    for (int32_t unit = NUM_TEXTURE_UNITS - 1; unit >= 0; --unit)
      consistent = consistent && samePresence(pFirstTarget->m_texCoords[unit].get(), pTarget->m_texCoords[unit].get());
    QV_REQUIRE(consistent, KW_OZM_EXCEPTION_ILLEGAL_STATE, atPlace());
  }
  // One-sided on purpose of the blend: the base may have arrays the targets lack, and these are
  // carried over unblended. If the targets have positions only, a base with positions and normals
  // passes, while the reverse fails.
  auto baseMatches = [](const VertexArrayImpl* first, const VertexArrayImpl* base) {
    return first == nullptr || (base != nullptr && base->isCompatibleArray(first));
  };
  bool consistent = baseMatches(pFirstTarget->m_positions.get(), pVB->m_positions.get()) &&
                    baseMatches(pFirstTarget->m_normals.get(), pVB->m_normals.get()) &&
                    baseMatches(pFirstTarget->m_colors.get(), pVB->m_colors.get());
  for (int32_t unit = NUM_TEXTURE_UNITS - 1; unit >= 0; --unit)
    consistent = consistent && baseMatches(pFirstTarget->m_texCoords[unit].get(), pVB->m_texCoords[unit].get());
  QV_REQUIRE(consistent, KW_OZM_EXCEPTION_ILLEGAL_STATE, atPlace());

  try {
    // Entry k belongs to morph target k.
    m_targets.resize(size_t(targetCount));
  } catch (const std::bad_alloc&) {
    return 0;
  }
  for (int32_t k = targetCount - 1; k >= 0; --k)
    if (!refreshTarget(pVB, m_mesh->getMorphTarget(uint32_t(k)).get(), m_targets[size_t(k)])) return 0;

  // The base values, which the blend reads as its base term.
  bool recordsChanged = false;
  auto attach = [&](int32_t slot, int32_t type, boost::intrusive_ptr<VertexArrayImpl>& own,
                    const boost::intrusive_ptr<VertexArrayImpl>& base) {
    // An unchanged array is left alone, so a morph that only alters weights does not count as a
    // record change. The slot is a bare pointer used for comparison, while own holds the counted
    // reference.
    if (m_attached[slot] == base.get()) return;
    m_attached[slot] = base.get();
    own = base;
    setStandardAttribute(type, base.get());
    recordsChanged = true;
  };
  if (pVB->m_positions) {
    // This call comes before the cache length is read in the next step, so that pointer and length
    // describe the same base values.
    const float* values = pVB->verticesArray();
    if (!copyBase(m_positionCache, values, pVB->m_positionCache.length, pVB->m_positions.get())) return 0;
    m_vertexCount = pVB->m_vertexCount;
    m_positionScale = pVB->m_positionScale;
    std::memcpy(m_positionBias, pVB->m_positionBias, sizeof m_positionBias);
    std::memcpy(m_boxMin, pVB->m_boxMin, sizeof m_boxMin);
    std::memcpy(m_boxMax, pVB->m_boxMax, sizeof m_boxMax);
    dropUpload(ATTRIB_POSITION);
  } else {
    m_positionCache.free();
  }
  attach(SLOT_POSITIONS, ATTRIB_POSITION, m_positions, pVB->m_positions);
  if (pVB->m_normals) {
    const float* values = pVB->normalsArray();
    if (!copyBase(m_normalCache, values, pVB->m_normalCache.length, pVB->m_normals.get())) return 0;
    dropUpload(ATTRIB_NORMAL);
  } else {
    m_normalCache.free();
  }
  attach(SLOT_NORMALS, ATTRIB_NORMAL, m_normals, pVB->m_normals);
  if (pVB->m_colors) {
    const uint8_t* values = pVB->colorsArray(1.0f);
    if (!copyBase(m_colorCache, values, pVB->m_colorCache.length, pVB->m_colors.get())) return 0;
    dropUpload(ATTRIB_COLOR);
  } else {
    m_colorCache.free();
  }
  attach(SLOT_COLORS, ATTRIB_COLOR, m_colors, pVB->m_colors);
  std::memcpy(m_defaultColor, pVB->m_defaultColor, sizeof m_defaultColor);
  for (int32_t unit = NUM_TEXTURE_UNITS - 1; unit >= 0; --unit) {
    if (pVB->m_texCoords[unit]) {
      int32_t components = 0;
      const float* values = pVB->texCoordsArray(unit, components);
      if (!copyBase(m_texCoordCache[unit], values, pVB->m_texCoordCache[unit].length, pVB->m_texCoords[unit].get()))
        return 0;
      m_texCoordScale[unit] = pVB->m_texCoordScale[unit];
      std::memcpy(m_texCoordBias[unit], pVB->m_texCoordBias[unit], sizeof m_texCoordBias[unit]);
      dropUpload(ATTRIB_TEXCOORD0 + unit);
    } else {
      m_texCoordCache[unit].free();
    }
    attach(SLOT_TEXCOORD0 + unit, ATTRIB_TEXCOORD0 + unit, m_texCoords[unit], pVB->m_texCoords[unit]);
  }
  // The renderer keys its attribute mapping on the change counter.
  if (recordsChanged) changeRecords();
  return 1;
}

void MorphVertexBufferImpl::morph(float* out, const float* base, int32_t vertexCount, int32_t components,
                                  const float* const* targets, uint32_t targetCount, const float* weights,
                                  float baseWeight) {
  for (int32_t v = vertexCount - 1; v >= 0; --v) {
    const bool kept = isKept(v, components);
    for (int32_t i = components - 1; i >= 0; --i) {
      const int32_t e = v * components + i;
      if (kept) {
        out[e] = base[e];
        continue;
      }
      float value = 0.0f;
      for (uint32_t k = 0; k < targetCount; ++k) value += weights[k] * targets[k][e];
      out[e] = value + baseWeight * out[e];
    }
  }
}

// Returns 0 without blending if updateVB could not prepare the caches, otherwise 1. The weights
// array must have an entry for each morph target, as it is indexed by target number.
int32_t MorphVertexBufferImpl::morph(const float* weights, float baseWeight) {
  if (updateVB() == 0) return 0;
  VertexBufferImpl* pVB = m_mesh->getVertexBuffer().get();
  const uint32_t targetCount = uint32_t(m_mesh->getMorphTargetCount());
  VertexBufferImpl* first = m_mesh->getMorphTarget(0).get();
  std::vector<const float*> sources(targetCount);
  std::vector<const uint8_t*> bytes(targetCount);
  auto target = [&](uint32_t k) { return m_mesh->getMorphTarget(k).get(); };

  if (first->m_positions) {
    for (int32_t i = 0; i < 3; ++i) {
      // Starts the box inside out so that the first blended value replaces both limits.
      m_boxMin[i] = FLT_MAX;
      m_boxMax[i] = -FLT_MAX;
    }
    for (uint32_t k = 0; k < targetCount; ++k) sources[k] = m_targets[k].positions.data();
    const int32_t c = m_positions->getComponentCount();
    const int32_t n = m_positions->getVertexCount();
    float* out = m_positionCache.data;
    const float* base = pVB->m_positionCache.data;
    // Positions have their own loop rather than the shared float blend because the bounding box is
    // gathered from the same values. A fourth component is blended but stays out of the box.
    for (int32_t v = n - 1; v >= 0; --v) {
      if (isKept(v, c)) {
        for (int32_t i = 0; i < c; ++i) out[v * c + i] = base[v * c + i];
        continue;
      }
      for (int32_t i = 0; i < c; ++i) {
        const int32_t e = v * c + i;
        float value = 0.0f;
        for (uint32_t k = 0; k < targetCount; ++k) value += weights[k] * sources[k][e];
        value += baseWeight * out[e];
        out[e] = value;
        if (i < 3) {
          m_boxMin[i] = std::min(m_boxMin[i], value);
          m_boxMax[i] = std::max(m_boxMax[i], value);
        }
      }
      // Positions with fewer than three components lie at z = 0, so the box has to take in that
      // plane.
      if (c < 3) {
        m_boxMin[2] = std::min(m_boxMin[2], 0.0f);
        m_boxMax[2] = std::max(m_boxMax[2], 0.0f);
      }
    }
    dropUpload(ATTRIB_POSITION);
  }

  if (first->m_normals && m_normals) {
    for (uint32_t k = 0; k < targetCount; ++k) sources[k] = target(k)->m_normalCache.data;
    const int32_t n = m_normals->getVertexCount();
    float* out = m_normalCache.data;
    morph(out, pVB->m_normalCache.data, n, 3, sources.data(), targetCount, weights, baseWeight);
    for (int32_t v = 0; v < n; ++v) {
      float* p = out + v * 3;
      const float squared = p[0] * p[0] + p[1] * p[1] + p[2] * p[2];
      // A weighted sum of unit vectors is rarely of unit length, so it is scaled back: (3, 0, 4)
      // has length 5 and becomes (0.6, 0, 0.8). Opposite normals can cancel to zero, and these are
      // left as they are to avoid dividing by zero.
      if (squared == 0.0f) continue;
      const float length = std::sqrt(squared);
      for (int32_t i = 0; i < 3; ++i) p[i] /= length;
    }
    dropUpload(ATTRIB_NORMAL);
  }

  if (first->m_colors && m_colors) {
    for (uint32_t k = 0; k < targetCount; ++k) bytes[k] = target(k)->m_colorCache.data;
    const int32_t n = m_colors->getVertexCount();
    uint8_t* out = m_colorCache.data;
    const uint8_t* base = pVB->m_colorCache.data;
    for (int32_t v = n - 1; v >= 0; --v) {
      const bool kept = isKept(v, 4);
      for (int32_t i = 0; i < 4; ++i) {
        const int32_t e = v * 4 + i;
        if (kept) {
          out[e] = base[e];
          continue;
        }
        // Blended in float and rounded once at the end, so that rounding errors do not pile up per
        // target. Base 100 and one target 200, both at weight 0.5, give 150.
        float value = baseWeight * float(out[e]);
        for (uint32_t k = 0; k < targetCount; ++k) value += weights[k] * float(bytes[k][e]);
        out[e] = clampedByte(value);
      }
    }
    dropUpload(ATTRIB_COLOR);
  } else if (!first->m_colors) {
    // With no colour arrays on the targets, the default colours are blended instead. They pass
    // through bytes like vertex colours: 1.0 and 0.0 at weight 0.5 each give 127.5, which rounds
    // to 128 and is stored as 128 / 255. The base term is read from the base buffer, so repeated
    // calls do not build up.
    for (int32_t i = 0; i < 4; ++i) {
      float value = baseWeight * float(colourByte(pVB->m_defaultColor[i]));
      for (uint32_t k = 0; k < targetCount; ++k) value += weights[k] * float(colourByte(target(k)->m_defaultColor[i]));
      m_defaultColor[i] = float(clampedByte(value)) / 255.0f;
    }
  }

  for (int32_t unit = NUM_TEXTURE_UNITS - 1; unit >= 0; --unit) {
    if (!first->m_texCoords[unit] || !m_texCoords[unit]) continue;
    for (uint32_t k = 0; k < targetCount; ++k) sources[k] = m_targets[k].texCoords[unit].data();
    const VertexArrayImpl* coords = m_texCoords[unit].get();
    morph(m_texCoordCache[unit].data, pVB->m_texCoordCache[unit].data, coords->getVertexCount(),
          coords->getComponentCount(), sources.data(), targetCount, weights, baseWeight);
    dropUpload(ATTRIB_TEXCOORD0 + unit);
  }
  return 1;
}

}  // namespace qv
