/*
 * Checks how lists of debug points become line meshes and which GL calls draw them. Points go into
 * one of four lists, updateMesh turns a list into a vertex and an index buffer, and render draws
 * the lists from those buffers, so the order of these calls decides what appears. The fixture
 * swaps in a recording GL table and a hook that keeps the vertex pointers. Tests then compare the
 * points, the stored hundredths and the recorded calls with values worked out by hand.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "M3gTest.h"
#include "ap_DebugLines.h"
#include "common/com_Ref.h"
#include "m3g/m3g_Camera.h"
#include "m3g/m3g_IndexBuffer.h"
#include "m3g/m3g_VertexArray.h"
#include "m3g/m3g_VertexBuffer.h"

namespace {

using Strings = std::vector<std::string>;
using P = ap_DebugLines::Point;

// The vertex pointers GL was given, in order, so a test can read the
// positions of each draw.
std::vector<const int32_t*>& positionPointers() {
  // The static vector outlives a single test, so SetUp has to clear it or pointers from an earlier
  // test would come first.
  static std::vector<const int32_t*> pointers;
  return pointers;
}
void GL_APIENTRY captureVertexPointer(GLint size, GLenum type, GLsizei stride, const void* p) {
  positionPointers().push_back(static_cast<const int32_t*>(p));
  // Passing the call on keeps it in the recorded list as well, as if the hook weren't there.
  recording_gl::record_glVertexPointer(size, type, stride, p);
}

m3g_Surface screen() {
  m3g_Surface s;
  s.width = 1280;
  s.height = 720;
  s.clipWidth = 1280;
  s.clipHeight = 720;
  return s;
}

class DebugLinesTest : public GLRecordingTest {
 protected:
  void SetUp() override {
    GLRecordingTest::SetUp();
    // The hook replaces one entry in a copy of the recording table, which is installed after the
    // base SetUp and before anything is drawn. Clearing the calls last keeps those made by the
    // setup out of the tests' comparisons.
    kwtvGLTable t = m3g_test_gl::table();
    t.glVertexPointer = &captureVertexPointer;
    kwtvGL::installTable(t);
    positionPointers().clear();
    lines = com_Ref<ap_DebugLines>(new ap_DebugLines());
    renderer = m3g_Graphics3D::getInstance(true);
    camera = com_Ref<m3g_Camera>(new m3g_Camera());
    camera->setPerspective(60.0f, 1280.0f / 720.0f, 0.1f, 100.0f);
    renderer->setCamera(camera.get(), nullptr);
    renderer->bindTarget(&surface);
    calls().clear();
  }
  // The list's positions as the vertex array holds them (hundredths).
  std::vector<int32_t> storedHundredths(int32_t list) {
    // Added points reach the array only through updateMesh, so call that first. The scale of 0.01
    // turns a stored 100 back into 1.0.
    com_Ref<m3g_VertexArray> array;
    float scaleBias[4] = {};
    lines->getVertexBuffer(list)->getPositions(array.slot(), scaleBias);
    EXPECT_FLOAT_EQ(scaleBias[0], 0.01f);
    EXPECT_EQ(array->getComponentCount(), 3);
    EXPECT_EQ(array->getComponentType(), 2);
    std::vector<int32_t> values;
    for (int32_t v = 0; v < array->getVertexCount(); ++v)
      for (int32_t c = 0; c < 3; ++c) values.push_back(array->component(v, c));
    return values;
  }
  com_Ref<ap_DebugLines> lines;
  m3g_Graphics3D* renderer = nullptr;
  com_Ref<m3g_Camera> camera;
  m3g_Surface surface = screen();
};

TEST_F(DebugLinesTest, FourListsBecomeHundredthsAndLineBuffersDrawnInOrderWithTheDepthTestOff) {
  lines->addLine(0, P{1.0f, 2.0f, 3.0f, 1.0f}, P{-1.0f, -2.0f, -3.0f, 1.0f});
  lines->addRect(1, ap_DebugLines::Rect{0.5f, 0.25f, 2.0f, 1.0f});
  lines->addCross(2, P{1.0f, 2.0f, 3.0f, 1.0f}, 0.5f);
  lines->addBox(3, P{0, 0, 0, 1}, P{1, 0, 0, 0}, P{0, 2, 0, 0}, P{0, 0, 3, 0});
  for (int32_t list = 0; list < 4; ++list) lines->updateMesh(list);

  EXPECT_EQ(storedHundredths(0), (std::vector<int32_t>{100, 200, 300, -100, -200, -300}));
  // The rectangle is given as x, y, width and height: x runs from 0.5 to 0.5 + 2 = 2.5 and y from
  // 0.25 to 1.25, with z at 0. Each corner appears twice, as the end of one side and the start of
  // the next.
  EXPECT_EQ(storedHundredths(1), (std::vector<int32_t>{50,  25,  0, 250, 25,  0, 250, 25,  0, 250, 125, 0,
                                                       250, 125, 0, 50,  125, 0, 50,  125, 0, 50,  25,  0}));
  // The cross lies flat at the point's y, with two diagonals that reach 0.5 to each side in x and
  // z.
  EXPECT_EQ(storedHundredths(2), (std::vector<int32_t>{150, 200, 350, 50, 200, 250, 150, 200, 250, 50, 200, 350}));
  EXPECT_EQ(lines->getPointCount(3), 24);
  EXPECT_EQ(lines->getIndexBuffer(0)->lineCount, 1);
  EXPECT_EQ(lines->getIndexBuffer(1)->lineCount, 4);
  EXPECT_EQ(lines->getIndexBuffer(2)->lineCount, 2);
  EXPECT_EQ(lines->getIndexBuffer(3)->lineCount, 12);

  lines->render(renderer);
  // One line draw a list, 0 to 3, each over its own vertex buffer.
  EXPECT_EQ(callsOf({"glDrawArrays"}), (Strings{"glDrawArrays(1, 0, 2)", "glDrawArrays(1, 0, 8)",
                                                "glDrawArrays(1, 0, 4)", "glDrawArrays(1, 0, 24)"}));
  // Every fragment passes: the lines lie over the scene.
  const Strings depth = callsOf({"glDepthFunc"});
  ASSERT_FALSE(depth.empty());
  for (const std::string& call : depth) EXPECT_EQ(call, "glDepthFunc(519)");
  // The yellow of list 0 first.
  const Strings colours = callsOf({"glColor4x"});
  ASSERT_FALSE(colours.empty());
  EXPECT_EQ(colours.front(), "glColor4x(65535, 65535, 0, 65535)");
}

TEST_F(DebugLinesTest, APointAt400IsDrawnAt327_67AndOneAtMinusAHalfHundredthAtZero) {
  lines->addLine(0, P{400.0f, -0.005f, -1000.0f, 1.0f}, P{0.0f, 0.0f, 0.0f, 1.0f});
  lines->updateMesh(0);
  // 400 would be 40000 hundredths, too many for a signed 16-bit value, so it is held at 32767. The
  // negative limit is -32767 and not -32768, which keeps the range symmetric.
  EXPECT_EQ(storedHundredths(0), (std::vector<int32_t>{32767, 0, -32767, 0, 0, 0}));
  lines->render(renderer);
  ASSERT_EQ(positionPointers().size(), 1u);
  // GL gets 16.16 positions: 327.67 units.
  const int32_t* p = positionPointers()[0];
  EXPECT_NEAR(p[0] / 65536.0, 327.67, 1.0 / 256);
  EXPECT_EQ(p[1], 0);
  EXPECT_NEAR(p[2] / 65536.0, -327.67, 1.0 / 256);
}

TEST_F(DebugLinesTest, PointsWithoutARebuildOrAfterAClearAreNotDrawn) {
  // Never rebuilt: no index buffer yet.
  lines->addLine(1, P{0, 0, 0, 1}, P{1, 1, 1, 1});
  lines->render(renderer);
  EXPECT_TRUE(callsOf({"glDrawArrays"}).empty());
  lines->updateMesh(1);
  // Added after the rebuild: the old mesh is drawn.
  lines->addLine(1, P{2, 2, 2, 1}, P{3, 3, 3, 1});
  lines->render(renderer);
  EXPECT_EQ(callsOf({"glDrawArrays"}), (Strings{"glDrawArrays(1, 0, 2)"}));
  // Cleared: skipped although the mesh is still there.
  calls().clear();
  // Clearing empties the points and leaves the buffers alone, so render has to look at the list's
  // point count as well as at its index buffer.
  lines->clear(1);
  ASSERT_NE(lines->getIndexBuffer(1), nullptr);
  lines->render(renderer);
  EXPECT_TRUE(callsOf({"glDrawArrays"}).empty());
}

TEST_F(DebugLinesTest, ThreePointsMakeOneSegmentAndAFourthASecond) {
  lines->addLine(2, P{0, 0, 0, 1}, P{1, 0, 0, 1});
  lines->addPoint(2, P{2, 0, 0, 1});
  lines->updateMesh(2);
  // Points pair up in order and an odd one at the end is left out: 3 / 2 = 1 line, drawn with 2
  // vertices. The fourth point completes the pair.
  EXPECT_EQ(lines->getIndexBuffer(2)->lineCount, 1);
  lines->render(renderer);
  EXPECT_EQ(callsOf({"glDrawArrays"}), (Strings{"glDrawArrays(1, 0, 2)"}));
  calls().clear();
  lines->addPoint(2, P{3, 0, 0, 1});
  lines->updateMesh(2);
  EXPECT_EQ(lines->getIndexBuffer(2)->lineCount, 2);
  lines->render(renderer);
  EXPECT_EQ(callsOf({"glDrawArrays"}), (Strings{"glDrawArrays(1, 0, 4)"}));
}

TEST_F(DebugLinesTest, AFlatRectangleStillGivesFourSegments) {
  // With no height, x runs from 1 to 4 at y = 2, so the two upright sides shrink to points. They
  // are kept, and the list still has 4 x 2 = 8 points.
  lines->addRect(3, ap_DebugLines::Rect{1, 2, 3, 0});
  ASSERT_EQ(lines->getPointCount(3), 8);
  const P* p = lines->getPoints(3);
  // b-c and d-a are points.
  EXPECT_EQ(p[2].x, p[3].x);
  EXPECT_EQ(p[2].y, p[3].y);
  EXPECT_EQ(p[6].x, p[7].x);
  EXPECT_EQ(p[6].y, p[7].y);
  for (int32_t i = 0; i < 8; ++i) {
    EXPECT_EQ(p[i].z, 0.0f);
    EXPECT_EQ(p[i].w, 1.0f);
  }
}

TEST_F(DebugLinesTest, ABoxGivesItsTwoFacesThenTheirJoiningEdges) {
  // The three vectors reach from the centre to each side, so a length of 1 makes a box 2 wide: x
  // from 9 to 11, y from 19 to 21 and z from 29 to 31.
  lines->addBox(0, P{10, 20, 30, 1}, P{1, 0, 0, 0}, P{0, 1, 0, 0}, P{0, 0, 1, 0});
  ASSERT_EQ(lines->getPointCount(0), 24);
  const P* p = lines->getPoints(0);
  // Face C - D: +A+B, +A-B, -A-B, -A+B, closed.
  const float face[5][2] = {{11, 21}, {11, 19}, {9, 19}, {9, 21}, {11, 21}};
  // Points 0 to 7 are the face at z = 29, 8 to 15 the one at z = 31, and 16 to 23 the edges
  // between them. The fifth entry of the table repeats the first, so that i + 1 closes the loop at
  // i = 3.
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(p[2 * i].x, face[i][0]);
    EXPECT_EQ(p[2 * i].y, face[i][1]);
    EXPECT_EQ(p[2 * i].z, 29);
    EXPECT_EQ(p[2 * i + 1].x, face[i + 1][0]);
    EXPECT_EQ(p[2 * i + 1].y, face[i + 1][1]);
    EXPECT_EQ(p[8 + 2 * i].z, 31);
    EXPECT_EQ(p[16 + 2 * i].x, face[i][0]);
    EXPECT_EQ(p[16 + 2 * i].z, 29);
    EXPECT_EQ(p[16 + 2 * i + 1].x, face[i][0]);
    EXPECT_EQ(p[16 + 2 * i + 1].z, 31);
  }
}

}  // namespace
