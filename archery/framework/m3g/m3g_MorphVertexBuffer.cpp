/*
 * Blends a base vertex buffer with weighted targets and keeps the result in its own caches. morph
 * drives the work: prepare compares array layouts and fills the targets' caches, copyBase copies
 * the base over this buffer's caches, and the blends then run in place on those copies. The order
 * matters, since the blends read the targets' cache fields directly and take the base values from
 * the copies. Afterwards the getters serve the caches, and getColorsBytes rescales only the alpha
 * bytes when the factor changes.
 */
#include "m3g/m3g_MorphVertexBuffer.h"

#include <cmath>
#include <cstring>

#include "common/com_Cast.h"
#include "common/com_Heap.h"
#include "m3g/m3g_Fixed.h"
#include "m3g/m3g_Require.h"
#include "m3g/m3g_VertexArray.h"
#include "math/fx_Math.h"

namespace {

// Replaces `*cache` by a copy of `count` items of `source`, or frees it when
// there is no source. False when memory ran out.
template <class T>
bool copyCache(T** cache, const T* source, int32_t count) {
  // The old cache goes first whatever follows, so a failed allocation leaves null and not stale
  // data of another size.
  com_Heap::free(*cache, "", 0);
  *cache = nullptr;
  // No source is a success: a null cache marks the array as absent, and morph skips it.
  if (source == nullptr) return true;
  *cache = static_cast<T*>(com_Heap::alloc(sizeof(T) * static_cast<std::size_t>(count), "", 0));
  if (!m3g_require(*cache != nullptr, com_Exception::OutOfMemoryError)) return false;
  std::memcpy(*cache, source, sizeof(T) * static_cast<std::size_t>(count));
  return true;
}

// The arrays of a buffer, in one order, for the layout comparisons.
void arraysOf(const m3g_VertexBuffer* b, const m3g_VertexArray* out[5]) {
  out[0] = b->positions;
  out[1] = b->normals;
  out[2] = b->colors;
  out[3] = b->texCoords[0];
  out[4] = b->texCoords[1];
}

// Truncates toward zero and accepts negative weights: 0.5 becomes 32768 and -0.25 becomes -16384.
int32_t toWeight(float w) { return static_cast<int32_t>(w * 65536.0f); }

// Blends `components` x n 16.16 values: base x wb + sum of target x wt.
void blendFixed(int32_t* out, const int32_t* base, int32_t wb, const m3g_MorphTarget* targets, int32_t count,
                const int32_t* const* sources, int32_t values) {
  // `out` may be the same array as `base`, because each value is read before its slot is written.
  // A base of 2.0 at weight 0.5 and one target of 4.0 at 0.5 give 1.0 + 2.0 = 3.0.
  for (int32_t i = 0; i < values; ++i) {
    int32_t v = fx_mul(base[i], wb);
    for (int32_t t = 0; t < count; ++t) v += fx_mul(sources[t][i], toWeight(targets[t].weight));
    out[i] = v;
  }
}

uint8_t blendByte(int64_t sum) {
  // The sum is a byte times a 16.16 weight; adding half rounds to nearest before the shift. 200
  // and 101 at weight 0.5 each give 150.5, so 151. The clamp catches weights that push the result
  // outside a byte.
  const int64_t b = (sum + 0x8000) >> 16;
  return static_cast<uint8_t>(b < 0 ? 0 : (b > 255 ? 255 : b));
}

}  // namespace

com_ClassInfo* m3g_MorphVertexBuffer::getClassInfo() {
  return com_ClassInfo::define<m3g_MorphVertexBuffer, m3g_VertexBuffer>("m3g_MorphVertexBuffer");
}

com_ClassInfo* m3g_MorphVertexBuffer::getClass() const { return getClassInfo(); }

m3g_MorphVertexBuffer::m3g_MorphVertexBuffer(m3g_VertexBuffer* newBase) { setBase(newBase); }

m3g_MorphVertexBuffer::~m3g_MorphVertexBuffer() {
  com_Heap::free(unscaledAlpha, "", 0);
  com_clear(&base);
}

// Changes the reference only: the caches keep the blend of the former base until the next morph.
void m3g_MorphVertexBuffer::setBase(m3g_VertexBuffer* newBase) { com_store(&base, newBase); }

bool m3g_MorphVertexBuffer::getTexCoord(int32_t vertex, int32_t unit, int32_t* s, int32_t* t) {
  const int32_t components = getTexCoordComponentCount(unit);
  // The component count is the stride between vertices: with 3 components, vertex 2 starts at item
  // 6, and only its first two are returned.
  if (components == 0 || texCoordCache[unit] == nullptr || vertex < 0 || vertex >= vertexCount) return false;
  *s = texCoordCache[unit][components * vertex];
  *t = texCoordCache[unit][components * vertex + 1];
  return true;
}

const uint8_t* m3g_MorphVertexBuffer::getColorsBytes(int32_t alphaFactor) {
  if (colorCache == nullptr) return nullptr;
  // The alpha bytes are rewritten in place, so a pointer returned earlier shows the new factor
  // too. Starting from unscaledAlpha keeps factors from compounding: after 0x8000, a call with
  // 0x10000 brings the full alpha back.
  if (alphaFactor != colorCacheAlpha) {
    applyAlphaFactor(colorCache, unscaledAlpha, 1, alphaFactor);
    colorCacheAlpha = alphaFactor;
  }
  return colorCache;
}

const int32_t* m3g_MorphVertexBuffer::getTexCoordsFixed(int32_t unit) {
  if (unit < 0 || unit >= Units) return nullptr;
  return texCoordCache[unit];
}

bool m3g_MorphVertexBuffer::copyBase() {
  const int32_t n = base->vertexCount;
  const int32_t* positionsFixed = base->positions != nullptr ? base->getPositionsFixed(0x10000) : nullptr;
  const int32_t* normalsFixed = base->normals != nullptr ? base->getNormalsFixed() : nullptr;
  // The factor 0x10000 is 1.0, so the colours arrive without any fading that a draw of the base
  // may have applied.
  const uint8_t* colours = base->colors != nullptr ? base->getColorsBytes(0x10000) : nullptr;
  if (!copyCache(&positionCache, positionsFixed, 3 * n) || !copyCache(&normalCache, normalsFixed, 3 * n) ||
      !copyCache(&colorCache, colours, 4 * n))
    return false;
  for (int32_t unit = 0; unit < Units; ++unit) {
    const int32_t* coords = base->texCoords[unit] != nullptr ? base->getTexCoordsFixed(unit) : nullptr;
    if (!copyCache(&texCoordCache[unit], coords, base->getTexCoordComponentCount(unit) * n)) return false;
  }
  // Alpha is every fourth byte of the colours. It is kept apart only when there are colours, which
  // getColorsBytes checks before it reads it.
  com_Heap::free(unscaledAlpha, "", 0);
  unscaledAlpha = nullptr;
  if (colorCache != nullptr) {
    unscaledAlpha = static_cast<uint8_t*>(com_Heap::alloc(static_cast<std::size_t>(n), "", 0));
    if (!m3g_require(unscaledAlpha != nullptr, com_Exception::OutOfMemoryError)) return false;
    for (int32_t v = 0; v < n; ++v) unscaledAlpha[v] = colorCache[4 * v + 3];
  }
  // Every morph copies the base first: this one move of the version also
  // covers the blend's bounds, written over these before anything reads
  // them.
  boundsChanged();
  for (int i = 0; i < 3; ++i) {
    boundsMin[i] = base->boundsMin[i];
    boundsMax[i] = base->boundsMax[i];
  }
  for (int i = 0; i < 4; ++i) defaultColor[i] = base->defaultColor[i];
  vertexCount = static_cast<uint16_t>(n);
  // The copied colours carry unscaled alpha, and the recorded factor has to say so, or the next
  // getColorsBytes could wrongly skip its update.
  colorCacheAlpha = 0x10000;
  return true;
}

bool m3g_MorphVertexBuffer::prepare(const m3g_MorphTarget* targets, int32_t count) {
  if (count > 0) {
    const m3g_VertexArray* first[5];
    const m3g_VertexArray* baseArrays[5];
    arraysOf(targets[0].buffer, first);
    arraysOf(base, baseArrays);
    for (int k = 0; k < 5; ++k) {
      // Arrays that the first target lacks are not compared with the base: the base may have more
      // than the targets, and those stay as copied.
      if (first[k] != nullptr &&
          !m3g_require(first[k]->hasSameLayout(baseArrays[k]), com_Exception::IllegalStateException))
        return false;
    }
    for (int32_t t = 1; t < count; ++t) {
      const m3g_VertexArray* arrays[5];
      arraysOf(targets[t].buffer, arrays);
      for (int k = 0; k < 5; ++k) {
        // Every later target must have the same set of arrays as the first, each in the same
        // layout. This lets morph test only the first target before it reads the caches of all.
        const bool same = first[k] == nullptr ? arrays[k] == nullptr : first[k]->hasSameLayout(arrays[k]);
        if (!m3g_require(same, com_Exception::IllegalStateException)) return false;
      }
    }
    // The targets' caches, rebuilt where their arrays changed.
    for (int32_t t = 0; t < count; ++t) {
      // These getters are called for their effect of filling the caches, which morph then reads as
      // plain fields. The factor 0x10000 gives the target colours unscaled alpha.
      m3g_VertexBuffer* b = targets[t].buffer;
      if ((b->positions != nullptr && b->getPositionsFixed(0x10000) == nullptr) ||
          (b->normals != nullptr && b->getNormalsFixed() == nullptr) ||
          (b->colors != nullptr && b->getColorsBytes(0x10000) == nullptr) ||
          (b->texCoords[0] != nullptr && b->getTexCoordsFixed(0) == nullptr) ||
          (b->texCoords[1] != nullptr && b->getTexCoordsFixed(1) == nullptr))
        return false;
    }
  }
  // The copy comes last, so a failed comparison above leaves this buffer's caches as they were.
  return copyBase();
}

bool m3g_MorphVertexBuffer::morph(float baseWeight, const m3g_MorphTarget* targets, int32_t count) {
  if (base == nullptr) return false;
  // A target list may only exist with a buffer in every entry.
  for (int32_t t = 0; t < count; ++t)
    if (!m3g_require(targets[t].buffer != nullptr, com_Exception::IllegalStateException)) return false;
  // The mark also catches an exception raised inside prepare by a call whose result did not show
  // it, such as a base getter that returned null and was taken for an absent array.
  const com_Exception::Mark mark = com_Exception::mark();
  if (!prepare(targets, count) || com_Exception::raisedSince(mark)) return false;
  // Without targets the result is the plain copy of the base; baseWeight is not applied.
  if (count == 0) return true;
  const m3g_VertexBuffer* first = targets[0].buffer;
  const int32_t n = vertexCount;
  const int32_t wb = toWeight(baseWeight);
  // Pointers to each target's cache of one kind, for the blends.
  com_Vector<const int32_t*> sources;
  if (!m3g_require(sources.resize(count), com_Exception::OutOfMemoryError)) return false;
  if (first->positions != nullptr && positionCache != nullptr) {
    for (int32_t t = 0; t < count; ++t) sources[t] = targets[t].buffer->positionCache;
    blendFixed(positionCache, positionCache, wb, targets, count, sources.data(), 3 * n);
    // The bounds copied from the base no longer hold, since weights can move vertices beyond them,
    // so they are gathered again from the blended positions.
    resetBounds(boundsMin, boundsMax);
    for (int32_t i = 0; i < 3 * n; ++i) {
      const int axis = i % 3;
      if (positionCache[i] < boundsMin[axis]) boundsMin[axis] = positionCache[i];
      if (positionCache[i] > boundsMax[axis]) boundsMax[axis] = positionCache[i];
    }
  }
  if (first->normals != nullptr && normalCache != nullptr) {
    for (int32_t t = 0; t < count; ++t) sources[t] = targets[t].buffer->normalCache;
    blendFixed(normalCache, normalCache, wb, targets, count, sources.data(), 3 * n);
    // Blending shortens normals, so each is brought back to unit length: halves of (1,0,0) and
    // (0,1,0) give (0.5,0.5,0), whose squares sum to 0.5, and the scale of about 1.414 makes it
    // (0.707,0.707,0). The squares need 64 bits, as 65536 squared is already 2^32.
    for (int32_t v = 0; v < n; ++v) {
      int32_t* c = normalCache + 3 * v;
      const int64_t squares =
          ((int64_t{c[0]} * c[0]) >> 16) + ((int64_t{c[1]} * c[1]) >> 16) + ((int64_t{c[2]} * c[2]) >> 16);
      // Normals that cancel out have no direction; they stay as they are, which also avoids
      // dividing by zero.
      if (squares <= 0) continue;
      const int32_t scale = static_cast<int32_t>(65536.0f / std::sqrt(static_cast<float>(squares) / 65536.0f));
      for (int k = 0; k < 3; ++k) c[k] = fx_mul(c[k], scale);
    }
  }
  if (first->colors != nullptr && colorCache != nullptr) {
    for (int32_t i = 0; i < 4 * n; ++i) {
      int64_t sum = int64_t{colorCache[i]} * wb;
      for (int32_t t = 0; t < count; ++t)
        sum += int64_t{targets[t].buffer->colorCache[i]} * toWeight(targets[t].weight);
      colorCache[i] = blendByte(sum);
    }
    // copyBase stored the base's alpha here; later fading must start from the blended one.
    for (int32_t v = 0; v < n; ++v) unscaledAlpha[v] = colorCache[4 * v + 3];
  } else if (first->colors == nullptr) {
    // The default colours blend channel by channel, as bytes.
    int32_t baseBytes[4];
    // The 16.16 defaults are reduced to bytes so that they round and clamp like vertex colours; x
    // 257 then widens the result again, 255 to 65535.
    for (int k = 0; k < 4; ++k) baseBytes[k] = m3g_channelByte(base->defaultColor[k]);
    for (int k = 0; k < 4; ++k) {
      int64_t sum = int64_t{baseBytes[k]} * wb;
      for (int32_t t = 0; t < count; ++t)
        sum += int64_t{m3g_channelByte(targets[t].buffer->defaultColor[k])} * toWeight(targets[t].weight);
      defaultColor[k] = blendByte(sum) * 257;
    }
  }
  for (int32_t unit = 0; unit < Units; ++unit) {
    if (first->texCoords[unit] == nullptr || texCoordCache[unit] == nullptr) continue;
    for (int32_t t = 0; t < count; ++t) sources[t] = targets[t].buffer->texCoordCache[unit];
    // Texture coordinates may have differing component counts, so the length comes from the array:
    // 2 components and 100 vertices make 200 values.
    const int32_t values = first->texCoords[unit]->componentCount * n;
    blendFixed(texCoordCache[unit], texCoordCache[unit], wb, targets, count, sources.data(), values);
  }
  colorCacheAlpha = 0x10000;
  return true;
}
