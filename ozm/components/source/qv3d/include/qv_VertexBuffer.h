// The vertex buffer (the role of the M3G VertexBuffer): binds vertex arrays
// to the roles of one mesh's vertices, keeps float and byte caches of them
// for picking and upload, and one GL buffer per standard attribute.
#pragma once

#include <cstdint>

#include <boost/intrusive_ptr.hpp>

#include "ozm_Vector.h"
#include "qv_DrawDataEpoch.h"
#include "qv_QVBase.h"
#include "qv_VertexArray.h"

namespace qv {

// Which standard attribute a record feeds; 5 + u is texture unit u.
enum StandardAttribType : int32_t {
  ATTRIB_POSITION = 1,
  ATTRIB_NORMAL = 2,
  ATTRIB_COLOR = 3,
  ATTRIB_POINTSIZE = 4,
  ATTRIB_TEXCOORD0 = 5,
  ATTRIB_TEXCOORD7 = 12,
};

// One shader attribute the buffer can feed, found by name.
struct AttribInfo {
  // An array is bound; when false the renderer feeds a constant.
  bool present = false;
  ozm_BasicString<char> name;
  // Custom attributes only: read by the renderer straight from memory.
  boost::intrusive_ptr<VertexArrayImpl> array;
  float constant[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  bool normalized = false;
  bool standard = false;
  int32_t standardType = 0;
  // Components fed from the GL buffer, and their GL type (float or
  // unsigned byte).
  int32_t componentCount = 0;
  int32_t glType = 0;
};

class VertexBufferImpl : public QVBaseImpl {
 public:
  static constexpr int32_t NUM_TEXTURE_UNITS = 8;

  // Empty, with the records "qv_color" then "qv_pointsize".
  VertexBufferImpl();
  // The copy of duplicate: shares every array, copies the settings and the
  // attribute records (so a copy can be drawn with the same shaders); no
  // caches, no GL buffers.
  explicit VertexBufferImpl(const VertexBufferImpl* source);
  ~VertexBufferImpl() override;

  int32_t getO3DType() const override;
  boost::intrusive_ptr<QVBaseImpl> find(int32_t userID) override;
  int32_t findAll(int32_t typeMask, QVBaseArray& found) override;
  int32_t getReferences(QVBaseArray* references) override;
  // Tracks on ALPHA (256) and COLOR (258) drive the default colour.
  bool isCompatible(AnimationTrackImpl* track) const override;
  int32_t updateProperty(int32_t property, const float* values, int32_t count) override;

  int32_t getVertexCount() const { return m_vertexCount; }
  int32_t getChangeCounter() const { return m_changeCounter; }
  bool isMutable() const { return bMutable; }
  // For buffers a scene file marks immutable: every later setter refuses
  // (type 7 "!bMutable"). There is no way back.
  void makeImmutable() { bMutable = false; }

  // bias (may be null) needs min(3, components) floats; without it all
  // three biases become 0.
  void setPositions(const boost::intrusive_ptr<VertexArrayImpl>& positions, float scale,
                    const m3g_MemBuffer<float>* bias);
  // With scaleBias: at least 4 floats, written scale, bias x, y, z.
  const boost::intrusive_ptr<VertexArrayImpl>& getPositions(m3g_MemBuffer<float>* scaleBias) const;
  void setTexCoords(int32_t index, const boost::intrusive_ptr<VertexArrayImpl>& texCoords, float scale,
                    const m3g_MemBuffer<float>* bias);
  const boost::intrusive_ptr<VertexArrayImpl>& getTexCoords(int32_t index, m3g_MemBuffer<float>* scaleBias) const;
  void setNormals(const boost::intrusive_ptr<VertexArrayImpl>& normals);
  const boost::intrusive_ptr<VertexArrayImpl>& getNormals() const { return m_normals; }
  void setColors(const boost::intrusive_ptr<VertexArrayImpl>& colors);
  const boost::intrusive_ptr<VertexArrayImpl>& getColors() const { return m_colors; }
  void setPointSizes(const boost::intrusive_ptr<VertexArrayImpl>& pointSizes);
  const boost::intrusive_ptr<VertexArrayImpl>& getPointSizes() const { return m_pointSizes; }
  void setBoneInfluences(const boost::intrusive_ptr<VertexArrayImpl>& indices,
                         const boost::intrusive_ptr<VertexArrayImpl>& weights);
  const boost::intrusive_ptr<VertexArrayImpl>& getBoneIndices() const { return m_boneIndices; }
  const boost::intrusive_ptr<VertexArrayImpl>& getBoneWeights() const { return m_boneWeights; }

  // 0xAARRGGBB.
  void setDefaultColor(int32_t argb);
  const float* getDefaultColor() const { return m_defaultColor; }
  void setDefaultPointSize(float pointSize);
  float getDefaultPointSize() const { return m_defaultPointSize; }

  bool hasVertices() const { return m_positions != nullptr; }
  bool hasNormals() const { return m_normals != nullptr; }
  bool hasColors() const { return m_colors != nullptr; }
  bool hasTexCoords(int32_t unit) const { return m_texCoords[unit] != nullptr; }

  // Custom attribute fed from the array's memory at every draw.
  void setAttribute(const ozm_BasicString<char>& name, const boost::intrusive_ptr<VertexArrayImpl>& array,
                    bool normalized);
  // Custom attribute as a constant; an array the record holds stays held.
  void setAttribute(const ozm_BasicString<char>& name, float x, float y, float z, float w);
  int32_t findAttribInfo(const ozm_BasicString<char>& name) const;
  int32_t getAttribInfoCount() const { return m_attribs.size(); }
  const AttribInfo& getAttribInfo(int32_t index) const { return m_attribs[index]; }
  void setStandardAttribute(int32_t type, const VertexArrayImpl* array);

  // Makes the attribute's GL buffer current on the array-buffer target and
  // uploads it when its array's version moved (or the GL generation did).
  // The caller guarantees that the attribute's array is set.
  void bindStandardAttribute(int32_t type);
  // The array of a standard attribute (null when it has none); not counted.
  const VertexArrayImpl* getStandardArray(int32_t type) const { return arrayOf(type).get(); }
  // The array version the standard attribute's GL buffer holds (-1: to be
  // uploaded), and the GL generation of the buffers' names.
  int32_t getUploadedVersion(int32_t type) const { return m_uploaded[uploadSlot(type)]; }
  int32_t getResourceStamp() const { return m_resourceStamp; }
  // The name of the attribute's GL buffer when it holds its array's
  // current version in GL generation `resourceStamp` (the current one), so
  // that binding it is all bindStandardAttribute would do; 0 when that
  // needs more (or binds nothing). Read by the renderer for every
  // attribute of every batch.
  uint32_t uploadedGLBuffer(int32_t type, int32_t resourceStamp) const {
    const int32_t slot = glBufferSlot(type);
    if (slot < 0 || m_resourceStamp != resourceStamp || m_glBuffers[slot] == 0) return 0;
    const VertexArrayImpl* array = arrayOf(type).get();
    return array != nullptr && m_uploaded[uploadSlot(type)] == array->getVersion() ? m_glBuffers[slot] : 0;
  }

  // Caches, rebuilt when their array reports a change or they are missing;
  // null when the attribute is not set (or its cache could not be made).
  const float* verticesArray();
  const float* normalsArray();
  const float* pointSizesArray();
  // An existing cache is returned whatever factor it was built with.
  const uint8_t* colorsArray(float alphaFactor);
  const float* texCoordsArray(int32_t unit, int32_t& componentCount);

  // Picking reads; the index is not checked (0 <= vertex < vertex count).
  int32_t getVertex(int32_t vertex, float& x, float& y, float& z, float& w);
  int32_t getNormalVertex(int32_t vertex, float& x, float& y, float& z);
  int32_t getTexVertex(int32_t vertex, int32_t unit, float& s, float& t, float& r, float& q);

  void createVerticesCache();
  void createNormalsCache();
  void createColorsCache(float alphaFactor);
  void createPointSizesCache();
  void createTexCoordsCache(int32_t unit);

  // The box of the cached positions (empty: minimum above maximum).
  const float* getBoundingBoxMin() const { return m_boxMin; }
  const float* getBoundingBoxMax() const { return m_boxMax; }

  // GL name of a standard attribute's buffer (0 = none yet).
  uint32_t getGLBuffer(int32_t type) const;

 private:
  // The morphed copy fills these caches and records itself.
  friend class MorphVertexBufferImpl;

  // Index of the attribute in m_glBuffers (positions, normals, colours,
  // units 0..7, point sizes; -1 for an unknown type) and in m_uploaded
  // (positions, normals, colours, point sizes, units 0..7; only asked for
  // the types glBufferSlot knows).
  static int32_t glBufferSlot(int32_t type) {
    if (type >= ATTRIB_POSITION && type <= ATTRIB_COLOR) return type - 1;
    if (type >= ATTRIB_TEXCOORD0 && type <= ATTRIB_TEXCOORD7) return 3 + (type - ATTRIB_TEXCOORD0);
    if (type == ATTRIB_POINTSIZE) return 10;
    return -1;
  }
  static int32_t uploadSlot(int32_t type) { return type - ATTRIB_POSITION; }
  // The only writers of the change counter and of a forgotten upload: both
  // move the draw-data epoch, so that a renderer keeping what it read from
  // this buffer sees the change.
  void changeRecords() {
    ++m_changeCounter;
    moveDrawDataEpoch(this);
  }
  void dropUpload(int32_t type) {
    m_uploaded[uploadSlot(type)] = -1;
    moveDrawDataEpoch(this);
  }
  int32_t presentMask() const;
  void applyVertexCountRule(int32_t mask, int32_t ownBit, const VertexArrayImpl* array);
  void storeBias(float* bias, const VertexArrayImpl* array, const m3g_MemBuffer<float>* given);
  const boost::intrusive_ptr<VertexArrayImpl>& arrayOf(int32_t type) const {
    switch (type) {
      case ATTRIB_POSITION: return m_positions;
      case ATTRIB_NORMAL: return m_normals;
      case ATTRIB_COLOR: return m_colors;
      case ATTRIB_POINTSIZE: return m_pointSizes;
      default: return m_texCoords[type - ATTRIB_TEXCOORD0];
    }
  }
  void deleteGLBuffers(bool deleteNames);
  AttribInfo& recordNamed(const ozm_BasicString<char>& name);
  void buildScaled(const VertexArrayImpl* array, float scale, const float* bias, float* out, bool box);

  // Every array setter requires it; nothing in the engine clears it.
  bool bMutable = true;
  uint16_t m_vertexCount = 0;
  boost::intrusive_ptr<VertexArrayImpl> m_boneIndices;
  boost::intrusive_ptr<VertexArrayImpl> m_boneWeights;
  boost::intrusive_ptr<VertexArrayImpl> m_colors;
  float m_defaultColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  boost::intrusive_ptr<VertexArrayImpl> m_normals;
  boost::intrusive_ptr<VertexArrayImpl> m_pointSizes;
  float m_defaultPointSize = 1.0f;
  boost::intrusive_ptr<VertexArrayImpl> m_positions;
  float m_positionScale = 1.0f;
  float m_positionBias[3] = {0.0f, 0.0f, 0.0f};
  boost::intrusive_ptr<VertexArrayImpl> m_texCoords[NUM_TEXTURE_UNITS];
  float m_texCoordScale[NUM_TEXTURE_UNITS] = {1, 1, 1, 1, 1, 1, 1, 1};
  float m_texCoordBias[NUM_TEXTURE_UNITS][3] = {};
  // A cache on the engine heap; its length follows the array it was last
  // built from, which may have been resized since it was attached.
  template <class T>
  struct Cache {
    T* data = nullptr;
    int32_t length = 0;
    // The version of the array it was built from: an array shared by two
    // buffers clears its changed flag in the first one that rebuilds, so
    // the second one tells a change by the version.
    int32_t builtVersion = -1;
    bool isStaleFor(const VertexArrayImpl& array) const {
      return data == nullptr || array.isChanged() || builtVersion != array.getVersion();
    }
    // Storage for `count` elements, or null when it cannot be had (the old
    // storage is then kept and nothing is written).
    T* ensure(int32_t count);
    void free();
  };
  Cache<uint8_t> m_colorCache;
  Cache<float> m_normalCache;
  Cache<float> m_pointSizeCache;
  Cache<float> m_positionCache;
  Cache<float> m_texCoordCache[NUM_TEXTURE_UNITS];
  float m_colorCacheAlpha = 1.0f;
  uint32_t m_glBuffers[11] = {};
  // The array version each GL buffer holds; -1 = must be uploaded (set
  // through dropUpload).
  int32_t m_uploaded[12] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  int32_t m_resourceStamp = 0;
  // Bumped (through changeRecords) by every array setter and every change
  // of an attribute record; the renderer keys its attribute mapping of a
  // batch, and what it feeds the attributes from, on it.
  int32_t m_changeCounter = 0;
  ozm_Vector<AttribInfo> m_attribs;
  float m_boxMin[3];
  float m_boxMax[3];
};

}  // namespace qv
