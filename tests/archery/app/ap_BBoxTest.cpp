/*
 * Checks how ap_BBox takes a box from a named mesh in a node tree, and how that box is measured
 * and turned into a 2D rectangle. The scene is written as text and loaded through the M3G loader,
 * so node translation and vertex scale both take part. The tests cover a mesh with volume, names
 * that give no mesh, and a mesh with no width or height.
 */
#include <gtest/gtest.h>

#include <string>

#include "FrameworkTest.h"
#include "M3gTextScene.h"
#include "ap_BBox.h"
#include "common/com_Ref.h"
#include "m3g/m3g_Group.h"
#include "m3g/m3g_Mesh.h"
#include "m3g/m3g_Transform.h"

namespace {

class BBoxTest : public FrameworkTest {
 protected:
  // Group "root" holding "box" (vertices 1..3 in x, -2..2 in y, 0..4 in z,
  // the node moved by (10, 0, 0)), "flat" (along z only) and a group
  // "inner".
  com_Ref<m3g_Node> scene() {
    // Vertices are stored as integers and scaled by 0.01, so x 100..300 becomes 1..3, and the
    // translation of 10 moves it to 11..13. The third vertex repeats the first, as only the
    // extremes matter here.
    const std::string text =
        "vertexarray @box size=2 components=3 values=100,-200,0,300,200,400,100,-200,0\n"
        "vertexarray @line size=2 components=3 values=0,0,0,0,0,500,0,0,0\n"
        "strips @ib encoding=0 first=0 lengths=3\n"
        "appearance @ap\n"
        "vertexbuffer @vb positions=@box scale=0.01\n"
        "vertexbuffer @vl positions=@line scale=0.01\n"
        "mesh @m name=box buffer=@vb submeshes=@ib:@ap translation=10,0,0\n"
        "mesh @f name=flat buffer=@vl submeshes=@ib:@ap\n"
        "group @g name=inner\n"
        "group @root name=root children=@m,@f,@g\n";
    com_Ref<m3g_Node> root = loadTextScene<m3g_Node>(text);
    return root;
  }
};

TEST_F(BBoxTest, TheNamedMeshGivesItsCornersInTheTreesSpaceInTheFixedOrderAndIsHidden) {
  com_Ref<m3g_Node> root = scene();
  ASSERT_TRUE(root);
  ap_BBox box;
  com_Ref<m3g_Node> mesh;
  ap_BBox::initFromNode(mesh.slot(), &box, root.get(), u"box");
  ASSERT_TRUE(mesh);
  EXPECT_FALSE(mesh->isRenderingEnabled());
  // Corner 0 is the minimum; 1 to 3 raise z, y and x alone, 4 to 6 raise the pairs yz, xy and xz,
  // and 7 is the maximum.
  const float expected[8][3] = {{11, -2, 0}, {11, -2, 4}, {11, 2, 0},  {13, -2, 0},
                                {11, 2, 4},  {13, 2, 0},  {13, -2, 4}, {13, 2, 4}};
  for (int k = 0; k < 8; ++k) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(box.corners[k][c], expected[k][c], 1e-5f) << k << "," << c;
    EXPECT_EQ(box.corners[k][3], 1.0f);
  }
  // The larger of x (2) and y (4); z (4) does not count.
  EXPECT_NEAR(box.getSize(), 4.0f, 1e-5f);
  // Holds the left x, the lowest y, the width and the height, in that order.
  float extent[4];
  ap_BBox::getExtent2D(box, m3g_Transform(), extent);
  EXPECT_NEAR(extent[0], 11.0f, 1e-5f);
  EXPECT_NEAR(extent[1], -2.0f, 1e-5f);
  EXPECT_NEAR(extent[2], 2.0f, 1e-5f);
  EXPECT_NEAR(extent[3], 4.0f, 1e-5f);
  m3g_Transform turned;
  // A quarter turn about z takes (x, y) to (-y, x): y -2..2 becomes x -2..2, and x 11..13 becomes
  // y 11..13, so width and height change places.
  turned.postRotate(90.0f, 0.0f, 0.0f, 1.0f);
  ap_BBox::getExtent2D(box, turned, extent);
  EXPECT_NEAR(extent[0], 2.0f - 4.0f, 1e-4f);
  EXPECT_NEAR(extent[1], 11.0f, 1e-4f);
  EXPECT_NEAR(extent[2], 4.0f, 1e-4f);
  EXPECT_NEAR(extent[3], 2.0f, 1e-4f);
}

TEST_F(BBoxTest, AMissingNameOrAGroupLeavesTheBoxAsItWas) {
  com_Ref<m3g_Node> root = scene();
  ASSERT_TRUE(root);
  for (const char16_t* name : {u"nothing", u"inner"}) {
    ap_BBox box;
    // Marker values that a fresh box would not be expected to hold, so any write by the failed
    // lookup shows.
    box.size = 7.0f;
    box.corners[3][1] = 5.0f;
    com_Ref<m3g_Node> mesh;
    ap_BBox::initFromNode(mesh.slot(), &box, root.get(), name);
    EXPECT_FALSE(mesh);
    EXPECT_EQ(box.size, 7.0f);
    EXPECT_EQ(box.corners[3][1], 5.0f);
  }
}

TEST_F(BBoxTest, AMeshAlongZOnlyHasSizeZero) {
  com_Ref<m3g_Node> root = scene();
  ASSERT_TRUE(root);
  ap_BBox box;
  com_Ref<m3g_Node> mesh;
  ap_BBox::initFromNode(mesh.slot(), &box, root.get(), u"flat");
  ASSERT_TRUE(mesh);
  EXPECT_EQ(box.getSize(), 0.0f);
  // The depth is still in the corners, so a size of zero does not mean that no box was read.
  EXPECT_NEAR(box.corners[7][2], 5.0f, 1e-5f);
}

}  // namespace
