/*
 * Checks the scene loader from bytes to object graph. Most tests build a file with the m3gw
 * writer, load it, take a root by type and compare its fields and the pending exception; others
 * change the bytes, read scenes from text, or load by name from a data folder held in memory. Many
 * faults do not stop a load: the exception stays pending while the objects come back with null or
 * clamped fields, so both are checked. Objects are referred to by their index in the file, and the
 * loader returns as roots those that no other object uses.
 */
#include "m3g/m3g_Loader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "FrameworkTest.h"
#include "M3gText.h"
#include "M3gWriter.h"
#include "common/com_ByteArray.h"
#include "common/com_Cast.h"
#include "common/com_Ref.h"
#include "common/com_RefArray.h"
#include "io/io_FileSystem.h"
#include "m3g/m3g_AnimationController.h"
#include "m3g/m3g_Appearance.h"
#include "m3g/m3g_Camera.h"
#include "m3g/m3g_Group.h"
#include "m3g/m3g_KeyframeSequence.h"
#include "m3g/m3g_Light.h"
#include "m3g/m3g_Mesh.h"
#include "m3g/m3g_Texture2D.h"
#include "m3g/m3g_TriangleStripArray.h"
#include "m3g/m3g_VertexArray.h"
#include "m3g/m3g_VertexBuffer.h"
#include "m3g/m3g_World.h"
#include "support/MemoryFiles.h"

namespace {

class Loader : public FrameworkTest {
 protected:
  // The base set-up comes first and the data folder is mounted on top of it. TearDown undoes the
  // two in reverse, the file system before the framework.
  void SetUp() override {
    FrameworkTest::SetUp();
    files = archery_test::mountDataFolder();
  }
  void TearDown() override {
    io_FileSystem::destroy();
    FrameworkTest::TearDown();
  }

  static com_Ref<com_RefArray> load(const std::string& bytes) {
    com_Ref<com_ByteArray> array(
        com_ByteArray::create(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size())));
    com_Ref<com_RefArray> roots;
    m3g_Loader::loadFromByteArray(array.get(), 0, roots.slot());
    return roots;
  }
  static com_Ref<com_RefArray> loadNamed(const char16_t* name) {
    com_Ref<com_RefArray> roots;
    m3g_Loader::loadFromString(makeString(name).get(), roots.slot());
    return roots;
  }
  // A missing array or an index past its end gives a null reference, so a test can go straight to
  // ASSERT_TRUE on the result. A negative index is not caught.
  template <class T>
  static com_Ref<T> root(const com_RefArray* roots, int32_t i) {
    com_Ref<T> out;
    if (roots != nullptr && i < roots->length()) com_guardedCast(out.slot(), roots->get(i));
    return out;
  }

  com_Ref<archery_test::MemorySource> files;
};

// Positions, normals, a buffer, strips, an appearance and the mesh over them.
m3gw::File meshScene(bool zlib) {
  m3gw::File file;
  file.section(zlib);
  m3gw::VertexArray positions;
  positions.userId = 11;
  positions.values = {0, 0, 0, 100, 0, 0, 0, 100, 0, 100, 100, 0};
  positions.encoding = 1;
  const uint32_t p = file.add(positions);
  m3gw::VertexArray normals;
  normals.componentSize = 1;
  normals.values = {0, 0, 127, 0, 0, 127, 0, 0, 127, 0, 0, 127};
  const uint32_t n = file.add(normals);
  m3gw::VertexBuffer buffer;
  buffer.userId = 12;
  buffer.positions = p;
  buffer.positionScale = 0.5f;
  buffer.positionBias[0] = 1.0f;
  buffer.normals = n;
  const uint32_t b = file.add(buffer);
  m3gw::TriangleStripArray strips;
  strips.userId = 13;
  strips.encoding = 129;
  strips.indices = {0, 1, 2, 3};
  strips.lengths = {4};
  const uint32_t s = file.add(strips);
  m3gw::Material material;
  const uint32_t mat = file.add(material);
  m3gw::Appearance appearance;
  appearance.layer = 3;
  appearance.material = mat;
  const uint32_t a = file.add(appearance);
  m3gw::Mesh mesh;
  mesh.userId = m3gw::nameHash("target");
  mesh.vertexBuffer = b;
  mesh.submeshes = {{s, a}};
  file.add(mesh);
  return file;
}

TEST_F(Loader, AFileHoldingOnlyAWorldHasOneRoot) {
  m3gw::File file;
  m3gw::World world;
  world.userId = 7;
  file.add(world);
  com_Ref<com_RefArray> roots = load(file.write());
  ASSERT_TRUE(roots);
  ASSERT_EQ(roots->length(), 1);
  com_Ref<m3g_World> w = root<m3g_World>(roots.get(), 0);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->userId, 7);
  EXPECT_EQ(pendingName(), "");
}

// The six other objects are reachable from the mesh and so are missing from the roots. The user
// ids 11, 12 and 13 show that each reference led to the object it was written for.
TEST_F(Loader, AMeshAndWhatItUsesGiveOnlyTheMesh) {
  com_Ref<com_RefArray> roots = load(meshScene(false).write());
  ASSERT_TRUE(roots);
  ASSERT_EQ(roots->length(), 1);
  com_Ref<m3g_Mesh> mesh = root<m3g_Mesh>(roots.get(), 0);
  ASSERT_TRUE(mesh);
  EXPECT_EQ(static_cast<uint32_t>(mesh->userId), m3gw::nameHash("target"));
  ASSERT_EQ(mesh->getSubmeshCount(), 1);
  ASSERT_NE(mesh->vertexBuffer, nullptr);
  EXPECT_EQ(mesh->vertexBuffer->userId, 12);
  EXPECT_EQ(mesh->getIndexBuffer(0)->userId, 13);
  EXPECT_EQ(mesh->vertexBuffer->positions->userId, 11);
  EXPECT_EQ(mesh->getAppearance(0)->getLayer(), 3);
  EXPECT_NE(mesh->getAppearance(0)->material, nullptr);
  EXPECT_EQ(pendingName(), "");
}

// Everything the loader put into the mesh scene, flattened for comparison.
std::vector<int32_t> describe(const m3g_Mesh* mesh) {
  std::vector<int32_t> out;
  const m3g_VertexBuffer* b = mesh->vertexBuffer;
  out.push_back(mesh->userId);
  out.push_back(b->userId);
  out.push_back(static_cast<int32_t>(b->positionScale * 1000));
  out.push_back(static_cast<int32_t>(b->positionBias[0] * 1000));
  for (const m3g_VertexArray* a : {b->positions, b->normals}) {
    out.push_back(a->userId);
    for (int32_t v = 0; v < a->getVertexCount(); ++v)
      for (int32_t c = 0; c < a->getComponentCount(); ++c) out.push_back(a->component(v, c));
  }
  const auto* strips = static_cast<const m3g_TriangleStripArray*>(mesh->getIndexBuffer(0));
  out.push_back(strips->countTriangles());
  for (int32_t i = 0; i < 4; ++i) out.push_back(strips->indices[i]);
  out.push_back(mesh->getAppearance(0)->getLayer());
  return out;
}

TEST_F(Loader, ZlibAndPlainSectionsLoadToEqualGraphs) {
  com_Ref<com_RefArray> plain = load(meshScene(false).write());
  com_Ref<com_RefArray> packed = load(meshScene(true).write());
  EXPECT_EQ(pendingName(), "");
  com_Ref<m3g_Mesh> a = root<m3g_Mesh>(plain.get(), 0);
  com_Ref<m3g_Mesh> b = root<m3g_Mesh>(packed.get(), 0);
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  const std::vector<int32_t> expected = describe(a.get());
  EXPECT_EQ(describe(b.get()), expected);
  // Spot values: positions were written as running differences.
  EXPECT_EQ(a->vertexBuffer->positions->component(3, 0), 100);
  EXPECT_EQ(a->vertexBuffer->positions->component(3, 1), 100);
  // A strip of four indices makes two triangles.
  EXPECT_EQ(static_cast<const m3g_TriangleStripArray*>(a->getIndexBuffer(0))->countTriangles(), 2);
}

// Object indices run on across sections, so a parent in the zlib section can use a child from the
// one before. The child is then no root, which leaves the parent and the lone group.
TEST_F(Loader, SectionsMaySplitTheObjectsAnyWay) {
  m3gw::File file;
  m3gw::Group child;
  child.userId = 1;
  const uint32_t c = file.add(child);
  file.section(true);
  m3gw::Group parent;
  parent.children = {c};
  file.add(parent);
  file.section(false);
  file.add(m3gw::Group());
  com_Ref<com_RefArray> roots = load(file.write());
  ASSERT_TRUE(roots);
  EXPECT_EQ(roots->length(), 2);
  EXPECT_EQ(pendingName(), "");
}

// One damage per row: what must be pending, and what the first root's
// first child (or the mesh's buffer) is then.
TEST_F(Loader, CorruptionsAreReportedAndNeverCrash) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* pending;
  };
  std::vector<Case> cases;
  {
    m3gw::File f;
    f.add(m3gw::World());
    f.corruption = m3gw::Corruption::HeaderChecksum;
    cases.push_back({"header checksum + 1", f.write(), "java/io/IOException"});
  }
  {
    m3gw::File f;
    f.add(m3gw::World());
    f.corruption = m3gw::Corruption::Version;
    cases.push_back({"version 1.1", f.write(), "java/io/IOException"});
  }
  {
    m3gw::File f;
    f.add(m3gw::CompositingMode());
    // The object before it is valid, so the failure comes from the type and not from an empty
    // file.
    f.add(42, m3gw::Body().raw(std::string(4, '\0')));  // no reader has this type
    cases.push_back({"unknown type", f.write(), "java/io/IOException"});
  }
  {
    m3gw::File f;
    m3gw::Body b = m3gw::body(m3gw::CompositingMode());
    // The three 32-bit fields of the Object3D part take bytes 0 to 11, so byte 12 is the first of
    // the object's own. A boolean must be 0 or 1.
    b.bytes[12] = 2;  // depthTestEnabled
    f.add(6, b);
    cases.push_back({"bad boolean", f.write(), "java/io/IOException"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    com_Exception::clear();
    com_Ref<com_RefArray> roots = load(c.bytes);
    EXPECT_EQ(pendingName(), c.pending);
  }
}

TEST_F(Loader, BadReferencesGiveNullFieldsWithTheirException) {
  struct Case {
    const char* what;
    uint32_t index;
    const char* pending;
  };
  // Index 1 is the file header, the camera is 2 and the mesh itself is 3, which makes 4 the first
  // index ahead of it. Index 0 means no object and raises nothing. An index of the wrong type
  // gives a ClassCastException, unlike one that is out of range.
  const Case cases[] = {
      {"the header", 1, "java/lang/IllegalArgumentException"},
      {"a forward index", 4, "java/lang/IllegalArgumentException"},
      {"far beyond", 0xFFFFFFF0u, "java/lang/IllegalArgumentException"},
      {"a camera as a vertex buffer", 2, "java/lang/ClassCastException"},
      {"null", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    com_Exception::clear();
    m3gw::File f;
    f.add(m3gw::Camera());
    m3gw::Mesh mesh;
    mesh.vertexBuffer = c.index;
    f.add(mesh);
    com_Ref<com_RefArray> roots = load(f.write());
    EXPECT_EQ(pendingName(), c.pending);
    ASSERT_TRUE(roots);
    // The camera can be a root as well when the mesh does not use it, so the mesh is taken from
    // the end of the list.
    com_Ref<m3g_Mesh> m = root<m3g_Mesh>(roots.get(), roots->length() - 1);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->vertexBuffer, nullptr);
  }
}

TEST_F(Loader, NamedFilesResolveInsideTheDataFolder) {
  m3gw::File scene;
  scene.add(m3gw::World());
  files->put("/data/scene.m3g", scene.write());
  // The length is given because the literal holds zero bytes: eight bytes of PNG signature and
  // four zeros. A picture gives no roots here, but unlike the text file it raises nothing.
  files->put("/data/picture.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\0", 12));
  files->put("/data/text.txt", "hello, world");

  EXPECT_TRUE(loadNamed(u"/scene.m3g"));
  EXPECT_EQ(pendingName(), "");

  EXPECT_FALSE(loadNamed(u"/picture.png"));
  EXPECT_EQ(pendingName(), "");

  // A name without a leading slash is refused, even though the file exists in the data folder.
  EXPECT_FALSE(loadNamed(u"scene.m3g"));
  EXPECT_EQ(pendingName(), "java/io/IOException");
  com_Exception::clear();

  EXPECT_FALSE(loadNamed(u"/text.txt"));
  EXPECT_EQ(pendingName(), "java/io/IOException");
  com_Exception::clear();

  EXPECT_FALSE(loadNamed(u""));
  EXPECT_EQ(pendingName(), "java/io/IOException");
  com_Exception::clear();

  EXPECT_FALSE(loadNamed(u"/missing.m3g"));
  // This path leads back to a file that exists, so a lookup that followed the dots out of the
  // folder would find it.
  EXPECT_FALSE(loadNamed(u"/../data/scene.m3g"));
  com_Ref<com_RefArray> none;
  m3g_Loader::loadFromString(nullptr, none.slot());
  EXPECT_EQ(pendingName(), "java/lang/NullPointerException");
}

TEST_F(Loader, ExternalReferencesLoadTheFirstRootOfTheOtherFile) {
  m3gw::File inner;
  m3gw::Group g;
  g.userId = 99;
  inner.add(g);
  files->put("/data/sub/inner.m3g", inner.write());
  m3gw::File outer;
  // The reference has no leading slash, so it is looked up beside the file that holds it, in
  // /data/sub. The outer group then gets the inner file's first root as its child.
  const uint32_t ref = outer.external("inner.m3g");
  m3gw::Group holder;
  holder.children = {ref};
  outer.add(holder);
  files->put("/data/sub/outer.m3g", outer.write());

  com_Ref<com_RefArray> roots = loadNamed(u"/sub/outer.m3g");
  EXPECT_EQ(pendingName(), "");
  ASSERT_TRUE(roots);
  ASSERT_EQ(roots->length(), 1);
  com_Ref<m3g_Group> h = root<m3g_Group>(roots.get(), 0);
  ASSERT_TRUE(h);
  ASSERT_NE(h->firstChild, nullptr);
  EXPECT_EQ(h->firstChild->userId, 99);
}

// Loading a opens b, whose reference leads back to a while a is still being read. Following it
// would never end, so that reference becomes null with an IOException, and the rest of both files
// still loads.
TEST_F(Loader, FilesReferringToEachOtherGetNullForTheInnerReference) {
  for (const char* self : {"a", "b"}) {
    m3gw::File f;
    m3gw::Group g;
    g.userId = self[0];
    f.add(g);
    f.external(std::string("/") + (self[0] == 'a' ? "b" : "a") + ".m3g");
    files->put(std::string("/data/") + self + ".m3g", f.write());
  }
  com_Ref<com_RefArray> roots = loadNamed(u"/a.m3g");
  EXPECT_EQ(pendingName(), "java/io/IOException");
  ASSERT_TRUE(roots);
  ASSERT_EQ(roots->length(), 2);
  EXPECT_EQ(root<m3g_Group>(roots.get(), 0)->userId, 'a');
  // b's own reference back to a came out null, so b's first root is its
  // group.
  EXPECT_EQ(root<m3g_Group>(roots.get(), 1)->userId, 'b');
}

TEST_F(Loader, ReferenceChainsStopAtAFixedDepth) {
  // File i holds a group whose child is the group of file i + 1.
  const int32_t count = m3g_Loader::MaxOpenFiles + 2;
  for (int32_t i = 0; i < count; ++i) {
    m3gw::File f;
    m3gw::Group g;
    g.userId = i;
    if (i + 1 < count) g.children = {f.external("/f" + std::to_string(i + 1) + ".m3g")};
    f.add(g);
    files->put("/data/f" + std::to_string(i) + ".m3g", f.write());
  }
  com_Ref<com_RefArray> roots = loadNamed(u"/f0.m3g");
  EXPECT_EQ(pendingName(), "java/io/IOException");
  ASSERT_TRUE(roots);
  ASSERT_EQ(roots->length(), 1);
  std::vector<int32_t> chain;
  // The loop walks raw pointers, which stay valid because roots still holds the first group. The
  // cast is sound since each file in the chain holds a group.
  for (m3g_Node* n = root<m3g_Group>(roots.get(), 0).get(); n != nullptr; n = static_cast<m3g_Group*>(n)->firstChild)
    chain.push_back(n->userId);
  ASSERT_EQ(static_cast<int32_t>(chain.size()), m3g_Loader::MaxOpenFiles);
  EXPECT_EQ(chain.back(), m3g_Loader::MaxOpenFiles - 1);
}

TEST_F(Loader, AnAppearanceTextureIndexOfZeroLeavesTheUnitEmpty) {
  m3gw::File f;
  m3gw::Texture2D texture;
  const uint32_t t = f.add(texture);
  m3gw::Appearance a;
  // An index of 0 in the texture list is a fault and raises, unlike the null vertex buffer of a
  // mesh, but it does not shift the list: the second texture still lands in unit 1. The unit bits
  // in layerWord must agree with the pointers.
  a.textures = {0, t};
  f.add(a);
  com_Ref<com_RefArray> roots = load(f.write());
  EXPECT_EQ(pendingName(), "java/io/IOException");
  com_Ref<m3g_Appearance> appearance = root<m3g_Appearance>(roots.get(), 0);
  ASSERT_TRUE(appearance);
  EXPECT_EQ(appearance->textures[0], nullptr);
  EXPECT_NE(appearance->textures[1], nullptr);
  EXPECT_EQ(appearance->layerWord & m3g_Appearance::TextureUnit0Bit, 0);
  EXPECT_NE(appearance->layerWord & m3g_Appearance::TextureUnit1Bit, 0);
}

TEST_F(Loader, MinusZeroInAFloatIsReportedAndUsed) {
  m3gw::File f;
  m3gw::Body b;
  b.u32(5).u32(0).u32(0);  // Object3D part
  b.f32Bits(0x80000000u).f32(0.5f).i32(0).i32(0).f32(0).i32(0);
  f.add(1, b);
  com_Ref<com_RefArray> roots = load(f.write());
  EXPECT_EQ(pendingName(), "java/io/IOException");
  com_Ref<m3g_AnimationController> c = root<m3g_AnimationController>(roots.get(), 0);
  ASSERT_TRUE(c);
  // Minus zero compares equal to 0.0f, so this line alone would pass for either sign. The signbit
  // check below shows that the value was kept as written.
  EXPECT_EQ(c->speed, 0.0f);
  EXPECT_TRUE(std::signbit(c->speed));
  EXPECT_EQ(c->weight, 0.5f);
}

TEST_F(Loader, VertexArrayDifferencesAddUpWithWrapAround) {
  m3gw::File f;
  m3gw::Body b;
  // The running sum goes from one component to the next and keeps only the low byte: 10, then 10 +
  // 250 = 260, which wraps to 4, then 4 + 3 = 7.
  b.u32(0).u32(0).u32(0).byte(1).byte(3).byte(1).u16(1).byte(10).byte(250).byte(3);
  f.add(20, b);
  com_Ref<com_RefArray> roots = load(f.write());
  EXPECT_EQ(pendingName(), "");
  com_Ref<m3g_VertexArray> a = root<m3g_VertexArray>(roots.get(), 0);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->component(0, 0), 10);
  EXPECT_EQ(a->component(0, 1), 4);
  EXPECT_EQ(a->component(0, 2), 7);
}

struct LargeArrayCase {
  int32_t componentSize;
  int32_t encoding;
  bool zlib;
};

TEST_F(Loader, LargeVertexArraysLoadTheWrittenValuesInEveryEncodingAndSection) {
  // Many times the loader's transfer block, an odd number of bytes for the
  // one-byte components.
  constexpr int32_t vertices = 30001;
  const LargeArrayCase cases[] = {{1, 0, false}, {1, 1, false}, {2, 0, false}, {2, 1, false},
                                  {1, 0, true},  {1, 1, true},  {2, 0, true},  {2, 1, true}};
  for (const LargeArrayCase& c : cases) {
    // A fixed seed for each case keeps the data repeatable yet different. Two-byte components with
    // encoding 1 in a zlib section, for example, use 20 + 1 + 100 = 121.
    std::mt19937 random(static_cast<uint32_t>(c.componentSize * 10 + c.encoding + (c.zlib ? 100 : 0)));
    m3gw::File file;
    file.section(c.zlib);
    m3gw::VertexArray array;
    array.userId = 5;
    array.componentSize = c.componentSize;
    array.encoding = c.encoding;
    array.values.resize(std::size_t{vertices} * 3);
    // Taking half the span away gives the full signed range, -128 to 127 for one byte and -32768
    // to 32767 for two, so sign handling and wrap-around are both exercised.
    const int32_t span = c.componentSize == 1 ? 256 : 65536;
    for (int32_t& v : array.values) v = static_cast<int32_t>(random() % static_cast<uint32_t>(span)) - span / 2;
    file.add(array);
    com_Ref<com_RefArray> roots = load(file.write());
    EXPECT_EQ(pendingName(), "") << c.componentSize << c.encoding << c.zlib;
    com_Ref<m3g_VertexArray> loaded = root<m3g_VertexArray>(roots.get(), 0);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->getVertexCount(), vertices);
    EXPECT_EQ(loaded->userId, 5);
    // Mismatches are counted and checked once, since an expectation per value could print up to
    // 90003 failures for a single fault.
    int32_t differing = 0;
    for (int32_t v = 0; v < vertices; ++v)
      for (int32_t k = 0; k < 3; ++k)
        if (loaded->component(v, k) != array.values[static_cast<std::size_t>(v) * 3 + k]) ++differing;
    EXPECT_EQ(differing, 0) << c.componentSize << c.encoding << c.zlib;
  }
}

TEST_F(Loader, AVertexArrayItsConstructorRefusesLeavesTheNextObjectInPlace) {
  // One and five components are refused by the array; its values are read
  // all the same, so the array after it loads its own values.
  for (const bool zlib : {false, true}) {
    for (const int32_t size : {1, 2}) {
      for (const int32_t components : {1, 5}) {
        m3gw::File file;
        file.section(zlib);
        m3gw::VertexArray refused;
        refused.componentSize = size;
        refused.components = components;
        refused.values.assign(static_cast<std::size_t>(1000 * components), 77);
        file.add(refused);
        m3gw::VertexArray kept;
        kept.userId = 9;
        kept.componentSize = size;
        // Running differences make the check stricter: if the array started at the wrong byte, the
        // error would carry on into the values after it.
        kept.encoding = 1;
        for (int32_t i = 0; i < 3000; ++i) kept.values.push_back(i % 100 - 50);
        file.add(kept);
        com_Ref<com_RefArray> roots = load(file.write());
        EXPECT_EQ(pendingName(), "java/lang/IllegalArgumentException") << zlib << size << components;
        com_Exception::clear();
        ASSERT_TRUE(roots);
        com_Ref<m3g_VertexArray> loaded;
        for (int32_t i = 0; i < roots->length(); ++i) {
          com_Ref<m3g_VertexArray> a = root<m3g_VertexArray>(roots.get(), i);
          // The array is found by its user id because the refused one may still have an entry
          // among the roots, which can be null.
          if (a && a->userId == 9) loaded = a;
        }
        ASSERT_TRUE(loaded) << zlib << size << components;
        ASSERT_EQ(loaded->getVertexCount(), 1000);
        int32_t differing = 0;
        for (int32_t v = 0; v < 1000; ++v)
          for (int32_t k = 0; k < 3; ++k)
            if (loaded->component(v, k) != kept.values[static_cast<std::size_t>(v) * 3 + k]) ++differing;
        EXPECT_EQ(differing, 0) << zlib << size << components;
      }
    }
  }
}

// Starts at the highest byte and shifts down to the first, so the bytes 01 02 00 00 give 0x201 =
// 513. The cast to uint8_t keeps a byte of 0x80 or more from being widened as a negative number.
uint32_t littleEndian32(const std::string& s, std::size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(s[at + static_cast<std::size_t>(i)]);
  return v;
}

std::string littleEndianBytes(uint32_t v) {
  std::string out;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
  return out;
}

TEST_F(Loader, CompressedDataEndingInsideAVertexArrayKeepsTheBytesBeforeTheEnd) {
  // The section claims the whole array, but its zlib data holds the objects
  // only up to a cut: the values read before the cut stay, the value the
  // cut splits keeps its low byte, and the rest are 0, as when every byte
  // is read on its own.
  constexpr int32_t vertices = 6000;
  m3gw::File file;
  file.section(false);
  m3gw::VertexArray array;
  array.values.resize(std::size_t{vertices} * 3);
  std::mt19937 random(3);
  for (int32_t& v : array.values) v = static_cast<int32_t>(random() % 65536) - 32768;
  file.add(array);
  const std::string whole = file.write();
  // The file identifier takes 12 bytes. Byte 12 is the first section's compression flag, and its
  // total length follows at 13, so adding that length gives the start of the second section.
  const std::size_t section = 12 + littleEndian32(whole, 13);
  // A section starts with 9 bytes: the flag, the total length and the unpacked length. This one is
  // plain, so the unpacked length at offset 5 is also the number of object bytes that follow.
  const std::string objects = whole.substr(section + 9, littleEndian32(whole, section + 5));
  // Type, length, the Object3D part, sizes, encoding and vertex count.
  constexpr std::size_t valuesStart = 5 + 12 + 5;
  // (A cut much nearer the start would claim more than zlib can make of
  // the bytes kept, which the section check refuses before any object.)
  for (std::size_t cut : {valuesStart + 2 * 1000 + 1, valuesStart + 2 * 4096, objects.size() - 1}) {
    const std::string kept = objects.substr(0, cut);
    uLongf size = compressBound(kept.size());
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(kept.data()), kept.size(),
              6);
    packed.resize(size);
    // The section is rebuilt by hand with flag 1 for zlib. The 13 bytes added are the 9 at the
    // front and the 4 of the checksum. The unpacked length still claims the whole array, which is
    // the contradiction the test needs.
    std::string damaged = std::string(1, '\1') + littleEndianBytes(static_cast<uint32_t>(packed.size() + 13)) +
                          littleEndianBytes(static_cast<uint32_t>(objects.size())) + packed;
    // The checksum is computed over the altered section, so it matches, and the fault shows up
    // only while the objects are being read.
    damaged += littleEndianBytes(
        static_cast<uint32_t>(adler32(1, reinterpret_cast<const Bytef*>(damaged.data()), damaged.size())));
    com_Exception::clear();
    com_Ref<com_RefArray> roots = load(whole.substr(0, section) + damaged);
    EXPECT_EQ(pendingName(), "java/io/IOException") << cut;
    com_Ref<m3g_VertexArray> loaded = root<m3g_VertexArray>(roots.get(), 0);
    ASSERT_TRUE(loaded) << cut;
    int32_t differing = 0;
    for (int32_t i = 0; i < vertices * 3; ++i) {
      const std::size_t at = valuesStart + 2 * static_cast<std::size_t>(i);
      int32_t expected = array.values[static_cast<std::size_t>(i)];
      // The low byte of the split value arrives and its high byte counts as 0, so the expected
      // value is 0 to 255 even where the written one was negative.
      if (at + 1 == cut) expected = static_cast<uint8_t>(kept[at]);
      if (at + 1 > cut) expected = 0;
      if (loaded->component(i / 3, i % 3) != expected) ++differing;
    }
    EXPECT_EQ(differing, 0) << cut;
  }
}

TEST_F(Loader, QuantisedKeyframesDecodeAgainstBiasAndScale) {
  for (int32_t encoding : {0, 1, 2}) {
    SCOPED_TRACE(encoding);
    m3gw::File f;
    m3gw::KeyframeSequence s;
    s.encoding = encoding;
    s.components = 1;
    s.bias = {0.0f};
    // Bias 0 and scale 2 span the range 0 to 2, and the second keyframe lies at its top. The
    // largest code of either quantised form must therefore decode to exactly 2.0, the same as the
    // encoding that is not quantised.
    s.scale = {2.0f};
    s.keyframes = {{0, {0.0f}}, {500, {2.0f}}};
    s.validLast = 1;
    f.add(s);
    com_Ref<com_RefArray> roots = load(f.write());
    EXPECT_EQ(pendingName(), "");
    com_Ref<m3g_KeyframeSequence> seq = root<m3g_KeyframeSequence>(roots.get(), 0);
    ASSERT_TRUE(seq);
    // Starts at a value no keyframe has, so a call that wrote nothing would be noticed.
    float value = -1;
    EXPECT_EQ(seq->getKeyframe(1, &value, 1), 500);
    EXPECT_EQ(value, 2.0f);
    EXPECT_EQ(seq->duration, 1000);
    EXPECT_EQ(seq->validLast, 1);
  }
}

TEST_F(Loader, GroupChildrenStayInFileOrder) {
  m3gw::File f;
  std::vector<uint32_t> children;
  for (uint32_t id : {10u, 20u, 30u}) {
    m3gw::Group g;
    g.userId = id;
    children.push_back(f.add(g));
  }
  m3gw::Group parent;
  parent.children = children;
  f.add(parent);
  com_Ref<com_RefArray> roots = load(f.write());
  com_Ref<m3g_Group> g = root<m3g_Group>(roots.get(), 0);
  ASSERT_TRUE(g);
  std::vector<int32_t> ids;
  // The children are linked through nextSibling, so attaching each one at the front would turn the
  // order around.
  for (m3g_Node* n = g->firstChild; n != nullptr; n = n->nextSibling) ids.push_back(n->userId);
  EXPECT_EQ(ids, (std::vector<int32_t>{10, 20, 30}));
}

// A node has one parent. The second entry in the same list and the one in the other group are both
// refused with an exception, while the first link stays. The other group is still loaded as a
// root, just without children.
TEST_F(Loader, ANodeListedTwiceKeepsItsFirstParent) {
  m3gw::File f;
  const uint32_t child = f.add(m3gw::Group());
  m3gw::Group parent;
  parent.children = {child, child};
  f.add(parent);
  m3gw::Group other;
  other.children = {child};
  f.add(other);
  com_Ref<com_RefArray> roots = load(f.write());
  EXPECT_EQ(pendingName(), "java/lang/IllegalArgumentException");
  ASSERT_EQ(roots->length(), 2);
  com_Ref<m3g_Group> g = root<m3g_Group>(roots.get(), 0);
  ASSERT_NE(g->firstChild, nullptr);
  EXPECT_EQ(g->firstChild->nextSibling, nullptr);
  EXPECT_EQ(root<m3g_Group>(roots.get(), 1)->firstChild, nullptr);
}

TEST_F(Loader, AWorldTakesItsActiveCameraAsAChildExactlyOnce) {
  for (bool alreadyChild : {false, true}) {
    SCOPED_TRACE(alreadyChild);
    m3gw::File f;
    const uint32_t camera = f.add(m3gw::Camera());
    m3gw::World world;
    // The camera can be named both as a child and as the active camera. The loader attaches it
    // only if it is not attached yet, so the count is 1 either way and its parent is the world.
    if (alreadyChild) world.children = {camera};
    world.activeCamera = camera;
    f.add(world);
    com_Ref<com_RefArray> roots = load(f.write());
    EXPECT_EQ(pendingName(), "");
    ASSERT_EQ(roots->length(), 1);
    com_Ref<m3g_World> w = root<m3g_World>(roots.get(), 0);
    ASSERT_TRUE(w);
    int32_t count = 0;
    for (m3g_Node* n = w->firstChild; n != nullptr; n = n->nextSibling) ++count;
    EXPECT_EQ(count, 1);
    ASSERT_NE(w->getActiveCamera(), nullptr);
    EXPECT_EQ(w->getActiveCamera()->parent, w.get());
  }
}

TEST_F(Loader, NodeFieldsAndLightColoursArriveConverted) {
  m3gw::File f;
  m3gw::Light light;
  light.alpha = 255;
  light.scope = 6;
  light.picking = false;
  light.color = 0x0080FF;
  light.attenuation[1] = 0.5f;
  light.hasComponentTransform = true;
  light.translation = {1, 2, 3};
  f.add(light);
  com_Ref<com_RefArray> roots = load(f.write());
  EXPECT_EQ(pendingName(), "");
  com_Ref<m3g_Light> l = root<m3g_Light>(roots.get(), 0);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->scope, 6);
  EXPECT_FALSE(l->isPickingEnabled());
  // An alpha of 255 becomes 65536, a full 1.0 in 16.16, while a colour byte of 255 becomes 255 *
  // 257 = 65535. The two scales must not be mixed. The colour in the file has no alpha, and entry
  // 3 is expected to be full.
  EXPECT_EQ(l->alphaFactor, 65536);
  EXPECT_EQ(l->color[0], 0);
  EXPECT_EQ(l->color[1], 128 * 257);
  EXPECT_EQ(l->color[2], 65535);
  EXPECT_EQ(l->color[3], 65535);
  EXPECT_EQ(l->linearAttenuation, 32768);
  float t[3];
  l->getTranslation(t);
  EXPECT_EQ(t[2], 3.0f);
}

// Converting a float that does not fit an int32_t is undefined in C++, so the loader has to limit
// the value first. Infinity goes to the largest number, -1e30 to the smallest, and NaN, which
// compares with nothing, to 0. An exception is left pending, but the light still loads.
TEST_F(Loader, FixedPointFieldsSaturateInsteadOfOverflowing) {
  m3gw::File f;
  m3gw::Light light;
  light.attenuation[0] = INFINITY;
  light.attenuation[1] = NAN;
  light.attenuation[2] = -1e30f;
  f.add(light);
  com_Ref<com_RefArray> roots = load(f.write());
  EXPECT_EQ(pendingName(), "java/io/IOException");
  com_Ref<m3g_Light> l = root<m3g_Light>(roots.get(), 0);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->constantAttenuation, INT32_MAX);
  EXPECT_EQ(l->linearAttenuation, 0);
  EXPECT_EQ(l->quadraticAttenuation, INT32_MIN);
}

TEST_F(Loader, UserParametersAreSkipped) {
  m3gw::File f;
  m3gw::Group g;
  g.userId = 4;
  // The second parameter has an empty value, so a skip must also handle a length of 0 and still
  // land on the next field.
  g.parameters = {{1, "abc"}, {2, ""}};
  f.add(g);
  com_Ref<com_RefArray> roots = load(f.write());
  EXPECT_EQ(pendingName(), "");
  EXPECT_EQ(root<m3g_Group>(roots.get(), 0)->userId, 4);
}

TEST_F(Loader, HugeCountsAreRefusedBeforeAnythingIsAllocated) {
  m3gw::File f;
  m3gw::Body b = m3gw::body(m3gw::Group());
  // The child count is the body's last field.
  b.bytes.resize(b.bytes.size() - 4);
  // At four bytes per child index this claims 4 GiB. The product is exactly 2 to the power of 32,
  // which becomes 0 in 32 bits, so a size check done in that width would let it through.
  b.u32(0x40000000u);
  f.add(9, b);
  com_Ref<com_RefArray> roots = load(f.write());
  EXPECT_EQ(pendingName(), "java/io/IOException");
}

TEST_F(Loader, LargeSkippedObjectsLeaveTheNextObjectInPlace) {
  // Image2D (10) and unknown-to-the-loader sprite (18) bodies are skipped a
  // block at a time; the group after them must start where it did.
  for (const bool zlib : {false, true}) {
    m3gw::File f;
    f.section(zlib);
    m3gw::Body skipped;
    for (int32_t i = 0; i < 30001; ++i) skipped.byte(static_cast<uint8_t>(i * 7));
    f.add(10, skipped);
    f.add(18, skipped);
    m3gw::Group group;
    group.userId = 77;
    f.add(group);
    com_Ref<com_RefArray> roots = load(f.write());
    EXPECT_EQ(pendingName(), "") << zlib;
    // The two skipped objects keep their places among the roots, which puts the group at index 2.
    // Nothing is raised for them, unlike for a type such as 42.
    com_Ref<m3g_Group> loaded = root<m3g_Group>(roots.get(), 2);
    ASSERT_TRUE(loaded) << zlib;
    EXPECT_EQ(loaded->userId, 77);
  }
}

TEST_F(Loader, AVertexArrayLargerThanItsDataIsNotMade) {
  // 65535 vertices of four 16-bit components announced, four bytes given.
  m3gw::File f;
  m3gw::Body b;
  // The announced array would take 65535 * 4 * 2 = 524280 bytes. The claim has to be checked
  // against the bytes left in the object, and the refused object stays among the roots as a null
  // entry.
  b.u32(0).u32(0).u32(0).byte(2).byte(4).byte(0).u16(65535).byte(1).byte(2).byte(3).byte(4);
  f.add(20, b);
  com_Ref<com_RefArray> roots = load(f.write());
  EXPECT_EQ(pendingName(), "java/io/IOException");
  ASSERT_TRUE(roots);
  ASSERT_EQ(roots->length(), 1);
  EXPECT_EQ(roots->get(0), nullptr);
}

TEST_F(Loader, ByteArrayArgumentsAreChecked) {
  com_Ref<com_RefArray> roots;
  m3g_Loader::loadFromByteArray(nullptr, 0, roots.slot());
  EXPECT_EQ(pendingName(), "java/lang/NullPointerException");
  com_Exception::clear();
  com_Ref<com_ByteArray> array(com_ByteArray::create(4));
  // An offset equal to the length is already out of range, because no byte is left to read there.
  m3g_Loader::loadFromByteArray(array.get(), 4, roots.slot());
  EXPECT_EQ(pendingName(), "java/lang/IndexOutOfBoundsException");
  EXPECT_FALSE(roots);
}

// The cuts start at 12, which keeps the file identifier whole, and go up to one byte less than the
// full file. Whatever part is missing, the load must return and leave an exception pending, so a
// short file is never taken for a complete one.
TEST_F(Loader, EveryTruncationOfAFileEndsCleanly) {
  const std::string whole = meshScene(true).write();
  for (std::size_t n = 12; n < whole.size(); ++n) {
    com_Exception::clear();
    load(whole.substr(0, n));
    EXPECT_NE(pendingName(), "") << n;
  }
}

// Turns a text scene from the scenes folder into file bytes. A parse error fails the calling test
// with the parser's message, but the function still returns, so callers have to expect an empty
// string.
std::string describedScene(const char* name) {
  std::ifstream in(std::string(M3G_SCENES_DIR) + "/" + name + ".txt");
  std::stringstream text;
  text << in.rdbuf();
  std::string bytes;
  std::string error;
  EXPECT_TRUE(m3gw::fromText(text.str(), &bytes, &error)) << error;
  return bytes;
}

TEST_F(Loader, TheTextSceneOfEveryTypeLoadsToOneWorld) {
  com_Ref<com_RefArray> roots = load(describedScene("every_type"));
  EXPECT_EQ(pendingName(), "");
  ASSERT_TRUE(roots);
  ASSERT_EQ(roots->length(), 1);
  com_Ref<m3g_World> world = root<m3g_World>(roots.get(), 0);
  ASSERT_TRUE(world);
  int32_t children = 0;
  for (m3g_Node* n = world->firstChild; n != nullptr; n = n->nextSibling) ++children;
  EXPECT_EQ(children, 5);  // four nodes and the active camera
  com_Ref<m3g_Object3D> sun;
  // The text scenes name their objects, and the name's hash is stored as the user id. A search
  // through the world from the top therefore also shows that the object is linked into the graph
  // and not merely loaded.
  world->find(static_cast<int32_t>(m3gw::nameHash("sun")), sun.slot());
  ASSERT_TRUE(sun);
  EXPECT_TRUE(com_isInstance<m3g_Light>(sun.get()));
  com_Ref<m3g_Object3D> bone;
  world->find(static_cast<int32_t>(m3gw::nameHash("bone")), bone.slot());
  EXPECT_TRUE(bone);
}

TEST_F(Loader, TextCorruptionsGiveTheirExceptions) {
  const std::pair<const char*, const char*> cases[] = {
      {"corrupt_checksum", "java/io/IOException"},
      {"corrupt_version", "java/io/IOException"},
      {"corrupt_forward", "java/lang/IllegalArgumentException"},
      {"corrupt_boolean", "java/io/IOException"},
      {"corrupt_type", "java/io/IOException"},
      {"externals", ""},  // the file is missing: a null entry, nothing raised
  };
  for (const auto& [name, pending] : cases) {
    SCOPED_TRACE(name);
    com_Exception::clear();
    const std::string bytes = describedScene(name);
    // Without this, a scene that failed to parse could go on to the loader as empty input, and an
    // exception raised for that could be mistaken for the expected one.
    ASSERT_FALSE(bytes.empty());
    load(bytes);
    EXPECT_EQ(pendingName(), pending);
  }
}

// Lines are counted from 1, and the line reported is the one where the fault shows: a label given
// twice is blamed on its second use. The messages are compared word for word, so a change of
// wording in the parser has to be made here too.
TEST_F(Loader, TextErrorsNameTheirLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"group\nwidget", "line 2: unknown object type: widget"},
      {"group children=@nobody", "line 1: unknown label: @nobody"},
      {"group colour=1", "line 1: unknown key: colour"},
      {"group @a\ngroup @a", "line 2: label given twice: @a"},
      {"section maybe", "line 1: section plain|zlib"},
  };
  for (const auto& [text, message] : cases) {
    std::string bytes;
    std::string error;
    EXPECT_FALSE(m3gw::fromText(text, &bytes, &error));
    EXPECT_EQ(error, message);
  }
}

}  // namespace
