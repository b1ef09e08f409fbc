// A table of named, typed user uniforms for GLSL programs. An appearance
// holds any number of tables; at draw time the renderer finds each active
// program uniform by name and uploads the record's values. A uniform's id
// is its index in the table; records are never removed.
#pragma once

#include <cstdint>

#include <boost/intrusive_ptr.hpp>

#include "com_Array.h"
#include "ozm_Vector.h"
#include "qv_AnimationTrack.h"
#include "qv_IShaderUniforms.h"
#include "qv_Matrix.h"
#include "qv_QVBase.h"
#include "qv_Texture.h"

namespace qv {

// What a uniform's values follow besides explicit writes.
struct UniformBinding {
  enum : int32_t { NONE = 0, TRANSFORM = 16672, TRACK = 16673 };
  // NONE, a property id 384..401, TRANSFORM or TRACK.
  int32_t kind = NONE;
  // Property binding: the source objects; transform binding: the nodes on
  // the side the from-array flag names.
  com_Array<boost::intrusive_ptr<QVBaseImpl>> m_objects;
  // Transform binding: the single node of the other side.
  boost::intrusive_ptr<QVBaseImpl> referenceNode;
  bool fromArray = false;
  boost::intrusive_ptr<AnimationTrackImpl> track;
  int32_t channel = 0;
};

struct UniformData {
  ozm_BasicString<char> name;
  // A type code; UVT_FREE marks a free record.
  int32_t m_type = 0;
  bool m_isArray = false;
  // Elements: the array length, or 1.
  int32_t m_size = 0;
  // Float, vector and matrix types (matrices column-major).
  ozm_Vector<float> m_floats;
  // Bool (0 or 1) and integer types.
  ozm_Vector<int32_t> m_ints;
  // Sampler types, one per element; owning.
  com_Array<boost::intrusive_ptr<TextureImpl>> m_textures;
  UniformBinding m_binding;
};

class ShaderUniformsImpl : public QVBaseImpl {
 public:
  enum : int32_t {
    UVT_FREE = 0,
    UVT_FLOAT = 320,
    UVT_BOOL = 321,
    UVT_INT = 322,
    UVT_VEC2 = 323,
    UVT_VEC3 = 324,
    UVT_VEC4 = 325,
    UVT_BVEC2 = 326,
    UVT_BVEC3 = 327,
    UVT_BVEC4 = 328,
    UVT_IVEC2 = 329,
    UVT_IVEC3 = 330,
    UVT_IVEC4 = 331,
    UVT_MAT2 = 332,
    UVT_MAT3 = 333,
    UVT_MAT4 = 334,
    // The first three columns of a 4x4 matrix (12 floats); never uploaded.
    UVT_MAT4_COLUMNS3 = 335,
    UVT_SAMPLER_2D = 336,
    UVT_SAMPLER_CUBE = 337,
  };
  // The property ids of property bindings.
  struct IShaderUniforms : qv::IShaderUniforms {
    enum : int32_t { ALPHA_FACTOR = 384, WORLD_SPACE_POSITION = 401 };
  };
  // Queries of getInteger, getFloat and getString.
  enum : int32_t { QUERY_COUNT = 1, QUERY_NAME = 2, QUERY_TYPE = 3, QUERY_SIZE = 4, QUERY_VALUE = 5 };

  ShaderUniformsImpl() = default;
  ~ShaderUniformsImpl() override;

  int32_t getO3DType() const override { return O3D_ShaderUniforms; }
  // Any track may be attached; values change only through bindings.
  bool isCompatible(AnimationTrackImpl*) const override { return true; }

  // Names starting with "qv_" or ending with "_qv" (any case) belong to
  // the renderer unless isSystem is set. Returns the id.
  int32_t addUniform(const char* name, int32_t type, int32_t arrayLength, bool isSystem = false);
  // The lowest id with exactly this name.
  int32_t getUniformID(const char* name) const;
  int32_t getUniformCount() const { return m_uniformData.size(); }
  const UniformData& getUniformData(int32_t id) const;
  // The record itself (the appearance's getUniform hands it to the
  // renderer); the id is not checked.
  UniformData* uniformAt(int32_t id) { return &m_uniformData[id]; }

  // Query 5 of a sampler answers the element's position + 1 when it holds a
  // texture, else 0: never a pointer squeezed into 32 bits. getTexture
  // gives the texture itself.
  int32_t getInteger(int32_t query, int32_t id, int32_t component) const;
  float getFloat(int32_t query, int32_t id, int32_t component) const;
  ozm_BasicString<char> getString(int32_t query, int32_t id) const;
  boost::intrusive_ptr<TextureImpl> getTexture(int32_t id, int32_t component) const;

  // Each writes element 0 only.
  void setUniformValue(int32_t id, bool x);
  void setUniformValue(int32_t id, bool x, bool y);
  void setUniformValue(int32_t id, bool x, bool y, bool z);
  void setUniformValue(int32_t id, bool x, bool y, bool z, bool w);
  void setUniformValue(int32_t id, float x);
  void setUniformValue(int32_t id, float x, float y);
  void setUniformValue(int32_t id, float x, float y, float z);
  // VEC4 as given; MAT2 given by rows, stored by columns.
  void setUniformValue(int32_t id, float a, float b, float c, float d);
  void setUniformValue(int32_t id, int32_t x);
  void setUniformValue(int32_t id, int32_t x, int32_t y);
  void setUniformValue(int32_t id, int32_t x, int32_t y, int32_t z);
  void setUniformValue(int32_t id, int32_t x, int32_t y, int32_t z, int32_t w);
  void setUniformValue(int32_t id, const boost::intrusive_ptr<TextureImpl>& texture);
  void setUniformValue(int32_t id, TextureImpl* texture);
  // MAT3, MAT4 or 335; null or identity-flagged writes the identity.
  void setUniformValue(int32_t id, const boost::intrusive_ptr<MatrixImpl>& matrix);

  void setUniformValueArrayBool(int32_t id, const m3g_MemBuffer<int32_t>& values);
  void setUniformValueArrayInt(int32_t id, const m3g_MemBuffer<int32_t>& values);
  // Matrices are read by rows from the first values and stored by columns
  // in element 0.
  void setUniformValueArrayFloat(int32_t id, const m3g_MemBuffer<float>& values);
  void setUniformValueArrayTexture(int32_t id, const com_Array<boost::intrusive_ptr<TextureImpl>>& samplers);
  void setUniformValueArrayTransform(int32_t id, const com_Array<boost::intrusive_ptr<MatrixImpl>>& matrices);

  void bindUniformValue(int32_t id, QVBaseImpl* source, int32_t prop);
  void bindUniformValueArray(int32_t id, const com_Array<boost::intrusive_ptr<QVBaseImpl>>* sources, int32_t prop);
  void bindTransform(int32_t id, QVBaseImpl* from, QVBaseImpl* to);
  void bindTransformArray(int32_t id, const com_Array<boost::intrusive_ptr<QVBaseImpl>>& from, QVBaseImpl* to);
  void bindTransformArray(int32_t id, QVBaseImpl* from, const com_Array<boost::intrusive_ptr<QVBaseImpl>>& to);
  int32_t getUniformBinding(int32_t id, com_Array<boost::intrusive_ptr<QVBaseImpl>>* sources) const;
  int32_t getTransformBinding(int32_t id, com_Array<boost::intrusive_ptr<QVBaseImpl>>* nodes) const;

  using QVBaseImpl::addAnimationTrack;
  void addAnimationTrack(int32_t id, const boost::intrusive_ptr<AnimationTrackImpl>& animationTrack, int32_t channel);
  void addAnimationTrack(int32_t id, const boost::intrusive_ptr<AnimationTrackImpl>& animationTrack);
  // The lowest id bound to the track entry at `index` of the track list
  // (same track and channel), or 0.
  int32_t getAnimationTrackUniform(int32_t index) const;

  void refresh() {}
  void refresh(QVBaseImpl*) {}

  // Values per element of a type code (0 for samplers and unknown codes).
  static int32_t valuesPerElement(int32_t type);
  static bool CheckPropCompatible(int32_t prop, int32_t type, const QVBaseImpl* source);

 private:
  void checkId(int32_t id) const;
  void checkIdNotFree(int32_t id) const;
  void writeMatrix(int32_t id, int32_t element, const MatrixImpl* matrix);

  ozm_Vector<UniformData> m_uniformData;
};

}  // namespace qv
