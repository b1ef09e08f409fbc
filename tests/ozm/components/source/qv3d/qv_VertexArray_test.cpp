/*
 * Checks how VertexArrayImpl stores vertex components, converts them on typed reads and writes,
 * refuses bad arguments and counts its changes. A typical test makes an array with makeArray,
 * fills it through one of the set overloads, and reads it back through get, getValue or the raw
 * bytes of data(). The helpers buffer and contents convert between std::vector and m3g_MemBuffer,
 * so that inputs and results can be compared as plain lists. Refusals are matched by exception
 * code and by condition text, so rewording a condition in the class can fail a test here.
 */
#include "qv_VertexArray.h"

#include <gtest/gtest.h>

#include <vector>

#include "qv_TestSupport.h"

namespace {

using boost::intrusive_ptr;
using qv::IVertexArray;
using qv::VertexArrayImpl;

// Passes the shape on unchecked, so the bad-shape test can use it to see construction itself
// throw.
intrusive_ptr<VertexArrayImpl> makeArray(int32_t vertices, int32_t components, int32_t type) {
  return qv::makeObject<VertexArrayImpl>(vertices, components, type);
}

// Callers have to name T, as in buffer<int16_t>({7, -8}), because a braced list gives the compiler
// nothing to deduce it from.
template <class T>
m3g_MemBuffer<T> buffer(std::vector<T> values) {
  m3g_MemBuffer<T> b(int32_t(values.size()));
  for (size_t i = 0; i < values.size(); ++i) b[int32_t(i)] = values[i];
  return b;
}

// Copies length() elements, so a comparison with an expected vector checks the length as well as
// the values.
template <class T>
std::vector<T> contents(const m3g_MemBuffer<T>& b) {
  return std::vector<T>(b.data(), b.data() + b.length());
}

// ---- construction and resize ---------------------------------------------------------

TEST(VertexArrayConstruction, NewArrayIsZeroFilledChangedVersionOne) {
  auto array = makeArray(3, 2, IVertexArray::FLOAT);
  // 3 vertices of 2 components at 4 bytes per float make 24 bytes.
  EXPECT_EQ(array->dataSize(), 24);
  for (int32_t i = 0; i < 24; ++i) EXPECT_EQ(array->data()[i], 0);
  EXPECT_TRUE(array->isChanged());
  // Construction already counts as one change; a duplicate, by contrast, starts at version 0.
  EXPECT_EQ(array->getVersion(), 1);
  EXPECT_EQ(array->getO3DType(), 65566);
}

// One refused pair of counts. The test fixes the type to SHORT, so only the counts can be the
// cause.
struct Shape {
  int32_t vertices;
  int32_t components;
};
class VertexArrayBadShape : public testing::TestWithParam<Shape> {};

// A refused resize must leave the array untouched: 7 and -8, stored before the call, have to be
// readable after it. This needs the counts to be checked before the old storage is given up.
TEST_P(VertexArrayBadShape, ResizeRefusesAndKeepsOldContents) {
  auto array = makeArray(2, 1, IVertexArray::SHORT);
  array->set(0, 2, buffer<int16_t>({7, -8}));
  EXPECT_QV_THROW(array->resize(GetParam().vertices, GetParam().components, IVertexArray::SHORT),
                  KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  "numVertices < 1 || numVertices > 65535 || numComponents < 1 || numComponents > 4");
  m3g_MemBuffer<int16_t> out(2);
  array->get(0, 2, out);
  EXPECT_EQ(contents(out), (std::vector<int16_t>{7, -8}));
  EXPECT_QV_THROW(makeArray(GetParam().vertices, GetParam().components, IVertexArray::SHORT),
                  KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "numVertices < 1");
}

// Each pair breaks one limit and keeps the other count legal: 0 and 65536 lie just outside 1 to
// 65535 vertices, 0 and 5 just outside 1 to 4 components.
INSTANTIATE_TEST_SUITE_P(OutOfRange, VertexArrayBadShape,
                         testing::Values(Shape{0, 1}, Shape{65536, 1}, Shape{1, 0}, Shape{1, 5}));

TEST(VertexArrayConstruction, TypeOutsideTableHasNoStorage) {
  // An unknown type is not refused like a bad count: the array is made, but with 0 bytes behind
  // its 4 vertices.
  auto array = makeArray(4, 3, 1234);
  EXPECT_EQ(array->dataSize(), 0);
  EXPECT_EQ(VertexArrayImpl::componentSize(IVertexArray::USHORT), 2);
}

TEST(VertexArrayDuplicate, CopiesBytesWithVersionZeroAndChanged) {
  auto array = makeArray(2, 2, IVertexArray::BYTE);
  array->set(0, 2, buffer<int8_t>({1, -2, 3, -4}));
  // The copy owns its own bytes and its own version. It is flagged as changed although its version
  // is 0, so the two must not be derived from each other.
  auto copy = boost::static_pointer_cast<VertexArrayImpl>(array->duplicate());
  ASSERT_TRUE(copy);
  EXPECT_NE(copy.get(), array.get());
  EXPECT_EQ(copy->getVersion(), 0);
  EXPECT_TRUE(copy->isChanged());
  m3g_MemBuffer<int8_t> out(4);
  copy->get(0, 2, out);
  EXPECT_EQ(contents(out), (std::vector<int8_t>{1, -2, 3, -4}));
}

// ---- typed reads and writes --------------------------------------------------------------

TEST(VertexArrayTypedAccess, ByteGetFromUByteArrayIsIllegalStateThoughSetIsAccepted) {
  auto array = makeArray(1, 2, IVertexArray::UBYTE);
  // The byte write keeps the bit pattern, so -1 is stored as 0xFF and shows up as 255 in the
  // unsigned data.
  array->set(0, 1, buffer<int8_t>({-1, 5}));
  EXPECT_EQ(array->data()[0], 255);
  m3g_MemBuffer<int8_t> out(2);
  EXPECT_QV_THROW(array->get(0, 1, out), KW_OZM_EXCEPTION_ILLEGAL_STATE, "componentType != IVertexArray::BYTE");
}

TEST(VertexArrayTypedAccess, FloatGetConvertsSignedBytesAndShorts) {
  auto bytes = makeArray(1, 2, IVertexArray::BYTE);
  // The float read converts by value and does not normalise: -1 becomes -1.0, and the short 32767
  // below becomes 32767.0, not 1.0.
  bytes->set(0, 1, buffer<int8_t>({-1, 100}));
  m3g_MemBuffer<float> out(2);
  bytes->get(0, 1, out);
  EXPECT_EQ(contents(out), (std::vector<float>{-1.0f, 100.0f}));
  auto shorts = makeArray(1, 2, IVertexArray::SHORT);
  shorts->set(0, 1, buffer<int16_t>({-300, 32767}));
  shorts->get(0, 1, out);
  EXPECT_EQ(contents(out), (std::vector<float>{-300.0f, 32767.0f}));
}

TEST(VertexArrayTypedAccess, FloatGetOfUByteArrayGivesDefinedDefaults) {
  auto array = makeArray(2, 4, IVertexArray::UBYTE);
  array->set(0, 2, buffer<int8_t>({1, 2, 3, 4, 5, 6, 7, 8}));
  // The 9s prove that the read writes every element. UBYTE has no float conversion here, so the
  // stored 1 to 8 are ignored and both vertices come out as 0, 0, 0, 1.
  m3g_MemBuffer<float> out = buffer<float>({9, 9, 9, 9, 9, 9, 9, 9});
  array->get(0, 2, out);
  EXPECT_EQ(contents(out), (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1}));
}

TEST(VertexArrayTypedAccess, HalfSetStoresRoundedPatternsAndReadsBack) {
  auto array = makeArray(1, 2, IVertexArray::HALF);
  int32_t version = array->getVersion();
  array->set(0, 1, buffer<float>({1.0f, -2.5f}));
  m3g_MemBuffer<int16_t> raw(2);
  array->get(0, 1, raw);
  // 1.0 has exponent 15 and no fraction bits, giving 0x3C00. -2.5 is -1.25 * 2, so sign bit,
  // exponent 16 and fraction 0x100 give 0xC100. Both are exact, so they read back unchanged.
  EXPECT_EQ(uint16_t(raw[0]), 0x3C00);
  EXPECT_EQ(uint16_t(raw[1]), 0xC100);
  m3g_MemBuffer<float> values(2);
  array->get(0, 1, values);
  EXPECT_EQ(contents(values), (std::vector<float>{1.0f, -2.5f}));
  EXPECT_EQ(array->getVersion(), version);  // float writes are not marked
  // The same bits written as shorts do count as a change, even though the stored contents stay
  // equal.
  array->set(0, 1, raw);
  EXPECT_EQ(array->getVersion(), version + 1);
}

TEST(VertexArrayTypedAccess, TypeRulesOfEachOperation) {
  // Counts and ranges are valid throughout, so the component type alone decides. Reads and writes
  // differ: a float write refuses a BYTE array, although a float read converts one.
  auto floats = makeArray(1, 1, IVertexArray::FLOAT);
  m3g_MemBuffer<int16_t> shorts(1);
  m3g_MemBuffer<int8_t> bytes(1);
  EXPECT_QV_THROW(floats->get(0, 1, shorts), KW_OZM_EXCEPTION_ILLEGAL_STATE,
                  "componentType != IVertexArray::SHORT && componentType != IVertexArray::HALF");
  EXPECT_QV_THROW(floats->set(0, 1, bytes), KW_OZM_EXCEPTION_ILLEGAL_STATE,
                  "componentType != IVertexArray::BYTE && componentType != IVertexArray::UBYTE");
  EXPECT_QV_THROW(floats->set(0, 1, shorts), KW_OZM_EXCEPTION_ILLEGAL_STATE,
                  "componentType != IVertexArray::HALF && componentType != IVertexArray::SHORT");
  auto byteArray = makeArray(1, 1, IVertexArray::BYTE);
  EXPECT_QV_THROW(byteArray->set(0, 1, buffer<float>({1})), KW_OZM_EXCEPTION_ILLEGAL_STATE,
                  "componentType != IVertexArray::HALF && componentType != IVertexArray::FLOAT");
}

TEST(VertexArrayRanges, ChecksCountThenRange) {
  auto array = makeArray(3, 2, IVertexArray::FLOAT);
  m3g_MemBuffer<float> four(4);
  // 3 vertices of 2 components need 6 values and the buffer holds 4.
  EXPECT_QV_THROW(array->get(0, 3, four), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  "(numVertices < 0) || (values.length() < numVertices * getComponentCount())");
  // 2 vertices fit the 4 values, so the count check passes and the range check fails: 2 + 2 is
  // beyond 3 vertices.
  EXPECT_QV_THROW(array->get(2, 2, four), KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE,
                  "(firstVertex < 0) || (firstVertex + numVertices > getVertexCount())");
  EXPECT_QV_THROW(array->set(-1, 1, four), KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE,
                  "firstVertex < 0 || firstVertex + numVertices > getVertexCount()");
  EXPECT_QV_THROW(array->set(0, -1, four), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  "numVertices < 0 || values.length() < numVertices * getComponentCount()");
  array->get(3, 0, four);  // an empty range at the end moves nothing
}

// ---- copying between arrays -------------------------------------------------------------

TEST(VertexArrayCopy, RefusesNullAndMismatchedSources) {
  auto array = makeArray(4, 2, IVertexArray::SHORT);
  EXPECT_QV_THROW(array->set(0, 1, intrusive_ptr<VertexArrayImpl>()), KW_OZM_EXCEPTION_NULL_POINTER, "!src");
  EXPECT_QV_THROW(array->set(0, 1, makeArray(4, 3, IVertexArray::SHORT)), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  "src->getComponentCount() != this->getComponentCount() || src->getComponentType() != "
                  "this->getComponentType()");
  EXPECT_QV_THROW(array->set(0, 5, makeArray(4, 2, IVertexArray::SHORT)), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  "numVertices < 0 || src->getVertexCount() < numVertices");
  // The source has the 4 vertices asked for; it is the destination that is too short, since 1 + 4
  // exceeds 4.
  EXPECT_QV_THROW(array->set(1, 4, makeArray(4, 2, IVertexArray::SHORT)), KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE,
                  "firstVertex < 0 || firstVertex + numVertices > getVertexCount()");
}

TEST(VertexArrayCopy, CopyIntoItselfMovesLeadingVerticesUp) {
  auto array = makeArray(4, 1, IVertexArray::SHORT);
  array->set(0, 4, buffer<int16_t>({1, 2, 3, 4}));
  int32_t version = array->getVersion();
  // Source vertices 0 to 2 go to 1 to 3, so the ranges overlap. The copy must behave as if the
  // source were read first; a plain forward loop would spread the first value and give 1, 1, 1, 1.
  array->set(1, 3, array);
  m3g_MemBuffer<int16_t> out(4);
  array->get(0, 4, out);
  EXPECT_EQ(contents(out), (std::vector<int16_t>{1, 1, 2, 3}));
  EXPECT_EQ(array->getVersion(), version + 1);
}

TEST(VertexArrayCompatibility, NeedsSameTypeCountAndComponents) {
  auto a = makeArray(10, 3, IVertexArray::FLOAT);
  EXPECT_FALSE(a->isCompatibleArray(nullptr));
  // The temporary array lives until the end of the full expression, so the raw pointer stays valid
  // during the call.
  EXPECT_FALSE(a->isCompatibleArray(makeArray(11, 3, IVertexArray::FLOAT).get()));
  EXPECT_FALSE(a->isCompatibleArray(makeArray(10, 3, IVertexArray::HALF).get()));
  EXPECT_TRUE(a->isCompatibleArray(makeArray(10, 3, IVertexArray::FLOAT).get()));
}

// ---- getValue -------------------------------------------------------------------------------

TEST(VertexArrayGetValue, FillsMissingComponentsWithZeroAndOne) {
  auto array = makeArray(2, 2, IVertexArray::SHORT);
  array->set(0, 2, buffer<int16_t>({1, 2, -3, 4}));
  float x, y, z, w;
  // Vertex 1 starts at element 1 * 2, so x and y are -3 and 4. The missing z and w take the
  // defaults 0 and 1.
  array->getValue(1, x, y, z, w);
  EXPECT_EQ(x, -3.0f);
  EXPECT_EQ(y, 4.0f);
  EXPECT_EQ(z, 0.0f);
  EXPECT_EQ(w, 1.0f);
}

TEST(VertexArrayGetValue, UByteArrayGivesDefaultVertexInsteadOfLeavingOutputsUnset) {
  auto array = makeArray(1, 4, IVertexArray::UBYTE);
  array->set(0, 1, buffer<int8_t>({10, 20, 30, 40}));
  // Starting at 9 shows that all four outputs are written, with the same defaults that the float
  // get gives for UBYTE arrays.
  float x = 9, y = 9, z = 9, w = 9;
  array->getValue(0, x, y, z, w);
  EXPECT_EQ(x, 0.0f);
  EXPECT_EQ(y, 0.0f);
  EXPECT_EQ(z, 0.0f);
  EXPECT_EQ(w, 1.0f);
}

TEST(VertexArrayGetValue, ReadsFourComponentHalfs) {
  auto array = makeArray(1, 4, IVertexArray::HALF);
  // With four components no default is filled in, so w must come from the array. The values are
  // exact as halfs, which allows exact comparison.
  array->set(0, 1, buffer<float>({0.5f, -1.0f, 2.0f, 4.0f}));
  float x, y, z, w;
  array->getValue(0, x, y, z, w);
  EXPECT_EQ(x, 0.5f);
  EXPECT_EQ(y, -1.0f);
  EXPECT_EQ(z, 2.0f);
  EXPECT_EQ(w, 4.0f);
}

}  // namespace
