/*
 * Keeps a table of typed shader uniforms, addressed by the id that addUniform returns, which is
 * the position in the table. Each record stores its values as ints, floats or textures depending
 * on its type, and the setters check that type before they write. A uniform can also be bound to
 * object properties, to a pair of nodes or to an animation track; the binding calls record the
 * source and leave the stored values alone. The three kinds of binding share one record, whose
 * kind field tells which one is in force.
 */
#include "qv_ShaderUniforms.h"

#include <cctype>
#include <cstring>

#include "core/qv_Throw.h"
#include "ozm_Error.h"
#include "qv_KeyframeChain.h"

namespace qv {

namespace {

// Case-insensitive comparison of at most n characters (0 when equal).
int ozm_strnicmp(const char* a, const char* b, int n) {
  for (int i = 0; i < n; ++i) {
    // The cast matters because tolower is undefined for negative char values other than EOF.
    int ca = std::tolower(static_cast<unsigned char>(a[i]));
    int cb = std::tolower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca - cb;
    // Both strings end here, so the loop must not read beyond their terminators. If only one ends,
    // the difference above has already returned.
    if (ca == 0) return 0;
  }
  return 0;
}

// Tells which types keep their values in m_floats. The float types do not form one block of codes,
// hence the three parts. Types that are neither float nor sampler use m_ints.
bool isFloatType(int32_t type) {
  return type == ShaderUniformsImpl::UVT_FLOAT ||
         (type >= ShaderUniformsImpl::UVT_VEC2 && type <= ShaderUniformsImpl::UVT_VEC4) ||
         (type >= ShaderUniformsImpl::UVT_MAT2 && type <= ShaderUniformsImpl::UVT_MAT4_COLUMNS3);
}

bool isSampler(int32_t type) {
  return type == ShaderUniformsImpl::UVT_SAMPLER_2D || type == ShaderUniformsImpl::UVT_SAMPLER_CUBE;
}

// The types a transform binding can feed: the three matrix types of size 3 and 4, and VEC3. MAT2
// and VEC4 are left out.
bool isTransformType(int32_t type) {
  return type == ShaderUniformsImpl::UVT_VEC3 || type == ShaderUniformsImpl::UVT_MAT3 ||
         type == ShaderUniformsImpl::UVT_MAT4 || type == ShaderUniformsImpl::UVT_MAT4_COLUMNS3;
}

// An exact, case-sensitive comparison, unlike the reserved-name test in addUniform. Comparing the
// lengths first keeps memcmp within both strings.
bool sameName(const ozm_BasicString<char>& stored, const char* name) {
  size_t length = std::strlen(name);
  return size_t(stored.length()) == length && (length == 0 || std::memcmp(stored.data(), name, length) == 0);
}

}  // namespace

ShaderUniformsImpl::~ShaderUniformsImpl() = default;

// Gives the number of ints or floats in one array element, 9 for MAT3 and 12 for MAT4_COLUMNS3.
// The table is indexed by type code, so its order must follow the UVT_ constants. Samplers lie
// after the last entry and give 0, as they store textures instead of numbers.
int32_t ShaderUniformsImpl::valuesPerElement(int32_t type) {
  static const int8_t kCounts[] = {1, 1, 1, 2, 3, 4, 2, 3, 4, 2, 3, 4, 4, 9, 16, 12};
  if (type < UVT_FLOAT || type > UVT_MAT4_COLUMNS3) return 0;
  return kCounts[type - UVT_FLOAT];
}

// Decides whether a property can feed a uniform of the given type. Most properties look at the
// type alone; 384, 387 and 393 also inspect the source and refuse null. Property 389, for example,
// accepts only the two MAT4 types, and 396 accepts VEC3 or VEC4.
bool ShaderUniformsImpl::CheckPropCompatible(int32_t prop, int32_t type, const QVBaseImpl* source) {
  switch (prop) {
    // One bit of 0x70000 in the object type is enough here, whereas getTransformBinding asks for
    // all of them.
    case 384: return type == UVT_FLOAT && source != nullptr && (uint32_t(source->getO3DType()) & 0x70000u) != 0;
    case 385:
    case 392:
    case 394: return type == UVT_VEC3 || type == UVT_MAT3 || type == UVT_MAT4 || type == UVT_MAT4_COLUMNS3;
    case 386:
    case 388: return type == UVT_FLOAT;
    case 387: return type == UVT_FLOAT && source != nullptr && source->getO3DType() == O3D_Camera;
    case 389: return type == UVT_MAT4 || type == UVT_MAT4_COLUMNS3;
    case 390:
    case 391:
    case 395:
    case 396:
    case 400:
    case 401: return type == UVT_VEC3 || type == UVT_VEC4;
    case 393: return type == UVT_VEC3 && source != nullptr && source->getO3DType() == O3D_Light;
    case 397: return type == UVT_VEC4 || type == UVT_MAT3;
    case 398: return type == UVT_VEC3 || type == UVT_FLOAT;
    case 399: return type == UVT_VEC3;
    default: return false;
  }
}

// ---- creation and lookup --------------------------------------------------------------

int32_t ShaderUniformsImpl::addUniform(const char* name, int32_t type, int32_t arrayLength, bool isSystem) {
  QV_REQUIRE(name, KW_OZM_EXCEPTION_NULL_POINTER, failedCheck("!name"));
  QV_REQUIRE(arrayLength >= 0, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, failedCheck("arrayLength < 0"));
  QV_REQUIRE(type >= UVT_FLOAT && UVT_SAMPLER_CUBE >= type, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("type < UVT_FLOAT || UVT_SAMPLER_CUBE < type"));
  // Names from callers must not be empty, start with "qv_" or end with "_qv", in any letter case.
  // System uniforms skip the test and may use those forms.
  if (!isSystem) {
    QV_REQUIRE(name[0] && ozm_strnicmp("qv_", name, 3) != 0, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
               failedCheck("!name[0] || 0 == ozm_strnicmp(\"qv_\", name, 3)"));
    // Start of the last three characters. For "tint_QV" it is 4, and the "_QV" found there is
    // refused; for a name of two characters it is -1 and there is no suffix to test.
    int32_t ii = int32_t(std::strlen(name)) - 3;
    if (ii >= 0)
      QV_REQUIRE(ozm_strnicmp("_qv", name + ii, 3) != 0, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                 failedCheck("0 == ozm_strnicmp(\"_qv\", name + ii, 3)"));
  }
  // Length 0 means a plain uniform, which still has one element. Length 1 also has one element but
  // counts as an array, and the binding calls treat the two differently.
  int32_t size = arrayLength != 0 ? arrayLength : 1;
  // Computed in 64 bits so that the limit test sees the true product. An array of 200,000,000 MAT4
  // needs 3,200,000,000 floats and is refused, where a 32-bit product would have overflowed.
  int64_t values = int64_t(size) * valuesPerElement(type);
  QV_REQUIRE(values <= INT32_MAX, KW_OZM_EXCEPTION_OUT_OF_MEMORY, failedCheck("values > INT32_MAX"));

  // Build the record aside so that a failed allocation leaves the table
  // as it was.
  int32_t id = 0;
  while (id < m_uniformData.size() && m_uniformData[id].m_type != UVT_FREE) ++id;
  UniformData record;
  if (id < m_uniformData.size()) record = m_uniformData[id];
  record.m_type = type;
  record.name.clear();
  QV_REQUIRE(record.name.append(name, -1), KW_OZM_EXCEPTION_OUT_OF_MEMORY,
             failedCheck("!record.name.append(name, -1)"));
  record.m_isArray = arrayLength != 0;
  record.m_size = size;
  // Sizes the one storage that fits the type. Numbers start as 0.
  if (isSampler(type)) {
    record.m_textures.reallocate(size);
  } else if (isFloatType(type)) {
    record.m_floats.clear();
    QV_REQUIRE(record.m_floats.resize(int32_t(values), 0.0f), KW_OZM_EXCEPTION_OUT_OF_MEMORY,
               failedCheck("!record.m_floats.resize(int32_t(values), 0.0f)"));
  } else {
    record.m_ints.clear();
    QV_REQUIRE(record.m_ints.resize(int32_t(values), 0), KW_OZM_EXCEPTION_OUT_OF_MEMORY,
               failedCheck("!record.m_ints.resize(int32_t(values), 0)"));
  }
  // The table is touched only now, after the allocations above have succeeded.
  if (id < m_uniformData.size()) {
    m_uniformData[id] = record;
  } else {
    QV_REQUIRE(m_uniformData.append(record), KW_OZM_EXCEPTION_OUT_OF_MEMORY,
               failedCheck("!m_uniformData.append(record)"));
  }
  return id;
}

// Linear search from id 0. addUniform does not refuse a repeated name, so the lowest id wins. An
// unknown name raises an exception; there is no "not found" value.
int32_t ShaderUniformsImpl::getUniformID(const char* name) const {
  QV_REQUIRE(name, KW_OZM_EXCEPTION_NULL_POINTER, failedCheck("!name"));
  for (int32_t id = 0; id < m_uniformData.size(); ++id)
    if (sameName(m_uniformData[id].name, name)) return id;
  fail(KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, atPlace(), __FILE__, __LINE__);
}

// Checks the range only, so a free slot passes. The value setters can rely on it because they
// compare the type next, and UVT_FREE matches none of the types they accept. Code that does not
// test the type needs checkIdNotFree.
void ShaderUniformsImpl::checkId(int32_t id) const {
  QV_REQUIRE(id >= 0 && id < m_uniformData.size(), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("id < 0 || id >= m_uniformData.size()"));
}

void ShaderUniformsImpl::checkIdNotFree(int32_t id) const {
  QV_REQUIRE(id >= 0 && id < m_uniformData.size() && m_uniformData[id].m_type != UVT_FREE,
             KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("id < 0 || id >= m_uniformData.size() || m_uniformData[id].m_type == UVT_FREE"));
}

// The record may be a free slot, so look at m_type before using it. The reference leads into the
// table that addUniform writes to and should not be kept across that call.
const UniformData& ShaderUniformsImpl::getUniformData(int32_t id) const {
  checkId(id);
  return m_uniformData[id];
}

int32_t ShaderUniformsImpl::getInteger(int32_t query, int32_t id, int32_t component) const {
  // Answered before the id is checked, so it works on an empty table too. The number includes free
  // slots, which makes it the upper bound for ids and not the count of uniforms in use.
  if (query == QUERY_COUNT) return m_uniformData.size();
  checkId(id);
  QV_REQUIRE(m_uniformData[id].m_type != UVT_FREE, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("m_uniformData[id].m_type == UVT_FREE"));
  const UniformData& data = m_uniformData[id];
  switch (query) {
    case QUERY_TYPE: return data.m_type;
    case QUERY_SIZE: return data.m_size;
    case QUERY_VALUE:
      if (isSampler(data.m_type)) {
        if (component < 0 || component >= data.m_textures.length()) return 0;
        // A texture cannot be returned as an integer, so this reports whether one is set:
        // component + 1 if it is, 0 if not. Component 0 with a texture gives 1. The texture itself
        // comes from getTexture.
        return data.m_textures[component] ? component + 1 : 0;
      }
      // Component is a flat index over all elements. In an IVEC3 array, the second value of
      // element 2 is component 2 * 3 + 1 = 7. Outside the range the answer is 0, not an exception.
      if (component < 0 || component >= data.m_ints.size()) return 0;
      return data.m_ints[component];
    default: return 0;
  }
}

// Null can mean that the uniform is not a sampler, that component is out of range or that no
// texture is set. Only a bad or free id raises an exception.
boost::intrusive_ptr<TextureImpl> ShaderUniformsImpl::getTexture(int32_t id, int32_t component) const {
  checkIdNotFree(id);
  const UniformData& data = m_uniformData[id];
  if (!isSampler(data.m_type) || component < 0 || component >= data.m_textures.length()) return nullptr;
  return data.m_textures[component];
}

// Component is a flat index as in getInteger. Square matrices are held by columns, so after a MAT2
// was set with 1, 2, 3, 4, component 1 is 3.
float ShaderUniformsImpl::getFloat(int32_t query, int32_t id, int32_t component) const {
  checkId(id);
  QV_REQUIRE(m_uniformData[id].m_type != UVT_FREE, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("m_uniformData[id].m_type == UVT_FREE"));
  const UniformData& data = m_uniformData[id];
  if (query != QUERY_VALUE || component < 0 || component >= data.m_floats.size()) return 0.0f;
  return data.m_floats[component];
}

ozm_BasicString<char> ShaderUniformsImpl::getString(int32_t query, int32_t id) const {
  checkId(id);
  QV_REQUIRE(m_uniformData[id].m_type != UVT_FREE, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("m_uniformData[id].m_type == UVT_FREE"));
  if (query == QUERY_NAME) return m_uniformData[id].name;
  return ozm_BasicString<char>();
}

// ---- value setters ----------------------------------------------------------------------

void ShaderUniformsImpl::setUniformValue(int32_t id, bool x) {
  // The single-value setters all work alike: the type must match exactly, with no conversion
  // between kinds, and element 0 is written. An array uniform of the same type is accepted too,
  // and its later elements keep their values.
  checkId(id);
  QV_REQUIRE(m_uniformData[id].m_type == UVT_BOOL, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("m_uniformData[id].m_type != UVT_BOOL"));
  m_uniformData[id].m_ints[0] = x ? 1 : 0;
}

void ShaderUniformsImpl::setUniformValue(int32_t id, bool x, bool y) {
  checkId(id);
  QV_REQUIRE(m_uniformData[id].m_type == UVT_BVEC2, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("m_uniformData[id].m_type != UVT_BVEC2"));
  int32_t* v = m_uniformData[id].m_ints.data();
  // The bool arguments convert to 0 or 1, the form the other bool setters store.
  v[0] = x;
  v[1] = y;
}

void ShaderUniformsImpl::setUniformValue(int32_t id, bool x, bool y, bool z) {
  checkId(id);
  QV_REQUIRE(m_uniformData[id].m_type == UVT_BVEC3, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("m_uniformData[id].m_type != UVT_BVEC3"));
  int32_t* v = m_uniformData[id].m_ints.data();
  v[0] = x;
  v[1] = y;
  v[2] = z;
}

void ShaderUniformsImpl::setUniformValue(int32_t id, bool x, bool y, bool z, bool w) {
  checkId(id);
  QV_REQUIRE(m_uniformData[id].m_type == UVT_BVEC4, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("m_uniformData[id].m_type != UVT_BVEC4"));
  int32_t* v = m_uniformData[id].m_ints.data();
  v[0] = x;
  v[1] = y;
  v[2] = z;
  v[3] = w;
}

void ShaderUniformsImpl::setUniformValue(int32_t id, float x) {
  checkId(id);
  QV_REQUIRE(m_uniformData[id].m_type == UVT_FLOAT, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("m_uniformData[id].m_type != UVT_FLOAT"));
  m_uniformData[id].m_floats[0] = x;
}

void ShaderUniformsImpl::setUniformValue(int32_t id, float x, float y) {
  checkId(id);
  QV_REQUIRE(m_uniformData[id].m_type == UVT_VEC2, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("m_uniformData[id].m_type != UVT_VEC2"));
  float* v = m_uniformData[id].m_floats.data();
  v[0] = x;
  v[1] = y;
}

void ShaderUniformsImpl::setUniformValue(int32_t id, float x, float y, float z) {
  checkId(id);
  QV_REQUIRE(m_uniformData[id].m_type == UVT_VEC3, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("m_uniformData[id].m_type != UVT_VEC3"));
  float* v = m_uniformData[id].m_floats.data();
  v[0] = x;
  v[1] = y;
  v[2] = z;
}

// Shared by VEC4 and MAT2, since both take four floats; the type decides the order of storing.
// Other types, and free slots, end in the exception.
void ShaderUniformsImpl::setUniformValue(int32_t id, float a, float b, float c, float d) {
  checkId(id);
  int32_t type = m_uniformData[id].m_type;
  float* v = m_uniformData[id].m_floats.data();
  if (type == UVT_VEC4) {
    v[0] = a;
    v[1] = b;
    v[2] = c;
    v[3] = d;
  } else if (type == UVT_MAT2) {
    // (a b; c d) by rows, stored by columns.
    v[0] = a;
    v[1] = c;
    v[2] = b;
    v[3] = d;
  } else {
    fail(KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, atPlace(), __FILE__, __LINE__);
  }
}

// For UVT_INT only. A UVT_BOOL uniform also lives in m_ints but has to be set through the bool
// overload.
void ShaderUniformsImpl::setUniformValue(int32_t id, int32_t x) {
  checkId(id);
  QV_REQUIRE(m_uniformData[id].m_type == UVT_INT, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("m_uniformData[id].m_type != UVT_INT"));
  m_uniformData[id].m_ints[0] = x;
}

void ShaderUniformsImpl::setUniformValue(int32_t id, int32_t x, int32_t y) {
  checkId(id);
  QV_REQUIRE(m_uniformData[id].m_type == UVT_IVEC2, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("m_uniformData[id].m_type != UVT_IVEC2"));
  int32_t* v = m_uniformData[id].m_ints.data();
  v[0] = x;
  v[1] = y;
}

void ShaderUniformsImpl::setUniformValue(int32_t id, int32_t x, int32_t y, int32_t z) {
  checkId(id);
  QV_REQUIRE(m_uniformData[id].m_type == UVT_IVEC3, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("m_uniformData[id].m_type != UVT_IVEC3"));
  int32_t* v = m_uniformData[id].m_ints.data();
  v[0] = x;
  v[1] = y;
  v[2] = z;
}

void ShaderUniformsImpl::setUniformValue(int32_t id, int32_t x, int32_t y, int32_t z, int32_t w) {
  checkId(id);
  QV_REQUIRE(m_uniformData[id].m_type == UVT_IVEC4, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("m_uniformData[id].m_type != UVT_IVEC4"));
  int32_t* v = m_uniformData[id].m_ints.data();
  v[0] = x;
  v[1] = y;
  v[2] = z;
  v[3] = w;
}

void ShaderUniformsImpl::setUniformValue(int32_t id, const boost::intrusive_ptr<TextureImpl>& texture) {
  // Hands on the raw pointer, so both texture overloads share one check and one store.
  setUniformValue(id, texture.get());
}

// Null is accepted and empties the slot. The check covers the type of the uniform only; the
// texture is not compared with the kind of sampler.
void ShaderUniformsImpl::setUniformValue(int32_t id, TextureImpl* texture) {
  checkId(id);
  QV_REQUIRE(m_uniformData[id].m_type == UVT_SAMPLER_2D || m_uniformData[id].m_type == UVT_SAMPLER_CUBE,
             KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("m_uniformData[id].m_type != UVT_SAMPLER_2D && m_uniformData[id].m_type != UVT_SAMPLER_CUBE"));
  m_uniformData[id].m_textures[0] = texture;
}

// Writes one matrix into the floats of the given array element. The caller must already have
// checked id, element and the matrix type. A null matrix counts as identity.
void ShaderUniformsImpl::writeMatrix(int32_t id, int32_t element, const MatrixImpl* matrix) {
  UniformData& data = m_uniformData[id];
  // Declared outside the branch because m may point to it until the copy at the end.
  float identity[16];
  const float* m = matrix != nullptr ? matrix->elements() : nullptr;
  if (matrix == nullptr || matrix->isIdentityFlag()) {
    // An identity-flagged matrix's elements are not kept up to date.
    MatrixBase::set_identity(identity);
    m = identity;
  }
  int32_t per = valuesPerElement(data.m_type);
  // Elements lie back to back. Element 2 of a MAT3 array starts at float 2 * 9 = 18.
  float* out = data.m_floats.data() + element * per;
  if (data.m_type == UVT_MAT3) {
    // Positions of the upper-left 3x3 part in the 4x4 elements. Indices 3, 7 and 11 end each group
    // of four and are left out, as is the whole last group.
    static const int8_t kUpperLeft[9] = {0, 1, 2, 4, 5, 6, 8, 9, 10};
    for (int32_t i = 0; i < 9; ++i) out[i] = m[kUpperLeft[i]];
  } else {
    // MAT4 takes all 16 elements, MAT4_COLUMNS3 the first 12.
    std::memcpy(out, m, sizeof(float) * size_t(per));
  }
}

void ShaderUniformsImpl::setUniformValue(int32_t id, const boost::intrusive_ptr<MatrixImpl>& matrix) {
  checkId(id);
  int32_t type = m_uniformData[id].m_type;
  QV_REQUIRE(type == UVT_MAT3 || type == UVT_MAT4 || type == UVT_MAT4_COLUMNS3, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             atPlace());
  // Null passes through to writeMatrix, which stores the identity, so there is no way to leave the
  // matrix unset here.
  writeMatrix(id, 0, matrix.get());
}

// ---- array setters -------------------------------------------------------------------------

void ShaderUniformsImpl::setUniformValueArrayBool(int32_t id, const m3g_MemBuffer<int32_t>& values) {
  checkId(id);
  int32_t type = m_uniformData[id].m_type;
  QV_REQUIRE(type == UVT_BOOL || (type >= UVT_BVEC2 && type <= UVT_BVEC4), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             atPlace());
  UniformData& data = m_uniformData[id];
  // The input is flat and must cover the whole uniform: a BVEC3 array of 4 needs at least 12 ints.
  // Further input is ignored. The int and float versions below measure their input in the same
  // way.
  QV_REQUIRE(data.m_ints.size() <= values.length(), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("m_uniformData[id].m_ints.size() > values.size()"));
  // Stored as 0 or 1, as the single setters do.
  for (int32_t i = 0; i < data.m_ints.size(); ++i) data.m_ints[i] = values[i] != 0 ? 1 : 0;
}

void ShaderUniformsImpl::setUniformValueArrayInt(int32_t id, const m3g_MemBuffer<int32_t>& values) {
  checkId(id);
  int32_t type = m_uniformData[id].m_type;
  // Bool types are refused although they use the same storage, because this path copies the ints
  // unchanged and would let values other than 0 and 1 in.
  QV_REQUIRE(type == UVT_INT || (type >= UVT_IVEC2 && type <= UVT_IVEC4), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, atPlace());
  UniformData& data = m_uniformData[id];
  QV_REQUIRE(data.m_ints.size() <= values.length(), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("m_uniformData[id].m_ints.size() > values.size()"));
  if (data.m_ints.size() > 0)
    std::memcpy(data.m_ints.data(), values.data(), sizeof(int32_t) * size_t(data.m_ints.size()));
}

void ShaderUniformsImpl::setUniformValueArrayFloat(int32_t id, const m3g_MemBuffer<float>& values) {
  checkId(id);
  int32_t type = m_uniformData[id].m_type;
  QV_REQUIRE(isFloatType(type), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, atPlace());
  UniformData& data = m_uniformData[id];
  QV_REQUIRE(data.m_floats.size() <= values.length(), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("m_uniformData[id].m_floats.size() > values.size()"));
  if (type == UVT_MAT2 || type == UVT_MAT3 || type == UVT_MAT4) {
    // Values arrive by rows and are held by columns, as in the four-float setter. A MAT2 given as
    // 1, 2, 3, 4 is held as 1, 3, 2, 4.
    int32_t n = type == UVT_MAT2 ? 2 : (type == UVT_MAT3 ? 3 : 4);
    for (int32_t row = 0; row < n; ++row)
      for (int32_t column = 0; column < n; ++column) data.m_floats[column * n + row] = values[row * n + column];
    return;
  }
  // FLOAT, the vectors and MAT4_COLUMNS3 are copied in the order given, so a caller has to supply
  // MAT4_COLUMNS3 already in its stored order.
  std::memcpy(data.m_floats.data(), values.data(), sizeof(float) * size_t(data.m_floats.size()));
}

void ShaderUniformsImpl::setUniformValueArrayTexture(int32_t id,
                                                     const com_Array<boost::intrusive_ptr<TextureImpl>>& samplers) {
  checkId(id);
  QV_REQUIRE(isSampler(m_uniformData[id].m_type), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, atPlace());
  UniformData& data = m_uniformData[id];
  QV_REQUIRE(samplers.length() >= data.m_textures.length(), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("samplers.size() < m_uniformData[id].m_textures.size()"));
  // Null entries in samplers empty their slots, and entries beyond the size of the uniform are
  // ignored.
  for (int32_t i = 0; i < data.m_size; ++i) data.m_textures[i] = samplers[i];
}

void ShaderUniformsImpl::setUniformValueArrayTransform(int32_t id,
                                                       const com_Array<boost::intrusive_ptr<MatrixImpl>>& matrices) {
  checkId(id);
  int32_t type = m_uniformData[id].m_type;
  QV_REQUIRE(type == UVT_MAT3 || type == UVT_MAT4 || type == UVT_MAT4_COLUMNS3, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             atPlace());
  UniformData& data = m_uniformData[id];
  // Compares floats with floats, in 64 bits to avoid overflow. A MAT3 array of 3 holds 27 floats,
  // so two matrices give 18 and are refused, while three are enough.
  int64_t dataSize = int64_t(matrices.length()) * valuesPerElement(type);
  QV_REQUIRE(dataSize >= m_uniformData[id].m_floats.size(), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("dataSize < m_uniformData[id].m_floats.size()"));
  // Each matrix goes through writeMatrix, so a null entry becomes the identity and does not keep
  // the old element.
  for (int32_t i = 0; i < data.m_size; ++i) writeMatrix(id, i, matrices[i].get());
}

// ---- bindings ---------------------------------------------------------------------------------

void ShaderUniformsImpl::bindUniformValue(int32_t id, QVBaseImpl* source, int32_t prop) {
  // Records one source object and the property to read from it. The checks come before the record
  // is changed, so a refused call keeps the previous binding. The binding holds a reference to the
  // source and so keeps it alive.
  checkIdNotFree(id);
  QV_REQUIRE(!isSampler(m_uniformData[id].m_type), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, atPlace());
  UniformBinding& binding = m_uniformData[id].m_binding;
  // A null source removes the binding. This happens before prop is looked at, so its value does
  // not matter then.
  if (source == nullptr) {
    binding.m_objects.free();
    binding.referenceNode.reset();
    binding.kind = UniformBinding::NONE;
    return;
  }
  QV_REQUIRE(prop >= IShaderUniforms::ALPHA_FACTOR && IShaderUniforms::WORLD_SPACE_POSITION >= prop,
             KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("prop < IShaderUniforms::ALPHA_FACTOR || IShaderUniforms::WORLD_SPACE_POSITION < prop"));
  QV_REQUIRE(CheckPropCompatible(prop, m_uniformData[id].m_type, source), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("!CheckPropCompatible(prop, m_uniformData[id].m_type, source)"));
  // ALPHA_FACTOR with a single source needs a plain uniform. To feed an array with it, use
  // bindUniformValueArray with one source per element.
  QV_REQUIRE(prop != IShaderUniforms::ALPHA_FACTOR || !m_uniformData[id].m_isArray, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             atPlace());
  // Property 385 is the opposite case: one source fills a whole array, so a plain uniform is
  // refused. bindUniformValueArray refuses 385 for the same reason.
  if (prop == 385)
    QV_REQUIRE(m_uniformData[id].m_isArray, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
               failedCheck("!m_uniformData[id].m_isArray"));
  binding.m_objects.allocate(1);
  binding.m_objects[0] = source;
  binding.kind = prop;
}

// Binds one source per array element. Even a single element must belong to a uniform created with
// a nonzero arrayLength.
void ShaderUniformsImpl::bindUniformValueArray(int32_t id, const com_Array<boost::intrusive_ptr<QVBaseImpl>>* sources,
                                               int32_t prop) {
  checkIdNotFree(id);
  QV_REQUIRE(m_uniformData[id].m_isArray, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("!m_uniformData[id].m_isArray"));
  QV_REQUIRE(!isSampler(m_uniformData[id].m_type), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, atPlace());
  // Checked before the null test, so removing a binding through this call still needs a valid
  // prop, unlike in bindUniformValue.
  QV_REQUIRE(prop != 385 && prop >= IShaderUniforms::ALPHA_FACTOR && prop <= IShaderUniforms::WORLD_SPACE_POSITION,
             KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, atPlace());
  UniformBinding& binding = m_uniformData[id].m_binding;
  if (sources == nullptr) {
    binding.m_objects.free();
    binding.referenceNode.reset();
    binding.kind = UniformBinding::NONE;
    return;
  }
  QV_REQUIRE(sources->length() >= m_uniformData[id].m_size, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("sources->size() < m_uniformData[id].m_size"));
  // Tests every entry passed in, including those beyond the size of the uniform, because the whole
  // array is stored below. A null entry is refused only for the properties that inspect their
  // source.
  for (int32_t i = 0; i < sources->length(); ++i)
    QV_REQUIRE(CheckPropCompatible(prop, m_uniformData[id].m_type, (*sources)[i].get()),
               KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
               failedCheck("!CheckPropCompatible(prop, m_uniformData[id].m_type, (*sources)[i].get())"));
  binding.m_objects = *sources;
  binding.kind = prop;
}

// Transform bindings keep one side in m_objects and the other in referenceNode. Here from is the
// reference node and to the single object, with fromArray false, the same layout as binding one
// node to an array of targets.
void ShaderUniformsImpl::bindTransform(int32_t id, QVBaseImpl* from, QVBaseImpl* to) {
  QV_REQUIRE(from && to, KW_OZM_EXCEPTION_NULL_POINTER, failedCheck("!from || !to"));
  checkIdNotFree(id);
  QV_REQUIRE(isTransformType(m_uniformData[id].m_type), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, atPlace());
  UniformBinding& binding = m_uniformData[id].m_binding;
  binding.kind = UniformBinding::TRANSFORM;
  binding.referenceNode = from;
  binding.m_objects.allocate(1);
  binding.m_objects[0] = to;
  binding.fromArray = false;
}

// Many nodes to one: the array holds the from side, the reference node is to, and fromArray
// records that direction. It is the only binding call that sets the flag to true.
void ShaderUniformsImpl::bindTransformArray(int32_t id, const com_Array<boost::intrusive_ptr<QVBaseImpl>>& from,
                                            QVBaseImpl* to) {
  QV_REQUIRE(to, KW_OZM_EXCEPTION_NULL_POINTER, failedCheck("!to"));
  checkIdNotFree(id);
  QV_REQUIRE(isTransformType(m_uniformData[id].m_type), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, atPlace());
  // The uniform need not be an array. A plain one has size 1, so a single node is enough, and
  // extra nodes are stored as well.
  QV_REQUIRE(from.length() >= m_uniformData[id].m_size, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("from.size() < m_uniformData[id].m_size"));
  UniformBinding& binding = m_uniformData[id].m_binding;
  binding.kind = UniformBinding::TRANSFORM;
  binding.m_objects = from;
  binding.referenceNode = to;
  binding.fromArray = true;
}

// One node to many: the roles are swapped against the overload above, so from becomes the
// reference node. Without fromArray the two directions could not be told apart later.
void ShaderUniformsImpl::bindTransformArray(int32_t id, QVBaseImpl* from,
                                            const com_Array<boost::intrusive_ptr<QVBaseImpl>>& to) {
  QV_REQUIRE(from, KW_OZM_EXCEPTION_NULL_POINTER, failedCheck("!from"));
  checkIdNotFree(id);
  QV_REQUIRE(isTransformType(m_uniformData[id].m_type), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, atPlace());
  QV_REQUIRE(to.length() >= m_uniformData[id].m_size, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("to.size() < m_uniformData[id].m_size"));
  UniformBinding& binding = m_uniformData[id].m_binding;
  binding.kind = UniformBinding::TRANSFORM;
  binding.m_objects = to;
  binding.referenceNode = from;
  binding.fromArray = false;
}

// Returns the bound property, or 0 when there is none, which includes transform and track
// bindings. With a null array only the property is reported.
int32_t ShaderUniformsImpl::getUniformBinding(int32_t id, com_Array<boost::intrusive_ptr<QVBaseImpl>>* sources) const {
  checkIdNotFree(id);
  const UniformData& data = m_uniformData[id];
  if (sources != nullptr)
    QV_REQUIRE(sources->length() >= 1 && sources->length() >= data.m_binding.m_objects.length(),
               KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
               failedCheck("sources->size() < 1 || sources->size() < data.m_binding.m_objects.size()"));
  int32_t kind = data.m_binding.kind;
  // The kind field holds either a property code or one of NONE, TRANSFORM and TRACK. Those three
  // must therefore stay outside the property range, or they would be reported as properties.
  if (kind < IShaderUniforms::ALPHA_FACTOR || kind > IShaderUniforms::WORLD_SPACE_POSITION) return 0;
  if (sources != nullptr) {
    const com_Array<boost::intrusive_ptr<QVBaseImpl>>& objects = data.m_binding.m_objects;
    // Only as many entries as there are bound objects are written; further ones keep what they
    // held.
    for (int32_t i = 0; i < objects.length(); ++i) (*sources)[i] = objects[i];
  }
  return kind;
}

// The sign of the result gives the direction: 3 nodes bound to one reference node give 3, one node
// bound to 3 targets gives -3, and bindTransform gives -1. 0 means that no transform is bound.
int32_t ShaderUniformsImpl::getTransformBinding(int32_t id, com_Array<boost::intrusive_ptr<QVBaseImpl>>* nodes) const {
  checkIdNotFree(id);
  const UniformData& data = m_uniformData[id];
  if (data.m_binding.kind != UniformBinding::TRANSFORM) return 0;
  const com_Array<boost::intrusive_ptr<QVBaseImpl>>& objects = data.m_binding.m_objects;
  if (nodes != nullptr) {
    QV_REQUIRE(nodes->length() >= 1 && nodes->length() >= objects.length(), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
               failedCheck("nodes->size() < 1 || nodes->size() < data.m_binding.m_objects.size()"));
    // An owning array is emptied and refilled with the bound objects and the
    // reference node; a view keeps its length, the reference node going in
    // when there is room for it.
    if (nodes->owns()) {
      nodes->free();
      nodes->allocate(objects.length() + 1);
    }
    // Clears the whole array first, so a view longer than needed shows no old nodes after the last
    // one written.
    for (int32_t i = 0; i < nodes->length(); ++i) (*nodes)[i].reset();
    int32_t i = 0;
    for (; i < objects.length(); ++i) {
      QVBaseImpl* object = objects[i].get();
      // All the bits of 0x70000 must be set for an object to be handed out as a node. Others leave
      // a null in their place, so positions still match the bound objects.
      bool isNode = object != nullptr && (uint32_t(object->getO3DType()) & 0x70000u) == 0x70000u;
      (*nodes)[i] = isNode ? object : nullptr;
    }
    // With 2 bound objects, a view of length 2 has no place left and a view of length 3 gets the
    // reference node at index 2. An owning array was given that extra place above.
    if (i < nodes->length()) (*nodes)[i] = data.m_binding.referenceNode;
  }
  int32_t count = objects.length();
  return data.m_binding.fromArray ? count : -count;
}

// ---- animation tracks ---------------------------------------------------------------------------

void ShaderUniformsImpl::addAnimationTrack(int32_t id, const boost::intrusive_ptr<AnimationTrackImpl>& animationTrack,
                                           int32_t channel) {
  // Drives a plain uniform from one channel of a track. Arrays are refused here and use the
  // overload without a channel.
  QV_REQUIRE(animationTrack, KW_OZM_EXCEPTION_NULL_POINTER, failedCheck("!animationTrack"));
  checkIdNotFree(id);
  QV_REQUIRE(!m_uniformData[id].m_isArray, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("m_uniformData[id].m_isArray"));
  QV_REQUIRE(channel >= 0 && channel < animationTrack->getKeyframeSequence()->getChannelCount(),
             KW_OZM_EXCEPTION_CHANNEL_OUT_OF_RANGE,
             failedCheck("(channel < 0) || (channel >= animationTrack->getKeyframeSequence()->getChannelCount())"));
  // For uniforms, the target property of a track holds a UVT_ type code and must equal the type of
  // the uniform exactly.
  QV_REQUIRE(animationTrack->getTargetProperty() == m_uniformData[id].m_type, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("animationTrack->getTargetProperty() != m_uniformData[id].m_type"));
  // Registers the track with the base class before the binding is touched. If that call throws,
  // the uniform keeps its earlier binding.
  QVBaseImpl::addAnimationTrack(animationTrack, channel);
  UniformBinding& binding = m_uniformData[id].m_binding;
  // Releases the objects of an earlier property or transform binding, since the track now replaces
  // them as the source.
  binding.m_objects.free();
  binding.referenceNode.reset();
  binding.kind = UniformBinding::TRACK;
  binding.track = animationTrack;
  binding.channel = channel;
}

// Takes array and plain uniforms alike and needs one channel per element: an array of 4 needs a
// sequence with at least 4 channels. The binding records channel 0 as the first one.
void ShaderUniformsImpl::addAnimationTrack(int32_t id, const boost::intrusive_ptr<AnimationTrackImpl>& animationTrack) {
  QV_REQUIRE(animationTrack, KW_OZM_EXCEPTION_NULL_POINTER, failedCheck("!animationTrack"));
  checkIdNotFree(id);
  QV_REQUIRE(m_uniformData[id].m_size <= animationTrack->getKeyframeSequence()->getChannelCount(),
             KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("m_uniformData[id].m_size > animationTrack->getKeyframeSequence()->getChannelCount()"));
  QV_REQUIRE(animationTrack->getTargetProperty() == m_uniformData[id].m_type, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("animationTrack->getTargetProperty() != m_uniformData[id].m_type"));
  QVBaseImpl::addAnimationTrack(animationTrack, 0);
  UniformBinding& binding = m_uniformData[id].m_binding;
  binding.m_objects.free();
  binding.referenceNode.reset();
  binding.kind = UniformBinding::TRACK;
  binding.track = animationTrack;
  binding.channel = 0;
}

// Goes from an index in the base class's track list back to a uniform id. Track and channel must
// both match, because one track may drive several plain uniforms through different channels. If no
// uniform matches, the result is 0, which is also a valid id.
int32_t ShaderUniformsImpl::getAnimationTrackUniform(int32_t index) const {
  boost::intrusive_ptr<AnimationTrackImpl> track = getAnimationTrack(index);
  int32_t channel = getAnimationTrackChannel(index);
  for (int32_t id = 0; id < m_uniformData.size(); ++id) {
    const UniformBinding& binding = m_uniformData[id].m_binding;
    if (binding.kind == UniformBinding::TRACK && binding.track == track && binding.channel == channel) return id;
  }
  return 0;
}

}  // namespace qv
