// A vertex array shared by a skinned mesh's source and by other vertex
// buffers: a change of its values must reach the skin whichever buffer
// reads the array first.
#include "M3gTest.h"

#include <cstdint>
#include <string>
#include <vector>

#include "MeshFixtures.h"
#include "m3g/m3g_Camera.h"
#include "m3g/m3g_Group.h"
#include "m3g/m3g_SkinnedMesh.h"
#include "m3g/m3g_World.h"

using namespace mesh_fixtures;

namespace {

constexpr int32_t Vertices = 3;
const std::vector<int32_t> firstTenths = {0, 0, 0, 10, 0, 0, 20, 0, 0};
const std::vector<int32_t> secondTenths = {0, 0, 0, 10, 30, 0, 20, -10, 0};
const std::vector<int32_t> firstNormals = {100, 0, 0, 100, 0, 0, 100, 0, 0};
const std::vector<int32_t> secondNormals = {0, 100, 0, 0, 0, 100, 70, 70, 0};

// A skinned mesh over its own vertex buffer (positions in tenths, normals)
// whose one bone binds every vertex at the rest pose and then moves, so
// the skin is no copy of its source.
struct Skinned {
  com_Ref<m3g_SkinnedMesh> mesh{new m3g_SkinnedMesh()};
  com_Ref<m3g_Group> skeleton{new m3g_Group()};
  com_Ref<m3g_Group> bone{new m3g_Group()};

  explicit Skinned(m3g_VertexBuffer* vb) {
    auto indices = strip({0, 1, 2});
    auto look = appearance();
    m3g_IndexBuffer* const buffers[1] = {indices.get()};
    m3g_Appearance* const looks[1] = {look.get()};
    mesh->init(vb, buffers, 1, looks, 1);
    skeleton->addChild(bone.get());
    mesh->setSkeleton(skeleton.get());
    mesh->addTransform(bone.get(), 1, 0, Vertices);
    bone->setTranslation(0.5f, 1.0f, 0.0f);
    bone->setOrientation(30.0f, 0.0f, 0.0f, 1.0f);
  }
  std::vector<int32_t> positions() const {
    const int32_t* p = mesh->skin->getPositionsFixed(0x10000);
    return p != nullptr ? std::vector<int32_t>(p, p + 3 * Vertices) : std::vector<int32_t>();
  }
  std::vector<int32_t> normals() const {
    const int32_t* n = mesh->skin->getNormalsFixed();
    return n != nullptr ? std::vector<int32_t>(n, n + 3 * Vertices) : std::vector<int32_t>();
  }
};

com_Ref<m3g_VertexBuffer> skinSourceBuffer(const std::vector<int32_t>& tenths, const std::vector<int32_t>& normals) {
  auto vb = bufferOf(tenths);
  vb->setNormals(bytes(3, normals).get());
  return vb;
}

void setSharedValues(m3g_VertexArray* array, const std::vector<int32_t>& values) {
  if (array->getComponentType() == 1) {
    const std::vector<int8_t> data(values.begin(), values.end());
    array->set(0, Vertices, data.data());
  } else {
    const std::vector<int16_t> data(values.begin(), values.end());
    array->set(0, Vertices, data.data());
  }
}

// Which array changes, and which buffer reads it before the skin does.
struct SharedChange {
  const char* name;
  bool normals;
  // True: a second buffer shares the array; false: a plain mesh draws the
  // skin's own source buffer.
  bool otherBuffer;
};

class SharedSourceArray : public FrameworkTest, public ::testing::WithParamInterface<SharedChange> {};

TEST_P(SharedSourceArray, SkinUsesTheNewValuesAfterAnotherBufferRebuiltFirst) {
  const SharedChange& c = GetParam();
  auto source = skinSourceBuffer(firstTenths, firstNormals);
  Skinned skinned(source.get());
  ASSERT_TRUE(skinned.mesh->updateSkin(nullptr));
  m3g_VertexArray* shared = c.normals ? source->normals : source->positions;
  com_Ref<m3g_VertexBuffer> reader = source;
  if (c.otherBuffer) {
    reader.reset(new m3g_VertexBuffer());
    reader->setPositions(source->positions, 0.1f, nullptr);
    reader->setNormals(source->normals);
  }
  ASSERT_TRUE(m3g_VertexBuffer::bindArrays(reader.get(), 0x10000));

  setSharedValues(shared, c.normals ? secondNormals : secondTenths);
  // The other reader is drawn first and rebuilds its caches from the array.
  ASSERT_TRUE(m3g_VertexBuffer::bindArrays(reader.get(), 0x10000));
  ASSERT_TRUE(skinned.mesh->updateSkin(nullptr));

  // What a skin made afresh from the changed values gives.
  auto fresh = skinSourceBuffer(c.normals ? firstTenths : secondTenths, c.normals ? secondNormals : firstNormals);
  Skinned expected(fresh.get());
  ASSERT_TRUE(expected.mesh->updateSkin(nullptr));
  EXPECT_EQ(skinned.positions(), expected.positions());
  EXPECT_EQ(skinned.normals(), expected.normals());
  EXPECT_EQ(std::vector<int32_t>(skinned.mesh->skin->boundsMin, skinned.mesh->skin->boundsMin + 3),
            std::vector<int32_t>(expected.mesh->skin->boundsMin, expected.mesh->skin->boundsMin + 3));
  EXPECT_EQ(std::vector<int32_t>(skinned.mesh->skin->boundsMax, skinned.mesh->skin->boundsMax + 3),
            std::vector<int32_t>(expected.mesh->skin->boundsMax, expected.mesh->skin->boundsMax + 3));
}

INSTANTIATE_TEST_SUITE_P(Table, SharedSourceArray,
                         ::testing::Values(SharedChange{"PositionsOfAnotherBuffer", false, true},
                                           SharedChange{"NormalsOfAnotherBuffer", true, true},
                                           SharedChange{"PositionsOfItsOwnSourceDrawnPlain", false, false},
                                           SharedChange{"NormalsOfItsOwnSourceDrawnPlain", true, false}),
                         [](const ::testing::TestParamInfo<SharedChange>& info) { return info.param.name; });

// A replaced source array keys the skin's caches by its contents, not by
// where it lives: a new array of other values is skinned anew.
class SkinSource : public FrameworkTest {};

TEST_F(SkinSource, ReplacedPositionsAreSkinnedAnew) {
  auto source = skinSourceBuffer(firstTenths, firstNormals);
  Skinned skinned(source.get());
  ASSERT_TRUE(skinned.mesh->updateSkin(nullptr));
  source->setPositions(shorts(3, secondTenths).get(), 0.1f, nullptr);
  ASSERT_TRUE(skinned.mesh->updateSkin(nullptr));
  auto fresh = skinSourceBuffer(secondTenths, firstNormals);
  Skinned expected(fresh.get());
  ASSERT_TRUE(expected.mesh->updateSkin(nullptr));
  EXPECT_EQ(skinned.positions(), expected.positions());
}

// The same through the renderer: a plain mesh sharing the skin's source
// positions is drawn first (a lower layer), then the skinned mesh; after
// the array changes, the skinned draw hands GL the new skinned positions.
std::vector<std::vector<int32_t>>& sharedPointedPositions() {
  static std::vector<std::vector<int32_t>> seen;
  return seen;
}
void GL_APIENTRY keepSharedVertexPointer(GLint size, GLenum type, GLsizei stride, const void* p) {
  // The clear's quad unbinds its corners with a null pointer.
  const auto* values = static_cast<const int32_t*>(p);
  if (values != nullptr) sharedPointedPositions().emplace_back(values, values + 3 * Vertices);
  recording_gl::record_glVertexPointer(size, type, stride, p);
}

class SharedArrayDrawTest : public GLRecordingTest {
 protected:
  void SetUp() override {
    GLRecordingTest::SetUp();
    kwtvGLTable t = m3g_test_gl::table();
    t.glVertexPointer = &keepSharedVertexPointer;
    kwtvGL::installTable(t);
    sharedPointedPositions().clear();
  }
  void TearDown() override {
    sharedPointedPositions().clear();
    GLRecordingTest::TearDown();
  }
};

TEST_F(SharedArrayDrawTest, SkinnedDrawUsesTheNewPositionsAfterAPlainMeshDrewThemFirst) {
  auto source = skinSourceBuffer(firstTenths, firstNormals);
  Skinned skinned(source.get());
  skinned.mesh->setTranslation(0.0f, 0.0f, -5.0f);
  com_Ref<m3g_VertexBuffer> plainBuffer(new m3g_VertexBuffer());
  plainBuffer->setPositions(source->positions, 0.1f, nullptr);
  auto look = appearance();
  look->setLayer(-1);
  auto plain = meshOf(plainBuffer.get(), strip({0, 1, 2}).get(), look.get());
  plain->setTranslation(-1.0f, 0.0f, -5.0f);
  com_Ref<m3g_Camera> camera(new m3g_Camera());
  camera->setPerspective(60.0f, 1280.0f / 720.0f, 0.1f, 100.0f);
  com_Ref<m3g_World> world(new m3g_World());
  world->addChild(camera.get());
  world->setActiveCamera(camera.get());
  world->addChild(plain.get());
  world->addChild(skinned.mesh.get());
  m3g_Surface surface;
  surface.width = surface.clipWidth = 1280;
  surface.height = surface.clipHeight = 720;
  m3g_Graphics3D* renderer = m3g_Graphics3D::getInstance(true);
  auto frame = [&] {
    sharedPointedPositions().clear();
    m3g_Graphics3D::drawCallCount = 0;
    renderer->bindTarget(&surface);
    renderer->render(world.get());
    renderer->release();
    EXPECT_EQ(m3g_Graphics3D::drawCallCount, 2);
    return sharedPointedPositions();
  };
  frame();
  const std::vector<int32_t> before = skinned.positions();
  setSharedValues(source->positions, secondTenths);
  const std::vector<std::vector<int32_t>> drawn = frame();

  auto fresh = skinSourceBuffer(secondTenths, firstNormals);
  Skinned expected(fresh.get());
  expected.mesh->setTranslation(0.0f, 0.0f, -5.0f);
  ASSERT_TRUE(expected.mesh->updateSkin(nullptr));
  const std::vector<int32_t> after = expected.positions();
  ASSERT_NE(before, after);
  auto plainAfter = bufferOf(secondTenths);
  const int32_t* p = plainAfter->getPositionsFixed(0x10000);
  // The plain mesh first, then the skinned one, after the clear's quad.
  ASSERT_GE(drawn.size(), 2u);
  EXPECT_EQ(drawn[drawn.size() - 2], std::vector<int32_t>(p, p + 3 * Vertices));
  EXPECT_EQ(drawn.back(), after);
}

}  // namespace
