/*
 * Tests how an index buffer stores, numbers, validates and uploads its indices. Buffers are built
 * from explicit index data or from a first index, as strips or as lists, and the tests check the
 * layout chosen, the expanded indices read back, the triangle lookup and the exception for bad
 * input. Helper functions unpack a buffer into plain vectors so that whole sequences can be
 * compared. The later tests follow one buffer through commit, reset, duplicate and bind, with a
 * fake GL counting uploads and recording deleted names.
 */
#include "qv_IndexBuffer.h"

#include <gtest/gtest.h>

#include <vector>

#include "qv_GLFake.h"
#include "qv_TestSupport.h"

namespace {

using boost::intrusive_ptr;
using qv::IndexBufferImpl;
using qv::TriangleStripArrayImpl;

using qvtest::ints;

m3g_MemBuffer<int32_t> range(int32_t first, int32_t count) {
  m3g_MemBuffer<int32_t> b(count);
  for (int32_t i = 0; i < count; ++i) b[i] = first + i;
  return b;
}

// Reads the indices back expanded to separate primitives, so a strip of four vertices yields six
// values. The output is sized with getIndexCount() because getIndices() refuses a shorter buffer.
std::vector<int32_t> indicesOf(const IndexBufferImpl& buffer) {
  m3g_MemBuffer<int32_t> out(buffer.getIndexCount());
  buffer.getIndices(out);
  return std::vector<int32_t>(out.data(), out.data() + out.length());
}

// Gives the joined sequence as stored for a stitched strip. The storage starts with one entry per
// strip, so the first getStripCount() values are skipped; without that, they would be mixed up
// with the vertex indices.
std::vector<int32_t> stitchedOf(const IndexBufferImpl& buffer) {
  const m3g_MemBuffer<uint16_t>& s = buffer.getStorage();
  return std::vector<int32_t>(s.data() + buffer.getStripCount(), s.data() + s.length());
}

// ---- explicit strips -------------------------------------------------------------------

// The renderer keeps what it took from an index buffer while its version
// stays, and what it read from a list's buffers while the draw-data epoch
// does: a reset moves both, also one refused half way (it has changed the
// buffer already).
TEST(IndexBufferVersion, ResetMovesItAndTheDrawDataEpoch) {
  // Starts as an implicit strip of four vertices from index 0, so the first reset also switches
  // the buffer to an explicit list.
  auto buffer = qv::makeObject<IndexBufferImpl>(int32_t(IndexBufferImpl::TRIANGLES), ints({4}), 0);
  int32_t version = buffer->getVersion();
  uint32_t epoch = qv::drawDataEpoch();
  buffer->reset(IndexBufferImpl::TRIANGLES, 1, ints({0, 1, 2}));
  EXPECT_NE(buffer->getVersion(), version);
  EXPECT_NE(qv::drawDataEpoch(), epoch);
  // The move names the buffer, so that a list that reads other buffers
  // keeps what it read.
  EXPECT_EQ(qv::drawDataChangeFrom(qv::drawDataEpoch() - 1), buffer.get());

  // Both values are read again so that the refused reset has to move them itself; the old ones
  // would differ already because of the successful reset.
  version = buffer->getVersion();
  epoch = qv::drawDataEpoch();
  EXPECT_QV_THROW(buffer->reset(IndexBufferImpl::TRIANGLES, 1, ints({0, 1, 70000})),
                  KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE, "index < 0 || index > 65535");
  EXPECT_NE(buffer->getVersion(), version);
  EXPECT_NE(qv::drawDataEpoch(), epoch);
}

TEST(IndexBufferStrips, TwoStripsStitchWithEvenJoin) {
  auto strips = qv::makeObject<TriangleStripArrayImpl>(range(0, 7), ints({3, 4}));
  EXPECT_EQ(strips->getLayout(), IndexBufferImpl::LAYOUT_STITCHED_STRIP);
  // The first strip leaves three indices, an odd count, so the join takes three extra: 2 again,
  // then 3 twice. The second strip then starts at position 6. An even start keeps its facing,
  // since every other triangle of a strip is wound the other way.
  EXPECT_EQ(stitchedOf(*strips), (std::vector<int32_t>{0, 1, 2, 2, 3, 3, 3, 4, 5, 6}));
  // Ten stitched indices draw 10 - 2 = 8 triangles, the degenerate ones of the join included.
  // getPrimitiveCount() leaves those out: 1 from the strip of three and 2 from the strip of four.
  EXPECT_EQ(strips->getDrawnPrimitiveCount(), 8);
  EXPECT_EQ(strips->getPrimitiveCount(), 3);
  EXPECT_EQ(strips->getMaxIndex(), 6);
  // The second triangle of a strip has its first two vertices swapped, 5, 4, 6 instead of 4, 5, 6,
  // so that as a separate triangle it faces the same way as in the strip.
  EXPECT_EQ(indicesOf(*strips), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 5, 4, 6}));
  EXPECT_EQ(strips->getO3DType(), 2162717);
}

TEST(IndexBufferStrips, EvenCountSoFarJoinsWithTwoIndices) {
  auto strips = qv::makeObject<TriangleStripArrayImpl>(range(0, 8), ints({4, 4}));
  // Four indices are already an even count, so repeating the last index and the next first one is
  // enough: the second strip again starts at position 6.
  EXPECT_EQ(stitchedOf(*strips), (std::vector<int32_t>{0, 1, 2, 3, 3, 4, 4, 5, 6, 7}));
  EXPECT_EQ(indicesOf(*strips), (std::vector<int32_t>{0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7}));
}

// Triangle numbers here count the degenerate triangles of the join, so they run from 0 to 7
// although only three triangles are real. A caller must not use getPrimitiveCount() as the limit
// for them.
TEST(IndexBufferStrips, StitchedTrianglesAreNumberedWithJoins) {
  auto strips = qv::makeObject<TriangleStripArrayImpl>(range(0, 7), ints({3, 4}));
  int32_t out[3];
  EXPECT_EQ(strips->getTiangleIndices(0, out), 1);
  EXPECT_EQ(std::vector<int32_t>(out, out + 3), (std::vector<int32_t>{0, 1, 2}));
  // Triangle 7 covers positions 7 to 9 of the stitched sequence, which hold 4, 5, 6. The result 2
  // marks an odd triangle, whose vertices come in strip order and not swapped; 1 marks an even one
  // and 0 a number past the end.
  EXPECT_EQ(strips->getTiangleIndices(7, out), 2);
  EXPECT_EQ(std::vector<int32_t>(out, out + 3), (std::vector<int32_t>{4, 5, 6}));
  EXPECT_EQ(strips->getTiangleIndices(8, out), 0);
}

// Five strips of three are stored as a plain list of 15 indices. Stitching them would need 27, as
// each of the four joins adds three.
TEST(IndexBufferStrips, ManyShortStripsBecomeTriangleList) {
  auto strips = qv::makeObject<TriangleStripArrayImpl>(range(0, 15), ints({3, 3, 3, 3, 3}));
  EXPECT_EQ(strips->getLayout(), IndexBufferImpl::LAYOUT_TRIANGLE_LIST);
  EXPECT_EQ(strips->getPrimitiveCount(), 5);
  EXPECT_EQ(indicesOf(*strips), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
}

TEST(IndexBufferStrips, TriangleListKeepsStripFacing) {
  auto strips = qv::makeObject<TriangleStripArrayImpl>(range(0, 16), ints({4, 4, 4, 4}));
  EXPECT_EQ(strips->getLayout(), IndexBufferImpl::LAYOUT_TRIANGLE_LIST);
  std::vector<int32_t> all = indicesOf(*strips);
  EXPECT_EQ(std::vector<int32_t>(all.begin(), all.begin() + 6), (std::vector<int32_t>{0, 1, 2, 2, 1, 3}));
  int32_t out[3];
  // Triangle 1 is odd within its strip, yet the result is 1: the list already stores it swapped as
  // 2, 1, 3, so the caller has no winding left to correct.
  EXPECT_EQ(strips->getTiangleIndices(1, out), 1);
  EXPECT_EQ(out[0], 2);
  EXPECT_EQ(strips->getTiangleIndices(8, out), 0);
}

TEST(IndexBufferStrips, LineStripsKeepIndicesAfterLengths) {
  auto lines = qv::makeObject<IndexBufferImpl>(int32_t(IndexBufferImpl::LINES), ints({2, 3}), ints({9, 8, 7, 6, 5}));
  EXPECT_EQ(lines->getLayout(), IndexBufferImpl::LAYOUT_LINE_STRIPS);
  // A line strip of n vertices gives n - 1 segments, so lengths 2 and 3 make 1 + 2 = 3. No segment
  // links the two strips, which is why 7 and 6 are not paired with each other across the gap 8, 7.
  EXPECT_EQ(lines->getPrimitiveCount(), 3);
  EXPECT_EQ(lines->getMaxIndex(), 9);
  EXPECT_EQ(indicesOf(*lines), (std::vector<int32_t>{9, 8, 7, 6, 6, 5}));
  EXPECT_FALSE(lines->hasHardwareBuffer());
  // A line buffer has no triangles, so even number 0 gives the out-of-range result.
  int32_t out[3];
  EXPECT_EQ(lines->getTiangleIndices(0, out), 0);
}

// One refused strip set: indexCount is the number of consecutive indices supplied, which need not
// match the sum of the lengths; type and text describe the expected exception.
struct StripRefusal {
  std::vector<int32_t> lengths;
  int32_t indexCount;
  int32_t type;
  const char* text;
};
class IndexBufferStripRefusal : public testing::TestWithParam<StripRefusal> {};

TEST_P(IndexBufferStripRefusal, RefusesBadStrips) {
  const StripRefusal& p = GetParam();
  EXPECT_QV_THROW(
      qv::makeObject<IndexBufferImpl>(int32_t(IndexBufferImpl::TRIANGLES), ints(p.lengths), range(0, p.indexCount)),
      p.type, p.text);
}

// The sets of one or two strips and those of four are both covered because four strips are stored
// as a triangle list, not stitched. In the last set the lengths add up to exactly 11, so the count
// is sufficient and only the length of 2 can cause the refusal.
INSTANTIATE_TEST_SUITE_P(
    Explicit, IndexBufferStripRefusal,
    testing::Values(StripRefusal{{2}, 2, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "length < 3"},
                    StripRefusal{{}, 3, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "0 == _nStrips"},
                    StripRefusal{{3, 4}, 6, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "nIndices < sumLength"},
                    StripRefusal{{3, 3, 3, 3}, 11, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "nIndices < sumLength"},
                    StripRefusal{{3, 3, 3, 2}, 11, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "length < 3"}));

// Indices are stored as 16-bit values, so 65536 would wrap to 0 and -1 to 65535 if they were not
// refused first. Point sprites are refused for a different reason: they cannot be given as strips.
TEST(IndexBufferStrips, IndexOutside16BitsIsRefused) {
  EXPECT_QV_THROW(qv::makeObject<TriangleStripArrayImpl>(ints({0, 1, 65536}), ints({3})),
                  KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE, "index < 0 || index > 65535");
  EXPECT_QV_THROW(qv::makeObject<TriangleStripArrayImpl>(ints({0, -1, 2}), ints({3})),
                  KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE, "index < 0 || index > 65535");
  EXPECT_QV_THROW(qv::makeObject<IndexBufferImpl>(int32_t(IndexBufferImpl::POINT_SPRITES), ints({3}), range(0, 3)),
                  KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, nullptr);
}

// ---- implicit strips and lists ---------------------------------------------------------------

TEST(IndexBufferImplicit, StripsFromFirstIndex) {
  auto strips = qv::makeObject<TriangleStripArrayImpl>(10, ints({4, 3}));
  EXPECT_EQ(strips->getLayout(), IndexBufferImpl::LAYOUT_IMPLICIT_STRIPS);
  EXPECT_EQ(strips->getPrimitiveCount(), 3);
  // The strips take consecutive vertices, 4 + 3 = 7 from index 10 on, so the highest is 10 + 7 - 1
  // = 16.
  EXPECT_EQ(strips->getMaxIndex(), 16);
  EXPECT_EQ(indicesOf(*strips), (std::vector<int32_t>{10, 11, 12, 12, 11, 13, 14, 15, 16}));
}

// One triangle lookup and its expected outcome. With result 0 the vertices are not compared, so
// they may stay empty.
struct TriangleCase {
  int32_t triangle;
  int32_t result;
  std::vector<int32_t> vertices;
};
class ImplicitStripTriangles : public testing::TestWithParam<TriangleCase> {};

TEST_P(ImplicitStripTriangles, GivesStripOrderAndOddness) {
  auto strips = qv::makeObject<TriangleStripArrayImpl>(0, ints({4, 3}));
  // Filled with -1, which is no valid index, so that a lookup that writes nothing cannot pass by
  // chance.
  int32_t out[3] = {-1, -1, -1};
  EXPECT_EQ(strips->getTiangleIndices(GetParam().triangle, out), GetParam().result);
  if (GetParam().result != 0) {
    EXPECT_EQ(std::vector<int32_t>(out, out + 3), GetParam().vertices);
  }
}

// Implicit strips have no joins, so the numbers run straight on: 0 and 1 lie in the strip of four,
// 2 is the first of the next strip, and 3 is already past the end.
INSTANTIATE_TEST_SUITE_P(FourThenThree, ImplicitStripTriangles,
                         testing::Values(TriangleCase{0, 1, {0, 1, 2}}, TriangleCase{1, 2, {1, 2, 3}},
                                         TriangleCase{2, 1, {4, 5, 6}}, TriangleCase{3, 0, {}}));

TEST(IndexBufferImplicit, StripLimitsAtSixteenBits) {
  // The highest fitting start: 65533 + 3 - 1 = 65535. Starting one later would need index 65536.
  // This line has no expectation of its own, as an exception would fail the test.
  qv::makeObject<TriangleStripArrayImpl>(65533, ints({3}));
  EXPECT_QV_THROW(qv::makeObject<TriangleStripArrayImpl>(65534, ints({3})), KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE,
                  "maxIndex > 65535");
  EXPECT_QV_THROW(qv::makeObject<TriangleStripArrayImpl>(0, ints({2})), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  "length < minLength");
  EXPECT_QV_THROW(qv::makeObject<TriangleStripArrayImpl>(-1, ints({3})), KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE,
                  "firstIndex < 0");
}

TEST(IndexBufferImplicit, ImplicitLineStripsGiveSegments) {
  auto lines = qv::makeObject<IndexBufferImpl>(int32_t(IndexBufferImpl::LINES), ints({3}), 5);
  EXPECT_EQ(indicesOf(*lines), (std::vector<int32_t>{5, 6, 6, 7}));
}

TEST(IndexBufferImplicit, PointSpriteListLimits) {
  // For an implicit list the count comes before the first index. All 65536 points from index 0
  // just fit, while starting at 1 would run one past the end.
  auto points = qv::makeObject<IndexBufferImpl>(int32_t(IndexBufferImpl::POINT_SPRITES), 65536, 0);
  EXPECT_EQ(points->getMaxIndex(), 65535);
  EXPECT_QV_THROW(qv::makeObject<IndexBufferImpl>(int32_t(IndexBufferImpl::POINT_SPRITES), 65536, 1),
                  KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE, "firstIndex + length > 65536");
  EXPECT_QV_THROW(qv::makeObject<IndexBufferImpl>(int32_t(IndexBufferImpl::TRIANGLES), -1, 0),
                  KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE, "firstIndex < 0 || primitiveCount < 0");
}

TEST(IndexBufferImplicit, ImplicitTriangleListReadsConsecutively) {
  auto list = qv::makeObject<IndexBufferImpl>(int32_t(IndexBufferImpl::TRIANGLES), 2, 4);
  EXPECT_EQ(indicesOf(*list), (std::vector<int32_t>{4, 5, 6, 7, 8, 9}));
  int32_t out[3];
  // Triangle 1 of a list starts at 4 + 3 * 1 = 7. Each triangle stands alone, so the result is 1
  // for odd numbers too.
  EXPECT_EQ(list->getTiangleIndices(1, out), 1);
  EXPECT_EQ(out[0], 7);
}

// ---- lists, reset and read access ---------------------------------------------------------------

TEST(IndexBufferList, CommitWithdrawsReadAccessUntilReset) {
  auto list = qv::makeObject<IndexBufferImpl>(int32_t(IndexBufferImpl::TRIANGLES), 1, ints({0, 1, 2}));
  list->commit();
  m3g_MemBuffer<int32_t> out(3);
  EXPECT_QV_THROW(list->getIndices(out), KW_OZM_EXCEPTION_ILLEGAL_STATE, "!isReadable()");
  // The reset makes the buffer readable again and also changes its primitive type, so the index
  // count falls from three to two and an output of length 1 is too short.
  list->reset(IndexBufferImpl::LINES, 1, ints({4, 5}));
  EXPECT_EQ(indicesOf(*list), (std::vector<int32_t>{4, 5}));
  m3g_MemBuffer<int32_t> tooShort(1);
  EXPECT_QV_THROW(list->getIndices(tooShort), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "indices.length() < getIndexCount()");
}

TEST(IndexBufferList, ResetRefusals) {
  auto list = qv::makeObject<IndexBufferImpl>(int32_t(IndexBufferImpl::TRIANGLES), 1, ints({0, 1, 2}));
  EXPECT_QV_THROW(list->reset(IndexBufferImpl::TRIANGLES, -1, ints({})), KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE,
                  "primitiveCount < 0");
  // Two triangles need six indices and only three are given.
  EXPECT_QV_THROW(list->reset(IndexBufferImpl::TRIANGLES, 2, ints({0, 1, 2})), KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE,
                  "indices.length() < length");
  EXPECT_QV_THROW(list->reset(7, 1, ints({0})), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, nullptr);
  // A refused reset does not bring back the earlier contents: the buffer is left with no
  // primitives instead of the triangle it was built with.
  EXPECT_EQ(list->getPrimitiveCount(), 0);
  // The bad index comes third, after a complete valid line, yet the count stays 0: a half-read
  // list is not offered as a shorter one.
  EXPECT_QV_THROW(list->reset(IndexBufferImpl::LINES, 2, ints({1, 2, 70000, 3})), KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE,
                  "index < 0 || index > 65535");
  EXPECT_EQ(list->getPrimitiveCount(), 0);
}

TEST(IndexBufferList, ResetReusesLargeEnoughStorage) {
  auto list = qv::makeObject<IndexBufferImpl>(int32_t(IndexBufferImpl::TRIANGLES), 2, range(0, 6));
  const uint16_t* before = list->getStorage().data();
  // Three indices fit in the storage for six, so the same memory is kept. The later reset to nine
  // does not fit and needs a larger block, so a data pointer must not be held across a reset.
  list->reset(IndexBufferImpl::TRIANGLES, 1, ints({5, 4, 3}));
  EXPECT_EQ(list->getStorage().data(), before);
  EXPECT_EQ(indicesOf(*list), (std::vector<int32_t>{5, 4, 3}));
  EXPECT_EQ(list->getMaxIndex(), 5);
  list->reset(IndexBufferImpl::TRIANGLES, 3, range(0, 9));
  EXPECT_EQ(list->getStorage().length(), 9);
}

TEST(IndexBufferDuplicate, CopiesStorageAndForgetsGLState) {
  // Declared before the buffers so that it is destroyed after them, since their destructors delete
  // GL names.
  qvtest::FakeGL gl;
  auto strips = qv::makeObject<TriangleStripArrayImpl>(range(0, 7), ints({3, 4}));
  strips->bind();
  auto copy = boost::static_pointer_cast<IndexBufferImpl>(strips->duplicate());
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->getO3DType(), strips->getO3DType());
  EXPECT_NE(copy->getStorage().data(), strips->getStorage().data());
  EXPECT_EQ(indicesOf(*copy), indicesOf(*strips));
  // The copy starts without a GL name although the original is bound. Sharing the name would let
  // the destructor of one delete the buffer the other still uses.
  EXPECT_EQ(copy->getGLBuffer(), 0u);
}

// ---- GL upload (fake table) --------------------------------------------------------------------

TEST(IndexBufferUpload, StitchedStripUploadsSequenceOnce) {
  qvtest::FakeGL gl;
  auto strips = qv::makeObject<TriangleStripArrayImpl>(range(0, 7), ints({3, 4}));
  strips->bind();
  strips->bind();
  EXPECT_EQ(gl.bufferDataCalls, 1);
  EXPECT_EQ(gl.bound[GL_ELEMENT_ARRAY_BUFFER], strips->getGLBuffer());
  // The upload holds just the stitched sequence, without the entries per strip at the front of the
  // storage, which GL would otherwise draw as indices.
  EXPECT_EQ(gl.uploaded<uint16_t>(strips->getGLBuffer()), (std::vector<uint16_t>{0, 1, 2, 2, 3, 3, 3, 4, 5, 6}));
}

TEST(IndexBufferUpload, ResetForcesNewUpload) {
  qvtest::FakeGL gl;
  auto list = qv::makeObject<IndexBufferImpl>(int32_t(IndexBufferImpl::LINES), 1, ints({0, 1}));
  list->bind();
  list->reset(IndexBufferImpl::LINES, 1, ints({3, 2}));
  list->bind();
  // The second bind uploads again because the contents changed in between; without that GL would
  // keep drawing 0, 1.
  EXPECT_EQ(gl.bufferDataCalls, 2);
  EXPECT_EQ(gl.uploaded<uint16_t>(list->getGLBuffer()), (std::vector<uint16_t>{3, 2}));
}

TEST(IndexBufferUpload, NewGenerationMakesNewNameDeletingOnlyWhenAsked) {
  qvtest::FakeGL gl;
  auto list = qv::makeObject<IndexBufferImpl>(int32_t(IndexBufferImpl::TRIANGLES), 1, ints({0, 1, 2}));
  list->bind();
  GLuint first = list->getGLBuffer();
  // With false the old name is dropped without a delete call, and the next bind makes a new one
  // and uploads the data again. With true, further down, the old name is deleted as well.
  qv::invalidateGLResources(false);
  list->bind();
  EXPECT_NE(list->getGLBuffer(), first);
  EXPECT_TRUE(gl.deleted.empty());
  EXPECT_EQ(gl.bufferDataCalls, 2);
  GLuint second = list->getGLBuffer();
  qv::invalidateGLResources(true);
  list->bind();
  EXPECT_EQ(gl.deleted, (std::vector<GLuint>{second}));
  // This is the reset of the smart pointer, which drops the last reference, and not the reset of
  // the index buffer. The two deleted names are the second and the third; the first is never
  // deleted.
  list.reset();
  EXPECT_EQ(gl.deleted.size(), 2u);  // the destructor deletes the current name
}

TEST(IndexBufferUpload, LayoutsWithoutHardwareBufferAreRefused) {
  qvtest::FakeGL gl;
  auto points = qv::makeObject<IndexBufferImpl>(int32_t(IndexBufferImpl::POINT_SPRITES), 2, ints({0, 1}));
  EXPECT_QV_THROW(points->bind(), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, nullptr);
  auto implicitStrips = qv::makeObject<TriangleStripArrayImpl>(0, ints({3}));
  EXPECT_QV_THROW(implicitStrips->bind(), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, nullptr);
  // Both binds are refused before any data reaches GL, so a failed bind leaves no upload behind.
  EXPECT_EQ(gl.bufferDataCalls, 0);
}

}  // namespace
