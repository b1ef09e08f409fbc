/*
 * Exercises the geometry a draw is fed with: triangle strips and lines on the index side, vertex
 * arrays and the vertex buffers that hold them on the other. Bad input raises a pending exception,
 * read by name, and leaves the object usable but empty or unchanged, so tests clear the exception
 * between cases. Buffers convert their arrays to fixed point or bytes and keep the results; a
 * write to an array must reach each buffer that holds it, through the array's list of users and
 * the buffer's dataVersion. The last tests replace GL entry points to see what a binding really
 * hands over.
 */
#include "M3gTest.h"

#include <cstdint>
#include <vector>

#include "m3g/m3g_IndexBuffer.h"
#include "m3g/m3g_TriangleStripArray.h"
#include "m3g/m3g_VertexArray.h"
#include "m3g/m3g_VertexBuffer.h"

namespace {

using Strings = std::vector<std::string>;

// Builds an array from values listed vertex by vertex: six values of 3 components make 2 vertices.
// With size 1 the values are narrowed to signed bytes, so a colour byte of 200 is written as -56.
// Callers often pass the result straight to a setter, where the temporary reference ends with the
// statement and the buffer has to hold the array itself.
com_Ref<m3g_VertexArray> makeArray(int32_t components, int32_t size, std::vector<int32_t> values) {
  const int32_t vertices = static_cast<int32_t>(values.size()) / components;
  com_Ref<m3g_VertexArray> array(new m3g_VertexArray(vertices, components, size));
  if (size == 1) {
    std::vector<int8_t> bytes(values.begin(), values.end());
    array->set(0, vertices, bytes.data());
  } else {
    std::vector<int16_t> shorts(values.begin(), values.end());
    array->set(0, vertices, shorts.data());
  }
  return array;
}

// A strip of n indices has n - 2 windows of three, so the index count is the position count plus
// 2. That holds for a single joined sequence, not for implicit strips, whose positions are counted
// strip by strip.
std::vector<int32_t> sequenceOf(const m3g_TriangleStripArray& strips) {
  std::vector<int32_t> out;
  for (int32_t i = 0; i < strips.stripPositionCount + 2; ++i) out.push_back(strips.indices[i]);
  return out;
}

class StripTest : public GLRecordingTest {};

// The triangles field counts the real ones only. Windows that repeat an index, which exist just to
// join two strips, are left out of it.
struct JoinCase {
  std::vector<int32_t> lengths;
  std::vector<int32_t> joined;
  int32_t triangles;
};

class StripJoin : public GLRecordingTest, public ::testing::WithParamInterface<JoinCase> {};

// Strips are joined by repeating the last index of one and the first of the next. After {3, 3} the
// sequence 0, 1, 2 is followed by 2, 3 and then one more 3, so that the second strip starts at
// position 6. Starting on an even position keeps its winding as it was; with {4, 3} the two
// repeats are enough.
TEST_P(StripJoin, StripsAreJoinedOnEvenPositionsAndDrawnInOneCall) {
  const JoinCase& c = GetParam();
  int32_t total = 0;
  for (int32_t l : c.lengths) total += l;
  // The indices are 0 to total - 1 in order, so each number in the joined sequence tells which
  // strip it came from.
  std::vector<int32_t> indices;
  for (int32_t i = 0; i < total; ++i) indices.push_back(i);
  m3g_TriangleStripArray strips(indices.data(), total, c.lengths.data(), static_cast<int32_t>(c.lengths.size()));
  EXPECT_EQ(pendingName(), "");
  EXPECT_EQ(sequenceOf(strips), c.joined);
  EXPECT_EQ(strips.stripPositionCount, static_cast<int32_t>(c.joined.size()) - 2);
  // The index count is that of separate triangles, joining windows included: {3, 3} joins to 9
  // indices, which makes 7 windows and a count of 21, though only 2 triangles are real.
  EXPECT_EQ(strips.getIndexCount(), 3 * strips.stripPositionCount);
  EXPECT_EQ(strips.countTriangles(), c.triangles);
  EXPECT_EQ(strips.getMaxIndex(), total - 1);
  strips.draw();
  // Mode 5 is GL_TRIANGLE_STRIP and type 5123 is GL_UNSIGNED_SHORT. The 16-bit type is why indices
  // above 65535 have to be refused at construction.
  EXPECT_EQ(calls(), Strings{"glDrawElements(5, " + std::to_string(c.joined.size()) + ", 5123, ptr)"});
  // The counters are static, so these equalities need them to stand at zero when the test begins.
  EXPECT_EQ(m3g_Graphics3D::triangleCount, c.triangles);
  EXPECT_EQ(m3g_Graphics3D::drawCallCount, 1);
}

// The rows cover a first strip of odd and of even length, a single strip that needs no join, and
// two joins in a row, where the third strip starts at position 12.
INSTANTIATE_TEST_SUITE_P(Table, StripJoin,
                         ::testing::Values(JoinCase{{3, 3}, {0, 1, 2, 2, 3, 3, 3, 4, 5}, 2},
                                           JoinCase{{4, 3}, {0, 1, 2, 3, 3, 4, 4, 5, 6}, 3},
                                           JoinCase{{5}, {0, 1, 2, 3, 4}, 3},
                                           JoinCase{{3, 3, 3}, {0, 1, 2, 2, 3, 3, 3, 4, 5, 5, 6, 6, 6, 7, 8}, 3},
                                           JoinCase{{3, 4}, {0, 1, 2, 2, 3, 3, 3, 4, 5, 6}, 3}));

// The return value tells the winding: 1 at an even position, 2 at an odd one, 0 when the position
// is out of range. The window (1, 2, 2) still reports 2, so callers that need real triangles must
// look at the indices themselves.
TEST_F(StripTest, JoinedTrianglesKeepTheirStripsWinding) {
  const int32_t indices[] = {0, 1, 2, 3, 4, 5};
  const int32_t lengths[] = {3, 3};
  m3g_TriangleStripArray strips(indices, 6, lengths, 2);
  // Every position whose window is a real triangle of a strip is an even
  // position of that strip: the first triangles of both strips report 1.
  int32_t out[4] = {9, 9, 9, 9};
  EXPECT_EQ(strips.getTriangle(0, out), 1);
  EXPECT_EQ((std::vector<int32_t>(out, out + 4)), (std::vector<int32_t>{0, 1, 2, 0}));
  EXPECT_EQ(strips.getTriangle(1, out), 2);
  EXPECT_EQ((std::vector<int32_t>(out, out + 3)), (std::vector<int32_t>{1, 2, 2}));
  EXPECT_EQ(strips.getTriangle(6, out), 1);
  EXPECT_EQ((std::vector<int32_t>(out, out + 3)), (std::vector<int32_t>{3, 4, 5}));
  // Nine joined indices have windows 0 to 6, so 7 is the first position past the end.
  EXPECT_EQ(strips.getTriangle(7, out), 0);
  EXPECT_EQ(strips.getTriangle(-1, out), 0);
}

// The strips take consecutive indices from 10: the first uses 10 to 12, the second 13 to 16. That
// gives (3 - 2) + (4 - 2) = 3 positions with no joining windows. Winding starts anew in each
// strip, so triangle 1, the first of the second strip, reports 1 and not 2.
TEST_F(StripTest, ImplicitStripsDrawOneCallEach) {
  const int32_t lengths[] = {3, 4};
  m3g_TriangleStripArray strips(10, lengths, 2);
  EXPECT_EQ(pendingName(), "");
  EXPECT_EQ(strips.getMaxIndex(), 16);
  EXPECT_EQ(strips.stripPositionCount, 3);
  // Triangles are numbered strip by strip: none spans the two strips.
  int32_t out[4];
  EXPECT_EQ(strips.getTriangle(0, out), 1);
  EXPECT_EQ((std::vector<int32_t>(out, out + 4)), (std::vector<int32_t>{10, 11, 12, 0}));
  EXPECT_EQ(strips.getTriangle(1, out), 1);
  EXPECT_EQ((std::vector<int32_t>(out, out + 4)), (std::vector<int32_t>{13, 14, 15, 0}));
  EXPECT_EQ(strips.getTriangle(2, out), 2);
  EXPECT_EQ((std::vector<int32_t>(out, out + 4)), (std::vector<int32_t>{14, 15, 16, 0}));
  EXPECT_EQ(strips.getTriangle(3, out), 0);
  strips.draw();
  EXPECT_EQ(calls(), (Strings{"glDrawArrays(5, 10, 3)", "glDrawArrays(5, 13, 4)"}));
  EXPECT_EQ(m3g_Graphics3D::triangleCount, 3);
  EXPECT_EQ(m3g_Graphics3D::drawCallCount, 2);
}

// The constructor reports through the pending exception, so a refused object still exists and must
// be harmless to draw. A position count of 0 and an empty call list show that.
TEST_F(StripTest, BadStripsRaiseAndLeaveNothingToDraw) {
  struct Case {
    const char* name;
    std::vector<int32_t> indices;  // empty: implicit from `first`
    int32_t first;
    std::vector<int32_t> lengths;
    const char* exception;
  };
  const Case cases[] = {
      {"length 2", {0, 1, 2, 3, 4}, 0, {3, 2}, "java/lang/IllegalArgumentException"},
      {"index 65536", {0, 1, 65536}, 0, {3}, "java/lang/IndexOutOfBoundsException"},
      {"negative index", {0, -1, 2}, 0, {3}, "java/lang/IndexOutOfBoundsException"},
      {"longer than the indices", {0, 1, 2, 3}, 0, {3, 3}, "java/lang/IllegalArgumentException"},
      {"no strips", {0, 1, 2}, 0, {}, "java/lang/IllegalArgumentException"},
      {"implicit length 2", {}, 0, {2}, "java/lang/IllegalArgumentException"},
      {"implicit past 65535", {}, 65534, {3}, "java/lang/IndexOutOfBoundsException"},
      {"implicit negative first", {}, -1, {3}, "java/lang/IndexOutOfBoundsException"},
  };
  for (const Case& c : cases) {
    // The pending exception and the recorded calls outlive a case. Without clearing both, a case
    // could be judged by what the one before it left.
    com_Exception::clear();
    calls().clear();
    const int32_t count = static_cast<int32_t>(c.lengths.size());
    com_Ref<m3g_TriangleStripArray> strips(
        c.indices.empty() ? new m3g_TriangleStripArray(c.first, c.lengths.data(), count)
                          : new m3g_TriangleStripArray(c.indices.data(), static_cast<int32_t>(c.indices.size()),
                                                       c.lengths.data(), count));
    EXPECT_EQ(pendingName(), c.exception) << c.name;
    EXPECT_EQ(strips->stripPositionCount, 0) << c.name;
    strips->draw();
    EXPECT_TRUE(calls().empty()) << c.name;
  }
}

TEST_F(StripTest, ImplicitStripMayEndOnTheLastIndex) {
  const int32_t lengths[] = {3};
  // The strip uses 65533, 65534 and 65535, the largest value a 16-bit index can hold. Starting one
  // later is refused in the table above.
  m3g_TriangleStripArray strips(65533, lengths, 1);
  EXPECT_EQ(pendingName(), "");
  EXPECT_EQ(strips.getMaxIndex(), 65535);
}

// Three lines use six consecutive vertices. Asking for primitive 2 fills in its end points 4 and 5
// but returns 0, since a line is no triangle. Mode 1 is GL_LINES, and drawing it leaves the draw
// call counter alone.
TEST_F(StripTest, LinesAreIndependentPairsNotCounted) {
  m3g_IndexBuffer lines(3);
  EXPECT_EQ(lines.getIndexCount(), 6);
  EXPECT_EQ(lines.getMaxIndex(), 5);
  int32_t out[4] = {0, 0, 0, 0};
  EXPECT_EQ(lines.getTriangle(2, out), 0);
  EXPECT_EQ(out[0], 4);
  EXPECT_EQ(out[1], 5);
  lines.draw();
  EXPECT_EQ(calls(), Strings{"glDrawArrays(1, 0, 6)"});
  EXPECT_EQ(m3g_Graphics3D::drawCallCount, 0);
}

class VertexArrayTest : public FrameworkTest {};

// The accepted shapes have 1 to 65535 vertices, 2 to 4 components and a component size of 1 or 2
// bytes. Each refused row breaks just one of these limits, and the refused array reports no
// vertices.
TEST_F(VertexArrayTest, ShapeIsCheckedAtConstruction) {
  struct Case {
    int32_t vertices, components, size;
    bool accepted;
  };
  const Case cases[] = {{1, 2, 1, true},  {65535, 4, 2, true}, {0, 3, 1, false}, {65536, 3, 1, false},
                        {4, 1, 1, false}, {4, 5, 2, false},    {4, 3, 3, false}, {4, 3, 0, false}};
  for (const Case& c : cases) {
    com_Exception::clear();
    com_Ref<m3g_VertexArray> a(new m3g_VertexArray(c.vertices, c.components, c.size));
    EXPECT_EQ(pendingName(), c.accepted ? "" : "java/lang/IllegalArgumentException") << c.vertices << " " << c.size;
    EXPECT_EQ(a->getVertexCount(), c.accepted ? c.vertices : 0);
  }
}

TEST_F(VertexArrayTest, SetChecksWidthAndRange) {
  com_Ref<m3g_VertexArray> a(new m3g_VertexArray(2, 2, 2));
  const int8_t bytes[4] = {1, 2, 3, 4};
  // The overload taken follows from the pointer's type, so bytes offered to an array of shorts are
  // refused as a wrong argument, although the range 0 to 2 would fit.
  a->set(0, 2, bytes);
  EXPECT_EQ(pendingName(), "java/lang/IllegalArgumentException");
  com_Exception::clear();
  const int16_t shorts[4] = {-300, 2, 3, 400};
  // Two vertices from vertex 1 on would end at 3, past the array's 2.
  a->set(1, 2, shorts);
  EXPECT_EQ(pendingName(), "java/lang/IndexOutOfBoundsException");
  com_Exception::clear();
  // The mark is cleared by hand so that the accepted write below is what sets it.
  a->changed = 0;
  a->set(0, 2, shorts);
  EXPECT_EQ(a->changed, 1);
  float x, y, z, w;
  // With two components stored, z is filled in as 0 and w as 1. The value 400 would not survive in
  // a byte, so it also shows that the full width is read.
  a->getVertex(1, &x, &y, &z, &w);
  EXPECT_EQ(x, 3.0f);
  EXPECT_EQ(y, 400.0f);
  EXPECT_EQ(z, 0.0f);
  EXPECT_EQ(w, 1.0f);
  EXPECT_TRUE(a->hasSameLayout(a.get()));
  com_Ref<m3g_VertexArray> other(new m3g_VertexArray(2, 2, 1));
  EXPECT_FALSE(a->hasSameLayout(other.get()));
  EXPECT_FALSE(a->hasSameLayout(nullptr));
  // Duplicating a vertex array yields nothing: the slot stays null, and callers must be ready for
  // that.
  com_Ref<m3g_Object3D> copy;
  a->duplicate(copy.slot());
  EXPECT_EQ(copy.get(), nullptr);
}

class VertexBufferTest : public FrameworkTest {};

// The factor is 16.16, so 0x8000 is one half. An array without alpha counts as opaque, and 255 *
// 0.5 = 127.5 is cut to 127. The result has four bytes a vertex, which puts the second vertex's
// alpha at index 7. The signed -1 is read as the unsigned byte 255.
TEST_F(VertexBufferTest, ThreeComponentColoursFadeTheirOpaqueAlpha) {
  com_Ref<m3g_VertexBuffer> vb(new m3g_VertexBuffer());
  vb->setColors(makeArray(3, 1, {-1, 0, 10, 1, 2, 3}).get());
  const uint8_t* bytes = vb->getColorsBytes(0x8000);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(bytes[0], 255);
  EXPECT_EQ(bytes[2], 10);
  EXPECT_EQ(bytes[3], 127);
  EXPECT_EQ(bytes[7], 127);
  EXPECT_EQ(vb->getColorsBytes(0x10000)[3], 255);
}

TEST_F(VertexBufferTest, FourComponentColoursScaleTheirOwnAlpha) {
  com_Ref<m3g_VertexBuffer> vb(new m3g_VertexBuffer());
  com_Ref<m3g_VertexArray> colours = makeArray(4, 1, {1, 2, 3, -56});  // alpha 200
  vb->setColors(colours.get());
  EXPECT_EQ(vb->getColorsBytes(0x8000)[3], 100);
  // The same call is made twice on purpose. The scaling must start from the array's 200 each time;
  // working on the stored result would give 50 here and could not return to 200 below.
  EXPECT_EQ(vb->getColorsBytes(0x8000)[3], 100);
  EXPECT_EQ(vb->getColorsBytes(0x10000)[3], 200);
  const int8_t changed[4] = {1, 2, 3, 50};
  colours->set(0, 1, changed);
  EXPECT_EQ(vb->getColorsBytes(0x10000)[3], 50);
  // 16-bit or two-component colours cannot be read as bytes.
  vb->setColors(makeArray(4, 2, {1, 2, 3, 4}).get());
  EXPECT_EQ(pendingName(), "java/lang/IllegalArgumentException");
  // A refused array must leave the old one in its slot.
  EXPECT_EQ(vb->colors, colours.get());
}

TEST_F(VertexBufferTest, ArraysMustAgreeOnTheVertexCount) {
  com_Ref<m3g_VertexBuffer> vb(new m3g_VertexBuffer());
  // The vectors are named after their vertex counts: 36 values of 3 components are 12 vertices, 30
  // values are 10.
  std::vector<int32_t> twelve(36, 1);
  std::vector<int32_t> ten(30, 1);
  vb->setPositions(makeArray(3, 2, twelve).get(), 1.0f, nullptr);
  vb->setNormals(makeArray(3, 1, ten).get());
  EXPECT_EQ(pendingName(), "java/lang/IllegalArgumentException");
  EXPECT_EQ(vb->normals, nullptr);
  EXPECT_EQ(vb->arrayCount, 1);
  // The count, the bit mask and the pointers describe the same set of arrays and must move
  // together, also when a setter refuses its argument.
  EXPECT_EQ(vb->arraysPresent, m3g_VertexBuffer::PositionsBit);
  EXPECT_EQ(vb->getVertexCount(), 12);
  com_Exception::clear();
  // The only array may be replaced by one of another size.
  vb->setPositions(makeArray(3, 2, ten).get(), 1.0f, nullptr);
  EXPECT_EQ(pendingName(), "");
  EXPECT_EQ(vb->getVertexCount(), 10);
  // These ten normals now agree with the replaced positions. Against the first twelve positions
  // the same shape was refused.
  vb->setNormals(makeArray(3, 1, ten).get());
  EXPECT_EQ(vb->arrayCount, 2);
  // Null releases a slot. Once the last array is gone the buffer has no vertex count, so arrays of
  // another size could be set again.
  vb->setNormals(nullptr);
  vb->setPositions(nullptr, 1.0f, nullptr);
  EXPECT_EQ(vb->arrayCount, 0);
  EXPECT_EQ(vb->arraysPresent, 0u);
  EXPECT_EQ(vb->getVertexCount(), 0);
}

// A position is value * scale + bias. The first vertex gives 2 * 0.5 + 1 = 2, 0 and -4 * 0.5 +
// 0.25 = -1.75, which is -0x1C000 in 16.16. The second gives 0, 3 and 4.25, or 0x44000. The bounds
// are the least and greatest of these on each axis.
TEST_F(VertexBufferTest, PositionsAreScaledBiasedAndBounded) {
  com_Ref<m3g_VertexBuffer> vb(new m3g_VertexBuffer());
  com_Ref<m3g_VertexArray> positions = makeArray(3, 2, {2, 0, -4, -2, 6, 8});
  const float bias[3] = {1.0f, 0.0f, 0.25f};
  vb->setPositions(positions.get(), 0.5f, bias);
  const int32_t* p = vb->getPositionsFixed(0x10000);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ((std::vector<int32_t>(p, p + 6)), (std::vector<int32_t>{0x20000, 0, -0x1C000, 0, 0x30000, 0x44000}));
  EXPECT_EQ((std::vector<int32_t>(vb->boundsMin, vb->boundsMin + 3)), (std::vector<int32_t>{0, 0, -0x1C000}));
  EXPECT_EQ((std::vector<int32_t>(vb->boundsMax, vb->boundsMax + 3)),
            (std::vector<int32_t>{0x20000, 0x30000, 0x44000}));
  // The argument is a further 16.16 factor on the finished position, bias included: 2 becomes 1
  // and 4.25 becomes 2.125, or 0x22000. Results for another factor must not be answered from what
  // was kept.
  const int32_t* half = vb->getPositionsFixed(0x8000);
  EXPECT_EQ(half[0], 0x10000);
  EXPECT_EQ(half[5], 0x22000);
  int32_t x, y, z;
  // The single position is free of the factor used in the call before. Vertex 2 is past the end of
  // a two-vertex array and returns false.
  ASSERT_TRUE(vb->getScaledPosition(1, &x, &y, &z));
  EXPECT_EQ(z, 0x44000);
  EXPECT_FALSE(vb->getScaledPosition(2, &x, &y, &z));
  float out[4];
  com_Ref<m3g_VertexArray> got;
  // The four floats are the scale followed by the three parts of the bias, so index 3 is the bias
  // on z.
  vb->getPositions(got.slot(), out);
  EXPECT_EQ(got.get(), positions.get());
  EXPECT_EQ(out[0], 0.5f);
  EXPECT_EQ(out[3], 0.25f);
  // New values reach the cache through the changed mark.
  const int16_t moved[3] = {4, 0, 0};
  // The new x is 4 * 0.5 + 1 = 3.
  positions->set(0, 1, moved);
  EXPECT_EQ(vb->getPositionsFixed(0x10000)[0], 0x30000);
}

// The normal (3, 4, 0) has length 5, and 0.6 and 0.8 in 16.16 are cut down to 39321 and 52428. A
// normal of length zero has no direction and stays zero rather than being divided by its length.
TEST_F(VertexBufferTest, NormalsAreMadeUnitLength) {
  com_Ref<m3g_VertexBuffer> vb(new m3g_VertexBuffer());
  vb->setNormals(makeArray(3, 1, {3, 4, 0, 0, 0, -7, 0, 0, 0}).get());
  const int32_t* n = vb->getNormalsFixed();
  ASSERT_NE(n, nullptr);
  EXPECT_EQ((std::vector<int32_t>(n, n + 9)), (std::vector<int32_t>{39321, 52428, 0, 0, 0, -65536, 0, 0, 0}));
  int32_t x, y, z;
  // The single normal comes back as it was stored, shifted to 16.16 but not brought to unit
  // length.
  ASSERT_TRUE(vb->getNormal(0, &x, &y, &z));
  EXPECT_EQ(x, 3 << 16);
  EXPECT_EQ(y, 4 << 16);
}

// Each value is scaled and biased: 2 * 0.25 + 0.5 = 1, 4 * 0.25 - 1 = 0 and 6 * 0.25 + 2 = 3.5.
// Unit 0 has no array and answers null, 0 or false. Units are 0 and 1, and a unit past them raises
// even when the array given is null.
TEST_F(VertexBufferTest, TextureCoordinatesTakeTheirUnitsScaleAndBias) {
  com_Ref<m3g_VertexBuffer> vb(new m3g_VertexBuffer());
  const float bias[3] = {0.5f, -1.0f, 2.0f};
  vb->setTexCoords(1, makeArray(3, 2, {2, 4, 6}).get(), 0.25f, bias);
  EXPECT_EQ(vb->getTexCoordsFixed(0), nullptr);
  EXPECT_EQ(vb->getTexCoordComponentCount(0), 0);
  EXPECT_EQ(vb->getTexCoordComponentCount(1), 3);
  const int32_t* t = vb->getTexCoordsFixed(1);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ((std::vector<int32_t>(t, t + 3)), (std::vector<int32_t>{0x10000, 0, 0x38000}));
  int32_t s = 0, tt = 0;
  EXPECT_TRUE(vb->getTexCoord(0, 1, &s, &tt));
  EXPECT_EQ(s, 0x10000);
  EXPECT_EQ(tt, 0);
  EXPECT_FALSE(vb->getTexCoord(0, 0, &s, &tt));
  vb->setTexCoords(2, nullptr, 1.0f, nullptr);
  EXPECT_EQ(pendingName(), "java/lang/IndexOutOfBoundsException");
}

TEST_F(VertexBufferTest, ConvertedArraysFollowNewValuesAsAFreshBufferWould) {
  // The getters answer from their caches until an array changes: after a
  // change each must give what a buffer made with the new values gives.
  const float bias[3] = {0.5f, -1.0f, 2.0f};
  auto fill = [&](m3g_VertexBuffer* vb, m3g_VertexArray* positions, m3g_VertexArray* normals,
                  m3g_VertexArray* coordinates) {
    vb->setPositions(positions, 0.5f, bias);
    vb->setNormals(normals);
    vb->setTexCoords(1, coordinates, 0.25f, bias);
  };
  com_Ref<m3g_VertexArray> positions = makeArray(3, 2, {2, 0, -4, -2, 6, 8});
  com_Ref<m3g_VertexArray> normals = makeArray(3, 1, {3, 4, 0, 0, 0, -7});
  com_Ref<m3g_VertexArray> coordinates = makeArray(2, 2, {2, 4, 6, 8});
  com_Ref<m3g_VertexBuffer> kept(new m3g_VertexBuffer());
  fill(kept.get(), positions.get(), normals.get(), coordinates.get());
  // The first round makes the converted arrays and the second reads them again, so the writes
  // below meet a buffer that has something to keep.
  for (int frame = 0; frame < 2; ++frame) {
    ASSERT_NE(kept->getPositionsFixed(0x10000), nullptr);
    ASSERT_NE(kept->getNormalsFixed(), nullptr);
    ASSERT_NE(kept->getTexCoordsFixed(1), nullptr);
  }
  const int16_t newPositions[6] = {-8, 2, 2, 10, -6, 4};
  const int8_t newNormals[6] = {0, -5, 0, 1, 1, 1};
  const int16_t newCoordinates[4] = {-2, 0, 1, 3};
  positions->set(0, 2, newPositions);
  normals->set(0, 2, newNormals);
  coordinates->set(0, 2, newCoordinates);
  // The comparison buffer is made from new arrays with the same values, so nothing converted
  // earlier can be behind its answers.
  com_Ref<m3g_VertexBuffer> fresh(new m3g_VertexBuffer());
  fill(fresh.get(), makeArray(3, 2, {-8, 2, 2, 10, -6, 4}).get(), makeArray(3, 1, {0, -5, 0, 1, 1, 1}).get(),
       makeArray(2, 2, {-2, 0, 1, 3}).get());
  // A null result becomes an empty vector, so a getter that fails on one buffer alone shows as a
  // mismatch and is not read through.
  auto six = [](const int32_t* p) { return p != nullptr ? std::vector<int32_t>(p, p + 6) : std::vector<int32_t>(); };
  auto four = [](const int32_t* p) { return p != nullptr ? std::vector<int32_t>(p, p + 4) : std::vector<int32_t>(); };
  EXPECT_EQ(six(kept->getPositionsFixed(0x10000)), six(fresh->getPositionsFixed(0x10000)));
  EXPECT_EQ((std::vector<int32_t>(kept->boundsMin, kept->boundsMin + 3)),
            (std::vector<int32_t>(fresh->boundsMin, fresh->boundsMin + 3)));
  EXPECT_EQ(six(kept->getNormalsFixed()), six(fresh->getNormalsFixed()));
  EXPECT_EQ(four(kept->getTexCoordsFixed(1)), four(fresh->getTexCoordsFixed(1)));
  EXPECT_NE(six(kept->getPositionsFixed(0x10000))[0], 0x20000);
}

TEST_F(VertexBufferTest, ASharedArraysChangeReachesEveryBufferOfIt) {
  // Arrays are shared, not copied: the buffer that rebuilds its cache
  // first must not hide the change from the others.
  com_Ref<m3g_VertexArray> positions = makeArray(3, 2, {2, 0, -4, -2, 6, 8});
  com_Ref<m3g_VertexArray> normals = makeArray(3, 1, {3, 4, 0, 0, 0, -7});
  com_Ref<m3g_VertexArray> colours = makeArray(4, 1, {1, 2, 3, 4, 5, 6, 7, 8});
  com_Ref<m3g_VertexBuffer> first(new m3g_VertexBuffer());
  com_Ref<m3g_VertexBuffer> second(new m3g_VertexBuffer());
  for (m3g_VertexBuffer* vb : {first.get(), second.get()}) {
    vb->setPositions(positions.get(), 1.0f, nullptr);
    vb->setNormals(normals.get());
    // The same array serves as positions and as coordinates, so one write has to refresh two
    // results inside each buffer as well.
    vb->setTexCoords(1, positions.get(), 1.0f, nullptr);
    vb->setColors(colours.get());
    ASSERT_NE(vb->getPositionsFixed(0x10000), nullptr);
    ASSERT_NE(vb->getNormalsFixed(), nullptr);
    ASSERT_NE(vb->getTexCoordsFixed(1), nullptr);
    ASSERT_NE(vb->getColorsBytes(0x10000), nullptr);
  }
  // The temporary vector ends with the statement, and the values are checked afterwards, so the
  // array has to copy what it is given.
  positions->set(0, 1, std::vector<int16_t>{-8, 2, 2}.data());
  normals->set(1, 1, std::vector<int8_t>{0, 9, 0}.data());
  colours->set(0, 1, std::vector<int8_t>{9, 9, 9, 9}.data());
  // The first buffer rebuilds its results before the second is asked. If that rebuilding used up
  // the only sign of the change, the second pass would fail.
  for (m3g_VertexBuffer* vb : {first.get(), second.get()}) {
    const int32_t* p = vb->getPositionsFixed(0x10000);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ((std::vector<int32_t>(p, p + 3)), (std::vector<int32_t>{-0x80000, 0x20000, 0x20000}));
    EXPECT_EQ(vb->boundsMin[0], -0x80000);
    const int32_t* n = vb->getNormalsFixed();
    ASSERT_NE(n, nullptr);
    // The second normal was written as (0, 9, 0) and comes out with unit length, which is 0x10000
    // on y.
    EXPECT_EQ((std::vector<int32_t>(n + 3, n + 6)), (std::vector<int32_t>{0, 0x10000, 0}));
    const int32_t* c = vb->getTexCoordsFixed(1);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c[0], -0x80000);
    const uint8_t* bytes = vb->getColorsBytes(0x10000);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes[0], 9);
  }
}

// Which buffers' versions a step moved, as a string of the buffers' letters.
struct HolderStep {
  const char* name;
  // On buffers a, b, c (a: positions p; b: positions p, normals n,
  // coordinates q on both units; c: positions q, colours k), with spare
  // arrays r (3 shorts) and z (4 bytes) that no buffer holds.
  void (*step)(m3g_VertexBuffer* a, m3g_VertexBuffer* b, m3g_VertexBuffer* c, m3g_VertexArray* p, m3g_VertexArray* n,
               m3g_VertexArray* q, m3g_VertexArray* k, m3g_VertexArray* r, m3g_VertexArray* z);
  // The letters stand in the order a, b, c, which is the order the test adds them in; an empty
  // string means that no version may move.
  const char* moved;
};

class ArrayHolders : public VertexBufferTest, public ::testing::WithParamInterface<HolderStep> {};

TEST_P(ArrayHolders, AWriteMovesTheVersionsOfTheArraysHoldersAlone) {
  // What is made of a buffer holds while its version stands: each write
  // must move the versions of the buffers that hold what it wrote, and no
  // other's, else one busy buffer would remake every other's records.
  com_Ref<m3g_VertexArray> p = makeArray(3, 2, {2, 0, -4, -2, 6, 8});
  com_Ref<m3g_VertexArray> n = makeArray(3, 1, {3, 4, 0, 0, 0, -7});
  com_Ref<m3g_VertexArray> q = makeArray(3, 2, {1, 1, 1, 2, 2, 2});
  com_Ref<m3g_VertexArray> k = makeArray(4, 1, {1, 2, 3, 4, 5, 6, 7, 8});
  com_Ref<m3g_VertexArray> r = makeArray(3, 2, {9, 9, 9, 8, 8, 8});
  com_Ref<m3g_VertexArray> z = makeArray(4, 1, {1, 1, 1, 1, 2, 2, 2, 2});
  com_Ref<m3g_VertexBuffer> a(new m3g_VertexBuffer());
  com_Ref<m3g_VertexBuffer> b(new m3g_VertexBuffer());
  com_Ref<m3g_VertexBuffer> c(new m3g_VertexBuffer());
  a->setPositions(p.get(), 1.0f, nullptr);
  b->setPositions(p.get(), 1.0f, nullptr);
  b->setNormals(n.get());
  b->setTexCoords(0, q.get(), 1.0f, nullptr);
  b->setTexCoords(1, q.get(), 1.0f, nullptr);
  c->setPositions(q.get(), 1.0f, nullptr);
  c->setColors(k.get());
  // The versions are read after the set-up, since setting an array moves the version of the buffer
  // it is set on.
  const uint64_t before[3] = {a->dataVersion, b->dataVersion, c->dataVersion};
  GetParam().step(a.get(), b.get(), c.get(), p.get(), n.get(), q.get(), k.get(), r.get(), z.get());
  // The step is judged by versions alone. Several steps also check the version midway, because the
  // final letters cannot tell a move made by a setter from one made by the write after it.
  std::string moved;
  if (a->dataVersion != before[0]) moved += "a";
  if (b->dataVersion != before[1]) moved += "b";
  if (c->dataVersion != before[2]) moved += "c";
  EXPECT_EQ(moved, GetParam().moved);
  EXPECT_EQ(pendingName(), "");
  // A moved version is one the buffer never had.
  EXPECT_GE(a->dataVersion, before[0]);
  EXPECT_GE(b->dataVersion, before[1]);
  EXPECT_GE(c->dataVersion, before[2]);
}

// Both arrays cover two whole vertices: three shorts each for positions or coordinates, four bytes
// each for colours.
const int16_t sixShorts[6] = {5, 5, 5, 6, 6, 6};
const int8_t eightBytes[8] = {9, 9, 9, 9, 8, 8, 8, 8};

INSTANTIATE_TEST_SUITE_P(
    Table, ArrayHolders,
    ::testing::Values(
        HolderStep{
            "SharedPositionsWritten",
            [](m3g_VertexBuffer*, m3g_VertexBuffer*, m3g_VertexBuffer*, m3g_VertexArray* p, m3g_VertexArray*,
               m3g_VertexArray*, m3g_VertexArray*, m3g_VertexArray*, m3g_VertexArray*) { p->set(0, 2, sixShorts); },
            "ab"},
        HolderStep{"NormalsWritten",
                   [](m3g_VertexBuffer*, m3g_VertexBuffer*, m3g_VertexBuffer*, m3g_VertexArray*, m3g_VertexArray* n,
                      m3g_VertexArray*, m3g_VertexArray*, m3g_VertexArray*, m3g_VertexArray*) {
                     const int8_t turned[3] = {0, 9, 0};
                     n->set(1, 1, turned);
                   },
                   "b"},
        HolderStep{
            "ArrayHeldAsCoordinatesAndPositionsWritten",
            [](m3g_VertexBuffer*, m3g_VertexBuffer*, m3g_VertexBuffer*, m3g_VertexArray*, m3g_VertexArray*,
               m3g_VertexArray* q, m3g_VertexArray*, m3g_VertexArray*, m3g_VertexArray*) { q->set(0, 2, sixShorts); },
            "bc"},
        HolderStep{
            "ColoursWritten",
            [](m3g_VertexBuffer*, m3g_VertexBuffer*, m3g_VertexBuffer*, m3g_VertexArray*, m3g_VertexArray*,
               m3g_VertexArray*, m3g_VertexArray* k, m3g_VertexArray*, m3g_VertexArray*) { k->set(0, 2, eightBytes); },
            "c"},
        HolderStep{
            "ArrayNoBufferHoldsWritten",
            [](m3g_VertexBuffer*, m3g_VertexBuffer*, m3g_VertexBuffer*, m3g_VertexArray*, m3g_VertexArray*,
               m3g_VertexArray*, m3g_VertexArray*, m3g_VertexArray* r, m3g_VertexArray*) { r->set(0, 2, sixShorts); },
            ""},
        HolderStep{"PositionsSetMovesTheSetterBufferAlone",
                   [](m3g_VertexBuffer* a, m3g_VertexBuffer*, m3g_VertexBuffer*, m3g_VertexArray*, m3g_VertexArray*,
                      m3g_VertexArray*, m3g_VertexArray*, m3g_VertexArray* r,
                      m3g_VertexArray*) { a->setPositions(r, 1.0f, nullptr); },
                   "a"},
        HolderStep{"ReplacedArrayWrittenAfterwards",
                   [](m3g_VertexBuffer* a, m3g_VertexBuffer*, m3g_VertexBuffer* c, m3g_VertexArray* p, m3g_VertexArray*,
                      m3g_VertexArray*, m3g_VertexArray*, m3g_VertexArray* r, m3g_VertexArray* z) {
                     // These two setters already move a and c. The write to p can then reach only
                     // b, which still holds it, and the three together give \"abc\".
                     a->setPositions(r, 1.0f, nullptr);
                     c->setColors(z);
                     const uint64_t held[2] = {a->dataVersion, c->dataVersion};
                     p->set(0, 2, sixShorts);
                     // p and k are no longer theirs: neither write moves them.
                     EXPECT_EQ(a->dataVersion, held[0]);
                     // The colours of c are the spare array by now, so this write has to move its
                     // version once more.
                     c->colors->set(0, 1, eightBytes);
                     EXPECT_NE(c->dataVersion, held[1]);
                   },
                   "abc"},
        HolderStep{"OneUnitOfTwoReleased",
                   [](m3g_VertexBuffer*, m3g_VertexBuffer* b, m3g_VertexBuffer*, m3g_VertexArray*, m3g_VertexArray*,
                      m3g_VertexArray* q, m3g_VertexArray*, m3g_VertexArray*, m3g_VertexArray*) {
                     // Releasing unit 0 moves b by itself, so the version is read again before the
                     // write. The write must then reach b through unit 1, and c, which holds the
                     // same array as its positions.
                     b->setTexCoords(0, nullptr, 1.0f, nullptr);
                     const uint64_t held = b->dataVersion;
                     // Still held through unit 1.
                     q->set(0, 2, sixShorts);
                     EXPECT_NE(b->dataVersion, held);
                   },
                   "bc"},
        HolderStep{"DeadBufferLeavesTheList",
                   [](m3g_VertexBuffer*, m3g_VertexBuffer* b, m3g_VertexBuffer*, m3g_VertexArray*, m3g_VertexArray* n,
                      m3g_VertexArray*, m3g_VertexArray*, m3g_VertexArray*, m3g_VertexArray*) {
                     // A buffer of its own that dies holding n: a later write
                     // of n must reach b and nothing freed.
                     {
                       // The buffer's death has to take its use out of the array's list; otherwise
                       // the write below would walk into freed memory.
                       com_Ref<m3g_VertexBuffer> brief(new m3g_VertexBuffer());
                       brief->setNormals(n);
                     }
                     const uint64_t held = b->dataVersion;
                     const int8_t turned[3] = {0, 0, 9};
                     n->set(0, 1, turned);
                     EXPECT_NE(b->dataVersion, held);
                     // The list is counted as well as tested by the write. Only the use by b may
                     // be left in it.
                     int32_t holders = 0;
                     for (const m3g_VertexArrayUse* use = n->users; use != nullptr; use = use->next) ++holders;
                     EXPECT_EQ(holders, 1);
                   },
                   "b"}),
    [](const ::testing::TestParamInfo<HolderStep>& info) { return std::string(info.param.name); });

// The setter links a use, which lives inside the buffer, into the list the array starts at its
// users field. Clearing the pointer directly leaves that link in place, so the dying array has to
// undo it: both ends of the use must be null once the block has closed.
TEST_F(VertexBufferTest, AUseOutlivingItsArrayIsLeftInNoList) {
  // A derived buffer may take an array into a slot without its setter;
  // when the array a setter linked dies meanwhile, the buffer's use must
  // not point into it.
  com_Ref<m3g_VertexBuffer> vb(new m3g_VertexBuffer());
  {
    com_Ref<m3g_VertexArray> normals = makeArray(3, 1, {3, 4, 0});
    vb->setNormals(normals.get());
    ASSERT_EQ(normals->users, &vb->arrayUses[m3g_VertexBuffer::NormalsSlot]);
    com_clear(&vb->normals);
  }
  EXPECT_EQ(vb->arrayUses[m3g_VertexBuffer::NormalsSlot].back, nullptr);
  EXPECT_EQ(vb->arrayUses[m3g_VertexBuffer::NormalsSlot].next, nullptr);
  // And the use takes an array again.
  com_Ref<m3g_VertexArray> other = makeArray(3, 1, {0, 0, 9});
  vb->setNormals(other.get());
  EXPECT_EQ(other->users, &vb->arrayUses[m3g_VertexBuffer::NormalsSlot]);
}

// A buffer may hold colours and nothing else. The getters for missing arrays answer null, which
// callers must check before reading.
TEST_F(VertexBufferTest, ColourArrayAloneGivesNoPositions) {
  com_Ref<m3g_VertexBuffer> vb(new m3g_VertexBuffer());
  vb->setColors(makeArray(4, 1, {1, 2, 3, 4}).get());
  EXPECT_EQ(vb->getPositionsFixed(0x10000), nullptr);
  EXPECT_EQ(vb->getNormalsFixed(), nullptr);
}

// The colour track drives the first three components and the alpha track the fourth. Values are
// limited to 0 to 1 on the way: 0.5 gives 0x8000, 2 gives 0x10000 and -1 gives 0.
TEST_F(VertexBufferTest, DefaultColourIsAnimatedAndFound) {
  com_Ref<m3g_VertexBuffer> vb(new m3g_VertexBuffer());
  auto s = makeSequence(m3g_KeyframeSequence::LINEAR, 3, 1000, {{0, 0.5f, 2.0f, -1.0f}});
  auto colour = makeTrack(s.get(), m3g_COLOR);
  auto a = makeSequence(m3g_KeyframeSequence::LINEAR, 1, 1000, {{0, 0.25f}});
  auto alpha = makeTrack(a.get(), m3g_ALPHA);
  EXPECT_TRUE(vb->isCompatible(colour.get()));
  EXPECT_TRUE(vb->isColorAnimatable(alpha.get()));
  vb->addAnimationTrack(colour.get());
  vb->addAnimationTrack(alpha.get());
  uint8_t handled = 1;
  vb->animate(0, &handled);
  EXPECT_EQ(handled, 1);
  EXPECT_EQ((std::vector<int32_t>(vb->defaultColor, vb->defaultColor + 4)),
            (std::vector<int32_t>{0x8000, 0x10000, 0, 0x4000}));
  // The packed form has alpha in the top byte, then red, green and blue. A quarter comes out as
  // 0x40 and a half as 0x80.
  EXPECT_EQ(static_cast<uint32_t>(vb->getDefaultColor()), 0x4080FF00u);
  com_Ref<m3g_VertexArray> normals = makeArray(3, 1, {0, 0, 1});
  normals->userId = 77;
  vb->setNormals(normals.get());
  com_Ref<m3g_Object3D> found;
  // The search starts at the buffer and reaches the array through the normals slot.
  vb->find(77, found.slot());
  EXPECT_EQ(found.get(), normals.get());
}

// The arrays a bound buffer hands GL, as GL would read them: three
// components per vertex, `vertices` vertices.
struct BoundArrays {
  const int32_t* positions = nullptr;
  const int32_t* normals = nullptr;
  const int32_t* coordinates = nullptr;
};
// GL entry points are plain functions and carry no context, so the pointers they receive are kept
// in this one shared record.
BoundArrays& bound() {
  static BoundArrays arrays;
  return arrays;
}
// Only the pointer is kept. Component count, type and stride are ignored, so the readers must know
// the layout from the arrays they made.
void GL_APIENTRY keepVertexPointer(GLint, GLenum, GLsizei, const void* p) {
  bound().positions = static_cast<const int32_t*>(p);
}
void GL_APIENTRY keepNormalPointer(GLenum, GLsizei, const void* p) { bound().normals = static_cast<const int32_t*>(p); }
void GL_APIENTRY keepTexCoordPointer(GLint, GLenum, GLsizei, const void* p) {
  bound().coordinates = static_cast<const int32_t*>(p);
}

// What binding `vb` hands GL, copied out: 2 vertices of 3 components.
std::vector<int32_t> boundValues(m3g_VertexBuffer* vb) {
  bound() = BoundArrays();
  EXPECT_TRUE(m3g_VertexBuffer::bindArrays(vb, 0x10000));
  std::vector<int32_t> out;
  for (const int32_t* p : {bound().positions, bound().normals, bound().coordinates}) {
    if (p == nullptr)
      out.push_back(-1);
    else
      out.insert(out.end(), p, p + 6);
  }
  return out;
}

// A change between two bindings of a buffer kept across frames.
struct BindingChange {
  const char* name;
  void (*change)(m3g_VertexBuffer* kept, m3g_VertexArray* positions, m3g_VertexArray* normals,
                 m3g_VertexArray* coordinates, m3g_VertexArray* spare);
};

class KeptBinding : public GLRecordingTest, public ::testing::WithParamInterface<BindingChange> {};

const int16_t movedPositions[6] = {-8, 2, 2, 10, -6, 4};

TEST_P(KeptBinding, HandsGLWhatAFreshBufferWouldAfterTheChange) {
  // The binding hands out its caches without reading their arrays while
  // the buffer's version stands; each change must still reach GL at the
  // next binding.
  kwtvGLTable t = m3g_test_gl::table();
  t.glVertexPointer = &keepVertexPointer;
  t.glNormalPointer = &keepNormalPointer;
  t.glTexCoordPointer = &keepTexCoordPointer;
  kwtvGL::installTable(t);
  com_Ref<m3g_VertexArray> positions = makeArray(3, 2, {2, 0, -4, -2, 6, 8});
  com_Ref<m3g_VertexArray> normals = makeArray(3, 1, {3, 4, 0, 0, 0, -7});
  com_Ref<m3g_VertexArray> coordinates = makeArray(3, 2, {2, 4, 6, 8, 1, 3});
  // Made before the first binding, as a program makes its arrays.
  com_Ref<m3g_VertexArray> spare = makeArray(3, 2, {-8, 2, 2, 10, -6, 4});
  com_Ref<m3g_VertexBuffer> kept(new m3g_VertexBuffer());
  kept->setPositions(positions.get(), 1.0f, nullptr);
  kept->setNormals(normals.get());
  kept->setTexCoords(0, coordinates.get(), 1.0f, nullptr);
  const std::vector<int32_t> before = boundValues(kept.get());
  // A second binding with nothing changed must give the same values; it also puts the buffer in
  // the state where its kept results are handed out.
  EXPECT_EQ(boundValues(kept.get()), before);
  GetParam().change(kept.get(), positions.get(), normals.get(), coordinates.get(), spare.get());
  // Bound before anything else moves the kept buffer's version: setting
  // normals on the fresh buffer below does, as the array is shared.
  const std::vector<int32_t> after = boundValues(kept.get());
  // The fresh buffer is made after the change, from the same arrays.
  com_Ref<m3g_VertexBuffer> fresh(new m3g_VertexBuffer());
  // The fresh buffer is filled from the kept one's present fields, so replaced, rescaled and
  // removed arrays need no code of their own. Scale and bias of the coordinates are fixed at 1 and
  // none, so a case that changed them would have to pass them on here.
  fresh->setPositions(kept->positions, kept->positionScale, kept->positionBias);
  fresh->setNormals(kept->normals);
  fresh->setTexCoords(0, kept->texCoords[0], 1.0f, nullptr);
  const std::vector<int32_t> expected = boundValues(fresh.get());
  // A change that left the bound values alike would make the next comparison pass without testing
  // anything, so each case has to alter them.
  ASSERT_NE(expected, before);
  EXPECT_EQ(after, expected);
  // The kept buffer is bound again after the fresh one, which shares its arrays, to show that the
  // two do not disturb each other.
  EXPECT_EQ(boundValues(kept.get()), expected);
}

// The cases cover writes into an array, its replacement and a changed bias. The spare array was
// last written before the first binding, so a check that only looked for recent writes would miss
// its arrival.
INSTANTIATE_TEST_SUITE_P(
    Table, KeptBinding,
    ::testing::Values(
        BindingChange{"PositionsSet", [](m3g_VertexBuffer*, m3g_VertexArray* p, m3g_VertexArray*, m3g_VertexArray*,
                                         m3g_VertexArray*) { p->set(0, 2, movedPositions); }},
        BindingChange{"NormalsSet",
                      [](m3g_VertexBuffer*, m3g_VertexArray*, m3g_VertexArray* n, m3g_VertexArray*, m3g_VertexArray*) {
                        const int8_t turned[6] = {0, -5, 0, 1, 1, 1};
                        n->set(0, 2, turned);
                      }},
        BindingChange{"CoordinatesSet", [](m3g_VertexBuffer*, m3g_VertexArray*, m3g_VertexArray*, m3g_VertexArray* c,
                                           m3g_VertexArray*) { c->set(0, 2, movedPositions); }},
        BindingChange{"PositionsReplacedByAnOlderArray",
                      [](m3g_VertexBuffer* vb, m3g_VertexArray*, m3g_VertexArray*, m3g_VertexArray*,
                         m3g_VertexArray* spare) { vb->setPositions(spare, 1.0f, nullptr); }},
        BindingChange{
            "PositionsRescaled",
            [](m3g_VertexBuffer* vb, m3g_VertexArray* p, m3g_VertexArray*, m3g_VertexArray*, m3g_VertexArray*) {
              // The array itself stays as it was and only the bias is new, moving the first x from
              // 2 to 3. The setter has to count as a change even for the same array.
              const float bias[3] = {1.0f, 0.0f, 0.0f};
              vb->setPositions(p, 1.0f, bias);
            }},
        BindingChange{"CoordinatesReplacedByAnOlderArray",
                      [](m3g_VertexBuffer* vb, m3g_VertexArray*, m3g_VertexArray*, m3g_VertexArray*,
                         m3g_VertexArray* spare) { vb->setTexCoords(0, spare, 1.0f, nullptr); }},
        BindingChange{"CoordinatesRemoved",
                      [](m3g_VertexBuffer* vb, m3g_VertexArray*, m3g_VertexArray*, m3g_VertexArray*, m3g_VertexArray*) {
                        // After this, the coordinates must no longer be handed over at all, which
                        // shows as -1 in place of their six values.
                        vb->setTexCoords(0, nullptr, 1.0f, nullptr);
                      }}),
    [](const ::testing::TestParamInfo<BindingChange>& info) { return std::string(info.param.name); });

}  // namespace
