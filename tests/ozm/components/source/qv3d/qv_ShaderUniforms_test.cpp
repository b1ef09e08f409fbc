/*
 * Checks the table that holds a shader's uniforms: adding them by name and type, writing and
 * reading their values, and binding them to other sources. addUniform hands out ids counting from
 * 0, and the setters, queries and bindings then work through such an id. The type decides whether
 * values live in the float, int or texture store, and a setter that does not fit the type is
 * refused. Matrices get special attention because the order or number of values stored can differ
 * from what the caller passes.
 */
#include "qv_ShaderUniforms.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qv_Bitmap.h"
#include "qv_TestSupport.h"
#include "qv_Texture2D.h"

namespace {

using boost::intrusive_ptr;
using qv::ShaderUniformsImpl;
using U = qv::ShaderUniformsImpl;

// Copies the float store into a standard vector so a whole uniform can be compared in one
// expectation. The result is a snapshot and does not follow later setter calls.
std::vector<float> floatsOf(const ShaderUniformsImpl& table, int32_t id) {
  const ozm_Vector<float>& f = table.getUniformData(id).m_floats;
  return std::vector<float>(f.data(), f.data() + f.size());
}

// Builds the buffer type the array setters take from a plain list, with one buffer element for
// each value.
template <class T>
m3g_MemBuffer<T> buffer(std::vector<T> values) {
  m3g_MemBuffer<T> b(int32_t(values.size()));
  for (size_t i = 0; i < values.size(); ++i) b[int32_t(i)] = values[i];
  return b;
}

// ---- names --------------------------------------------------------------------------------

class ReservedName : public testing::TestWithParam<const char*> {};

// The reserved text is refused at the start or the end of a name, in either case. A refused name
// must leave the table unchanged, which is why the system call that follows still gets id 0.
TEST_P(ReservedName, IsRefusedUnlessSystem) {
  auto table = qv::makeObject<ShaderUniformsImpl>();
  EXPECT_QV_THROW(table->addUniform(GetParam(), U::UVT_FLOAT, 0), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "ozm_strnicmp");
  EXPECT_EQ(table->getUniformCount(), 0);
  EXPECT_EQ(table->addUniform(GetParam(), U::UVT_FLOAT, 0, true), 0);
}

INSTANTIATE_TEST_SUITE_P(Prefixes, ReservedName, testing::Values("qv_time", "QV_time", "time_qv", "x_QV", "_qv"));

TEST(ShaderUniformNames, AcceptsReservedTextInTheMiddle) {
  auto table = qv::makeObject<ShaderUniformsImpl>();
  EXPECT_EQ(table->addUniform("my_qv_time", U::UVT_FLOAT, 0), 0);
  // Without the underscore the two letters are not reserved, so this name is accepted and gets the
  // next id.
  EXPECT_EQ(table->addUniform("qv", U::UVT_FLOAT, 0), 1);
}

// Each call breaks one rule and keeps the other arguments valid, so the failure can be tied to one
// check. An array length of 0 is valid and means a uniform that is not an array.
TEST(ShaderUniformNames, AddRefusesBadArguments) {
  auto table = qv::makeObject<ShaderUniformsImpl>();
  EXPECT_QV_THROW(table->addUniform(nullptr, U::UVT_FLOAT, 0), KW_OZM_EXCEPTION_NULL_POINTER, "!name");
  EXPECT_QV_THROW(table->addUniform("a", U::UVT_FLOAT, -1), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "arrayLength < 0");
  EXPECT_QV_THROW(table->addUniform("a", 319, 0), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  "type < UVT_FLOAT || UVT_SAMPLER_CUBE < type");
  EXPECT_QV_THROW(table->addUniform("", U::UVT_FLOAT, 0), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "!name[0]");
}

TEST(ShaderUniformNames, LookupIsExactAndFindsLowestId) {
  auto table = qv::makeObject<ShaderUniformsImpl>();
  table->addUniform("tint", U::UVT_VEC4, 0);
  // A name may be added twice, even with another type, and each addition gets its own id. Lookup
  // by name then reaches only the first of them.
  table->addUniform("tint", U::UVT_VEC3, 0);
  EXPECT_EQ(table->getUniformID("tint"), 0);
  // Lookup respects case, unlike the check for reserved names, and a mere beginning of a name does
  // not match.
  EXPECT_QV_THROW(table->getUniformID("Tint"), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, nullptr);
  EXPECT_QV_THROW(table->getUniformID("tin"), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, nullptr);
  EXPECT_QV_THROW(table->getUniformID(nullptr), KW_OZM_EXCEPTION_NULL_POINTER, "!name");
}

// ---- storage --------------------------------------------------------------------------------

struct StoreCase {
  int32_t type;
  // 0 declares a single value. It still has a size of 1, while the array flag stays false.
  int32_t arrayLength;
  // The next three fields are the expected element counts of the float, int and texture stores. In
  // each case listed below exactly one of them is not zero.
  int32_t floats;
  int32_t ints;
  int32_t textures;
};
class UniformStorage : public testing::TestWithParam<StoreCase> {};

TEST_P(UniformStorage, SizesTheStoreOfTheType) {
  auto table = qv::makeObject<ShaderUniformsImpl>();
  int32_t id = table->addUniform("u", GetParam().type, GetParam().arrayLength);
  const qv::UniformData& data = table->getUniformData(id);
  EXPECT_EQ(data.m_floats.size(), GetParam().floats);
  EXPECT_EQ(data.m_ints.size(), GetParam().ints);
  EXPECT_EQ(data.m_textures.length(), GetParam().textures);
  EXPECT_EQ(data.m_isArray, GetParam().arrayLength != 0);
  EXPECT_EQ(data.m_size, GetParam().arrayLength != 0 ? GetParam().arrayLength : 1);
}

// A store holds components times elements: two BVEC3 need 6 ints, as booleans share the int store,
// and two MAT3 need 18 floats. MAT4_COLUMNS3 keeps 12 floats instead of 16, and a sampler has one
// texture slot per element.
INSTANTIATE_TEST_SUITE_P(Types, UniformStorage,
                         testing::Values(StoreCase{U::UVT_FLOAT, 0, 1, 0, 0}, StoreCase{U::UVT_BVEC3, 2, 0, 6, 0},
                                         StoreCase{U::UVT_IVEC4, 0, 0, 4, 0}, StoreCase{U::UVT_MAT3, 2, 18, 0, 0},
                                         StoreCase{U::UVT_MAT4_COLUMNS3, 0, 12, 0, 0},
                                         StoreCase{U::UVT_SAMPLER_CUBE, 3, 0, 0, 3}));

// ---- setters --------------------------------------------------------------------------------

TEST(ShaderUniformSetters, Mat2IsStoredByColumns) {
  auto table = qv::makeObject<ShaderUniformsImpl>();
  int32_t id = table->addUniform("m", U::UVT_MAT2, 0);
  // The arguments are read as the rows 1 2 and 3 4, and stored by columns as 1 3 2 4.
  table->setUniformValue(id, 1.0f, 2.0f, 3.0f, 4.0f);
  EXPECT_EQ(floatsOf(*table, id), (std::vector<float>{1, 3, 2, 4}));
  // The array setter has to reorder its input in the same way, or the two ways of setting a MAT2
  // would disagree.
  table->setUniformValueArrayFloat(id, buffer<float>({1, 2, 3, 4}));
  EXPECT_EQ(floatsOf(*table, id), (std::vector<float>{1, 3, 2, 4}));
}

TEST(ShaderUniformSetters, WrongTypeAndBadIdAreRefused) {
  auto table = qv::makeObject<ShaderUniformsImpl>();
  int32_t id = table->addUniform("v", U::UVT_VEC2, 0);
  EXPECT_QV_THROW(table->setUniformValue(id, 1.0f), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  "m_uniformData[id].m_type != UVT_FLOAT");
  EXPECT_QV_THROW(table->setUniformValue(id, true, false), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  "m_uniformData[id].m_type != UVT_BVEC2");
  EXPECT_QV_THROW(table->setUniformValue(-1, 1.0f), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  "id < 0 || id >= m_uniformData.size()");
  // The table has one uniform, so 1 is the first id past the end.
  EXPECT_QV_THROW(table->setUniformValue(1, 1.0f), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  "id < 0 || id >= m_uniformData.size()");
  EXPECT_QV_THROW(table->setUniformValue(id, 1.0f, 2.0f, 3.0f, 4.0f), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, nullptr);
  // After all the refused calls the matching setter still works on the same uniform.
  table->setUniformValue(id, 5.0f, 6.0f);
  EXPECT_EQ(floatsOf(*table, id), (std::vector<float>{5, 6}));
}

TEST(ShaderUniformSetters, ScalarSettersWriteElementZeroOnly) {
  auto table = qv::makeObject<ShaderUniformsImpl>();
  int32_t id = table->addUniform("i", U::UVT_IVEC2, 2);
  table->setUniformValueArrayInt(id, buffer<int32_t>({1, 2, 3, 4}));
  // The store goes from 1 2 3 4 to 7 8 3 4. The index in the value query counts single ints across
  // the whole array, so index 3 is the second component of the second element.
  table->setUniformValue(id, 7, 8);
  EXPECT_EQ(table->getInteger(U::QUERY_VALUE, id, 0), 7);
  EXPECT_EQ(table->getInteger(U::QUERY_VALUE, id, 3), 4);
  EXPECT_EQ(table->getInteger(U::QUERY_VALUE, id, 4), 0);  // past the end
}

// Two VEC3 need six floats. Five are refused, while seven are accepted and the last one is
// ignored.
TEST(ShaderUniformSetters, ArrayFloatLengthRule) {
  auto table = qv::makeObject<ShaderUniformsImpl>();
  int32_t id = table->addUniform("v", U::UVT_VEC3, 2);
  EXPECT_QV_THROW(table->setUniformValueArrayFloat(id, buffer<float>({1, 2, 3, 4, 5})),
                  KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "m_uniformData[id].m_floats.size() > values.size()");
  table->setUniformValueArrayFloat(id, buffer<float>({1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(floatsOf(*table, id), (std::vector<float>{1, 2, 3, 4, 5, 6}));
}

TEST(ShaderUniformSetters, MatrixSetterWritesIdentityForNullAndUpperLeftForMat3) {
  auto table = qv::makeObject<ShaderUniformsImpl>();
  int32_t id = table->addUniform("m", U::UVT_MAT3, 0);
  // A null matrix is not an error here; it stores the identity.
  table->setUniformValue(id, intrusive_ptr<qv::MatrixImpl>());
  EXPECT_EQ(floatsOf(*table, id), (std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
  auto matrix = qv::makeObject<qv::MatrixImpl>();
  float* m = matrix->elementsForWrite();
  for (int32_t i = 0; i < 16; ++i) m[i] = float(i);
  table->setUniformValue(id, matrix);
  // With element i holding the value i, the result shows which elements are taken: the first three
  // of each of the first three groups of four. Elements 3, 7, 11 and 12 to 15 are left out.
  EXPECT_EQ(floatsOf(*table, id), (std::vector<float>{0, 1, 2, 4, 5, 6, 8, 9, 10}));
  int32_t vec = table->addUniform("v", U::UVT_VEC4, 0);
  EXPECT_QV_THROW(table->setUniformValue(vec, matrix), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, nullptr);
}

TEST(ShaderUniformSetters, TransformArrayCopiesSizeMatrices) {
  auto table = qv::makeObject<ShaderUniformsImpl>();
  int32_t id = table->addUniform("bones", U::UVT_MAT4_COLUMNS3, 2);
  com_Array<intrusive_ptr<qv::MatrixImpl>> matrices;
  // One matrix supplies 12 floats where the uniform needs 24, so the call is refused.
  matrices.allocate(1);
  EXPECT_QV_THROW(table->setUniformValueArrayTransform(id, matrices), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  "dataSize < m_uniformData[id].m_floats.size()");
  // Three entries are more than the uniform's two, and the third goes unused. Entry 0 is never
  // assigned, so it is null when the setter reads it.
  matrices.allocate(3);
  matrices[1] = qv::makeObject<qv::MatrixImpl>();
  float* m = matrices[1]->elementsForWrite();
  for (int32_t i = 0; i < 16; ++i) m[i] = float(i + 100);
  table->setUniformValueArrayTransform(id, matrices);
  std::vector<float> values = floatsOf(*table, id);
  EXPECT_EQ(values[0], 1.0f);  // null entry: identity
  // The second matrix starts at float 12, after the 12 floats of the first. Its last stored value,
  // at 23, comes from source element 11 and is therefore 111.
  EXPECT_EQ(values[12], 100.0f);
  EXPECT_EQ(values[23], 111.0f);
}

TEST(ShaderUniformSamplers, QueryFiveAnswersAPositionNotAPointer) {
  auto table = qv::makeObject<ShaderUniformsImpl>();
  int32_t id = table->addUniform("tex", U::UVT_SAMPLER_2D, 2);
  auto image = qv::makeObject<qv::BitmapImpl>(int32_t(qv::IImageBase::RGBA), 2, 2);
  auto texture = qv::makeObject<qv::Texture2DImpl>(intrusive_ptr<qv::ImageBaseImpl>(image));
  table->setUniformValue(id, intrusive_ptr<qv::TextureImpl>(texture));
  // Slot 0 holds the texture and answers 1. The empty slot 1 and the index 2 past the end both
  // answer 0, so the answer alone does not tell those two apart.
  EXPECT_EQ(table->getInteger(U::QUERY_VALUE, id, 0), 1);
  EXPECT_EQ(table->getInteger(U::QUERY_VALUE, id, 1), 0);
  EXPECT_EQ(table->getInteger(U::QUERY_VALUE, id, 2), 0);
  EXPECT_EQ(table->getTexture(id, 0).get(), texture.get());
  // One reference is the local pointer and the other belongs to the table, which therefore keeps a
  // bound texture alive.
  EXPECT_EQ(texture->getRefCount(), 2);
  int32_t f = table->addUniform("f", U::UVT_FLOAT, 0);
  // The type check applies even when the texture is null, so clearing a slot also needs a sampler
  // uniform.
  EXPECT_QV_THROW(table->setUniformValue(f, intrusive_ptr<qv::TextureImpl>()), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  "m_uniformData[id].m_type != UVT_SAMPLER_2D && m_uniformData[id].m_type != UVT_SAMPLER_CUBE");
}

TEST(ShaderUniformQueries, CountNeedsNoValidIdAndNamesAreReturned) {
  auto table = qv::makeObject<ShaderUniformsImpl>();
  table->addUniform("alpha", U::UVT_FLOAT, 0);
  // The count does not depend on a uniform, so the id is not checked for this query. The value
  // query at the end does check it, and refuses id 3 in a table with one entry.
  EXPECT_EQ(table->getInteger(U::QUERY_COUNT, -7, 0), 1);
  EXPECT_EQ(table->getInteger(U::QUERY_TYPE, 0, 0), U::UVT_FLOAT);
  ozm_BasicString<char> name = table->getString(U::QUERY_NAME, 0);
  EXPECT_EQ(std::string(name.data(), name.length()), "alpha");
  EXPECT_QV_THROW(table->getFloat(U::QUERY_VALUE, 3, 0), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "id < 0");
}

// ---- bindings ----------------------------------------------------------------------------------

TEST(ShaderUniformBindings, TransformBindingRecordsBothSides) {
  auto table = qv::makeObject<ShaderUniformsImpl>();
  int32_t id = table->addUniform("m", U::UVT_MAT4, 0);
  auto from = qv::makeObject<qvtest::ProbeObject>();
  auto to = qv::makeObject<qvtest::ProbeObject>();
  EXPECT_QV_THROW(table->bindTransform(id, from.get(), nullptr), KW_OZM_EXCEPTION_NULL_POINTER, "!from || !to");
  table->bindTransform(id, from.get(), to.get());
  com_Array<intrusive_ptr<qv::QVBaseImpl>> nodes;
  // A transform binding has two ends, but this array has room for one object, and the query is
  // expected to answer -1.
  nodes.allocate(1);
  EXPECT_EQ(table->getTransformBinding(id, &nodes), -1);
  int32_t f = table->addUniform("f", U::UVT_FLOAT, 0);
  EXPECT_QV_THROW(table->bindTransform(f, from.get(), to.get()), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, nullptr);
}

TEST(ShaderUniformBindings, PropertyBindingChecksRangeAndCompatibility) {
  auto table = qv::makeObject<ShaderUniformsImpl>();
  int32_t id = table->addUniform("f", U::UVT_FLOAT, 0);
  auto source = qv::makeObject<qvtest::ProbeObject>();
  EXPECT_QV_THROW(table->bindUniformValue(id, source.get(), 383), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  "prop < IShaderUniforms::ALPHA_FACTOR || IShaderUniforms::WORLD_SPACE_POSITION < prop");
  // 399 passes the range check that stopped 383 and fails only the later one, which weighs the
  // property against the uniform's type and the source object.
  EXPECT_QV_THROW(table->bindUniformValue(id, source.get(), 399), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  "!CheckPropCompatible(prop, m_uniformData[id].m_type, source)");
  table->bindUniformValue(id, source.get(), 386);
  com_Array<intrusive_ptr<qv::QVBaseImpl>> sources;
  sources.allocate(1);
  EXPECT_EQ(table->getUniformBinding(id, &sources), 386);
  EXPECT_EQ(sources[0].get(), source.get());
  // A null source removes the binding. Property 0 would fail the range check, so this case must
  // not go through it.
  table->bindUniformValue(id, nullptr, 0);
  EXPECT_EQ(table->getUniformBinding(id, nullptr), 0);
}

TEST(ShaderUniformBindings, TrackBindingNeedsMatchingTypeAndChannel) {
  auto table = qv::makeObject<ShaderUniformsImpl>();
  int32_t a = table->addUniform("a", U::UVT_FLOAT, 0);
  int32_t b = table->addUniform("b", U::UVT_FLOAT, 0);
  // The chain supplies a single value, so channel 0 is the only one a float uniform can take from
  // it; channel 1 is refused below.
  auto track = qv::makeObject<qv::AnimationTrackImpl>(qvtest::constantChain({0.5f}), int32_t(U::UVT_FLOAT), true);
  EXPECT_QV_THROW(table->addAnimationTrack(b, intrusive_ptr<qv::AnimationTrackImpl>(), 0),
                  KW_OZM_EXCEPTION_NULL_POINTER, "!animationTrack");
  EXPECT_QV_THROW(table->addAnimationTrack(b, track, 1), KW_OZM_EXCEPTION_CHANNEL_OUT_OF_RANGE, "channel");
  table->addAnimationTrack(b, track, 0);
  EXPECT_EQ(table->getAnimationTrackCount(), 1);
  EXPECT_EQ(table->getAnimationTrackUniform(0), b);
  // The first uniform has the same type but must stay unbound, which shows that the track is
  // attached by id and not by the first fitting type.
  EXPECT_EQ(table->getUniformData(a).m_binding.kind, 0);
  EXPECT_FALSE(table->duplicate());
}

}  // namespace
