/*
 * Checks how VertexBufferImpl ties separate vertex arrays into one buffer with named attribute
 * records, a common vertex count, converted float or byte caches and GL buffers. Setters attach
 * arrays that stay shared with their callers; reads such as getVertex or verticesArray go through
 * the caches, and bindStandardAttribute uploads to GL. Three marks tell what is out of date: the
 * version of an array, the change counter of a buffer, and a program-wide draw-data epoch. Upload
 * tests declare qvtest::FakeGL before the buffers, so it is in place for the first bind and still
 * there when the buffers are destroyed.
 */
#include "qv_VertexBuffer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "qv_AnimationTrack.h"
#include "qv_GLFake.h"
#include "qv_TestSupport.h"

namespace {

using boost::intrusive_ptr;
using qv::IVertexArray;
using qv::VertexArrayImpl;
using qv::VertexBufferImpl;

// With no values the array keeps the zero fill it was made with. Otherwise values must hold at
// least vertices * components floats, or set throws.
intrusive_ptr<VertexArrayImpl> floats(int32_t vertices, int32_t components, std::vector<float> values = {}) {
  auto array = qv::makeObject<VertexArrayImpl>(vertices, components, IVertexArray::FLOAT);
  if (!values.empty()) {
    m3g_MemBuffer<float> b(int32_t(values.size()));
    for (size_t i = 0; i < values.size(); ++i) b[int32_t(i)] = values[i];
    array->set(0, vertices, b);
  }
  return array;
}

// For arrays whose type or shape is what matters; the contents are zero until a test writes them.
intrusive_ptr<VertexArrayImpl> typed(int32_t vertices, int32_t components, int32_t type) {
  return qv::makeObject<VertexArrayImpl>(vertices, components, type);
}

ozm_BasicString<char> text(const char* s) { return ozm_BasicString<char>(s, -1); }

// Uses the stored length, so the result does not depend on a terminating zero.
std::string nameOf(const qv::AttribInfo& record) { return std::string(record.name.data(), record.name.length()); }

m3g_MemBuffer<float> values(std::vector<float> v) {
  m3g_MemBuffer<float> b(int32_t(v.size()));
  for (size_t i = 0; i < v.size(); ++i) b[int32_t(i)] = v[i];
  return b;
}

// ---- records ---------------------------------------------------------------------------

TEST(VertexBufferRecords, NewBufferHasColorThenPointSizeRecords) {
  auto vb = qv::makeObject<VertexBufferImpl>();
  ASSERT_EQ(vb->getAttribInfoCount(), 2);
  EXPECT_EQ(nameOf(vb->getAttribInfo(0)), "qv_color");
  EXPECT_EQ(nameOf(vb->getAttribInfo(1)), "qv_pointsize");
  // Both records exist before anything is attached. They are not present, yet already report 4
  // components, the point size record included.
  for (int32_t i = 0; i < 2; ++i) {
    EXPECT_FALSE(vb->getAttribInfo(i).present);
    EXPECT_EQ(vb->getAttribInfo(i).componentCount, 4);
  }
  EXPECT_EQ(vb->getAttribInfo(0).glType, GL_UNSIGNED_BYTE);
  EXPECT_EQ(vb->getVertexCount(), 0);
  EXPECT_FALSE(vb->hasColors());
  EXPECT_EQ(vb->getO3DType(), 65567);
}

TEST(VertexBufferRecords, SetPositionsAppendsPresentPositionRecord) {
  auto vb = qv::makeObject<VertexBufferImpl>();
  vb->setPositions(floats(10, 3), 1.0f, nullptr);
  EXPECT_EQ(vb->getVertexCount(), 10);
  int32_t index = vb->findAttribInfo(text("qv_position"));
  // A missing record gives -1, so the test must stop here rather than use it as an index below.
  ASSERT_EQ(index, 2);
  EXPECT_TRUE(vb->getAttribInfo(index).present);
  EXPECT_TRUE(vb->getAttribInfo(index).standard);
  EXPECT_EQ(vb->getAttribInfo(index).componentCount, 3);
  EXPECT_EQ(vb->getAttribInfo(index).glType, GL_FLOAT);
}

TEST(VertexBufferRecords, TexCoordRecordsAreNamedByUnitDigit) {
  auto vb = qv::makeObject<VertexBufferImpl>();
  // The unit number becomes the last character of the name, so unit 7 is found as qv_texcoord7,
  // while the bare stem without a digit finds nothing.
  vb->setTexCoords(7, floats(2, 2), 1.0f, nullptr);
  int32_t index = vb->findAttribInfo(text("qv_texcoord7"));
  ASSERT_GE(index, 0);
  EXPECT_EQ(vb->getAttribInfo(index).standardType, 12);
  EXPECT_EQ(vb->findAttribInfo(text("qv_texcoord")), -1);
}

TEST(VertexBufferRecords, CustomAttributeSetTwiceKeepsOneRecordWithSecondArray) {
  auto vb = qv::makeObject<VertexBufferImpl>();
  auto first = typed(4, 4, IVertexArray::BYTE);
  auto second = typed(4, 4, IVertexArray::BYTE);
  vb->setAttribute(text("bone_indices"), first, false);
  vb->setAttribute(text("bone_weights"), floats(4, 4), true);
  // Setting a known name replaces the array and the normalized flag in its record. The weights set
  // in between show that the record is found by name and not just as the last one. Three calls
  // therefore leave 4 records: the 2 built in and 2 custom.
  vb->setAttribute(text("bone_indices"), second, true);
  EXPECT_EQ(vb->getAttribInfoCount(), 4);
  const qv::AttribInfo& record = vb->getAttribInfo(vb->findAttribInfo(text("bone_indices")));
  EXPECT_EQ(record.array.get(), second.get());
  EXPECT_TRUE(record.present);
  EXPECT_TRUE(record.normalized);
  EXPECT_FALSE(record.standard);
  EXPECT_EQ(first->getRefCount(), 1);  // the record let go of the first array
}

TEST(VertexBufferRecords, ConstantAttributeKeepsHeldArray) {
  auto vb = qv::makeObject<VertexBufferImpl>();
  auto array = floats(2, 4);
  vb->setAttribute(text("tint"), array, false);
  // Giving constants clears present and stores the four numbers, but does not release the array.
  // The record goes on holding a reference to it, so the array lives at least as long.
  vb->setAttribute(text("tint"), 1, 2, 3, 4);
  const qv::AttribInfo& record = vb->getAttribInfo(vb->findAttribInfo(text("tint")));
  EXPECT_FALSE(record.present);
  EXPECT_EQ(record.array.get(), array.get());
  EXPECT_EQ(record.constant[3], 4.0f);
  // Names compare with their length: a prefix is another name.
  EXPECT_EQ(vb->findAttribInfo(text("tin")), -1);
}

// The renderer keeps what it feeds a program's attributes from while the
// counter stays, so every change of a record moves it.
TEST(VertexBufferRecords, EveryRecordChangeMovesTheChangeCounter) {
  auto vb = qv::makeObject<VertexBufferImpl>();
  vb->setPositions(floats(4, 3), 1.0f, nullptr);
  // The changes run in this order on one buffer and build on each other: the second turns the
  // my_attr record made by the first into a constant, and the third does the same to the position
  // record attached above.
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"custom array", [&] { vb->setAttribute(text("my_attr"), floats(4, 2), false); }},
      {"custom constant", [&] { vb->setAttribute(text("my_attr"), 1.0f, 2.0f, 3.0f, 4.0f); }},
      {"standard record made constant", [&] { vb->setAttribute(text("qv_position"), 0.0f, 0.0f, 0.0f, 1.0f); }},
      {"standard record given an array", [&] { vb->setAttribute(text("qv_color"), floats(4, 4), true); }},
  };
  for (const auto& [name, change] : changes) {
    // Read anew before each change, so one that fails to move the counter cannot hide behind an
    // earlier one that did.
    const int32_t before = vb->getChangeCounter();
    change();
    EXPECT_NE(vb->getChangeCounter(), before) << name;
  }
}

// The renderer keeps what it read from a list's buffers while the
// draw-data epoch stands, or moved only for objects its batches do not
// read: every change of a buffer, and every write to an array that marks a
// change, must move it and name the buffer or array that changed.
TEST(VertexBufferDrawDataEpoch, EveryChangeMovesItAndNamesWhatChanged) {
  auto vb = qv::makeObject<VertexBufferImpl>();
  vb->setPositions(floats(4, 3), 1.0f, nullptr);
  auto bytes = typed(4, 4, IVertexArray::UBYTE);
  // This array is not attached to the buffer, so its row below shows that an array reports its own
  // writes, whether or not a buffer holds it.
  auto shorts = typed(4, 2, IVertexArray::SHORT);
  auto boneIndices = typed(4, 1, IVertexArray::BYTE);
  auto boneWeights = typed(4, 1, IVertexArray::UBYTE);
  // Attached up front so that the colour cache has an array to be built from. The colours row then
  // attaches the same array again, which must still count as a change.
  vb->setColors(bytes);
  // Sized for the whole arrays: 4 vertices of 4 components need 16 bytes, and 4 vertices of 2
  // components need 8 shorts.
  int8_t eight[16] = {};
  int16_t sixteen[8] = {};
  const void* const buffer = vb.get();
  // One row of the table: a label for failure messages, the action, and the address that the epoch
  // must name as changed. The address is only compared, not followed.
  struct Change {
    const char* name;
    std::function<void()> make;
    const void* changed;
  };
  const std::vector<Change> changes = {
      {"positions", [&] { vb->setPositions(floats(4, 3), 2.0f, nullptr); }, buffer},
      {"texture coordinates", [&] { vb->setTexCoords(1, floats(4, 2), 1.0f, nullptr); }, buffer},
      {"normals", [&] { vb->setNormals(floats(4, 3)); }, buffer},
      {"colours", [&] { vb->setColors(bytes); }, buffer},
      {"point sizes", [&] { vb->setPointSizes(floats(4, 1)); }, buffer},
      {"bone influences", [&] { vb->setBoneInfluences(boneIndices, boneWeights); }, buffer},
      {"default colour", [&] { vb->setDefaultColor(int32_t(0xFF00FF00u)); }, buffer},
      {"default point size", [&] { vb->setDefaultPointSize(3.0f); }, buffer},
      {"custom array", [&] { vb->setAttribute(text("my_attr"), floats(4, 2), false); }, buffer},
      {"custom constant", [&] { vb->setAttribute(text("my_attr"), 1.0f, 2.0f, 3.0f, 4.0f); }, buffer},
      {"position cache rebuilt", [&] { vb->createVerticesCache(); }, buffer},
      {"colour cache rebuilt", [&] { vb->createColorsCache(1.0f); }, buffer},
      {"bytes written", [&] { bytes->set(0, 4, m3g_MemBuffer<int8_t>(eight, 16, false)); }, bytes.get()},
      {"shorts written", [&] { shorts->set(0, 4, m3g_MemBuffer<int16_t>(sixteen, 8, false)); }, shorts.get()},
      {"array copied in", [&] { bytes->set(0, 2, typed(2, 4, IVertexArray::UBYTE)); }, bytes.get()},
      {"array resized", [&] { bytes->resize(4, 4, IVertexArray::UBYTE); }, bytes.get()},
  };
  for (const Change& change : changes) {
    const uint32_t before = qv::drawDataEpoch();
    change.make();
    const uint32_t after = qv::drawDataEpoch();
    EXPECT_NE(after, before) << change.name;
    bool named = false;
    // One action may move the epoch by several steps, so every step between the two readings is
    // searched and a single match is enough. Looping on inequality instead of less-than still
    // works if the unsigned epoch wraps round to 0.
    for (uint32_t at = before; at != after; ++at) named = named || qv::drawDataChangeFrom(at) == change.changed;
    EXPECT_TRUE(named) << change.name;
  }
}

TEST(VertexBufferRecords, DuplicateKeepsRecordsAndSharesArrays) {
  auto vb = qv::makeObject<VertexBufferImpl>();
  auto positions = floats(3, 3);
  auto custom = floats(3, 1);
  vb->setPositions(positions, 2.0f, nullptr);
  vb->setAttribute(text("my_attr"), custom, false);
  vb->setDefaultColor(int32_t(0x80FF0000u));
  // The duplicate copies the records but shares the arrays behind them, as the equal pointers
  // below show. A later write to such an array therefore reaches both buffers.
  auto copy = boost::static_pointer_cast<VertexBufferImpl>(vb->duplicate());
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->getPositions(nullptr).get(), positions.get());
  EXPECT_EQ(copy->getVertexCount(), 3);
  ASSERT_EQ(copy->getAttribInfoCount(), vb->getAttribInfoCount());
  for (int32_t i = 0; i < vb->getAttribInfoCount(); ++i)
    EXPECT_EQ(nameOf(copy->getAttribInfo(i)), nameOf(vb->getAttribInfo(i)));
  EXPECT_EQ(copy->getAttribInfo(copy->findAttribInfo(text("my_attr"))).array.get(), custom.get());
  // Component 0 is red and comes from bits 16 to 23 of the packed colour: 0xFF of 0x80FF0000 gives
  // 255 / 255 = 1.0.
  EXPECT_EQ(copy->getDefaultColor()[0], 1.0f);
  // The counter and the GL names belong to one buffer and are not carried over. As a buffer
  // deletes its names when destroyed, two buffers must not hold the same one.
  EXPECT_EQ(copy->getChangeCounter(), 0);
  EXPECT_EQ(copy->getGLBuffer(qv::ATTRIB_POSITION), 0u);
}

// ---- vertex-count rule and setter checks ------------------------------------------------------

TEST(VertexBufferVertexCount, MismatchedSecondArrayIsRefused) {
  auto vb = qv::makeObject<VertexBufferImpl>();
  vb->setPositions(floats(10, 3), 1.0f, nullptr);
  // Positions fix the count at 10, so normals for 9 vertices are refused. The check has to come
  // before any state changes: neither the attachment nor the counter may show a trace of the
  // failed call.
  int32_t counter = vb->getChangeCounter();
  EXPECT_QV_THROW(vb->setNormals(floats(9, 3)), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "numVertices != vertexCount");
  EXPECT_FALSE(vb->hasNormals());
  EXPECT_EQ(vb->getChangeCounter(), counter);
}

TEST(VertexBufferVertexCount, OnlyAttributeMayChangeCountAndClearingResetsIt) {
  auto vb = qv::makeObject<VertexBufferImpl>();
  vb->setPositions(floats(10, 3), 1.0f, nullptr);
  // Positions are the only attribute attached, so no other array has to agree with them and the
  // count may go from 10 to 12. Removing that last array brings the count back to 0.
  vb->setPositions(floats(12, 3), 1.0f, nullptr);
  EXPECT_EQ(vb->getVertexCount(), 12);
  vb->setPositions(nullptr, 1.0f, nullptr);
  EXPECT_EQ(vb->getVertexCount(), 0);
}

TEST(VertexBufferSetters, PositionBiasOfTwoComponentsKeepsZ) {
  auto vb = qv::makeObject<VertexBufferImpl>();
  // The temporary bias lives only until the end of this statement. Its 7 is still reported
  // afterwards, so the setter has to copy the numbers and must not keep the pointer.
  vb->setPositions(floats(1, 3), 1.0f, &static_cast<const m3g_MemBuffer<float>&>(values({0, 0, 7})));
  m3g_MemBuffer<float> bias = values({1, 2});
  // Two-component positions take a bias of two values, which replace x and y only. The z bias of 7
  // stays from the earlier call.
  vb->setPositions(floats(1, 2), 3.0f, &bias);
  // The scale comes first, then the x, y and z bias. All four are required even though the
  // positions now have two components, which is why a length of 3 is refused below.
  m3g_MemBuffer<float> scaleBias(4);
  vb->getPositions(&scaleBias);
  EXPECT_EQ(scaleBias[0], 3.0f);
  EXPECT_EQ(scaleBias[1], 1.0f);
  EXPECT_EQ(scaleBias[2], 2.0f);
  EXPECT_EQ(scaleBias[3], 7.0f);
  m3g_MemBuffer<float> tooShort(3);
  EXPECT_QV_THROW(vb->getPositions(&tooShort), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "scaleBias->length() < 4");
}

TEST(VertexBufferSetters, RefusalsByAttribute) {
  auto vb = qv::makeObject<VertexBufferImpl>();
  EXPECT_QV_THROW(vb->setPositions(floats(2, 1), 1, nullptr), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  "numComponents < 2 || numComponents > 4");
  // Three-component positions need three bias values. The limit is the smaller of 3 and the
  // component count, so four-component positions need no more than three either.
  m3g_MemBuffer<float> shortBias(2);
  EXPECT_QV_THROW(vb->setPositions(floats(2, 3), 1, &shortBias), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  "bias->length() < zunMin(3, numComponents)");
  EXPECT_QV_THROW(vb->setNormals(floats(2, 4)), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  "vertexArray->getComponentCount() != 3");
  EXPECT_QV_THROW(vb->setColors(typed(2, 3, IVertexArray::SHORT)), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, nullptr);
  EXPECT_QV_THROW(vb->setColors(floats(2, 2)), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  "numComponents < 3 || numComponents > 4");
  // The condition names BYTE and SHORT; FLOAT and HALF sizes are both accepted in other tests.
  EXPECT_QV_THROW(vb->setPointSizes(typed(2, 1, IVertexArray::SHORT)), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  "componentType == IVertexArray::BYTE || componentType == IVertexArray::SHORT");
  EXPECT_QV_THROW(vb->setPointSizes(floats(2, 2)), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  "vertexArray->getComponentCount() != 1");
  // There are 8 texture units, numbered 0 to 7, so 8 is the first index outside.
  EXPECT_QV_THROW(vb->setTexCoords(8, floats(2, 2), 1, nullptr), KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE,
                  "index < 0 || index >= NUM_TEXTURE_UNITS");
  EXPECT_QV_THROW(vb->getTexCoords(8, nullptr), KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE, nullptr);
  EXPECT_QV_THROW(vb->setDefaultPointSize(-1.0f), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "pointSize < ZUNFIXED_0");
}

TEST(VertexBufferSetters, BoneInfluenceChecks) {
  auto vb = qv::makeObject<VertexBufferImpl>();
  // Indices and weights only make sense as a pair, so one without the other is refused as a null
  // pointer. The calls after this one pass both and break one rule each: index type, component
  // count, then vertex count.
  EXPECT_QV_THROW(vb->setBoneInfluences(typed(2, 2, IVertexArray::BYTE), nullptr), KW_OZM_EXCEPTION_NULL_POINTER,
                  "(indices && !weights) || (!indices && weights)");
  EXPECT_QV_THROW(vb->setBoneInfluences(typed(2, 2, IVertexArray::SHORT), floats(2, 2)),
                  KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "indices->getComponentType() != IVertexArray::BYTE");
  EXPECT_QV_THROW(vb->setBoneInfluences(typed(2, 2, IVertexArray::BYTE), floats(2, 3)),
                  KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "indices->getComponentCount() != weights->getComponentCount()");
  EXPECT_QV_THROW(vb->setBoneInfluences(typed(2, 2, IVertexArray::BYTE), floats(3, 2)),
                  KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "numVertices != weights->getVertexCount()");
  vb->setBoneInfluences(typed(5, 2, IVertexArray::BYTE), floats(5, 2));
  // Bone arrays set the common vertex count like other attributes do, although they add no record
  // to the two built in.
  EXPECT_EQ(vb->getVertexCount(), 5);
  EXPECT_EQ(vb->getAttribInfoCount(), 2);  // no record for bones
}

TEST(VertexBufferSetters, GetTexCoordsWritesScaleAndBiasByComponentCount) {
  auto vb = qv::makeObject<VertexBufferImpl>();
  m3g_MemBuffer<float> bias = values({4, 5});
  vb->setTexCoords(1, floats(1, 2), 0.5f, &bias);
  // The 9s show how far the getter writes. Two-component coordinates fill 1 scale and 2 bias
  // values, so the fourth element keeps its 9, and 3 is the smallest length accepted. This differs
  // from getPositions, which needs 4 whatever the component count.
  m3g_MemBuffer<float> out = values({9, 9, 9, 9});
  vb->getTexCoords(1, &out);
  EXPECT_EQ(out[0], 0.5f);
  EXPECT_EQ(out[1], 4.0f);
  EXPECT_EQ(out[2], 5.0f);
  EXPECT_EQ(out[3], 9.0f);
  m3g_MemBuffer<float> tooShort(2);
  EXPECT_QV_THROW(vb->getTexCoords(1, &tooShort), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, nullptr);
}

// ---- caches ---------------------------------------------------------------------------------

TEST(VertexBufferCaches, HomogeneousPositionScalesAndBiasesByW) {
  auto vb = qv::makeObject<VertexBufferImpl>();
  m3g_MemBuffer<float> bias = values({10, 0, 0});
  // With a w of 2 the bias is multiplied by w, so that dividing by w later gives the intended
  // offset: x is 1 * 2 + 10 * 2 = 22. The scale applies to x, y and z, while w itself stays 2.
  vb->setPositions(floats(1, 4, {1, 2, 3, 2}), 2.0f, &bias);
  float x, y, z, w;
  EXPECT_EQ(vb->getVertex(0, x, y, z, w), 4);
  EXPECT_EQ(x, 22.0f);
  EXPECT_EQ(y, 4.0f);
  EXPECT_EQ(z, 6.0f);
  EXPECT_EQ(w, 2.0f);
}

TEST(VertexBufferCaches, BoundingBoxOfTwoComponentPositionsHasFlatZ) {
  auto vb = qv::makeObject<VertexBufferImpl>();
  vb->setPositions(floats(2, 2, {1, -1, -3, 5}), 1.0f, nullptr);
  // Besides the check, this call makes sure the vertex cache exists before the box is read.
  ASSERT_NE(vb->verticesArray(), nullptr);
  // The vertices are (1, -1) and (-3, 5), so the smallest x is -3 and the largest y is 5. The
  // missing z counts as 0 on both sides, not as an unset bound.
  EXPECT_EQ(vb->getBoundingBoxMin()[0], -3.0f);
  EXPECT_EQ(vb->getBoundingBoxMax()[1], 5.0f);
  EXPECT_EQ(vb->getBoundingBoxMin()[2], 0.0f);
  EXPECT_EQ(vb->getBoundingBoxMax()[2], 0.0f);
}

TEST(VertexBufferCaches, NormalsAreNormalisedAndZeroStaysZero) {
  auto vb = qv::makeObject<VertexBufferImpl>();
  // The second normal has length 5, so (0, 3, 4) becomes (0, 0.6, 0.8). The first has length 0 and
  // must skip the division, which would otherwise turn it into NaN.
  vb->setNormals(floats(2, 3, {0, 0, 0, 0, 3, 4}));
  float x, y, z;
  EXPECT_EQ(vb->getNormalVertex(0, x, y, z), 1);
  EXPECT_EQ(x, 0.0f);
  EXPECT_EQ(y, 0.0f);
  EXPECT_EQ(z, 0.0f);
  vb->getNormalVertex(1, x, y, z);
  // 0.6 and 0.8 have no exact float form, so these two compare with a tolerance of a few rounding
  // steps.
  EXPECT_FLOAT_EQ(y, 0.6f);
  EXPECT_FLOAT_EQ(z, 0.8f);
}

TEST(VertexBufferCaches, ColoursByteArrayUsesAlphaFactor) {
  auto vb = qv::makeObject<VertexBufferImpl>();
  auto colors = typed(1, 4, IVertexArray::UBYTE);
  m3g_MemBuffer<int8_t> rgba(4);
  rgba[0] = 10;
  rgba[1] = 20;
  rgba[2] = 30;
  // 200 does not fit a signed byte, but the cast keeps its bits and the UBYTE array reads them as
  // 200 again.
  rgba[3] = int8_t(200);
  colors->set(0, 1, rgba);
  vb->setColors(colors);
  // The factor applies to alpha only: 200 * 0.5 = 100, while red stays 10.
  const uint8_t* cache = vb->colorsArray(0.5f);
  ASSERT_NE(cache, nullptr);
  EXPECT_EQ(cache[0], 10);
  EXPECT_EQ(cache[3], 100);
  // An existing cache is returned whatever factor is asked for.
  EXPECT_EQ(vb->colorsArray(1.0f)[3], 100);
}

TEST(VertexBufferCaches, CacheFollowsArrayResizedAfterAttaching) {
  auto vb = qv::makeObject<VertexBufferImpl>();
  auto positions = floats(2, 3);
  vb->setPositions(positions, 1.0f, nullptr);
  ASSERT_NE(vb->verticesArray(), nullptr);
  // The cache was built for 2 vertices, or 6 floats. After this it has to be allocated again from
  // the new size, because element 149, read below, would lie far past the old end.
  positions->resize(50, 3, IVertexArray::FLOAT);
  m3g_MemBuffer<float> last = values({1, 2, 3});
  // A float write does not mark the array as changed, and the resize below clears these numbers
  // again. Hence the expected value is 0 and not 3.
  positions->set(49, 1, last);
  positions->resize(50, 3, IVertexArray::FLOAT);  // marks it changed again, zeroed
  const float* cache = vb->verticesArray();
  ASSERT_NE(cache, nullptr);
  EXPECT_EQ(cache[49 * 3 + 2], 0.0f);
}

TEST(VertexBufferCaches, TexCoordsUseUnitScaleAndBias) {
  auto vb = qv::makeObject<VertexBufferImpl>();
  m3g_MemBuffer<float> bias = values({1, 2});
  vb->setTexCoords(3, floats(2, 2, {0, 0, 4, 8}), 0.25f, &bias);
  float s, t, r, q;
  // Vertex 1 of unit 3 gives s = 4 * 0.25 + 1 = 2 and t = 8 * 0.25 + 2 = 4. The missing r and q
  // are filled with 0 and 1.
  EXPECT_EQ(vb->getTexVertex(1, 3, s, t, r, q), 2);
  EXPECT_EQ(s, 2.0f);
  EXPECT_EQ(t, 4.0f);
  EXPECT_EQ(r, 0.0f);
  EXPECT_EQ(q, 1.0f);
  // Unit 2 has no array, which is reported as 0 components rather than by an exception.
  EXPECT_EQ(vb->getTexVertex(0, 2, s, t, r, q), 0);
}

TEST(VertexBufferCaches, HalfPositionsAndPointSizesAreConverted) {
  auto vb = qv::makeObject<VertexBufferImpl>();
  auto positions = typed(1, 3, IVertexArray::HALF);
  // These values are exact in half precision, so the conversion to float can be compared exactly.
  positions->set(0, 1, values({0.5f, -2.0f, 1024.0f}));
  vb->setPositions(positions, 1.0f, nullptr);
  float x, y, z, w;
  vb->getVertex(0, x, y, z, w);
  EXPECT_EQ(x, 0.5f);
  EXPECT_EQ(y, -2.0f);
  EXPECT_EQ(z, 1024.0f);
  auto sizes = typed(1, 1, IVertexArray::HALF);
  sizes->set(0, 1, values({3.0f}));
  vb->setPointSizes(sizes);
  ASSERT_NE(vb->pointSizesArray(), nullptr);
  EXPECT_EQ(vb->pointSizesArray()[0], 3.0f);
}

TEST(VertexBufferCaches, UByteArrayPositionsGiveEmptyBoxAndZeroCache) {
  auto vb = qv::makeObject<VertexBufferImpl>();
  vb->setPositions(typed(2, 3, IVertexArray::UBYTE), 1.0f, nullptr);
  ASSERT_NE(vb->verticesArray(), nullptr);
  // A minimum above the maximum marks a box that no vertex was added to. UBYTE positions are
  // accepted by the setter but not converted, so code that uses the box must expect this state.
  EXPECT_GT(vb->getBoundingBoxMin()[0], vb->getBoundingBoxMax()[0]);
  float x = 9, y = 9, z = 9, w = 9;
  // The component count is still reported as 3, and the 9s are overwritten with zeros from the
  // cache.
  EXPECT_EQ(vb->getVertex(1, x, y, z, w), 3);
  EXPECT_EQ(x, 0.0f);
  EXPECT_EQ(z, 0.0f);
}

TEST(VertexBufferCaches, SharedArrayChangeIsSeenByEverySharingBuffer) {
  qvtest::FakeGL gl;
  auto first = qv::makeObject<VertexBufferImpl>();
  auto second = qv::makeObject<VertexBufferImpl>();
  auto positions = typed(1, 2, IVertexArray::SHORT);
  first->setPositions(positions, 1.0f, nullptr);
  second->setPositions(positions, 1.0f, nullptr);
  // Both buffers are bound before the write so that each already has a cache and a GL buffer with
  // the old zeros. Otherwise the second would simply build its first cache later, and nothing
  // about staleness would be tested.
  first->bindStandardAttribute(qv::ATTRIB_POSITION);
  second->bindStandardAttribute(qv::ATTRIB_POSITION);
  m3g_MemBuffer<int16_t> v(2);
  v[0] = 5;
  v[1] = 6;
  positions->set(0, 1, v);
  // The first rebuild clears the array's changed flag; the second buffer
  // still rebuilds, by the version, instead of uploading its old cache.
  EXPECT_EQ(first->verticesArray()[0], 5.0f);
  second->bindStandardAttribute(qv::ATTRIB_POSITION);
  EXPECT_EQ(gl.uploaded<float>(second->getGLBuffer(qv::ATTRIB_POSITION)), (std::vector<float>{5, 6}));
  EXPECT_EQ(second->verticesArray()[1], 6.0f);
}

TEST(VertexBufferAnimation, ColourTracksDriveDefaultColour) {
  auto vb = qv::makeObject<VertexBufferImpl>();
  float colour[] = {2.0f, -1.0f, 0.5f};
  // A return of 1 means the property was taken, while AMBIENT_COLOR below returns 0. Components
  // are clamped to 0 to 1, so 2.0 becomes 1 and -1.0 becomes 0. Alpha keeps its 1, since the
  // colour track carries three values.
  EXPECT_EQ(vb->updateProperty(qv::IAnimationTrack::COLOR, colour, 3), 1);
  EXPECT_EQ(vb->getDefaultColor()[0], 1.0f);
  EXPECT_EQ(vb->getDefaultColor()[1], 0.0f);
  EXPECT_EQ(vb->getDefaultColor()[2], 0.5f);
  EXPECT_EQ(vb->getDefaultColor()[3], 1.0f);
  EXPECT_EQ(vb->updateProperty(qv::IAnimationTrack::AMBIENT_COLOR, colour, 3), 0);
  float nan = std::numeric_limits<float>::quiet_NaN();
  // NaN compares false with everything, so a careless clamp would let it through. It has to end up
  // as 0.
  vb->updateProperty(qv::IAnimationTrack::ALPHA, &nan, 1);
  EXPECT_EQ(vb->getDefaultColor()[3], 0.0f);
}

// ---- GL upload (fake table) ------------------------------------------------------------------------

TEST(VertexBufferUpload, FloatColoursUploadAsClampedBytes) {
  qvtest::FakeGL gl;
  auto vb = qv::makeObject<VertexBufferImpl>();
  vb->setColors(floats(1, 3, {0.5f, 1.5f, -1.0f}));
  vb->bindStandardAttribute(qv::ATTRIB_COLOR);
  // 0.5 * 255 = 127.5 is cut to 127, not rounded. 1.5 and -1.0 clamp to 255 and 0, and the alpha
  // missing from a three-component array is filled with 255.
  EXPECT_EQ(gl.uploaded<uint8_t>(vb->getGLBuffer(qv::ATTRIB_COLOR)), (std::vector<uint8_t>{127, 255, 0, 255}));
  EXPECT_EQ(gl.lastUsage, GLenum(GL_STATIC_DRAW));
  // The buffer has to stay bound after the call, because GL takes an attribute pointer from
  // whatever is bound to GL_ARRAY_BUFFER at that moment.
  EXPECT_EQ(gl.bound[GL_ARRAY_BUFFER], vb->getGLBuffer(qv::ATTRIB_COLOR));
}

TEST(VertexBufferUpload, UploadsOncePerArrayVersion) {
  qvtest::FakeGL gl;
  auto vb = qv::makeObject<VertexBufferImpl>();
  auto positions = typed(2, 3, IVertexArray::SHORT);
  vb->setPositions(positions, 1.0f, nullptr);
  vb->bindStandardAttribute(qv::ATTRIB_POSITION);
  // Nothing changed since the first bind, so this one must bind without a second upload.
  vb->bindStandardAttribute(qv::ATTRIB_POSITION);
  EXPECT_EQ(gl.bufferDataCalls, 1);
  m3g_MemBuffer<int16_t> shorts(6);
  for (int32_t i = 0; i < 6; ++i) shorts[i] = int16_t(i);
  positions->set(0, 2, shorts);
  vb->bindStandardAttribute(qv::ATTRIB_POSITION);
  EXPECT_EQ(gl.bufferDataCalls, 2);
  EXPECT_EQ(gl.uploaded<float>(vb->getGLBuffer(qv::ATTRIB_POSITION)), (std::vector<float>{0, 1, 2, 3, 4, 5}));
  // The new contents went into the GL buffer that already existed; a change of data must not cost
  // a new name.
  EXPECT_EQ(gl.genCalls, 1);
}

TEST(VertexBufferUpload, FloatRewriteIsUploadedOnlyAfterReattaching) {
  qvtest::FakeGL gl;
  auto vb = qv::makeObject<VertexBufferImpl>();
  auto positions = floats(1, 3, {1, 2, 3});
  vb->setPositions(positions, 1.0f, nullptr);
  vb->bindStandardAttribute(qv::ATTRIB_POSITION);
  // Float writes leave the array version alone, so the next bind sees nothing new and GL keeps 1,
  // 2, 3. Code that rewrites float arrays has to attach them again to get them uploaded.
  positions->set(0, 1, values({7, 8, 9}));
  vb->bindStandardAttribute(qv::ATTRIB_POSITION);
  EXPECT_EQ(gl.uploaded<float>(vb->getGLBuffer(qv::ATTRIB_POSITION)), (std::vector<float>{1, 2, 3}));
  // Attaching the same array again is enough to discard the cache, even though the pointer and the
  // version are unchanged.
  vb->setPositions(positions, 1.0f, nullptr);
  vb->bindStandardAttribute(qv::ATTRIB_POSITION);
  EXPECT_EQ(gl.uploaded<float>(vb->getGLBuffer(qv::ATTRIB_POSITION)), (std::vector<float>{7, 8, 9}));
}

TEST(VertexBufferUpload, NewGenerationMakesNewNamesAndDeletesOnlyWhenAsked) {
  qvtest::FakeGL gl;
  auto vb = qv::makeObject<VertexBufferImpl>();
  vb->setNormals(floats(1, 3, {0, 0, 1}));
  vb->bindStandardAttribute(qv::ATTRIB_NORMAL);
  GLuint first = vb->getGLBuffer(qv::ATTRIB_NORMAL);
  // With false the old name is dropped without a delete call. The next bind makes a new name and
  // uploads again, although the normals did not change.
  qv::invalidateGLResources(false);
  vb->bindStandardAttribute(qv::ATTRIB_NORMAL);
  GLuint second = vb->getGLBuffer(qv::ATTRIB_NORMAL);
  EXPECT_NE(second, first);
  EXPECT_TRUE(gl.deleted.empty());
  EXPECT_EQ(gl.bufferDataCalls, 2);
  qv::invalidateGLResources(true);
  vb->bindStandardAttribute(qv::ATTRIB_NORMAL);
  // With true the name in use is deleted as well. Only the second one appears: the first was
  // forgotten by the earlier call and must not be deleted late, when GL might have given that
  // number to another buffer.
  EXPECT_EQ(gl.deleted, (std::vector<GLuint>{second}));
  EXPECT_EQ(gl.bufferDataCalls, 3);
}

TEST(VertexBufferUpload, DestructorDeletesCurrentNames) {
  qvtest::FakeGL gl;
  GLuint name;
  {
    // The inner scope destroys the buffer while the fake GL is still alive to record the deletion.
    // The name is copied out first because it cannot be asked for afterwards.
    auto vb = qv::makeObject<VertexBufferImpl>();
    vb->setPointSizes(floats(2, 1, {1, 2}));
    vb->bindStandardAttribute(qv::ATTRIB_POINTSIZE);
    name = vb->getGLBuffer(qv::ATTRIB_POINTSIZE);
  }
  EXPECT_EQ(gl.deleted, (std::vector<GLuint>{name}));
}

}  // namespace
