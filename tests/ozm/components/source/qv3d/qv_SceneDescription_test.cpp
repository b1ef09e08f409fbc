// The scene writer's text language, read back through the engine's loader:
// node placement, generated shapes, meshes of shapes, skeletons with their
// poses, clips and keys, references to images, per-object body versions,
// includes, and the errors the language reports.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "FileContents.h"
#include "ScratchFolder.h"
#include "qv_Camera.h"
#include "qv_ClassId.h"
#include "qv_CompositingMode.h"
#include "qv_Exterior.h"
#include "qv_ImageBase.h"
#include "qv_ImageFixtures.h"
#include "qv_IndexBuffer.h"
#include "qv_Material.h"
#include "qv_Mesh.h"
#include "qv_Scene.h"
#include "qv_SceneDescription.h"
#include "qv_Set.h"
#include "qv_SkinnedMesh.h"
#include "qv_Storage.h"
#include "qv_Texture2D.h"
#include "qv_VertexArray.h"
#include "qv_VertexBuffer.h"
#include "qv_ViewportCleaner.h"

namespace {

using boost::intrusive_ptr;

// A checked downcast: the class id is tested before the static_cast, and a null object or one of
// another class gives null. The result shares ownership with the argument.
template <class T>
intrusive_ptr<T> as(const intrusive_ptr<qv::QVBaseImpl>& object, int32_t classId) {
  if (!object || !qv::isOfClass(object->getO3DType(), classId)) return nullptr;
  return intrusive_ptr<T>(static_cast<T*>(object.get()));
}

// Writes the description's file into a scratch folder (with `extra` files
// beside it) and loads it.
struct Loaded {
  // Declared first and so destroyed last, after the world that was loaded from its files.
  test_scratch::Folder folder{"qv_scene_description"};
  // Holds the bytes of the written file and also the clips, which some tests read directly.
  qvtool::SceneDescription description;
  // Tests assert this before using it, because find() dereferences it unchecked.
  intrusive_ptr<qv::SceneImpl> world;

  template <class T>
  intrusive_ptr<T> find(const char* name, int32_t classId) {
    // An unknown name and an object of another class both come back as null, so a test asserts the
    // result before it reads from it.
    return as<T>(world->findByName(name), classId);
  }
};

// Runs the whole round trip: text to bytes, bytes to a file, file to a scene through the engine's
// loader. A DescriptionError is not caught here, so bad text makes the calling test fail;
// describeError below is for texts that should be refused.
std::unique_ptr<Loaded> load(const std::string& text, const std::map<std::string, std::string>& includes = {},
                             const std::map<std::string, qvtool::Bytes>& files = {}) {
  auto loaded = std::make_unique<Loaded>();
  // Written before the scene is loaded, because the scene refers to these files by name.
  for (const auto& [name, bytes] : files)
    test_support::writeFile(loaded->folder.path() / name, std::string(bytes.begin(), bytes.end()));
  // Serves includes from the map instead of the disk, and returns false for a path that is not
  // there. It holds the map by reference, so it is good only during this call.
  qvtool::TextReader read = [&includes](const std::string& path, std::string& out) {
    auto it = includes.find(path);
    if (it == includes.end()) return false;
    out = it->second;
    return true;
  };
  // The name given here is the one that error messages carry, as in "scene.qvs:2:".
  loaded->description = qvtool::describeSceneText(text, "scene.qvs", read);
  const std::string path = loaded->folder.file("scene.qv");
  const qvtool::Bytes& bytes = loaded->description.file;
  test_support::writeFile(path, std::string(bytes.begin(), bytes.end()));
  loaded->world = qv::StorageImpl::instance()->getScene(path.c_str());
  return loaded;
}

// Gives the message of the error that the text causes. Text that is accepted gives "no error",
// which contains none of the expected fragments, so the test fails and can print it.
std::string describeError(const std::string& text, const std::map<std::string, std::string>& includes = {}) {
  qvtool::TextReader read = [&includes](const std::string& path, std::string& out) {
    auto it = includes.find(path);
    if (it == includes.end()) return false;
    out = it->second;
    return true;
  };
  // Catches the language's own error type alone; any other exception leaves the function and fails
  // the test.
  try {
    qvtool::describeSceneText(text, "scene.qvs", read);
  } catch (const qvtool::DescriptionError& error) {
    return error.what();
  }
  return "no error";
}

const char kHead[] = "file version=3 objectversion=2 up=0,0,1\n";

struct Vec {
  float x, y, z;
};

Vec translationOf(const qv::TransformableImpl& node) {
  Vec v{};
  node.getTranslation(&v.x, &v.y, &v.z);
  return v;
}

// v rotated by the node's orientation quaternion.
Vec turned(const qv::TransformableImpl& node, Vec v) {
  // With u the vector part of the quaternion, this computes t = 2(u x v) and then v + w*t + u x t,
  // which is a rotation only for a unit quaternion. For 90 degrees about y and v = (1,0,0), with s
  // = sqrt(0.5): t = (0,0,-2s), w*t = (0,0,-1), u x t = (-1,0,0), and the sum is (0,0,-1).
  const qv::Quat4& q = node.getOrientationQuat();
  const Vec u{q.x, q.y, q.z};
  const Vec t{2 * (u.y * v.z - u.z * v.y), 2 * (u.z * v.x - u.x * v.z), 2 * (u.x * v.y - u.y * v.x)};
  return Vec{v.x + q.w * t.x + (u.y * t.z - u.z * t.y), v.y + q.w * t.y + (u.z * t.x - u.x * t.z),
             v.z + q.w * t.z + (u.x * t.y - u.y * t.x)};
}

// Checks the components one by one without stopping, so a failure shows each component that is
// off.
void expectNear(Vec got, Vec want, float tolerance = 1e-4f) {
  EXPECT_NEAR(got.x, want.x, tolerance);
  EXPECT_NEAR(got.y, want.y, tolerance);
  EXPECT_NEAR(got.z, want.z, tolerance);
}

// Flattens the array vertex by vertex: component c of vertex v is at v * componentCount + c.
// Integer arrays come out as floats too, which the bone index check relies on.
std::vector<float> floatsOf(const qv::VertexArrayImpl& array) {
  const int32_t n = array.getVertexCount() * array.getComponentCount();
  m3g_MemBuffer<float> values(n);
  array.get(0, array.getVertexCount(), values);
  return std::vector<float>(values.data(), values.data() + n);
}

// The Shapes test reads the result as a plain triangle list, three indices to a triangle.
std::vector<int32_t> indicesOf(const qv::IndexBufferImpl& buffer) {
  m3g_MemBuffer<int32_t> indices(buffer.getIndexCount());
  buffer.getIndices(indices);
  return std::vector<int32_t>(indices.data(), indices.data() + buffer.getIndexCount());
}

// ---- nodes ----------------------------------------------------------------------------------

TEST(SceneDescription, NodeLinesPlaceTurnScaleAndFlagTheirNodes) {
  // Group g sets each argument to something other than its default, h gives three separate scales,
  // and plain gives nothing, so that the defaults show.
  auto loaded = load(std::string(kHead) +
                     "group g at=1,2,3 rotate=90,0,0,1 scale=2 visible=0 pickable=0 alpha=128 scope=4\n"
                     "group h scale=1,2,3\n"
                     "group plain\n"
                     "world w\n");
  ASSERT_TRUE(loaded->world);
  auto g = loaded->find<qv::SetImpl>("g", qv::O3D_Set);
  ASSERT_TRUE(g);
  expectNear(translationOf(*g), Vec{1, 2, 3});
  // rotate= gives the angle in degrees first and then the axis, and getOrientation returns them in
  // the same order.
  float angle, ax, ay, az;
  g->getOrientation(angle, ax, ay, az);
  EXPECT_NEAR(angle, 90.0f, 1e-3f);
  expectNear(Vec{ax, ay, az}, Vec{0, 0, 1});
  m3g_MemBuffer<float> scale(3);
  g->getScale(scale);
  // A single number scales all axes, so the first and the last component are both 2.
  EXPECT_FLOAT_EQ(scale[0], 2.0f);
  EXPECT_FLOAT_EQ(scale[2], 2.0f);
  EXPECT_FALSE(g->isRenderingEnabled());
  EXPECT_FALSE(g->isPickingEnabled());
  // The text gives alpha as a byte and the node keeps a fraction: 128 becomes 128/255, about
  // 0.502.
  EXPECT_NEAR(g->getAlphaFactor(), 128.0f / 255.0f, 1e-6f);
  EXPECT_EQ(g->getScope(), 4);
  auto h = loaded->find<qv::SetImpl>("h", qv::O3D_Set);
  ASSERT_TRUE(h);
  h->getScale(scale);
  // The middle one of 1,2,3 shows that three numbers go to their own axes.
  EXPECT_FLOAT_EQ(scale[1], 2.0f);
  auto plain = loaded->find<qv::SetImpl>("plain", qv::O3D_Set);
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->isRenderingEnabled());
  expectNear(translationOf(*plain), Vec{0, 0, 0});
}

TEST(SceneDescription, AnIdArgumentLetsSeveralObjectsCarryOneName) {
  // children= refers to the name of the statement, while id= sets the name the object is found by.
  // Two statements can thus share the id "place" and still be referred to separately.
  auto loaded = load(std::string(kHead) +
                     "group first_place id=place at=1,0,0\n"
                     "group a children=first_place\n"
                     "group second_place id=place at=2,0,0\n"
                     "group b children=second_place\n"
                     "world w\n");
  ASSERT_TRUE(loaded->world);
  auto a = loaded->find<qv::SetImpl>("a", qv::O3D_Set);
  auto b = loaded->find<qv::SetImpl>("b", qv::O3D_Set);
  ASSERT_TRUE(a && b);
  // Searches below each group on its own, since a search from the world could not tell the two
  // apart. Their positions then show which is which.
  auto inA = as<qv::SetImpl>(a->findByName("place"), qv::O3D_Set);
  auto inB = as<qv::SetImpl>(b->findByName("place"), qv::O3D_Set);
  ASSERT_TRUE(inA && inB);
  expectNear(translationOf(*inA), Vec{1, 0, 0});
  expectNear(translationOf(*inB), Vec{2, 0, 0});
  // The statement's own name is only the file's reference now.
  EXPECT_FALSE(loaded->world->findByName("first_place"));
}

struct LookCase {
  const char* name;
  Vec eye, target, up;
};

class LookAt : public testing::TestWithParam<LookCase> {};

// A camera's view axis (-z) points at the target and its y axis leans to up.
TEST_P(LookAt, TurnsTheNodesViewAxisAtTheTarget) {
  const LookCase& c = GetParam();
  // Writes the numbers with %g, which keeps them short; snprintf would cut a line that is too long
  // rather than run past the buffer.
  char line[256];
  std::snprintf(line, sizeof line, "camera cam at=%g,%g,%g lookat=%g,%g,%g up=%g,%g,%g\nworld w camera=cam\n", c.eye.x,
                c.eye.y, c.eye.z, c.target.x, c.target.y, c.target.z, c.up.x, c.up.y, c.up.z);
  auto loaded = load(std::string(kHead) + line);
  ASSERT_TRUE(loaded->world);
  auto cam = loaded->find<qv::CameraImpl>("cam", qv::O3D_Camera);
  ASSERT_TRUE(cam);
  // The direction from eye to target, divided by its length l for the comparison. For AlongPlusY
  // it is (0,10,0) with l = 10, so the view axis must be (0,1,0).
  Vec d{c.target.x - c.eye.x, c.target.y - c.eye.y, c.target.z - c.eye.z};
  const float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  expectNear(turned(*cam, Vec{0, 0, -1}), Vec{d.x / l, d.y / l, d.z / l});
  // Looking at the target leaves the roll open, and this settles it. Up need not be perpendicular
  // to the view, so the y axis only has to lean towards it, but it must stand at right angles to
  // the view direction.
  const Vec y = turned(*cam, Vec{0, 1, 0});
  EXPECT_GT(y.x * c.up.x + y.y * c.up.y + y.z * c.up.z, 0.0f);
  // Here d is not divided by its length, so the bound is stricter for far cameras: DownAtAGoal is
  // about 1747 units from its target.
  EXPECT_NEAR(y.x * d.x + y.y * d.y + y.z * d.z, 0.0f, 1e-3f);
}

// Covers a level view, long and steep views downwards, and an up= that differs from the z axis
// named in the file line.
INSTANTIATE_TEST_SUITE_P(Cameras, LookAt,
                         testing::Values(LookCase{"AlongPlusY", {0, -10, 0}, {0, 0, 0}, {0, 0, 1}},
                                         LookCase{"DownAtAGoal", {703, -1598, 170}, {0, 0, 110}, {0, 0, 1}},
                                         LookCase{"FromAbove", {100, 200, 900}, {0, 0, 0}, {0, 0, 1}},
                                         LookCase{"YUpAlongMinusX", {5, 1, 2}, {-3, 0, 0}, {0, 1, 0}}),
                         [](const testing::TestParamInfo<LookCase>& info) { return std::string(info.param.name); });

// ---- shapes ---------------------------------------------------------------------------------

struct ShapeCase {
  const char* name;
  // The arguments that follow the shape's name on its line.
  const char* line;
  int32_t vertices;
  int32_t triangles;
  // Says that the surface encloses a volume, so its triangles can also be tested against the
  // centre. The closed shapes here are convex, which that test needs.
  bool closed;
  // The extent after the shape's own rotate= and at=. PlaneTurnedAndMoved is 2 deep in y; 90
  // degrees about x turns that into z from -1 to 1, and at=0,5,1 moves it to y = 5 and z from 0 to
  // 2.
  float box[6];  // min x, y, z, max x, y, z
};

class Shapes : public testing::TestWithParam<ShapeCase> {};

// Puts the shape alone into a mesh, so that the counts, extent, winding and normals read back
// belong to it and nothing else.
TEST_P(Shapes, MakeTheirVerticesTrianglesAndExtent) {
  const ShapeCase& c = GetParam();
  auto loaded =
      load(std::string(kHead) + "shape s " + c.line + "\nappearance app\nmesh m parts=s appearance=app\nworld w\n");
  ASSERT_TRUE(loaded->world);
  auto mesh = loaded->find<qv::MeshImpl>("m", qv::O3D_Mesh);
  ASSERT_TRUE(mesh);
  ASSERT_EQ(mesh->getSubmeshCount(), 1);
  const qv::VertexBufferImpl& vb = *mesh->getVertexBuffer();
  // Stops on a wrong count, because the loops below index the arrays by the expected number of
  // vertices.
  ASSERT_EQ(vb.getVertexCount(), c.vertices);
  const qv::IndexBufferImpl& ib = *mesh->getIndexBuffer(0);
  EXPECT_EQ(ib.getPrimitiveType(), 8);
  ASSERT_EQ(ib.getPrimitiveCount(), c.triangles);
  const std::vector<float> p = floatsOf(*vb.getPositions(nullptr)), n = floatsOf(*vb.getNormals());
  ASSERT_EQ(vb.getTexCoords(0, nullptr)->getComponentCount(), 2);
  // Starts inside out, with the minimum above the maximum, so the first vertex sets both ends.
  float box[6] = {1e9f, 1e9f, 1e9f, -1e9f, -1e9f, -1e9f};
  for (int32_t v = 0; v < c.vertices; ++v)
    for (int a = 0; a < 3; ++a) {
      box[a] = std::min(box[a], p[size_t(v * 3 + a)]);
      box[a + 3] = std::max(box[a + 3], p[size_t(v * 3 + a)]);
    }
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(box[i], c.box[i], 1e-3f) << "box " << i;
  // Every triangle winds counter-clockwise seen from where its vertices'
  // normals point, and on closed shapes that is away from the centre.
  const Vec centre{(box[0] + box[3]) / 2, (box[1] + box[4]) / 2, (box[2] + box[5]) / 2};
  const std::vector<int32_t> t = indicesOf(ib);
  for (size_t k = 0; k < t.size(); k += 3) {
    // Positions are three floats per vertex, so vertex t[k] starts at 3 * t[k].
    const float* a = &p[size_t(t[k]) * 3];
    const float* b = &p[size_t(t[k + 1]) * 3];
    const float* d = &p[size_t(t[k + 2]) * 3];
    const Vec e1{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, e2{d[0] - a[0], d[1] - a[1], d[2] - a[2]};
    // The cross product of two edges points to the side from which a, b, d run counter-clockwise.
    // Its length does not matter, since only signs are tested below.
    const Vec face{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
    const float* na = &n[size_t(t[k]) * 3];
    // Strictly above zero, so a triangle without area fails as well. Mirroring by scale=-1
    // reverses the winding of a box, and angles that run from 90 to 0 trace the ring the other
    // way; both cases must still pass here.
    EXPECT_GT(face.x * na[0] + face.y * na[1] + face.z * na[2], 0.0f) << "triangle " << k / 3;
    if (c.closed) {
      // Runs from the centre of the extent to the middle of the triangle. It catches a shape whose
      // normals and winding both point inwards, which the check above would accept.
      const Vec out{(a[0] + b[0] + d[0]) / 3 - centre.x, (a[1] + b[1] + d[1]) / 3 - centre.y,
                    (a[2] + b[2] + d[2]) / 3 - centre.z};
      EXPECT_GT(face.x * out.x + face.y * out.y + face.z * out.z, 0.0f) << "triangle " << k / 3;
    }
  }
  for (int32_t v = 0; v < c.vertices; ++v) {
    const float* nv = &n[size_t(v) * 3];
    // Tests the squared length, which is 1 exactly when the length is 1, so no root is needed.
    EXPECT_NEAR(nv[0] * nv[0] + nv[1] * nv[1] + nv[2] * nv[2], 1.0f, 1e-4f) << "normal " << v;
  }
}

// The counts follow from the arguments. A plane of 2 by 1 cells has 3 * 2 = 6 vertices and 2 * 2 =
// 4 triangles. A box has 4 vertices on each of 6 faces, 24 in all. The sphere's 45 vertices are 9
// columns by 5 rows for 8 segments and 4 rings; its 48 triangles are 8 * 4 * 2 less the 16 that
// would collapse at the poles. An open cylinder has 2 * 9 = 18 vertices, and its two caps add 10
// each to make 38.
INSTANTIATE_TEST_SUITE_P(
    Kinds, Shapes,
    testing::Values(
        ShapeCase{"Plane", "kind=plane size=4,2 cells=2,1", 6, 4, false, {-2, -1, 0, 2, 1, 0}},
        ShapeCase{
            "PlaneTurnedAndMoved", "kind=plane size=4,2 rotate=90,1,0,0 at=0,5,1", 4, 2, false, {-2, 5, 0, 2, 5, 2}},
        ShapeCase{"Box", "kind=box size=2,4,6", 24, 12, true, {-1, -2, -3, 1, 2, 3}},
        ShapeCase{"MirroredBox", "kind=box size=2,2,2 scale=-1,1,1", 24, 12, true, {-1, -1, -1, 1, 1, 1}},
        ShapeCase{"Cylinder", "kind=cylinder radius=1 height=2 segments=8", 38, 32, true, {-1, -1, -1, 1, 1, 1}},
        ShapeCase{"CylinderFromTo",
                  "kind=cylinder radius=1 from=0,0,0 to=0,0,10 segments=8 caps=0",
                  18,
                  16,
                  false,
                  {-1, -1, 0, 1, 1, 10}},
        ShapeCase{"Capsule", "kind=capsule radius=1 length=4 segments=8 rings=4", 54, 64, true, {-1, -1, -2, 1, 1, 2}},
        ShapeCase{"CapsuleFromTo",
                  "kind=capsule radius=1 from=0,0,0 to=5,0,0 segments=8 rings=4",
                  54,
                  64,
                  true,
                  {-1, -1, -1, 6, 1, 1}},
        ShapeCase{"Sphere", "kind=sphere radius=2 segments=8 rings=4", 45, 48, true, {-2, -2, -2, 2, 2, 2}},
        ShapeCase{"Disc", "kind=disc radius=3 segments=8", 10, 8, false, {-3, -3, 0, 3, 3, 0}},
        ShapeCase{
            "QuarterRing", "kind=ring radius=10 width=2 angles=0,90 segments=4", 10, 8, false, {0, 0, 0, 10, 10, 0}},
        ShapeCase{"RingRunningBackwards",
                  "kind=ring radius=10 width=2 angles=90,0 segments=4",
                  10,
                  8,
                  false,
                  {0, 0, 0, 10, 10, 0}}),
    [](const testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

TEST(SceneDescription, PartsMakeOneVertexBufferAndASubmeshPerComma) {
  // In parts=, + joins shapes into one submesh and a comma starts the next; appearance= has one
  // entry per submesh.
  auto loaded = load(std::string(kHead) +
                     "shape a kind=plane size=1,1\nshape b kind=plane size=1,1 at=5,0,0\nshape c kind=box size=1,1,1\n"
                     "appearance one\nappearance two layer=3\n"
                     "mesh m parts=a+b,c appearance=one,two\nworld w\n");
  ASSERT_TRUE(loaded->world);
  auto mesh = loaded->find<qv::MeshImpl>("m", qv::O3D_Mesh);
  ASSERT_TRUE(mesh);
  ASSERT_EQ(mesh->getSubmeshCount(), 2);
  // The three shapes share one buffer: 4 for each plane and 24 for the box, 32 in all.
  EXPECT_EQ(mesh->getVertexBuffer()->getVertexCount(), 4 + 4 + 24);
  // Two planes of two triangles each, joined by the +.
  EXPECT_EQ(mesh->getIndexBuffer(0)->getPrimitiveCount(), 4);
  EXPECT_EQ(mesh->getIndexBuffer(1)->getPrimitiveCount(), 12);
  // The second submesh's triangles use the box's vertices, after the planes'.
  for (int32_t index : indicesOf(*mesh->getIndexBuffer(1))) EXPECT_GE(index, 8);
  // The second appearance goes to the second submesh; its layer of 3 tells it from the first.
  EXPECT_EQ(mesh->getExterior(1)->getLayer(), 3);
}

// ---- skeletons, poses, clips and keys -------------------------------------------------------

const char kRig[] =
    "bone root at=0,0,10\n"
    "bone arm_l parent=root at=2,0,0\n"
    "bone arm_r parent=root at=-2,0,0\n"
    "shape body kind=box size=2,2,2 at=0,0,10 bone=root\n"
    "shape left kind=box size=2,1,1 at=3,0,10 bone=arm_l\n"
    "shape right kind=box size=2,1,1 at=-3,0,10 bone=arm_r\n"
    "pose rest\n"
    "pose wave rot.arm_l=90,0,1,0 at.root=0,0,12\n"
    "pose wave_other mirror=wave\n"
    "pose wave_more base=wave rot.arm_r=-45,1,0,0\n"
    "clip \"stand still\" start=0 length=1000 loop=1\n"
    "clip wave start=1100 length=500\n"
    "key \"stand still\" time=0 pose=rest\n"
    "key \"stand still\" time=end pose=rest\n"
    "key wave time=0 pose=rest\n"
    "key wave time=250 pose=wave\n"
    "key wave time=end pose=wave_other\n"
    "appearance skin\n";

// The shapes are placed in the space of the whole body, the bones relative to their parent: arm_l
// stands at x = 2, and its box, 2 wide around x = 3, begins right there. Each shape names one
// bone, so its vertices need one index and one weight.
TEST(SceneDescription, SkinnedMeshCarriesItsSkeletonBonesAndBoneData) {
  auto loaded = load(std::string(kHead) + kRig +
                     "skinmesh body_mesh parts=body+left+right appearance=skin skeleton=root\n" + "world w\n");
  ASSERT_TRUE(loaded->world);
  auto mesh = loaded->find<qv::SkinnedMeshImpl>("body_mesh", qv::O3D_SkinnedMesh);
  ASSERT_TRUE(mesh);
  ASSERT_EQ(mesh->getBones().length(), 3);
  // The order of the bones matters, because the bone indices in the vertices refer to it. Names
  // are compared through the id made from the string.
  EXPECT_EQ(mesh->getBones()[0]->getUserID(), qv::makeIdByString("root"));
  EXPECT_EQ(mesh->getBones()[1]->getUserID(), qv::makeIdByString("arm_l"));
  EXPECT_EQ(mesh->getBones()[2]->getUserID(), qv::makeIdByString("arm_r"));
  EXPECT_EQ(mesh->getSkeleton()->getUserID(), qv::makeIdByString("root"));
  const qv::VertexBufferImpl& vb = *mesh->getVertexBuffer();
  static const char kIndices[] = "bone_indices", kWeights[] = "bone_weights";
  // sizeof counts the closing zero, so one is taken off: "bone_indices" is passed with length 12.
  const int32_t i = vb.findAttribInfo(ozm_BasicString<char>(kIndices, int32_t(sizeof kIndices) - 1));
  const int32_t w = vb.findAttribInfo(ozm_BasicString<char>(kWeights, int32_t(sizeof kWeights) - 1));
  // A missing attribute has a negative index, which must not reach getAttribInfo.
  ASSERT_GE(i, 0);
  ASSERT_GE(w, 0);
  const qv::VertexArrayImpl& indices = *vb.getAttribInfo(i).array;
  EXPECT_EQ(indices.getComponentType(), qv::IVertexArray::BYTE);
  // One component per vertex, because each vertex follows a single bone.
  EXPECT_EQ(indices.getComponentCount(), 1);
  const std::vector<float> bones = floatsOf(indices), weights = floatsOf(*vb.getAttribInfo(w).array);
  // Three boxes of 24 vertices make 72; the loop below relies on that size.
  ASSERT_EQ(bones.size(), 72u);
  // 24 vertices of each box, in the order of the parts.
  for (size_t v = 0; v < 72; ++v) {
    // Integer division gives the number of the box: vertices 0 to 23 give 0, 24 to 47 give 1 and
    // 48 to 71 give 2, the same order as the bones.
    EXPECT_EQ(bones[v], float(v / 24)) << "vertex " << v;
    EXPECT_EQ(weights[v], 1.0f);
  }
  // The description's clips, for the clip-table files.
  EXPECT_EQ(qvtool::clipNamesText(loaded->description.clips), "stand still\nwave\n");
  // Each row is start, length and loop flag, in the order of the clip lines. Clip wave has no
  // loop= and so gets 0.
  EXPECT_EQ(qvtool::clipTableText(loaded->description.clips), "0 1000 1\n1100 500 0\n");
}

// Key times count from the start of their clip, while animate() takes the time of the whole
// animation. Clip wave starts at 1100, so its key at 250 is reached at 1350 and its end at 1600.
TEST(SceneDescription, KeysPoseTheBonesAtTheirClipTimes) {
  auto loaded = load(std::string(kHead) + kRig +
                     "skinmesh body_mesh parts=body+left+right appearance=skin skeleton=root\n" + "world w\n");
  ASSERT_TRUE(loaded->world);
  // The bones hang under the skinned mesh, not in the world's tree.
  auto mesh = loaded->find<qv::SkinnedMeshImpl>("body_mesh", qv::O3D_SkinnedMesh);
  ASSERT_TRUE(mesh);
  // Checked before the three bones are fetched by index.
  ASSERT_EQ(mesh->getBones().length(), 3);
  // Plain pointers are enough, as the mesh keeps its bones alive throughout the test.
  const qv::SceneNodeImpl* root = mesh->getBones()[0].get();
  const qv::SceneNodeImpl* left = mesh->getBones()[1].get();
  const qv::SceneNodeImpl* right = mesh->getBones()[2].get();
  // Rest at 0 and at the end of the first clip.
  for (int32_t t : {0, 1000, 1100}) {
    loaded->world->animate(t);
    expectNear(turned(*left, Vec{1, 0, 0}), Vec{1, 0, 0});
    // Pose rest names no bone, so each one stands as its own bone line placed it, the root at
    // height 10.
    expectNear(translationOf(*root), Vec{0, 0, 10});
  }
  // 250 ms into "wave": the left arm turned 90 about y, the root raised.
  loaded->world->animate(1350);
  expectNear(turned(*left, Vec{1, 0, 0}), Vec{0, 0, -1});
  // at.root gives the position itself, not an offset: the height is 12, not 10 + 12.
  expectNear(translationOf(*root), Vec{0, 0, 12});
  // Pose wave says nothing of arm_r, which therefore keeps its rest position.
  expectNear(turned(*right, Vec{1, 0, 0}), Vec{1, 0, 0});
  // At its end, the mirror image: the right arm turned the other way.
  loaded->world->animate(1600);
  // The mirror swaps left and right across x: where wave took the left arm from +x to -z, this
  // takes the right arm from -x to -z.
  expectNear(turned(*right, Vec{-1, 0, 0}), Vec{0, 0, -1});
  // The left arm has to return to rest, because the pose it mirrors leaves the right arm alone.
  expectNear(turned(*left, Vec{1, 0, 0}), Vec{1, 0, 0});
  expectNear(translationOf(*root), Vec{0, 0, 12});
  // Halfway between the rest and the wave: 45 degrees.
  loaded->world->animate(1225);
  // 1225 is 125 ms into the clip, the middle of the keys at 0 and 250, so the turn is half of 90
  // degrees. Sine and cosine of 45 degrees are both sqrt(0.5), about 0.707.
  const float h = std::sqrt(0.5f);
  expectNear(turned(*left, Vec{1, 0, 0}), Vec{h, 0, -h}, 1e-3f);
  // Only the root, which a pose moves, has a translation track.
  EXPECT_EQ(root->getAnimationTrackCount(), 2);
  // The left arm's single track turns it; no pose has an at.arm_l.
  EXPECT_EQ(left->getAnimationTrackCount(), 1);
}

TEST(SceneDescription, IncludedTextsAreReadRelativeToTheIncludingFile) {
  // The included text defines the shapes, the appearance and the root bone that the skinmesh line
  // after it uses, so the mesh can exist only if the include was read in place.
  auto loaded = load(std::string(kHead) + "include parts/rig.qvs\n" +
                         "skinmesh body_mesh parts=body+left+right appearance=skin skeleton=root\nworld w\n",
                     {{"parts/rig.qvs", kRig}});
  ASSERT_TRUE(loaded->world);
  EXPECT_TRUE(loaded->find<qv::SkinnedMeshImpl>("body_mesh", qv::O3D_SkinnedMesh));
}

// ---- references, versions, materials -------------------------------------------------------

TEST(SceneDescription, ImageReferencesBringTheirFileAsATexturesImage) {
  qvtool::PngDesc png;
  png.width = 4;
  png.height = 2;
  // Colour type 2 in PNG is RGB without alpha, hence the three samples for each of the 4 * 2
  // pixels below.
  png.colorType = 2;
  png.samples.assign(4 * 2 * 3, 200);
  // Follows the whole chain by name: the reference img feeds the texture, the texture the
  // appearance, and the appearance the mesh. The image is written beside the scene file, where
  // file=grey.png is looked for.
  auto loaded = load(std::string(kHead) +
                         "xref img file=grey.png image=1\ntexture tex image=img\nappearance app textures=tex\n"
                         "shape s kind=plane size=1,1\nmesh m parts=s appearance=app\nworld w\n",
                     {}, {{"grey.png", qvtool::writePng(png)}});
  ASSERT_TRUE(loaded->world);
  auto mesh = loaded->find<qv::MeshImpl>("m", qv::O3D_Mesh);
  ASSERT_TRUE(mesh);
  // The texture is reached through the mesh, as a renderer would, and not by its name.
  intrusive_ptr<qv::Texture2DImpl> texture = mesh->getExterior(0)->getTexture(0);
  ASSERT_TRUE(texture);
  ASSERT_TRUE(texture->getImage());
  // The width and height differ, so a swapped pair would be noticed too.
  EXPECT_EQ(texture->getImage()->getWidth(), 4);
  EXPECT_EQ(texture->getImage()->getHeight(), 2);
}

TEST(SceneDescription, ObjectVersionOnALineWritesThatBodyInTheOtherVersion) {
  // An extended background clears depth to 0, a version-1 one to 1.
  for (const char* version : {"1", "2"}) {
    // The file line asks for version 2, and the argument on the background line must win over it
    // for that one object.
    auto loaded = load(std::string(kHead) + "background bg color=1,2,3,255 objectversion=" + version +
                       "\ncamera cam\nworld w camera=cam background=bg\n");
    ASSERT_TRUE(loaded->world);
    EXPECT_FLOAT_EQ(loaded->world->getBackground()->getDepth(), version[0] == '1' ? 1.0f : 0.0f) << version;
  }
  // Uses its own file line instead of kHead, because the limit belongs to files of version 1: a
  // version-2 body in one is refused, not quietly written in the old form.
  EXPECT_NE(describeError("file version=1\nbackground b objectversion=2\nworld w background=b\n")
                .find("version-1 bodies only"),
            std::string::npos);
}

TEST(SceneDescription, MaterialAndCompositingLinesSetTheirColoursOffsetAndThreshold) {
  auto loaded = load(std::string(kHead) +
                     "material mat diffuse=10,20,30,40 ambient=50,60,70 emissive=1,2,3 specular=4,5,6 shininess=7\n"
                     "compositing cm blending=64 threshold=128 offset=-1,-2\n"
                     "appearance app material=mat compositing=cm\nshape s kind=disc radius=1\n"
                     "mesh m parts=s appearance=app\nworld w\n");
  ASSERT_TRUE(loaded->world);
  auto app = loaded->find<qv::MeshImpl>("m", qv::O3D_Mesh)->getExterior(0);
  const qv::MaterialImpl& mat = *app->getMaterial();
  // Colours are packed as 0xAARRGGBB while the text lists red, green, blue, alpha: 10,20,30,40
  // becomes 0x28 for alpha, then 0A, 14 and 1E.
  EXPECT_EQ(uint32_t(mat.getColor(qv::MaterialImpl::DIFFUSE)), 0x280A141Eu);
  // The mask drops the alpha byte, which the three-number colours do not give.
  EXPECT_EQ(uint32_t(mat.getColor(qv::MaterialImpl::AMBIENT)) & 0xFFFFFFu, 0x323C46u);
  EXPECT_EQ(uint32_t(mat.getColor(qv::MaterialImpl::EMISSIVE)) & 0xFFFFFFu, 0x010203u);
  EXPECT_FLOAT_EQ(mat.getShininess(), 7.0f);
  const qv::CompositingModeImpl& cm = *app->getCompositingMode();
  // The threshold is a byte in the text and a fraction in the engine, like alpha= on a node.
  EXPECT_NEAR(cm.getAlphaThreshold(), 128.0f / 255.0f, 1e-6f);
  // offset= gives the factor first and then the units; the two values differ, so a swap would
  // show.
  EXPECT_FLOAT_EQ(cm.getDepthOffsetFactor(), -1.0f);
  EXPECT_FLOAT_EQ(cm.getDepthOffsetUnits(), -2.0f);
}

// ---- errors ---------------------------------------------------------------------------------

struct ErrorCase {
  const char* name;
  const char* text;  // after the file line
  // A fragment that the message must contain, not the whole message.
  const char* expected;
};

class DescriptionErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(DescriptionErrors, NameWhatIsWrong) {
  const std::string message = describeError(std::string(kHead) + GetParam().text);
  EXPECT_NE(message.find(GetParam().expected), std::string::npos) << message;
}

// Several cases sit just past a limit: time 101 in a clip of length 100, alpha 256, 3e9 against
// the int32 maximum of 2147483647. In TwoKeysAtOneTime, clip a ends at 0 + 100 and clip z starts
// at 100, so both keys land on 100. In LookAtAlongUp the view runs along (0,0,5), parallel to the
// up axis, which leaves the roll undefined.
INSTANTIATE_TEST_SUITE_P(
    Lines, DescriptionErrors,
    testing::Values(
        ErrorCase{"UnknownShapeKind", "shape s kind=torus\n", "scene.qvs:2: unknown shape kind 'torus'"},
        ErrorCase{"ShapeUsedByNothing", "shape s kind=box size=1,1,1\nworld w\n", "shape 's' is used by nothing"},
        ErrorCase{"PartThatIsNoShape", "appearance a\nmesh m parts=nothing appearance=a\n",
                  "'nothing' is not an earlier shape"},
        ErrorCase{"KeyOutsideItsClip", "bone b\npose p\nclip c start=0 length=100\nkey c time=101 pose=p\n",
                  "time=101 lies outside clip 'c'"},
        ErrorCase{"KeyOfAnUnknownClip", "bone b\npose p\nkey c time=0 pose=p\n", "'c' is not an earlier clip"},
        ErrorCase{"TwoKeysAtOneTime",
                  "bone b\nshape s kind=box size=1,1,1 bone=b\npose p\nclip a start=0 length=100\n"
                  "clip z start=100 length=100\nkey a time=end pose=p\nkey z time=0 pose=p\nappearance x\n"
                  "skinmesh m parts=s appearance=x skeleton=b\n",
                  "two keys at animation time 100"},
        ErrorCase{"PoseOfAnUnknownBone", "bone b\npose p rot.elbow=10,1,0,0\n", "'elbow' is not an earlier bone"},
        ErrorCase{"BoneInNoSkinnedMesh", "bone b\nworld w\n", "bone 'b' is in no skinned mesh"},
        ErrorCase{"ShapeOfNoBoneInASkinnedMesh",
                  "bone b\nshape s kind=box size=1,1,1\nappearance x\nskinmesh m parts=s appearance=x skeleton=b\n",
                  "shape 's' follows no bone of the skeleton"},
        ErrorCase{"QuoteLeftOpen", "clip \"no end start=0\n", "a quote is not closed"},
        ErrorCase{"MissingInclude", "include nowhere.qvs\n", "cannot read nowhere.qvs"},
        ErrorCase{"LookAtAlongUp", "camera c at=0,0,0 lookat=0,0,5\n", "lookat= looks along up="},
        ErrorCase{"NameTakenByAShape", "shape s kind=disc radius=1\ngroup s\n", "'s' is named twice"},
        // Numbers the file keeps in fewer bits are refused, not wrapped.
        ErrorCase{"ColourAboveAByte", "material m diffuse=412,0,0,255\n", "412 is out of range here"},
        ErrorCase{"NegativeColour", "background bg color=0,-1,0,255\n", "-1 is out of range here"},
        ErrorCase{"IndexBelowZero", "indices tri values=0,1,-2\n", "-2 is out of range here"},
        ErrorCase{"AlphaAboveAByte", "group g alpha=256\n", "256 is out of range here"},
        ErrorCase{"DurationPastInt32", "sequence s duration=3e9 times=0 values=0,0,0\n", "3e+09 is out of range here"},
        ErrorCase{"NotANumberAsALayer", "appearance a layer=nan\n", "nan is out of range here"},
        // Counts that would divide by zero or ask for gigabytes.
        ErrorCase{"ArrayOfNoComponents", "array a components=0 values=1,2\n", "components= is at least 1"},
        ErrorCase{"SequenceOfNoComponents", "sequence s components=0 times=0\n", "components= is at least 1"},
        ErrorCase{"SegmentsBeyondTheBound", "shape s kind=disc radius=1 segments=100000\n", "segments= is 3 to 1024"},
        ErrorCase{"CellsBeyondTheBound", "shape s kind=plane size=1,1 cells=2,5000\n", "cells=A,B (1 to 1024)"}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

TEST(SceneDescription, ShapesNeedExtendedBodies) {
  // Needs its own file line, as kHead already selects version 2. The message has to name the
  // setting that would make shapes possible.
  EXPECT_NE(describeError("file version=3 objectversion=1\nshape s kind=disc radius=1\n").find("objectversion=2"),
            std::string::npos);
}

}  // namespace
