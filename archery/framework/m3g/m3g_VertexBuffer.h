#pragma once

#include <cstdint>

#include "kwtv/kwtvGL.h"
#include "m3g/m3g_Object3D.h"
#include "m3g/m3g_VertexArray.h"

// The vertex data of a mesh: positions (with scale and bias), normals,
// colours (or one default colour) and texture coordinates for two units.
// It also turns its arrays into what OpenGL ES 1.x draws from (16.16
// positions, normals and coordinates, RGBA bytes) and keeps those as caches,
// rebuilt only when an array is marked changed. The morphing and skinning
// buffers override the cache readers to hand out their own results.
class m3g_VertexBuffer : public m3g_Object3D {
 public:
  static constexpr int32_t Units = 2;
  // Bits of arraysPresent.
  static constexpr uint32_t PositionsBit = 1;
  static constexpr uint32_t NormalsBit = 2;
  static constexpr uint32_t ColorsBit = 4;
  static constexpr uint32_t TexCoordsBit = 8;  // << unit

  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  m3g_VertexBuffer() = default;
  ~m3g_VertexBuffer() override;

  void find(int32_t userId, m3g_Object3D** out) override;
  bool isCompatible(const m3g_AnimationTrack* track) const override;
  // ALPHA sets the default alpha, COLOR the default red, green and blue,
  // each clamped to [0, 1].
  void updateProperty(int32_t property, const float* values, int32_t componentCount, uint8_t* handled) override;
  void duplicateImpl(m3g_Object3D** out) override;

  // The raw normal of a vertex, each component << 16 (not normalised);
  // false, writing nothing, without normals or for a vertex outside them.
  virtual bool getNormal(int32_t vertex, int32_t* x, int32_t* y, int32_t* z);
  // (component x scale + bias) x 65536, truncated; false without positions
  // or for a vertex outside them.
  virtual bool getScaledPosition(int32_t vertex, int32_t* x, int32_t* y, int32_t* z);
  virtual bool isColorAnimatable(const m3g_AnimationTrack* track) const;
  // The 16.16 positions, multiplied by `factor` (16.16) unless it is 1.0;
  // null without positions, when memory runs out or an exception is
  // pending from the rebuild.
  virtual const int32_t* getPositionsFixed(int32_t factor);
  // RGBA bytes with every alpha multiplied by `alphaFactor` (16.16); null
  // without a colour array.
  virtual const uint8_t* getColorsBytes(int32_t alphaFactor);
  virtual const int32_t* getNormalsFixed();
  virtual const int32_t* getTexCoordsFixed(int32_t unit);
  virtual int32_t getTexCoordComponentCount(int32_t unit);

  // A null array removes the positions; a null bias means 0, 0, 0.
  void setPositions(m3g_VertexArray* array, float scale, const float* bias);
  void replacePositions(m3g_VertexArray* array);
  // The positions array (counted) and, when `scaleBias` is given, scale and
  // bias x, y, z.
  void getPositions(m3g_VertexArray** out, float* scaleBias) const;
  void setNormals(m3g_VertexArray* array);
  void getNormals(m3g_VertexArray** out) const;
  void setColors(m3g_VertexArray* array);
  void getColors(m3g_VertexArray** out) const;
  void setTexCoords(int32_t unit, m3g_VertexArray* array, float scale, const float* bias);
  void replaceTexCoords(int32_t unit, m3g_VertexArray* array);
  void getTexCoords(int32_t unit, m3g_VertexArray** out, float* scaleBias) const;
  // (component x scale + bias) x 65536 of the unit's first two components;
  // false without that array. Morphed and skinned buffers answer from
  // what they hand out to GL.
  virtual bool getTexCoord(int32_t vertex, int32_t unit, int32_t* s, int32_t* t);
  // ARGB bytes of the default colour.
  int32_t getDefaultColor() const;
  void setDefaultColor(int32_t argb);
  int32_t getVertexCount() const { return vertexCount; }

  // The positions (times `factor`, 16.16), normals and texture
  // coordinates of `buffer` as GL's arrays; false without positions.
  static bool bindArrays(m3g_VertexBuffer* buffer, int32_t factor);
  // The colour array (alpha times `alphaFactor`) or the default colour;
  // false when the colours could not be made.
  static bool bindColors(m3g_VertexBuffer* buffer, int32_t alphaFactor);
  // bindColors of a buffer with a colour array.
  static bool bindColorArray(m3g_VertexBuffer* buffer, int32_t alphaFactor);
  // bindArrays and bindColors through the table and the client-array
  // cache of the context (kwtvGL::gl, kwtvGL::clientArrays), which the
  // caller holds. Inline: the renderer's pass binds every mesh it draws,
  // and a call with its saved registers cost as much as the common case.
  static bool bindArrays(m3g_VertexBuffer* buffer, int32_t factor, const kwtvGLTable& gl, kwtvGLClientArrays& arrays);
  static bool bindColors(m3g_VertexBuffer* buffer, int32_t alphaFactor, const kwtvGLTable& gl,
                         kwtvGLClientArrays& arrays);

  // The fields the binding, the colours and the culling of a buffer read
  // every frame lead, together, so that a buffer's share of a frame is two
  // cache lines wherever the object starts: a frame binds each of hundreds
  // of buffers, more than the first level cache holds. Of them, what a
  // mesh drawn from its record reads of a buffer without colour or
  // texture-coordinate arrays (the version, two caches and the default
  // colour) comes first, in 40 bytes, so that it shares one line with the
  // object's head or takes one of its own as often as the object's start
  // allows. The arrays and the bounds, read only when a cache or a sphere
  // is made, follow.
  // The version of what this buffer's caches are made of: its arrays,
  // their scale and bias, and the arrays' values. Every setter and every
  // write of an array it holds gives it a new value
  // (m3g_VertexArray::nextVersion, so a new buffer, even at a freed one's
  // address, never has an old one's); a write of an array it does not
  // hold leaves it. What was made of the buffer at one version (the
  // renderer's record of a mesh) holds while it stays.
  uint64_t dataVersion = m3g_VertexArray::nextVersion();
  // The caches, all owned and freed when their array is replaced.
  int32_t* positionCache = nullptr;
  int32_t* normalCache = nullptr;
  // Red, green, blue, alpha in 16.16.
  int32_t defaultColor[4] = {0x10000, 0x10000, 0x10000, 0x10000};
  // Counted.
  m3g_VertexArray* colors = nullptr;
  int32_t* texCoordCache[Units] = {nullptr, nullptr};
  // The dataVersion at which bindArrays last found every cache of this
  // buffer made and its array unchanged; 0: not found so. Only plain
  // buffers record it: the derived ones remake their caches from more than
  // their arrays.
  uint64_t freshAt = 0;
  // The version of the bounds below: a value no bounds of any buffer ever
  // had, moved by every write of them (this buffer's position refresh,
  // the morphing and skinning buffers' own). What was made from the bounds
  // at one version holds while it stays, without comparing them; a new
  // buffer, even at a freed one's address, starts at a new value.
  uint64_t boundsVersion = ++boundsChanges;
  uint16_t vertexCount = 0;
  uint8_t arrayCount = 0;
  uint32_t arraysPresent = 0;
  // Counted.
  m3g_VertexArray* positions = nullptr;
  m3g_VertexArray* normals = nullptr;
  m3g_VertexArray* texCoords[Units] = {nullptr, nullptr};
  // Of the cached positions, in 16.16.
  int32_t boundsMin[3] = {0x7FFF0000, 0x7FFF0000, 0x7FFF0000};
  int32_t boundsMax[3] = {INT32_MIN + 0x10000, INT32_MIN + 0x10000, INT32_MIN + 0x10000};
  float positionScale = 1.0f;
  float positionBias[3] = {0.0f, 0.0f, 0.0f};
  float texCoordScale[Units] = {1.0f, 1.0f};
  float texCoordBias[Units][3] = {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
  // The version of its array each cache was made from (see
  // m3g_VertexArray::version).
  uint64_t positionVersion = 0;
  uint64_t normalVersion = 0;
  uint64_t texCoordVersion[Units] = {0, 0};
  uint64_t colorVersion = 0;
  // Owned, as the caches above.
  uint8_t* colorCache = nullptr;
  // The factor last applied to the alpha bytes of the colour cache.
  int32_t colorCacheAlpha = 0x10000;
  // The position cache times a factor other than 1.0.
  int32_t* scaledPositionCache = nullptr;
  int32_t scaledCapacity = 0;

  // A write of an array this buffer holds: its new version.
  void arraysChanged(uint64_t version) { dataVersion = version; }
  // This buffer's place in its arrays' lists of holders, one per slot, in
  // the order of the ArraySlot values.
  enum ArraySlot : int32_t { PositionsSlot, NormalsSlot, ColorsSlot, TexCoordsSlot, SlotCount = TexCoordsSlot + Units };
  m3g_VertexArrayUse arrayUses[SlotCount] = {{this}, {this}, {this}, {this}, {this}};

 protected:
  // What bindArrays hands GL: 16.16 positions, normals and coordinates.
  struct BoundArrays {
    const int32_t* positions;
    const int32_t* normals;
    const int32_t* coordinates[Units];
  };
  // Finds (refreshing where needed) what this buffer hands GL at `factor`
  // and records whether its caches are fresh; false without positions.
  bool findArrays(int32_t factor, BoundArrays* out);
  // findArrays past the answer from unchanged caches: the positions
  // looked for (made or scaled where needed) and, unless `changes` is the
  // recorded version (the other arrays then came from their caches), the
  // other arrays one by one.
  bool findArraysAnew(int32_t factor, uint64_t changes, BoundArrays* out);
  // The texture-coordinate arrays of both units, the last unit first; unit
  // 0 is left the client unit, as the texture set-up expects. Out of line:
  // its loop needs registers that the binding of a buffer without
  // coordinates would save and restore for nothing.
  static void bindCoordinates(const m3g_VertexArray* const arrays[Units], const int32_t* const coordinates[Units],
                              const kwtvGLTable& gl, kwtvGLClientArrays& client);
  // A plain buffer whose every array has its cache made and unchanged.
  bool cachesFresh() const;
  // Adds, replaces or removes one array: the vertex count of a buffer with
  // more than one array must agree (IllegalArgumentException otherwise,
  // nothing changed). True when the change may go ahead.
  bool checkVertexCount(const m3g_VertexArray* oldArray, const m3g_VertexArray* newArray, uint32_t bit);
  // Rebuilds the 16.16 positions and the bounding box when the array
  // changed or nothing is cached; false when that failed.
  bool refreshPositions();
  bool refreshNormals();
  bool refreshColors();
  bool refreshTexCoords(int32_t unit);
  // `source` x factor (16.16) into the scaled position cache.
  const int32_t* scalePositions(const int32_t* source, int32_t factor);
  // Alpha byte i of the colour cache = alpha[i] x factor >> 16.
  void applyAlphaFactor(uint8_t* cache, const uint8_t* unscaledAlpha, int32_t stride, int32_t factor);
  static void resetBounds(int32_t minimum[3], int32_t maximum[3]);
  // Every writer of boundsMin and boundsMax calls this as it starts:
  // nothing reads the bounds between the call and the end of the write.
  void boundsChanged() { boundsVersion = ++boundsChanges; }

 private:
  // The count of bounds versions given out; 0 names none. Main thread only,
  // as the scene graph.
  static uint64_t boundsChanges;
};

// Inline: every drawn mesh binds its arrays, and the frame's common case
// (a buffer unchanged since it found its caches fresh, drawn unscaled) is
// the first test and a few loads.
inline bool m3g_VertexBuffer::findArrays(int32_t factor, BoundArrays* out) {
  const uint64_t changes = dataVersion;
  // While the version is the one recorded, each array of the buffer has
  // its cache, fresh, and each missing array no cache: the caches are the
  // answers as they stand, without a look at the arrays.
  if (freshAt == changes) {
    out->normals = normalCache;
    out->coordinates[0] = texCoordCache[0];
    out->coordinates[1] = texCoordCache[1];
    if (factor == 0x10000 && positionCache != nullptr) {
      out->positions = positionCache;
      return true;
    }
  }
  return findArraysAnew(factor, changes, out);
}

[[gnu::always_inline]] inline bool m3g_VertexBuffer::bindArrays(m3g_VertexBuffer* buffer, int32_t factor,
                                                                const kwtvGLTable& gl, kwtvGLClientArrays& arrays) {
  // The frame's common case, findArrays' first answer read in place: an
  // unscaled buffer without coordinates whose caches are fresh, bound after
  // another such buffer, finds the switches that one set, and the pointers
  // are all that reaches GL.
  const int32_t* const positions = buffer->positionCache;
  const int32_t* const normals = buffer->normalCache;
  if (buffer->freshAt == buffer->dataVersion && factor == 0x10000 && positions != nullptr &&
      buffer->texCoordCache[0] == nullptr && buffer->texCoordCache[1] == nullptr &&
      arrays.plainArraysSet(normals != nullptr)) {
    gl.glVertexPointer(3, GL_FIXED, 0, positions);
    if (normals != nullptr) gl.glNormalPointer(GL_FIXED, 0, normals);
    return true;
  }
  BoundArrays found;
  if (!buffer->findArrays(factor, &found)) return false;
  arrays.setEnabled(GL_VERTEX_ARRAY, true);
  gl.glVertexPointer(3, GL_FIXED, 0, found.positions);
  arrays.setEnabled(GL_NORMAL_ARRAY, found.normals != nullptr);
  if (found.normals != nullptr) gl.glNormalPointer(GL_FIXED, 0, found.normals);
  // Most buffers have no coordinates, and find both units' arrays off and
  // unit 0 the client unit: bindCoordinates would change nothing.
  if (found.coordinates[0] == nullptr && found.coordinates[1] == nullptr && arrays.knownTexCoordArray(0) == 0 &&
      arrays.knownTexCoordArray(1) == 0) {
    arrays.setActiveTexture(0);
    return true;
  }
  bindCoordinates(buffer->texCoords, found.coordinates, gl, arrays);
  return true;
}

inline bool m3g_VertexBuffer::bindColors(m3g_VertexBuffer* buffer, int32_t alphaFactor, const kwtvGLTable& gl,
                                         kwtvGLClientArrays& arrays) {
  // Most buffers have no colour array: their binding is the default colour
  // alone, without the exception mark and the registers a refresh needs.
  if (buffer->colors != nullptr) return bindColorArray(buffer, alphaFactor);
  const int32_t* c = buffer->defaultColor;
  gl.glColor4x(c[0], c[1], c[2], static_cast<GLfixed>((static_cast<int64_t>(c[3]) * alphaFactor) >> 16));
  arrays.setEnabled(GL_COLOR_ARRAY, false);
  return true;
}
