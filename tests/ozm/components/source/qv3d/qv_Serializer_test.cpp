// The scene-file reader on files written by the scene writer tool (and on
// a few hand-made byte strings): container, state machine, roots, chunked
// feeding, the shared records and the geometry, appearance and node
// readers.
#include "qv_Serializer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "ScratchFolder.h"
#include "files/qv_Serializer_abstract.h"
#include "qv_Camera.h"
#include "qv_CompositingMode.h"
#include "qv_Exterior.h"
#include "qv_Fog.h"
#include "qv_IndexBuffer.h"
#include "qv_Light.h"
#include "qv_Material.h"
#include "qv_Mesh.h"
#include "qv_PolygonSettings.h"
#include "qv_Scene.h"
#include "qv_SceneFormat.h"
#include "qv_SceneWriter.h"
#include "qv_Set.h"
#include "qv_SkinnedMesh.h"
#include "qv_Storage.h"
#include "qv_TestSupport.h"
#include "qv_VertexArray.h"
#include "qv_VertexBuffer.h"
#include "qv_ViewportCleaner.h"

namespace {

using boost::intrusive_ptr;
using qvtool::Body;
using qvtool::Bytes;
using qvtool::FileOptions;
using qvtool::SceneWriter;
namespace fmt = qv::sceneformat;

// A complete file of 42 bytes that holds no scene objects: it loads as file version 3 with no
// roots. Several tests cut it or patch it, so its length matters to them.
// ReceiveAfterReceiveFullIsRefused feeds the first 20 bytes and then the other 22, and the
// malformed table uses the first 11 bytes as a file too short to identify.
const Bytes kEmptyFileVector = {0x51, 0x56, 0x33, 0x44, 0x20, 0x31, 0x2E, 0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x00, 0x1E,
                                0x00, 0x00, 0x00, 0x11, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x03, 0x00,
                                0x00, 0x2A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x69, 0x00, 0xCB, 0x06};

// The outcome of one load. It owns the reader because the roots are asked from the reader by
// index. Objects taken out with root() are reference counted themselves, so they stay alive after
// a temporary Loaded is gone; expressions such as as<T>(load(...).root(0)) depend on that.
struct Loaded {
  intrusive_ptr<qv::SerializerImpl> reader;
  int32_t roots = 0;
  // Valid indices run from 0 to roots - 1, in the order in which the unreferenced objects stand in
  // the file. Tests that want the object written last use roots - 1.
  intrusive_ptr<qv::QVBaseImpl> root(int32_t i) const { return reader->getRoot(i); }
};

// Feeds the bytes in chunks of `chunk` (0: the whole file in place) and
// finishes.
Loaded load(const Bytes& bytes, size_t chunk = 0) {
  // One load follows a fixed order: start, then the bytes, then finish, which resolves the file
  // into roots and returns their count. Errors leave as exceptions from whichever call meets them,
  // so a caller that expects a refusal wraps the whole load.
  Loaded loaded;
  loaded.reader = qv::makeObject<qv::SerializerImpl>();
  // The size passed here is that of the byte string, which may differ from the total size stored
  // in the file's header; BytesAfterTheTotalSizeAreNotRead passes five bytes more than the header
  // declares.
  loaded.reader->start(int32_t(bytes.size()), nullptr, "test.qv");
  if (chunk == 0) {
    // The bytes are handed over in one piece and used where they lie, so they have to outlive the
    // reading. Callers often pass a temporary that dies once load returns, so whatever they
    // inspect afterwards must not point into it.
    loaded.reader->receiveFull(bytes.data(), int32_t(bytes.size()));
  } else {
    for (size_t at = 0; at < bytes.size(); at += chunk) {
      // The last chunk is cut to what is left. With 42 bytes and chunks of 7 there are six full
      // chunks; with 43 bytes a seventh chunk of one byte would follow.
      size_t n = std::min(chunk, bytes.size() - at);
      // Feeding ends as soon as the reader wants no more, which may be before the bytes run out.
      // The loop can also end with the reader still wanting bytes; finish below then has to decide
      // whether the file was complete.
      if (loaded.reader->receive(bytes.data() + at, int32_t(n)) != qv::SerializerImpl::NEED_MORE) break;
    }
  }
  loaded.roots = loaded.reader->finish();
  return loaded;
}

// Casts to the expected engine class and gives a null pointer when the object is of another class
// or is null itself, so tests follow it with ASSERT_TRUE. Building a second intrusive_ptr from the
// raw pointer is sound because the reference count lives inside the object; two pointers made this
// way share it.
template <class T>
intrusive_ptr<T> as(const intrusive_ptr<qv::QVBaseImpl>& object) {
  return intrusive_ptr<T>(dynamic_cast<T*>(object.get()));
}

// A text account of an object graph, for comparing loads.
void describe(qv::QVBaseImpl* object, std::ostringstream& out, int depth) {
  // Absent objects are written out as a word rather than skipped, so that a graph with a missing
  // camera or material gives a different text from one that has it.
  if (object == nullptr) {
    out << "none";
    return;
  }
  // The hex setting stays on the stream once set, so it is switched back to decimal before the
  // user id. No address is printed, which is what makes the texts of two separate loads
  // comparable.
  out << std::hex << object->getO3DType() << std::dec << "#" << object->getUserID();
  // Bounds the recursion. An object at depth 9 still gets its type and user id but none of its
  // contents, so a difference lying deeper than that does not show in the comparison.
  if (depth > 8) return;
  // The casts from here on are tried one after another and not as alternatives, so an object that
  // belongs to two of these classes gets both parts, for example children and then camera and
  // background.
  if (auto* set = dynamic_cast<qv::SetImpl*>(object)) {
    out << "[";
    for (int32_t i = 0; i < set->getChildCount(); ++i) {
      describe(set->getChild(i), out, depth + 1);
      out << ",";
    }
    out << "]";
  }
  // The active camera and the background hang off the world through their own references. A camera
  // that has joined the world as a child appears twice in the text, once in the child list and
  // once here.
  if (auto* world = dynamic_cast<qv::SceneImpl*>(object)) {
    out << " cam=";
    describe(world->getActiveCamera().get(), out, depth + 1);
    out << " bg=";
    describe(world->getBackground().get(), out, depth + 1);
  }
  if (auto* background = dynamic_cast<qv::ViewportCleanerImpl*>(object)) {
    const float* c = background->getColor();
    out << "(" << c[0] << "," << c[1] << "," << c[2] << "," << c[3] << " mask " << background->getColorClearMask()
        << " depth " << background->getDepth() << ")";
  }
  // Floats go out with the stream's default of six significant digits, so two loads that differ by
  // less than that would still give equal texts.
  if (auto* camera = dynamic_cast<qv::CameraImpl*>(object)) {
    float fovy, aspect, n, f;
    camera->getPerspective(fovy, aspect, n, f);
    out << "(" << camera->getProjectionType() << " " << fovy << " " << aspect << " " << n << " " << f << ")";
  }
  if (auto* array = dynamic_cast<qv::VertexArrayImpl*>(object)) {
    out << "(" << array->getVertexCount() << "x" << array->getComponentCount() << " t" << array->getComponentType();
    // Dumps the stored bytes, not the decoded values, so a difference in element size or in how
    // the encoded data was summed shows up too. The cast to int keeps the bytes from being printed
    // as characters.
    for (int32_t i = 0; i < array->dataSize(); ++i) out << " " << int(array->data()[i]);
    out << ")";
  }
  if (auto* appearance = dynamic_cast<qv::ExteriorImpl*>(object)) {
    out << "(layer " << appearance->getLayer() << " sort " << appearance->isDepthSortEnabled() << " cm ";
    describe(appearance->getCompositingMode().get(), out, depth + 1);
    out << " mat ";
    describe(appearance->getMaterial().get(), out, depth + 1);
    out << ")";
  }
}

// One line for each root, in root order, so a change in the number or the order of roots changes
// the text as well. A file without roots gives an empty string.
std::string describeRoots(const Loaded& loaded) {
  std::ostringstream out;
  for (int32_t i = 0; i < loaded.roots; ++i) {
    describe(loaded.root(i).get(), out, 0);
    out << "\n";
  }
  return out.str();
}

// ---- fixtures made with the writer -----------------------------------------------------------

const float kCameraAt[3] = {0.0f, 0.0f, 5.0f};

// A world of a perspective camera, a background of (0,0,64,255), a light
// and a group holding the state objects' users; with `extras`, vertex
// data and an appearance hang off the group's user ids so that every
// object is referenced.
SceneWriter minimalWorld(uint16_t version) {
  // Builds five objects in an order that matters: an object may refer just to objects written
  // before it, so the camera, background and light come first, then the group naming the light,
  // then the world naming the rest. The uint32_t results are file indices, with 0 meaning no
  // object. Nothing but the world stays unreferenced, hence one root.
  SceneWriter w;
  const uint8_t blue[4] = {0, 0, 64, 255};
  const uint8_t white[3] = {255, 255, 255};
  uint32_t camera = w.perspectiveCamera(version, 60.0f, 16.0f / 9.0f, 0.1f, 100.0f, kCameraAt, qvtool::idOfName("cam"));
  uint32_t background = w.background(version, blue, qvtool::idOfName("bg"));
  // The mode byte 129 is the one MinimalWorld expects to come back as ILight::DIRECTIONAL. The
  // light is put into a group rather than straight into the world, so finding it by name also
  // shows that nested nodes were linked.
  uint32_t light = w.light(version, 129, white, 1.0f, qvtool::idOfName("sun"));
  uint32_t group = w.group(version, {light}, qvtool::idOfName("lights"));
  w.world(version, {group}, camera, background, qvtool::idOfName("world"));
  return w;
}

// Writes the same objects in a chosen container layout. Tests vary the layout and keep their
// expectations, because neither the identifier, nor compression, nor the cut into sections may
// change the objects that come out.
Bytes fileOf(const SceneWriter& w, int32_t fileVersion, bool qv3d, bool compress, size_t perSection = 0) {
  FileOptions options;
  options.fileVersion = fileVersion;
  options.qv3dIdentifier = qv3d;
  options.compress = compress;
  options.objectsPerSection = perSection;
  return w.write(options);
}

// ---- the container -------------------------------------------------------------------------

TEST(SceneFile, EmptyTestVectorLoadsWithNoRoots) {
  // A file may be well formed and still have nothing in it: the load finishes without an exception
  // and reports zero roots. GetSceneOfTheEmptyVectorOrAnEmptyFileIsNullWithoutError relies on the
  // same outcome one level up.
  Loaded loaded = load(kEmptyFileVector);
  EXPECT_EQ(loaded.roots, 0);
  EXPECT_EQ(loaded.reader->getFileVersion(), 3);
}

// Compares the length and the first 29 bytes. The total size field begins at offset 29 (12 + 9 + 5
// + 3, as worked out in AuthoringWithFourByteSequence). The approximate size lies after it, and
// since the two files differ there, their checksums at the end differ as well.
TEST(SceneFile, WriterMakesTheEmptyTestVectorByteForByte) {
  FileOptions options;
  options.qv3dIdentifier = true;
  Bytes bytes = qvtool::writeFile({}, options);
  // The writer fills the approximate size too; the vector leaves it 0.
  ASSERT_EQ(bytes.size(), kEmptyFileVector.size());
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 29), Bytes(kEmptyFileVector.begin(), kEmptyFileVector.begin() + 29));
}

// One container layout for the same five-object world. The fields are passed straight to fileOf,
// so a new layout needs just another row in the instantiation below.
struct Variant {
  int32_t fileVersion;
  bool qv3d;
  bool compress;
  size_t perSection;
};

// Runs the same expectations over each layout, so a failure that shows up for one row alone points
// to the container code and not to the object readers.
class MinimalWorld : public testing::TestWithParam<Variant> {};

TEST_P(MinimalWorld, LoadsOneWorldWithCameraBackgroundAndLight) {
  const Variant v = GetParam();
  Bytes bytes = fileOf(minimalWorld(v.fileVersion == 1 ? 1 : 1), v.fileVersion, v.qv3d, v.compress, v.perSection);
  Loaded loaded = load(bytes);
  ASSERT_EQ(loaded.roots, 1);
  auto world = as<qv::SceneImpl>(loaded.root(0));
  ASSERT_TRUE(world);
  EXPECT_EQ(world->getUserID(), qv::makeIdByString("world"));
  ASSERT_TRUE(world->getActiveCamera());
  EXPECT_EQ(world->getActiveCamera()->getUserID(), qv::makeIdByString("cam"));
  EXPECT_EQ(world->getActiveCamera()->getProjectionType(), qv::ICamera::PERSPECTIVE);
  // The camera had no parent: it joins the world as its last child.
  EXPECT_EQ(world->getActiveCamera()->getParent(), world.get());
  // The two children are the group from the file and the camera that joined on loading. The light
  // is not counted here, since its parent is the group.
  EXPECT_EQ(world->getChildCount(), 2);
  float x, y, z;
  world->getActiveCamera()->getTranslation(&x, &y, &z);
  // The camera was written at (0, 0, 5), so a z of 5 shows that its transform record was read and
  // not just its projection.
  EXPECT_FLOAT_EQ(z, 5.0f);
  ASSERT_TRUE(world->getBackground());
  const float* c = world->getBackground()->getColor();
  // Colours are stored as bytes and come back as floats divided by 255: blue 64 becomes about
  // 0.251 and alpha 255 becomes exactly 1.
  EXPECT_FLOAT_EQ(c[2], 64.0f / 255.0f);
  EXPECT_FLOAT_EQ(c[3], 1.0f);
  EXPECT_EQ(world->getBackground()->getColorClearMask(), 0xFFFFFFFFu);
  auto lights = world->findByName("lights");
  ASSERT_TRUE(lights);
  auto sun = as<qv::LightImpl>(world->findByName("sun"));
  ASSERT_TRUE(sun);
  EXPECT_EQ(sun->getMode(), qv::ILight::DIRECTIONAL);
}

// The rows mix both file versions, both identifiers, and plain and compressed sections. In the
// last two the five objects are spread over several sections, while their references keep
// numbering straight through the file, so the world still has to find its camera from an earlier
// section.
INSTANTIATE_TEST_SUITE_P(Layouts, MinimalWorld,
                         testing::Values(Variant{1, false, false, 0}, Variant{3, false, false, 0},
                                         Variant{1, true, true, 0}, Variant{3, true, true, 0},
                                         Variant{3, false, true, 2}, Variant{1, true, false, 1}));

// Changes three bytes of the twelve-byte identifier and still expects a load. No checksum needs
// patching, because the identifier lies in front of the first section and the checksums cover
// sections. The row UnknownIdentifier changes byte 0 instead and is refused.
TEST(SceneFile, IdentifierBytesOutsideTheTestedOnesDoNotMatter) {
  Bytes bytes = fileOf(minimalWorld(1), 3, false, false);
  bytes[3] = 'x';
  bytes[4] = 'y';
  bytes[11] = 0;
  EXPECT_EQ(load(bytes).roots, 1);
}

// The reported file version follows the major number: 3.7 loads as version 3. Minor numbers are
// not ignored everywhere, since 1.1 is refused in the malformed table, as is 2.0.
TEST(SceneFile, Version37IsFileVersion3) {
  FileOptions options;
  options.majorVersion = 3;
  options.minorVersion = 7;
  Loaded loaded = load(minimalWorld(1).write(options));
  EXPECT_EQ(loaded.reader->getFileVersion(), 3);
  EXPECT_EQ(loaded.roots, 1);
}

// Where the file ends is decided by the total size in its header and not by how many bytes were
// passed in. The five extra bytes would not parse as a section, so reading on would show up as an
// exception.
TEST(SceneFile, BytesAfterTheTotalSizeAreNotRead) {
  Bytes bytes = fileOf(minimalWorld(1), 3, false, true);
  bytes.insert(bytes.end(), {0xDE, 0xAD, 0xBE, 0xEF, 0x01});
  EXPECT_EQ(load(bytes).roots, 1);
}

// ---- chunked feeding --------------------------------------------------------------------------

TEST(SceneFile, ChunkSizesGiveIdenticalGraphs) {
  // Version 2 objects with a vertex array added after the world. Nothing refers to the array, so
  // it becomes a second root, and describe prints its bytes. That way the comparison covers
  // decoded geometry as well as the node graph.
  SceneWriter geometry = minimalWorld(2);
  SceneWriter::VertexArray positions;
  positions.componentSize = 1;
  positions.componentCount = 2;
  positions.encoding = 1;
  positions.values = {10, 20, 5, -3, 127, 1};
  geometry.vertexArray(2, positions);
  // The fixtures cover a file without objects, both file versions, both object versions, plain and
  // compressed data, and files cut into sections of one or two objects, so chunk borders fall into
  // many kinds of field.
  const std::vector<Bytes> fixtures = {
      kEmptyFileVector,
      fileOf(minimalWorld(1), 1, false, false),
      fileOf(minimalWorld(1), 3, true, true),
      fileOf(minimalWorld(2), 3, true, true, 1),
      fileOf(geometry, 3, false, true, 2),
  };
  for (const Bytes& bytes : fixtures) {
    // The reference text comes from the whole file used in place. The other loads go through
    // receive, so the comparison is also one between the two feeding paths.
    const std::string whole = describeRoots(load(bytes));
    // Single bytes split each field longer than a byte. Chunks of 7 split fields at shifting
    // offsets. A chunk as large as the file gives one receive call. A reader that assumed a field
    // arrives in one piece would fail in one of these.
    EXPECT_EQ(describeRoots(load(bytes, 1)), whole);
    EXPECT_EQ(describeRoots(load(bytes, 7)), whole);
    EXPECT_EQ(describeRoots(load(bytes, bytes.size())), whole);
  }
}

TEST(SceneFile, IncompleteFileIsRefusedAtFinish) {
  Bytes bytes = fileOf(minimalWorld(1), 3, false, false);
  auto reader = qv::makeObject<qv::SerializerImpl>();
  // The size is given as 0 here, so the reader cannot learn from start how much to expect and has
  // to go by the header it reads.
  reader->start(0, nullptr, "cut.qv");
  // One missing byte is not an error while feeding, since more could still come; the reader just
  // asks for more. Only finish says that nothing will follow, and so the refusal belongs there.
  EXPECT_EQ(reader->receive(bytes.data(), int32_t(bytes.size() - 1)), qv::SerializerImpl::NEED_MORE);
  EXPECT_QV_THROW(reader->finish(), KW_OZM_EXCEPTION_IO, nullptr);
}

// ---- roots ------------------------------------------------------------------------------

TEST(SceneFile, UnreferencedObjectsAreRootsInFileOrder) {
  // None of the three objects names another, so each one is a root. Their order is that of the
  // file, not one sorted by kind: the world comes last because it was written last.
  SceneWriter w;
  uint32_t a = w.group(1, {}, 11);
  w.group(1, {}, 12);
  (void)a;
  w.world(1, {}, 0, 0, 13);
  Loaded loaded = load(fileOf(w, 3, false, false));
  ASSERT_EQ(loaded.roots, 3);
  EXPECT_EQ(loaded.root(0)->getUserID(), 11);
  EXPECT_EQ(loaded.root(1)->getUserID(), 12);
  EXPECT_EQ(loaded.root(2)->getUserID(), 13);
}

TEST(SceneFile, WorldReferencingEverythingIsTheOnlyRoot) {
  // The mirror image of the test above: the same three objects, but the world lists both groups.
  // Being referred to once is enough to stop being a root, which leaves the world as the only one.
  SceneWriter w;
  uint32_t a = w.group(1, {}, 11);
  uint32_t b = w.group(1, {}, 12);
  w.world(1, {a, b}, 0, 0, 13);
  Loaded loaded = load(fileOf(w, 3, false, false));
  ASSERT_EQ(loaded.roots, 1);
  EXPECT_EQ(loaded.root(0)->getUserID(), 13);
}

// ---- malformed files ------------------------------------------------------------------------

// Replaces the last section's body with `data` (recomputing its framing
// and checksum) and keeps the total size right.
Bytes withSections(const std::vector<Bytes>& sections, int32_t totalSizeDelta = 0) {
  // Builds a file from ready-made sections: the identifier, a fresh header section, then the
  // sections exactly as given. Damage that a caller put into a section is therefore kept, while
  // the header around it is correct unless totalSizeDelta says otherwise.
  size_t rest = 0;
  for (const Bytes& s : sections) rest += s.size();
  FileOptions options;
  // The header section has to state a total that includes its own length. A first header with
  // total 0 is made just to measure it; the total is a fixed four-byte field, so the second header
  // has the same length.
  Bytes probe = qvtool::makeHeaderSection(options, 0);
  Bytes file(fmt::kM3GIdentifier, fmt::kM3GIdentifier + fmt::kIdentifierSize);
  // Total = 12 identifier bytes + header section + sections + delta. The sum is taken as signed so
  // that a negative delta would work too, then cast back for the field. The header section is made
  // anew with this total, so its own checksum is right.
  Bytes header = qvtool::makeHeaderSection(options, uint32_t(int32_t(12 + probe.size() + rest) + totalSizeDelta));
  file.insert(file.end(), header.begin(), header.end());
  for (const Bytes& s : sections) file.insert(file.end(), s.begin(), s.end());
  return file;
}

Bytes objectsOf(const SceneWriter& w) {
  // The framed objects one after another, as they stand inside a section of a version 3 file, but
  // without the section's own framing or checksum. Tests change these bytes first and wrap them
  // with makeSection afterwards, so the section around the damage is consistent.
  Bytes data;
  for (const qvtool::Object& o : w.objects()) {
    Bytes framed = qvtool::frameObject(o, 3);
    data.insert(data.end(), framed.begin(), framed.end());
  }
  return data;
}

void setChecksum(Bytes& section) {
  // Recomputed by making the section again from its stored bytes is not
  // possible for a tampered zlib stream; the checksum is patched instead.
  uint32_t adler = 1, s1 = 1, s2 = 0;
  // Covers the section from its first byte up to, but not including, the four checksum bytes at
  // the end. Writing the bound as i + 4 < size avoids an unsigned subtraction. The section must
  // hold at least those four bytes, since the store below counts back from the end.
  for (size_t i = 0; i + 4 < section.size(); ++i) {
    s1 = (s1 + section[i]) % 65521;
    s2 = (s2 + s1) % 65521;
  }
  adler = (s2 << 16) | s1;
  // Stored with the lowest byte first, like the other integers patched by hand in these tests.
  for (int i = 0; i < 4; ++i) section[section.size() - 4 + i] = uint8_t(adler >> (8 * i));
}

// One row of the table of broken files: how to make the bytes and which exception type the load
// must end in. The message is null in rows that pin down the type alone. The name becomes part of
// the test's name, so it has to be unique and made of letters and digits.
struct Malformed {
  const char* name;
  // A function rather than ready bytes, so that a row's file is built when its test runs and not
  // while the table is being set up.
  std::function<Bytes()> make;
  int32_t type;
  const char* message;
};

// gtest calls this to turn a row into a test name; without it the rows would be numbered and a
// failure would be harder to place.
std::string malformedName(const testing::TestParamInfo<Malformed>& info) { return info.param.name; }

class MalformedFile : public testing::TestWithParam<Malformed> {};

TEST_P(MalformedFile, IsRefusedWithItsExceptionType) {
  const Malformed& m = GetParam();
  Bytes bytes = m.make();
  // Each file is refused the same way whether it is used in place or arrives in chunks of 7. In
  // the second case the error may come from receive or from finish, which is why the whole load is
  // wrapped.
  for (size_t chunk : {size_t(0), size_t(7)}) {
    // The capture is opened and closed inside the loop, since gtest allows one stderr capture at a
    // time. It also keeps the expected log lines out of the test output.
    testing::internal::CaptureStderr();
    EXPECT_QV_THROW(load(bytes, chunk), m.type, m.message);
    std::string log = testing::internal::GetCapturedStderr();
    // Besides throwing, the engine has to log where the exception was raised. The log is appended
    // to the failure text so that a missing line can be judged at once.
    EXPECT_NE(log.find("Exception thrown at file: "), std::string::npos) << log;
  }
}

SceneWriter oneGroup() {
  // The smallest valid content, a single empty group. The rows that use it change one thing about
  // its bytes, so the refusal can be put down to that change.
  SceneWriter w;
  w.group(1, {}, 1);
  return w;
}

INSTANTIATE_TEST_SUITE_P(
    Table, MalformedFile,
    testing::Values(Malformed{"HeaderChecksum",
                              [] {
                                Bytes b = fileOf(minimalWorld(1), 3, false, false);
                                b[12 + 20] ^= 1;  // inside the header object's body
                                return b;
                              },
                              KW_OZM_EXCEPTION_IO, nullptr},
                    Malformed{"BodyChecksum",
                              [] {
                                Bytes b = fileOf(minimalWorld(1), 3, false, false);
                                // The last byte of the file belongs to the checksum of the last
                                // section. The objects themselves are untouched, so comparing the
                                // checksum is the one thing that can refuse this file.
                                b[b.size() - 1] ^= 1;
                                return b;
                              },
                              KW_OZM_EXCEPTION_IO, nullptr},
                    Malformed{"Version20",
                              [] {
                                // Major version 2 has its own message, unlike the other versions
                                // that are refused, so this row checks the text as well.
                                FileOptions o;
                                o.majorVersion = 2;
                                return minimalWorld(1).write(o);
                              },
                              KW_OZM_EXCEPTION_IO, "M3G 2.0 file format is not yet supported"},
                    Malformed{"Version11",
                              [] {
                                FileOptions o;
                                o.majorVersion = 1;
                                o.minorVersion = 1;
                                return minimalWorld(1).write(o);
                              },
                              KW_OZM_EXCEPTION_IO, nullptr},
                    Malformed{"ElevenBytes",
                              [] { return Bytes(kEmptyFileVector.begin(), kEmptyFileVector.begin() + 11); },
                              KW_OZM_EXCEPTION_IO, nullptr},
                    Malformed{"ForwardReference",
                              [] {
                                SceneWriter w;
                                // File indices start at 1 with the header object, so the first
                                // group is 2 and the second is 3. The first group names 3, which
                                // has not been read yet at that point.
                                w.group(1, {3}, 0);
                                w.group(1, {}, 0);
                                return fileOf(w, 3, false, false);
                              },
                              KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, nullptr},
                    Malformed{"SelfReference",
                              [] {
                                SceneWriter w;
                                // The only group has index 2 and names itself. An object is not
                                // available to references while its own body is still being read,
                                // so this is refused like a forward reference.
                                w.group(1, {2}, 0);
                                return fileOf(w, 3, false, false);
                              },
                              KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, nullptr},
                    Malformed{"HeaderReference",
                              [] {
                                SceneWriter w;
                                // Index 1 belongs to the header object. It takes up a number,
                                // which is why scene objects start at 2, but it cannot be referred
                                // to.
                                w.group(1, {1}, 0);
                                return fileOf(w, 3, false, false);
                              },
                              KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, nullptr},
                    Malformed{"InflatesShort",
                              [] {
                                Bytes s = qvtool::makeSection(objectsOf(oneGroup()), true);
                                s[5] = uint8_t(s[5] + 1);  // declared one byte more than the stream gives
                                return withSections({s});
                              },
                              KW_OZM_EXCEPTION_IO, nullptr},
                    Malformed{"InflatesLong",
                              [] {
                                Bytes s = qvtool::makeSection(objectsOf(oneGroup()), true);
                                s[5] = uint8_t(s[5] - 1);
                                return withSections({s});
                              },
                              KW_OZM_EXCEPTION_IO, nullptr},
                    Malformed{"TotalSizeBeyondSections",
                              [] { return withSections({qvtool::makeSection(objectsOf(oneGroup()), false)}, 13); },
                              KW_OZM_EXCEPTION_IO, nullptr},
                    Malformed{"ObjectsEndEarly",
                              [] {
                                Bytes data = objectsOf(oneGroup());
                                // The byte is added before the section is framed, so lengths and
                                // checksum agree with it. What is wrong is that the section still
                                // has data after its last whole object, too little for another
                                // one.
                                data.push_back(0);  // one byte the objects do not fill
                                return withSections({qvtool::makeSection(data, false)});
                              },
                              KW_OZM_EXCEPTION_IO, nullptr},
                    Malformed{"BodyLongerThanItsLength",
                              [] {
                                Bytes data = objectsOf(oneGroup());
                                // Lowers the declared body length and drops one byte from the end,
                                // so that the section still adds up. The group's reader then needs
                                // one byte more than the body it was given, and must not take it
                                // from whatever follows.
                                data[3] = uint8_t(data[3] - 1);  // the body length, one byte short
                                data.pop_back();
                                return withSections({qvtool::makeSection(data, false)});
                              },
                              KW_OZM_EXCEPTION_IO, nullptr},
                    Malformed{"UnknownType23",
                              [] {
                                SceneWriter w;
                                Body body;
                                // The body is a valid one for a plain object, so what refuses the
                                // file is the type number 23 alone.
                                SceneWriter::object3D(body, 1, 0);
                                w.add(23, 1, body);
                                return fileOf(w, 3, false, false);
                              },
                              KW_OZM_EXCEPTION_IO, nullptr},
                    Malformed{"SecondHeaderObject",
                              [] {
                                SceneWriter w;
                                // Type 0 is the header object. It belongs in the first section,
                                // which fileOf has already written, so a second one among the
                                // scene objects is refused.
                                w.add(0, 1, Body().u8(3).u8(0));
                                return fileOf(w, 3, false, false);
                              },
                              KW_OZM_EXCEPTION_IO, nullptr},
                    Malformed{"CompressionTwo",
                              [] {
                                Bytes s = qvtool::makeSection(objectsOf(oneGroup()), false);
                                // Byte 0 of a section names its compression. The checksum covers
                                // this byte, so it has to be set again afterwards; otherwise the
                                // checksum, and not the unknown value, could be the reason for the
                                // refusal.
                                s[0] = 2;
                                setChecksum(s);
                                return withSections({s});
                              },
                              KW_OZM_EXCEPTION_IO, nullptr},
                    Malformed{"UnknownIdentifier",
                              [] {
                                Bytes b = kEmptyFileVector;
                                // Byte 0 is one of those the reader does compare, in contrast to
                                // bytes 3, 4 and 11, which may change without effect.
                                b[0] = 'X';
                                return b;
                              },
                              KW_OZM_EXCEPTION_IO, nullptr},
                    Malformed{"AuthoringWithFourByteSequence",
                              [] {
                                FileOptions o;
                                Bytes b = qvtool::writeFile({}, o);
                                // Write a header by hand: authoring "\xF0\x9F\x98\x80".
                                Body body;
                                // The header body in order: two version bytes, a flag byte, the
                                // total size and the approximate size as four bytes each, then the
                                // authoring text with its closing zero. The text is one valid
                                // UTF-8 character of four bytes. The total stays 0 here, because
                                // it is not known until the section has been framed.
                                body.u8(3).u8(0).u8(0).u32(0).u32(0).u8(0xF0).u8(0x9F).u8(0x98).u8(0x80).u8(0);
                                qvtool::Object header;
                                header.body = body.bytes();
                                Bytes section = qvtool::makeSection(qvtool::frameObject(header, 3), false);
                                // The identifier goes in front without being part of the section,
                                // so the total below counts 12 bytes more than the section holds.
                                Bytes file(fmt::kM3GIdentifier, fmt::kM3GIdentifier + 12);
                                file.insert(file.end(), section.begin(), section.end());
                                uint32_t total = uint32_t(file.size());
                                // Patch the total size (offset 12 + 9 + 5 + 3) and the checksum.
                                for (int i = 0; i < 4; ++i) file[12 + 9 + 5 + 3 + i] = uint8_t(total >> (8 * i));
                                // The checksum was made while the total was still 0, so it has to
                                // be computed again. The section is copied out because the sum
                                // starts at its first byte, offset 12 of the file. After that the
                                // file is consistent in all respects but the authoring text.
                                Bytes patched(file.begin() + 12, file.end());
                                setChecksum(patched);
                                std::copy(patched.begin(), patched.end(), file.begin() + 12);
                                return file;
                              },
                              KW_OZM_EXCEPTION_IO, nullptr}),
    malformedName);

TEST(SceneFile, SceneFileInImageModeIsRefused) {
  auto reader = qv::makeObject<qv::SerializerImpl>();
  // Passing false does not turn image mode off: the reader is still expected to refuse a scene
  // file after this call. The argument is thus a setting within image mode and not a switch for
  // it.
  reader->setLoadImageMode(false);
  reader->start(0, nullptr, "scene.qv");
  EXPECT_QV_THROW(reader->receiveFull(kEmptyFileVector.data(), int32_t(kEmptyFileVector.size())), KW_OZM_EXCEPTION_IO,
                  nullptr);
}

TEST(SceneFile, ReceiveAfterReceiveFullIsRefused) {
  auto reader = qv::makeObject<qv::SerializerImpl>();
  reader->start(0, nullptr, "scene.qv");
  // 20 of the 42 bytes, enough to be recognised but not to be complete, so the reader answers
  // NEED_MORE and is left holding on to the caller's buffer.
  Bytes partial(kEmptyFileVector.begin(), kEmptyFileVector.begin() + 20);
  EXPECT_EQ(reader->receiveFull(partial.data(), int32_t(partial.size())), qv::SerializerImpl::NEED_MORE);
  // After receiveFull the reader's buffer is the caller's memory, and it cannot append to that.
  // The condition in the message says just this: there is a buffer and the reader does not own it.
  // The two ways of feeding cannot be mixed in one load.
  EXPECT_QV_THROW(reader->receive(kEmptyFileVector.data() + 20, 22), KW_OZM_EXCEPTION_IO, "buf && !owns_buffer");
}

// ---- records ---------------------------------------------------------------------------------

intrusive_ptr<qv::ExteriorImpl> loadAppearance(uint16_t version, uint8_t layer, uint8_t blending) {
  // Writes an appearance that refers to a compositing mode and gives back the loaded appearance.
  // The reader is gone when this returns; the appearance and the mode it holds live on through
  // their reference counts.
  SceneWriter w;
  SceneWriter::CompositingMode cm;
  cm.blending = blending;
  SceneWriter::Appearance a;
  a.layer = layer;
  // Written first so that its index exists when the appearance names it. Being referred to also
  // keeps it from becoming a root, which leaves the appearance as root 0.
  a.compositingMode = w.compositingMode(version, cm);
  w.appearance(version, a, 77);
  Loaded loaded = load(fileOf(w, 3, false, false));
  // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so do not
  // compile in a function that returns something.
  EXPECT_EQ(loaded.roots, 1);
  return as<qv::ExteriorImpl>(loaded.root(0));
}

TEST(Records, LayerByteIsUnsignedOnlyInVersion1) {
  // The same byte read in two ways: 200 as an unsigned byte stays 200, while as a signed byte it
  // is 200 - 256 = -56.
  EXPECT_EQ(loadAppearance(1, 200, 68)->getLayer(), 200);
  EXPECT_EQ(loadAppearance(2, 200, 68)->getLayer(), -56);
}

TEST(Records, Version1AppearanceSortsByDepthWhenItBlends) {
  // A version 1 appearance has no field for depth sorting, so the reader derives it from the
  // blending of the compositing mode: on for ALPHA, off for REPLACE. The mode has to be attached
  // before the flag can be worked out.
  EXPECT_TRUE(loadAppearance(1, 0, qv::CompositingModeImpl::ALPHA)->isDepthSortEnabled());
  EXPECT_FALSE(loadAppearance(1, 0, qv::CompositingModeImpl::REPLACE)->isDepthSortEnabled());
  // Extended appearances carry the flag themselves (written as false).
  EXPECT_FALSE(loadAppearance(2, 0, qv::CompositingModeImpl::ALPHA)->isDepthSortEnabled());
}

TEST(Records, TrackIndexNamingAMaterialIsRefused) {
  SceneWriter w;
  const uint8_t rgba[4] = {1, 2, 3, 4};
  uint32_t material = w.material(1, rgba);
  Body body;
  // The common start of an object body: the user id 5, a track count of 1, the track reference,
  // and a parameter count of 0. The reference is valid and points to an earlier object, so just
  // the class of that object is wrong.
  body.i32(5).u32(1).ref(material).u32(0);  // one "track" that is a material
  // A complete background part, so that the body would load if the track were a real one. The cast
  // to a track gives null for the material, and that null is what the message reports.
  body.u8(0).u8(0).u8(0).u8(0).ref(0).u8(32).u8(32).i32(0).i32(0).i32(0).i32(0).u8(1).u8(1);
  w.add(fmt::kBackground, 1, body);
  EXPECT_QV_THROW(load(fileOf(w, 3, false, false)), KW_OZM_EXCEPTION_NULL_POINTER, "!at");
}

TEST(Records, UserParametersAreCopiedIntoTheStore) {
  SceneWriter w;
  // Compositing mode, version 1: user id, no tracks, two parameters (one
  // of length 0), then depth test, depth write, colour, alpha, blending,
  // threshold and offsets.
  Body cm;
  // The user id 9, no tracks, then two parameters: id 100 with the three bytes of "abc", and id
  // 101 with length 0. The empty one takes up an entry even though it has no bytes.
  cm.i32(9).u32(0).u32(2).i32(100).u32(3).u8('a').u8('b').u8('c').i32(101).u32(0);
  cm.u8(1).u8(1).u8(1).u8(1).u8(68).u8(0).f32(0.0f).f32(0.0f);
  w.add(fmt::kCompositingMode, 1, cm);
  Loaded loaded = load(fileOf(w, 3, false, false));
  ASSERT_EQ(loaded.roots, 1);
  // With a null table the call just returns how many words are needed. The caller allocates that
  // many and calls again to have them filled.
  const int32_t words = loaded.reader->getUserParametersInfo(nullptr);
  // Seven words: one for the number of objects with parameters, two for this object, the second of
  // which is its parameter count, and an id and a length for each of the two parameters.
  ASSERT_EQ(words, 1 + 2 + 2 * 2);
  std::vector<uint32_t> table(size_t(words), 0);
  EXPECT_EQ(loaded.reader->getUserParametersInfo(table.data()), words);
  EXPECT_EQ(table[0], 1u);
  EXPECT_EQ(table[2], 2u);
  EXPECT_EQ(table[3], 100u);
  EXPECT_EQ(table[4], 3u);
  EXPECT_EQ(table[5], 101u);
  EXPECT_EQ(table[6], 0u);
  // Four zeroed characters for a value of three: the copy adds no terminator of its own that the
  // test would need, since the last element is already zero.
  char value[4] = {};
  EXPECT_TRUE(loaded.reader->getUserParametersValue(0, 0, reinterpret_cast<uint8_t*>(value)));
  EXPECT_STREQ(value, "abc");
}

TEST(Records, UserParameterLongerThanTheBodyIsRefused) {
  SceneWriter w;
  Body cm;
  // Declares a parameter of 1000 bytes with one byte present. The length has to be compared with
  // what is left of the body before anything is copied, as the condition in the message shows.
  cm.i32(9).u32(0).u32(1).i32(100).u32(1000).u8('a');
  w.add(fmt::kCompositingMode, 1, cm);
  EXPECT_QV_THROW(load(fileOf(w, 3, false, false)), KW_OZM_EXCEPTION_IO, "is->available() < byteLength");
}

// ---- geometry --------------------------------------------------------------------------------

TEST(Geometry, ByteDifferencesWrapAtEightBits) {
  // Encoding 1 stores differences: after the first vertex each value is added to the same
  // component of the vertex before.
  SceneWriter w;
  SceneWriter::VertexArray a;
  a.componentSize = 1;
  a.componentCount = 2;
  a.encoding = 1;
  // Taken as pairs: (10, 20), then +5 and -3 give (15, 17), then +127 and +1 give (142, 18). A
  // signed byte cannot hold 142, so it wraps to 142 - 256 = -114, which is a valid result and not
  // an error.
  a.values = {10, 20, 5, -3, 127, 1};
  w.vertexArray(1, a);
  Loaded loaded = load(fileOf(w, 1, false, false));
  auto array = as<qv::VertexArrayImpl>(loaded.root(0));
  ASSERT_TRUE(array);
  // Room for three vertices of two components. The get call takes a first vertex and a vertex
  // count, not a count of values.
  m3g_MemBuffer<int8_t> values(6);
  array->get(0, 3, values);
  const int8_t expected[6] = {10, 20, 15, 17, -114, 18};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(values[i], expected[i]) << i;
}

TEST(Geometry, FloatArraysNeedTheExtendedVersion) {
  // The same array is written in both object versions, so the version is the one difference
  // between the refusal and the load. Component size 4 means floats, which version 1 does not
  // have.
  SceneWriter::VertexArray a;
  a.componentSize = 4;
  a.componentCount = 3;
  a.values = {0.5f, 1.5f, -2.0f};
  SceneWriter v1;
  v1.vertexArray(1, a);
  EXPECT_QV_THROW(load(fileOf(v1, 3, false, false)), KW_OZM_EXCEPTION_IO, nullptr);
  SceneWriter v2;
  v2.vertexArray(2, a);
  auto array = as<qv::VertexArrayImpl>(load(fileOf(v2, 3, false, false)).root(0));
  ASSERT_TRUE(array);
  float x, y, z, wv;
  array->getValue(0, x, y, z, wv);
  // 1.5 has an exact binary form, so the comparison needs no tolerance. The output wv is required
  // by the signature and not checked, as the array has three components.
  EXPECT_EQ(y, 1.5f);
}

TEST(Geometry, ImmutableExtendedVertexBufferRefusesSetPositions) {
  SceneWriter w;
  SceneWriter::VertexArray a;
  // Nine values in threes give the three vertices expected further down.
  a.values = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  SceneWriter::VertexBuffer b;
  b.positions = w.vertexArray(2, a);
  b.immutable = true;
  w.vertexBuffer(2, b);
  Loaded loaded = load(fileOf(w, 3, false, false));
  ASSERT_EQ(loaded.roots, 1);
  auto buffer = as<qv::VertexBufferImpl>(loaded.root(0));
  ASSERT_TRUE(buffer);
  EXPECT_EQ(buffer->getVertexCount(), 3);
  // The buffer is handed its own positions back, which would be acceptable to a mutable buffer. So
  // it is the immutable flag from the file that refuses the call, and it raises an illegal state
  // rather than an illegal argument.
  EXPECT_QV_THROW(buffer->setPositions(buffer->getPositions(nullptr), 1.0f, nullptr), KW_OZM_EXCEPTION_ILLEGAL_STATE,
                  "!bMutable");
}

TEST(Geometry, StripsAndIndexBuffersLoad) {
  // Four objects that nothing refers to, hence four roots with the indices 0 to 3 in writing
  // order. The index buffer is the third one written and therefore root 2.
  SceneWriter w;
  uint32_t strips = w.triangleStrips(1, {0, 1, 2, 3}, {4});
  uint32_t extended = w.triangleStrips(2, {0, 1, 2}, {3});
  uint32_t list = w.indexBuffer({0, 1, 2, 2, 1, 3});
  w.group(1, {}, 0);
  (void)strips;
  (void)extended;
  (void)list;
  Loaded loaded = load(fileOf(w, 3, false, true));
  ASSERT_EQ(loaded.roots, 4);
  auto a = as<qv::TriangleStripArrayImpl>(loaded.root(0));
  ASSERT_TRUE(a);
  // Strips are unrolled into single triangles: 4 strip indices give 4 - 2 = 2 triangles, and these
  // take 2 * 3 = 6 indices.
  EXPECT_EQ(a->getIndexCount(), 6);  // a strip of 4 is two triangles
  auto ib = as<qv::IndexBufferImpl>(loaded.root(2));
  ASSERT_TRUE(ib);
  // Six indices at three for each triangle give two primitives.
  EXPECT_EQ(ib->getPrimitiveCount(), 2);
}

TEST(Geometry, IndexBufferOfVersion1IsRefused) {
  SceneWriter w;
  w.indexBuffer({0, 1, 2});
  // Index buffers load from a version 3 file in the test above. Here one is put into a version 1
  // file, and there it is refused.
  Bytes bytes = fileOf(w, 1, false, false);
  EXPECT_QV_THROW(load(bytes), KW_OZM_EXCEPTION_IO, nullptr);
}

// ---- appearance and nodes ---------------------------------------------------------------------

TEST(Appearance, StateObjectsAreReadIntoTheAppearance) {
  SceneWriter w;
  const uint8_t diffuse[4] = {200, 40, 40, 255};
  const uint8_t grey[3] = {10, 20, 30};
  // The state objects are written before the appearance that collects them. All of them end up
  // referenced, so the appearance is the one root.
  SceneWriter::Appearance a;
  a.material = w.material(1, diffuse);
  // The three bytes are culling, shading and winding. The expectations below show how they are
  // mapped: 162 to CULL_NONE, 164 to SHADE_FLAT and 169 to WINDING_CW.
  a.polygonMode = w.polygonMode(1, 162, 164, 169);
  a.fog = w.fog(1, grey, 2.0f, 9.0f);
  a.compositingMode = w.compositingMode(1, SceneWriter::CompositingMode());
  w.appearance(1, a);
  Loaded loaded = load(fileOf(w, 1, true, true));
  ASSERT_EQ(loaded.roots, 1);
  auto appearance = as<qv::ExteriorImpl>(loaded.root(0));
  ASSERT_TRUE(appearance);
  ASSERT_TRUE(appearance->getMaterial());
  // The file stores red, green, blue, alpha, while the engine packs a colour with alpha on top:
  // 255, 200, 40, 40 become FF, C8, 28, 28. The cast avoids comparing a negative int with an
  // unsigned constant.
  EXPECT_EQ(uint32_t(appearance->getMaterial()->getColor(qv::MaterialImpl::DIFFUSE)), 0xFFC82828u);
  ASSERT_TRUE(appearance->getPolygonMode());
  EXPECT_EQ(appearance->getPolygonMode()->getCulling(), qv::PolygonSettingsImpl::CULL_NONE);
  EXPECT_EQ(appearance->getPolygonMode()->getShading(), qv::PolygonSettingsImpl::SHADE_FLAT);
  EXPECT_EQ(appearance->getPolygonMode()->getWinding(), qv::PolygonSettingsImpl::WINDING_CW);
  ASSERT_TRUE(appearance->getFog());
  EXPECT_EQ(appearance->getFog()->getMode(), qv::FogImpl::LINEAR);
  EXPECT_FLOAT_EQ(appearance->getFog()->getFarDistance(), 9.0f);
  // Fog colours are scaled from bytes to floats like the background's: the blue byte 30 becomes
  // 30/255.
  EXPECT_FLOAT_EQ(appearance->getFog()->getColor()[2], 30.0f / 255.0f);
}

TEST(Appearance, ExtendedCompositingModeHasItsOwnBlenderAndStencil) {
  SceneWriter w;
  // Blender and stencil belong to the extended object version and have to be present after
  // loading. The depth function is compared as the raw number kept in the file.
  w.compositingMode(2, SceneWriter::CompositingMode());
  auto mode = as<qv::CompositingModeImpl>(load(fileOf(w, 3, false, false)).root(0));
  ASSERT_TRUE(mode);
  EXPECT_TRUE(mode->getBlender());
  EXPECT_TRUE(mode->getStencil());
  EXPECT_EQ(mode->getDepthFunction(), 515);
}

TEST(Nodes, ExtendedBackgroundClearsDepthToZeroAndTakesItsMask) {
  SceneWriter w;
  const uint8_t blue[4] = {0, 0, 64, 255};
  w.background(2, blue);
  auto background = as<qv::ViewportCleanerImpl>(load(fileOf(w, 3, false, false)).root(0));
  ASSERT_TRUE(background);
  // Depth is exactly zero, so it is compared without a tolerance. The mask has all 32 bits set,
  // meaning that no colour channel is left out of the clear.
  EXPECT_EQ(background->getDepth(), 0.0f);
  EXPECT_EQ(background->getColorClearMask(), 0xFFFFFFFFu);
}

TEST(Nodes, GroupWithAChildOfAnotherClassIsRefused) {
  SceneWriter w;
  const uint8_t rgba[4] = {1, 2, 3, 4};
  // The material is a valid object in front of the group, so the reference itself resolves. The
  // cast to a node then gives null, and adding a null child is what gets refused. No child is
  // dropped in silence.
  uint32_t material = w.material(1, rgba);
  w.group(1, {material}, 0);
  EXPECT_QV_THROW(load(fileOf(w, 3, false, false)), KW_OZM_EXCEPTION_NULL_POINTER, "0 == pChild");
}

TEST(Nodes, CameraWithScreenProjectionNeedsTheExtendedVersion) {
  SceneWriter w;
  Body body;
  SceneWriter::node(body, 1, 0);
  // Projection byte 51 with its four floats, complete in length, so that the object version is the
  // one reason for the refusal.
  body.u8(51).f32(0).f32(0).f32(10).f32(10);
  w.add(fmt::kCamera, 1, body);
  EXPECT_QV_THROW(load(fileOf(w, 3, false, false)), KW_OZM_EXCEPTION_IO, nullptr);
}

// ---- the resource loader ---------------------------------------------------------------------

std::string writeTemp(const test_scratch::Folder& folder, const std::string& name, const Bytes& bytes) {
  // Writes the bytes into the scratch folder and returns the path. If the file cannot be created
  // the path is returned all the same, and the test then fails when the engine tries to open it.
  std::string path = folder.file(name);
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file != nullptr) {
    // An empty vector may have a null data pointer, so nothing is written then. The file still
    // exists with length 0, because opening it with "wb" has created it.
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }
  return path;
}

TEST(Storage, GetSceneReturnsTheWorld) {
  // The folder object has to live as long as its files are used, so it is a local of the test,
  // made before the first path.
  const test_scratch::Folder folder("qv_serializer");
  std::string path = writeTemp(folder, "world.qv", fileOf(minimalWorld(1), 3, true, true));
  // The same world as in the MinimalWorld tests, but coming from disk: the storage opens the file,
  // runs the reader and returns the first root as a world.
  auto world = qv::StorageImpl::instance()->getScene(path.c_str());
  ASSERT_TRUE(world);
  EXPECT_EQ(world->getUserID(), qv::makeIdByString("world"));
}

TEST(Storage, GetSceneOfTheEmptyVectorOrAnEmptyFileIsNullWithoutError) {
  const test_scratch::Folder folder("qv_serializer");
  std::string vector = writeTemp(folder, "empty_vector.qv", kEmptyFileVector);
  std::string empty = writeTemp(folder, "empty.qv", {});
  // Two ways of having no scene: a valid file without roots, and a file without a single byte.
  // Both give a null pointer and no exception, so callers must check the result. A file that does
  // not exist throws instead.
  EXPECT_FALSE(qv::StorageImpl::instance()->getScene(vector.c_str()));
  EXPECT_FALSE(qv::StorageImpl::instance()->getScene(empty.c_str()));
}

TEST(Storage, GetSceneWhoseFirstRootIsAGroupIsNull) {
  const test_scratch::Folder folder("qv_serializer");
  SceneWriter w;
  // The world is in the file and is a root, but the second one. Just the first root is looked at,
  // so the order in which objects are written decides whether a scene is found.
  w.group(1, {}, 1);
  w.world(1, {}, 0, 0, 2);
  std::string path = writeTemp(folder, "group_first.qv", fileOf(w, 3, false, false));
  EXPECT_FALSE(qv::StorageImpl::instance()->getScene(path.c_str()));
}

TEST(Storage, GetSceneOfAnImageFileIsNullWithoutError) {
  const test_scratch::Folder folder("qv_serializer");
  // Stands in for the image loaders: any PNG becomes a 1x1 bitmap.
  qv::SerializerImpl::setFileKindLoader(
      [](int32_t kind, const uint8_t*, int32_t, uint32_t) -> intrusive_ptr<qv::QVBaseImpl> {
        if (kind != qv::SerializerImpl::KIND_PNG) return nullptr;
        const uint8_t pixel[3] = {1, 2, 3};
        return qv::makeObject<qv::BitmapImpl>(99, 1, 1, pixel, 3);
      });
  Bytes png = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  std::string path = writeTemp(folder, "image.png", png);
  // The bitmap is made and becomes the root, but it is not a world, so the result is null just as
  // for a file whose first root is a group.
  EXPECT_FALSE(qv::StorageImpl::instance()->getScene(path.c_str()));
  qv::SerializerImpl::setFileKindLoader(nullptr);
}

TEST(Storage, MissingFileLogsBothLinesThenThrowsIO) {
  const test_scratch::Folder folder("qv_serializer");
  const std::string path = folder.file("no_such_file.qv");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // Unlike a file with no scene in it, a missing file is an error for the caller. Both captures
  // are open at this point because the two log lines go to different streams.
  EXPECT_QV_THROW(qv::StorageImpl::instance()->getScene(path.c_str()), KW_OZM_EXCEPTION_IO, nullptr);
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("FileDataProviderImpl: opening '" + path + "'\n"), std::string::npos) << out;
  // Position 0 and not just any position: the failure line has to be the first thing on stderr,
  // with the exception's own line after it.
  EXPECT_EQ(err.find("FileDataProviderImpl: failed to open file '" + path + "'\n"), 0u) << err;
  EXPECT_NE(err.find("Exception thrown at file: "), std::string::npos) << err;
}

TEST(Storage, ReadFullReadsEveryByte) {
  const test_scratch::Folder folder("qv_serializer");
  Bytes bytes(200000);
  // Multiplying by 7 runs through all 256 byte values before repeating, so a file read with a
  // shift of fewer than 256 bytes would differ at each position. The 200000 bytes also make the
  // length worth checking.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7);
  std::string path = writeTemp(folder, "full.bin", bytes);
  ozm_Vector<uint8_t> read;
  qv::StorageImpl::instance()->readFull(read, path.c_str());
  ASSERT_EQ(size_t(read.size()), bytes.size());
  EXPECT_EQ(std::memcmp(read.data(), bytes.data(), bytes.size()), 0);
}

}  // namespace

namespace {

// The writer tool names objects with its own copy of the engine's id
// function; the two must agree on any bytes, the high ones included.
TEST(SceneWriter, NamesGiveTheEngineUserIds) {
  // A small generator with a fixed seed gives the same names in each run, so a failure can be
  // repeated from the value of n. The unsigned arithmetic is meant to wrap.
  uint32_t seed = 12345;
  for (int n = 0; n < 20000; ++n) {
    // Lengths run from 0 to 22 and start over, so the empty name is among those tested.
    std::string name(size_t(n % 23), ' ');
    for (char& c : name) {
      seed = seed * 1103515245u + 12345u;
      // Gives bytes from 1 to 255. Zero is left out because the engine's function takes a C string
      // and would stop there, while the tool's sees the whole name. The upper bits are used
      // because the low bits of such a generator repeat quickly.
      c = char(1 + (seed >> 16) % 255);
    }
    // ASSERT stops at the first mismatch; with EXPECT a real difference would print thousands of
    // lines.
    ASSERT_EQ(qvtool::idOfName(name), qv::makeIdByString(name.c_str())) << n;
  }
}

}  // namespace

namespace {

TEST(Storage, WorldNameFileIsOpenedThroughTheDataSource) {
  const test_scratch::Folder folder("qv_serializer");
  // One name and a closing line break. The count of 1 below shows that the end of the line does
  // not start a second, empty name.
  std::string path = writeTemp(folder, "names.lst", {'b', 'a', 'l', 'l', '\n'});
  auto world = qv::makeObject<qv::SceneImpl>();
  testing::internal::CaptureStdout();
  world->loadObjectNames(path.c_str());
  std::string out = testing::internal::GetCapturedStdout();
  // The line logged by the data provider proves which way the file was opened; the name count
  // alone would not tell.
  EXPECT_NE(out.find("FileDataProviderImpl: opening '" + path + "'\n"), std::string::npos) << out;
  EXPECT_EQ(world->getObjectNameCount(), 1);
}

}  // namespace

namespace {

// ---- refusals of single bodies ------------------------------------------------------------------

struct BadBody {
  // One broken scene and the exception it must cause. The text is null in rows that check the type
  // alone. The mesh table further down uses the same structure. The name becomes the test's name,
  // so it must be unique within its table.
  const char* name;
  // Adds objects to an empty writer. The container is made afterwards by fileOf, so framing and
  // checksums are right and the refusal has to come from reading the objects.
  std::function<void(SceneWriter&)> add;
  int32_t type;
  const char* text;
};

std::string badBodyName(const testing::TestParamInfo<BadBody>& info) { return info.param.name; }

// Loads each row's scene as a plain version 3 file used in place. Chunked feeding is left to the
// tests of the container.
class BadObjectBody : public testing::TestWithParam<BadBody> {};

TEST_P(BadObjectBody, IsRefused) {
  SceneWriter w;
  GetParam().add(w);
  // Both streams are captured to keep expected errors out of the output. They have to be released
  // again below, since gtest allows one capture per stream at a time and the next row opens new
  // ones.
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  EXPECT_QV_THROW(load(fileOf(w, 3, false, false)), GetParam().type, GetParam().text);
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
}

// An extended node body with the given features-per-unit value.
Body extendedNode(float featuresPerUnit) {
  Body body;
  SceneWriter::object3D(body, 2, 0);
  SceneWriter::transformable(body, nullptr);
  // The node fields up to the alignment flag: two switches, the alpha byte 255, the scope -1 and
  // no alignment.
  body.boolean(true).boolean(true).u8(255).i32(-1).boolean(false);
  // Four flags, all off, and then the features-per-unit value. The fourth flag would announce a
  // mask and its lists of values, as ExtendedNodeMaskOfTopBitReadsThirtyTwoValuesPerList shows;
  // with it off, the float follows directly.
  body.boolean(false).boolean(false).boolean(false).boolean(false).f32(featuresPerUnit);
  return body;
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadObjectBody,
    testing::Values(BadBody{"NegativeFeaturesPerUnit",
                            [](SceneWriter& w) {
                              Body b = extendedNode(-1.0f);
                              // The group's own fields complete the body: no children, level of
                              // detail off and two floats. Nothing but the negative value can then
                              // be refused.
                              b.u32(0).boolean(false).f32(0).f32(0);  // group part
                              w.add(fmt::kGroup, 2, b);
                            },
                            KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "featuresPerUnit < 0"},
                    BadBody{"IndexEncoding192",
                            [](SceneWriter& w) {
                              Body b;
                              SceneWriter::object3D(b, 1, 0);
                              b.u8(192).u32(1).u32(0);
                              w.add(fmt::kTriangleStripArray, 1, b);
                            },
                            KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, nullptr},
                    BadBody{"SquaredFogInVersion1",
                            [](SceneWriter& w) {
                              Body b;
                              SceneWriter::object3D(b, 1, 0);
                              // Three colour bytes, the mode byte and one float. Mode 82 is
                              // refused for its object version with an IO error, while in the next
                              // row mode 80 is accepted and its negative density raises an illegal
                              // argument.
                              b.u8(0).u8(0).u8(0).u8(82).f32(1.0f);
                              w.add(fmt::kFog, 1, b);
                            },
                            KW_OZM_EXCEPTION_IO, nullptr},
                    BadBody{"NegativeFogDensity",
                            [](SceneWriter& w) {
                              Body b;
                              SceneWriter::object3D(b, 1, 0);
                              b.u8(0).u8(0).u8(0).u8(80).f32(-1.0f);
                              w.add(fmt::kFog, 1, b);
                            },
                            KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "density < 0"},
                    BadBody{"PointSpriteModeInVersion1",
                            [](SceneWriter& w) {
                              Body b;
                              SceneWriter::object3D(b, 1, 0);
                              // The values would do in an extended object: the attenuation is not
                              // all zero, and the sizes 1 and 2 are in order. The object version 1
                              // is what is refused.
                              b.f32(0).f32(1).f32(0).f32(0).f32(1).f32(2);
                              w.add(fmt::kPointSpriteMode, 1, b);
                            },
                            KW_OZM_EXCEPTION_IO, nullptr},
                    BadBody{"PointSpriteWithoutAttenuation",
                            [](SceneWriter& w) {
                              Body b;
                              SceneWriter::object3D(b, 2, 0);
                              // Floats two to four are the constant, linear and quadratic
                              // attenuation. All three at zero would leave nothing to divide by,
                              // so at least one must differ from zero.
                              b.f32(0).f32(0).f32(0).f32(0).f32(1).f32(2);
                              w.add(fmt::kPointSpriteMode, 2, b);
                            },
                            KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                            "ZUNFIXED_0 == constant && ZUNFIXED_0 == linear && ZUNFIXED_0 == quadratic"},
                    BadBody{"PointSpriteSizesReversed",
                            [](SceneWriter& w) {
                              Body b;
                              SceneWriter::object3D(b, 2, 0);
                              // The last two floats are the minimum and maximum size. Here 2 < 4
                              // makes the third condition of the message true, while the
                              // attenuation is valid.
                              b.f32(0).f32(1).f32(0).f32(0).f32(4).f32(2);
                              w.add(fmt::kPointSpriteMode, 2, b);
                            },
                            KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                            "minSize < ZUNFIXED_0 || maxSize < ZUNFIXED_0 || maxSize < minSize"},
                    BadBody{"LightWithoutAttenuation",
                            [](SceneWriter& w) {
                              Body b;
                              SceneWriter::node(b, 1, 0);
                              // The three floats after the node part are the attenuation, all
                              // zero, as in the point sprite row. The mode 129 is a known one, so
                              // it does not cause the refusal.
                              b.f32(0).f32(0).f32(0).u8(1).u8(1).u8(1).u8(129).f32(1).f32(45).f32(0);
                              w.add(fmt::kLight, 1, b);
                            },
                            KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, nullptr},
                    BadBody{"LightMode132",
                            [](SceneWriter& w) {
                              Body b;
                              SceneWriter::node(b, 1, 0);
                              // Here the first attenuation value is 1, so that part is valid and
                              // the mode byte 132 is what is refused. An unknown mode is not
                              // replaced by a default.
                              b.f32(1).f32(0).f32(0).u8(1).u8(1).u8(1).u8(132).f32(1).f32(45).f32(0);
                              w.add(fmt::kLight, 1, b);
                            },
                            KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, nullptr},
                    BadBody{"MaterialShininessAbove128",
                            [](SceneWriter& w) {
                              Body b;
                              SceneWriter::object3D(b, 1, 0);
                              // Thirteen bytes of colours, all black, stand in front of the
                              // shininess. The value 128.5 is just above the limit of 128.
                              for (int i = 0; i < 13; ++i) b.u8(0);
                              b.f32(128.5f).boolean(false);
                              w.add(fmt::kMaterial, 1, b);
                            },
                            KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, nullptr},
                    BadBody{"BackgroundModeByte34",
                            [](SceneWriter& w) {
                              Body b;
                              SceneWriter::object3D(b, 1, 0);
                              // The same background body as in TrackIndexNamingAMaterialIsRefused,
                              // except that the first of the two mode bytes is 34 instead of 32.
                              b.u8(0).u8(0).u8(0).u8(0).ref(0).u8(34).u8(32).i32(0).i32(0).i32(0).i32(0).u8(1).u8(1);
                              w.add(fmt::kBackground, 1, b);
                            },
                            KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, nullptr},
                    BadBody{"AppearanceTextureReferenceZero",
                            [](SceneWriter& w) {
                              Body b;
                              SceneWriter::object3D(b, 1, 0);
                              // The layer byte, four references for the state objects, and a
                              // texture count of 1 with the reference 0. A texture that is counted
                              // has to be there; a list without textures would have the count 0.
                              b.u8(0).ref(0).ref(0).ref(0).ref(0).u32(1).ref(0);
                              w.add(fmt::kAppearance, 1, b);
                            },
                            KW_OZM_EXCEPTION_IO, nullptr},
                    BadBody{"VertexBufferTexCoordReferenceZero",
                            [](SceneWriter& w) {
                              Body b;
                              SceneWriter::object3D(b, 1, 0);
                              b.u8(255).u8(255).u8(255).u8(255).ref(0).f32(0).f32(0).f32(0).f32(1).ref(0).ref(0);
                              // One texture coordinate array is announced and its reference is 0,
                              // followed by its bias and scale. As with textures, an entry in a
                              // counted list may not be empty.
                              b.u32(1).ref(0).f32(0).f32(0).f32(0).f32(1);
                              w.add(fmt::kVertexBuffer, 1, b);
                            },
                            KW_OZM_EXCEPTION_IO, nullptr},
                    BadBody{"VertexArrayEncoding2",
                            [](SceneWriter& w) {
                              Body b;
                              SceneWriter::object3D(b, 1, 0);
                              // Component size 1, one component, encoding 2, one vertex and one
                              // data byte. The encodings used by the other tests are plain values
                              // and differences (1).
                              b.u8(1).u8(1).u8(2).u16(1).u8(0);
                              w.add(fmt::kVertexArray, 1, b);
                            },
                            KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, nullptr},
                    BadBody{"VertexArrayWithoutVertices",
                            [](SceneWriter& w) {
                              Body b;
                              SceneWriter::object3D(b, 1, 0);
                              // The vertex count 0 is the first of the four conditions in the
                              // message; the other values are within their ranges.
                              b.u8(1).u8(3).u8(0).u16(0);
                              w.add(fmt::kVertexArray, 1, b);
                            },
                            KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                            "numVertices < 1 || numVertices > 65535 || numComponents < 1 || numComponents > 4"},
                    BadBody{"ColourWriteMaskByte128",
                            [](SceneWriter& w) {
                              Body b;
                              SceneWriter::object3D(b, 2, 0);
                              b.u8(1).u8(1).u8(68).u8(0).f32(0).f32(0).u16(515).u16(518).ref(0).ref(0);
                              // Four mask bytes, the first of them 128 and the rest 255. The value
                              // in between is refused instead of being rounded to on or off.
                              b.u8(128).u8(255).u8(255).u8(255);
                              w.add(fmt::kCompositingMode, 2, b);
                            },
                            KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, nullptr},
                    BadBody{"PerspectiveFovy180",
                            [](SceneWriter& w) {
                              Body b;
                              SceneWriter::node(b, 1, 0);
                              // Field of view, aspect, near and far. The limit is exclusive: at
                              // exactly 180 degrees the tangent of half the angle has no finite
                              // value.
                              b.u8(50).f32(180).f32(1).f32(1).f32(10);
                              w.add(fmt::kCamera, 1, b);
                            },
                            KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, nullptr},
                    BadBody{"TrackCountBeyondTheBody",
                            [](SceneWriter& w) {
                              Body b;
                              // A reference takes four bytes, so 0x40000000 of them make 2^32
                              // bytes, which is 0 in 32-bit arithmetic. A check that multiplied in
                              // 32 bits would let this count through, and the reader would go on
                              // to allocate for it.
                              b.i32(0).u32(0x40000000u).u32(0);
                              w.add(fmt::kMaterial, 1, b);
                            },
                            KW_OZM_EXCEPTION_IO, nullptr},
                    BadBody{"StripCountBeyondTheBody",
                            [](SceneWriter& w) {
                              Body b;
                              SceneWriter::object3D(b, 1, 0);
                              // The largest unsigned count with a single strip length behind it.
                              // Read as a signed number it is -1, and times four it wraps in 32
                              // bits, so the comparison with the remaining bytes has to hold up
                              // against both.
                              b.u8(0).u32(0).u32(0xFFFFFFFFu).u32(3);
                              w.add(fmt::kTriangleStripArray, 1, b);
                            },
                            KW_OZM_EXCEPTION_IO, nullptr},
                    BadBody{"StringWithoutEnd",
                            [](SceneWriter& w) {
                              Body b;
                              SceneWriter::object3D(b, 2, 0);
                              b.u8(255).u8(255).u8(255).u8(255).ref(0).f32(0).f32(0).f32(0).f32(1).ref(0).ref(0).u32(0);
                              // The name ends with the body, after 'b', and has no closing zero.
                              // The search for the end has to stop at the last byte of the body
                              // and not run on into the section's checksum.
                              b.u8(0).ref(0).f32(1).ref(0).ref(0).u32(1).u8('a').u8('b');
                              w.add(fmt::kVertexBuffer, 2, b);
                            },
                            KW_OZM_EXCEPTION_IO, nullptr}),
    badBodyName);

TEST(Records, ExtendedNodeMaskOfTopBitReadsThirtyTwoValuesPerList) {
  SceneWriter w;
  Body b;
  SceneWriter::object3D(b, 2, 0);
  SceneWriter::transformable(b, nullptr);
  b.boolean(true).boolean(true).u8(0).i32(-1).boolean(false);
  // The last flag announces a mask. Its top bit, number 31, is set, and the length of each list
  // follows the highest bit set and not the number of bits set: 32 values.
  b.boolean(false).boolean(false).boolean(false).boolean(true).u32(0x80000000u);
  // Two lists of 32 values. The numbers rise so that a misread shows: a reader taking one value
  // from each list would next read 2.0 as the features per unit instead of 2.5, and everything
  // after it would be shifted too.
  for (int i = 0; i < 64; ++i) b.f32(float(i));
  b.f32(2.5f);                              // features per unit
  b.u32(0).boolean(true).f32(0.5f).f32(7);  // group part
  w.add(fmt::kGroup, 2, b);
  auto group = as<qv::SetImpl>(load(fileOf(w, 3, false, false)).root(0));
  ASSERT_TRUE(group);
  // The alpha byte was written as 0 in the node part, in front of the mask, so it checks the
  // fields before the lists while the others check those after them.
  EXPECT_EQ(group->getAlphaFactor(), 0.0f);
  EXPECT_EQ(group->getFeaturesPerUnit(), 2.5f);
  EXPECT_TRUE(group->isLODEnabled());
  EXPECT_EQ(group->getHysteresis(), 0.5f);
  EXPECT_EQ(group->getLODParameter(), 7.0f);
}

TEST(Records, GroupListingAChildTwiceKeepsItOnce) {
  SceneWriter w;
  uint32_t child = w.group(1, {}, 5);
  // A node has one parent and one place among its siblings, so the second mention of the same
  // child adds nothing. It is not treated as an error.
  w.group(1, {child, child}, 6);
  auto group = as<qv::SetImpl>(load(fileOf(w, 3, false, false)).root(0));
  ASSERT_TRUE(group);
  EXPECT_EQ(group->getChildCount(), 1);
}

}  // namespace

namespace {

// The mesh record on its own: the mesh readers that apply it come with the
// engine's meshes.
TEST(Records, MeshRecordReadsSubmeshesMorphTargetsAndSubset) {
  auto serializer = qv::makeObject<qv::SerializerImpl>();
  auto vertices = qv::makeObject<qv::VertexBufferImpl>();
  auto target = qv::makeObject<qv::VertexBufferImpl>();
  // One strip of three indices, which is enough for a valid strip array.
  m3g_MemBuffer<int32_t> lengths(1);
  lengths[0] = 3;
  auto strips = qv::makeObject<qv::TriangleStripArrayImpl>(0, lengths);
  auto appearance = qv::makeObject<qv::ExteriorImpl>();
  // Objects are entered by hand in place of a file. Numbering starts at 2, since 1 belongs to the
  // header object, and the numbers in the comments are the ones the body below refers to.
  serializer->addLoaded(vertices);    // 2
  serializer->addLoaded(target);      // 3
  serializer->addLoaded(strips);      // 4
  serializer->addLoaded(appearance);  // 5
  for (int32_t version : {1, 2}) {
    for (int32_t morph : {0, 1}) {
      Body body;
      SceneWriter::node(body, uint16_t(version), 0);
      // Vertex buffer 2, two submeshes: (4, 5) as index buffer and appearance, then (5, 4) the
      // wrong way round. Both references of the second resolve to objects of the wrong class.
      body.ref(2).u32(2).ref(4).ref(5).ref(5).ref(4);  // the second submesh has the classes swapped
      // Version 2 bodies carry a list of morph targets in any case, while in version 1 it is there
      // just for the morphing kind, which the caller announces with the morph argument.
      const bool targets = version == 2 || morph == 1;
      if (targets) body.u32(1).ref(3).f32(0.25f);
      // Two subset entries, 7 and 9. They exist in version 2 alone, and the record reports an
      // empty subset for version 1.
      if (version == 2) body.u32(2).u16(7).u16(9);
      qv::InputStream stream;
      stream.append(body.bytes().data(), int32_t(body.size()));
      qv::MeshData record(&stream, *serializer, morph, version);
      // The record has to use up the body exactly. Bytes left over would mean that a list was
      // skipped for this mix of version and kind, even if the values read so far looked right.
      EXPECT_EQ(stream.available(), 0) << version << morph;
      EXPECT_EQ(record.vertexBuffer(), vertices);
      ASSERT_EQ(record.submeshCount(), 2);
      EXPECT_EQ(record.indexBuffer(0).get(), strips.get());
      EXPECT_EQ(record.appearance(0), appearance);
      // The swapped references come out as null and the record itself does not throw. Refusing
      // them is left to whoever applies the record, as Version1MeshWithoutIndexBuffer shows for a
      // missing index buffer.
      EXPECT_FALSE(record.indexBuffer(1));
      EXPECT_FALSE(record.appearance(1));
      ASSERT_EQ(record.morphTargetCount(), targets ? 1 : 0);
      if (targets) {
        EXPECT_EQ(record.morphTarget(0), target);
        EXPECT_EQ(record.weights()[0], 0.25f);
      }
      ASSERT_EQ(record.morphSubset().size(), version == 2 ? 2 : 0);
      if (version == 2) {
        EXPECT_EQ(record.morphSubset()[1], 9);
      }
    }
  }
}

}  // namespace

namespace {

TEST(Storage, GetImageRefusesASceneFile) {
  const test_scratch::Folder folder("qv_serializer");
  std::string path = writeTemp(folder, "scene_as_image.qv", kEmptyFileVector);
  // Asking for an image puts the reader into image mode, and a valid scene file is then an error.
  // The opposite case is milder: getScene on an image file returns null.
  EXPECT_QV_THROW(qv::StorageImpl::instance()->getImage(path.c_str(), false), KW_OZM_EXCEPTION_IO, nullptr);
}

TEST(Storage, GetImageHandsTheWholeFileAndTheFlagToTheImageLoader) {
  const test_scratch::Folder folder("qv_serializer");
  // Statics, so that the loader below can write to them without capturing anything.
  static uint32_t seenFlags = 0;
  static int32_t seenLength = 0;
  qv::SerializerImpl::setFileKindLoader(
      [](int32_t kind, const uint8_t* data, int32_t length, uint32_t flags) -> intrusive_ptr<qv::QVBaseImpl> {
        seenFlags = flags;
        seenLength = length;
        // Accepts nothing but JPEG data that starts with 0xFF. This also makes it the loader that
        // fails for the PNG file further down.
        if (kind != qv::SerializerImpl::KIND_JPEG || data[0] != 0xFF) return nullptr;
        const uint8_t pixel[3] = {1, 2, 3};
        return qv::makeObject<qv::BitmapImpl>(99, 1, 1, pixel, 3);
      });
  std::string path = writeTemp(folder, "image.jpg", {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0});
  EXPECT_TRUE(qv::StorageImpl::instance()->getImage(path.c_str(), true));
  // The second argument of getImage reaches the loader as the flag 0x8000, and false reaches it as
  // 0. The length 14 is that of the whole file, so the loader sees it from the first byte.
  EXPECT_EQ(seenFlags, 0x8000u);
  EXPECT_EQ(seenLength, 14);
  // A loader that makes nothing of the bytes refuses the file.
  std::string bad = writeTemp(folder, "bad.png", {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0});
  // The file is recognised as a PNG, but the loader returns null for it. A known kind that yields
  // no object is an IO error here, not a null result.
  EXPECT_QV_THROW(qv::StorageImpl::instance()->getImage(bad.c_str(), false), KW_OZM_EXCEPTION_IO, nullptr);
  // The value was 0x8000 after the first call, so reading 0 now shows that the loader was called
  // for the bad file as well.
  EXPECT_EQ(seenFlags, 0u);
  qv::SerializerImpl::setFileKindLoader(nullptr);
}

}  // namespace

#ifdef QV_QVSCENE_PATH
namespace {

// Descriptions go through the same binary writing as scene files, so line breaks arrive exactly as
// they stand in the string.
std::string writeText(const test_scratch::Folder& folder, const std::string& name, const std::string& text) {
  return writeTemp(folder, name, Bytes(text.begin(), text.end()));
}

int runQvscene(const std::string& description, const std::string& out) {
  // Error output of the tool is dropped, because some tests make it fail on purpose.
  std::string command = std::string(QV_QVSCENE_PATH) + " " + description + " " + out + " 2>/dev/null";
  // The raw result of std::system: 0 means the tool ran and succeeded. Other values are in the
  // platform's own encoding, so callers just compare with 0.
  return std::system(command.c_str());
}

// The text front end of the writer: names become user ids, nodes nothing
// refers to join the world, and the world is the file's only root.
TEST(Qvscene, WritesTheWorldItsDescriptionNames) {
  const test_scratch::Folder folder("qv_serializer");
  // The names tie the lines together, and the world line refers to lines above it. The light sun
  // is not listed among the children, which is what the child count is about.
  std::string description = writeText(folder, "desc.txt",
                                      "file version=3 identifier=qv3d compress=1\n"
                                      "camera cam fovy=60 aspect=1.7778 near=0.1 far=100 at=0,0,5\n"
                                      "background bg color=0,0,64,255\n"
                                      "light sun mode=128 color=10,20,30\n"
                                      "group g\n"
                                      "world w camera=cam background=bg children=g  # sun joins by itself\n");
  std::string out = folder.file("qvscene.qv");
  ASSERT_EQ(runQvscene(description, out), 0);
  auto world = qv::StorageImpl::instance()->getScene(out.c_str());
  ASSERT_TRUE(world);
  EXPECT_EQ(world->getUserID(), qv::makeIdByString("w"));
  // The group is listed in the description, the light is added by the tool, and the camera joins
  // when the file is loaded.
  EXPECT_EQ(world->getChildCount(), 3);  // g, sun, and the camera
  auto sun = as<qv::LightImpl>(world->findByName("sun"));
  ASSERT_TRUE(sun);
  // The mode 128 comes back as AMBIENT, next to 129 for DIRECTIONAL in the world made with the
  // writer directly.
  EXPECT_EQ(sun->getMode(), qv::ILight::AMBIENT);
  EXPECT_FLOAT_EQ(world->getBackground()->getColor()[2], 64.0f / 255.0f);
}

// Groups and meshes may carry translation, scale and orientation (angle
// and axis); a line without them keeps the identity.
TEST(Qvscene, GroupAndMeshLinesCarryTheirTransformComponents) {
  const test_scratch::Folder folder("qv_serializer");
  // The mesh is a child of g and plain has no parent, so it joins the world. Each of the three is
  // found again by name, wherever it sits in the tree.
  std::string description = writeText(folder, "placed.txt",
                                      "file version=3\n"
                                      "array pos size=2 components=3 values=-1,-1,0,1,-1,0,0,1,0\n"
                                      "buffer vb positions=pos\n"
                                      "strips tri values=0,1,2 lengths=3\n"
                                      "mesh m buffer=vb indices=tri at=0.5,-2,0\n"
                                      "group g children=m at=1,2,3 scale=2,3,4 rotate=90,0,0,1\n"
                                      "group plain\n"
                                      "world w\n");
  std::string out = folder.file("placed.qv");
  ASSERT_EQ(runQvscene(description, out), 0);
  auto world = qv::StorageImpl::instance()->getScene(out.c_str());
  ASSERT_TRUE(world);
  auto g = as<qv::SetImpl>(world->findByName("g"));
  auto m = as<qv::MeshImpl>(world->findByName("m"));
  auto plain = as<qv::SetImpl>(world->findByName("plain"));
  ASSERT_TRUE(g && m && plain);
  float x = 0, y = 0, z = 0;
  g->getTranslation(&x, &y, &z);
  // The outer parentheses are needed: the commas inside the braces would otherwise be taken as
  // separators between the macro's arguments.
  EXPECT_EQ((std::array<float, 3>{x, y, z}), (std::array<float, 3>{1, 2, 3}));
  m3g_MemBuffer<float> scale(3);
  g->getScale(scale);
  EXPECT_EQ((std::array<float, 3>{scale[0], scale[1], scale[2]}), (std::array<float, 3>{2, 3, 4}));
  float angle = 0, ax = 0, ay = 0, az = 0;
  g->getOrientation(angle, ax, ay, az);
  // The orientation is compared with a tolerance, since the engine may not keep an angle and axis
  // exactly as given. Translation and scale are whole or half numbers and come back unchanged.
  EXPECT_NEAR(angle, 90.0f, 1e-3f);
  EXPECT_NEAR(az, 1.0f, 1e-6f);
  m->getTranslation(&x, &y, &z);
  EXPECT_EQ((std::array<float, 3>{x, y, z}), (std::array<float, 3>{0.5f, -2, 0}));
  // x, y and z still hold the mesh's translation here, so zeros show that the call wrote them and
  // that a line without a position leaves the node at the origin.
  plain->getTranslation(&x, &y, &z);
  EXPECT_EQ((std::array<float, 3>{x, y, z}), (std::array<float, 3>{0, 0, 0}));
  // A position needs three numbers. With two the tool fails and reports it in its exit status,
  // rather than filling in the third.
  EXPECT_NE(runQvscene(writeText(folder, "bad.txt", "group g at=1,2\nworld w\n"), folder.file("bad.qv")), 0);
}

TEST(Qvscene, MorphmeshLineWritesAMorphingMeshWithItsTargetsAndWeights) {
  const test_scratch::Folder folder("qv_serializer");
  std::string description = writeText(folder, "morph.txt",
                                      "file version=3 objectversion=2\n"
                                      "array pos size=2 components=3 values=-1,-1,0,1,-1,0,0,1,0\n"
                                      "buffer vb positions=pos\n"
                                      "buffer t1 positions=pos\n"
                                      "buffer t2 positions=pos\n"
                                      "indices tri values=0,1,2\n"
                                      "morphmesh mm buffer=vb indices=tri targets=t1,t2 weights=0.25,0.5\n"
                                      "world w\n");
  std::string out = folder.file("morph.qv");
  ASSERT_EQ(runQvscene(description, out), 0);
  auto world = qv::StorageImpl::instance()->getScene(out.c_str());
  ASSERT_TRUE(world);
  auto mesh = as<qv::MorphingMeshImpl>(world->findByName("mm"));
  ASSERT_TRUE(mesh);
  ASSERT_EQ(mesh->getMorphTargetCount(), 2);
  // The second target is checked by name, so targets that came back in the wrong order would be
  // noticed. The weights below are paired with them by position.
  EXPECT_EQ(mesh->getMorphTarget(1)->getUserID(), qv::makeIdByString("t2"));
  EXPECT_FLOAT_EQ(mesh->getWeights()[0], 0.25f);
  EXPECT_FLOAT_EQ(mesh->getWeights()[1], 0.5f);
}

TEST(Qvscene, RefusesAnObjectNothingUses) {
  const test_scratch::Folder folder("qv_serializer");
  // A node that nobody names joins the world, but a material is not a node and has no place there.
  // It would become a second root in the file, so the tool refuses the description.
  std::string description = writeText(folder, "unused.txt",
                                      "material m diffuse=1,2,3,4\n"
                                      "world w\n");
  std::string out = folder.file("unused.qv");
  EXPECT_NE(runQvscene(description, out), 0);
}

}  // namespace
#endif

namespace {

// Differences of 2^-12 on 1.0 are below half precision: each value is the
// narrowing of the exact sum, so the fourth one rounds up, where a sum of
// narrowed values would stay at 1.0.
TEST(Geometry, HalfFloatDifferencesSumInSinglePrecision) {
  SceneWriter w;
  Body b;
  SceneWriter::object3D(b, 2, 0);
  // Component type 5, one component, differences, five vertices: 1.0 as a half float (0x3C00) and
  // then four times 2^-12 (0x0C00).
  b.u8(5).u8(1).u8(1).u16(5).u16(0x3C00).u16(0x0C00).u16(0x0C00).u16(0x0C00).u16(0x0C00);
  w.add(fmt::kVertexArray, 2, b);
  auto array = as<qv::VertexArrayImpl>(load(fileOf(w, 3, false, false)).root(0));
  ASSERT_TRUE(array);
  EXPECT_EQ(array->getComponentType(), qv::IVertexArray::HALF);
  m3g_MemBuffer<int16_t> values(5);
  array->get(0, 5, values);
  // Half floats next to 1.0 are 2^-10 apart. The sums lie 0, 1/4, 1/2, 3/4 and 1 of that step
  // above 1.0. The half is a tie and goes to the even neighbour, 0x3C00; three quarters round up
  // to 0x3C01, and the full step is 0x3C01 exactly.
  const uint16_t expected[5] = {0x3C00, 0x3C00, 0x3C00, 0x3C01, 0x3C01};
  // The buffer holds signed 16-bit values, so they are cast before being compared as bit patterns.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(uint16_t(values[i]), expected[i]) << i;
}

}  // namespace

namespace {

// ---- meshes and sprites ---------------------------------------------------------------------

struct TriangleParts {
  // File indices for use in references, not user ids; 0 would mean no object. They are valid for
  // the writer that made them and no other.
  uint32_t vertices = 0;
  uint32_t indices = 0;
  uint32_t appearance = 0;
};

// A vertex buffer of three positions and, per version, an index buffer
// (version 2) or a strip array holding the triangle, and an appearance.
TriangleParts triangleParts(SceneWriter& w, uint16_t version, int32_t firstId) {
  SceneWriter::VertexArray positions;
  positions.values = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  SceneWriter::VertexBuffer buffer;
  // The position array is written first and gets no user id, since it is reached through the
  // vertex buffer alone.
  buffer.positions = w.vertexArray(version, positions);
  TriangleParts parts;
  // User ids follow from firstId: the vertex buffer has it as it is, the indices + 1 and the
  // appearance + 2. Callers that make several sets use distances of 100, so an expected id such as
  // 202 tells both the set and the part.
  parts.vertices = w.vertexBuffer(version, buffer, firstId);
  parts.indices = version == fmt::kExtendedObjectVersion ? w.indexBuffer({0, 1, 2}, firstId + 1)
                                                         : w.triangleStrips(version, {0, 1, 2}, {3}, firstId + 1);
  parts.appearance = w.appearance(version, SceneWriter::Appearance(), firstId + 2);
  return parts;
}

// The mesh part of a mesh body up to (not including) its morph-target list.
Body meshHead(uint16_t version, uint32_t vertices, const std::vector<std::pair<uint32_t, uint32_t>>& submeshes) {
  // The caller has to finish the body. A version 2 mesh still needs its target list and its
  // subset, a version 1 morphing mesh needs its target list, and skinned meshes add skeleton and
  // bones after that.
  Body body;
  SceneWriter::node(body, version, 0);
  body.ref(vertices).u32(uint32_t(submeshes.size()));
  // Each pair is the index buffer and then the appearance, which is the order the file uses.
  for (const auto& s : submeshes) body.ref(s.first).ref(s.second);
  return body;
}

TEST(Meshes, ExtendedMeshSetsEachSubmeshInOrder) {
  SceneWriter w;
  TriangleParts a = triangleParts(w, 2, 100);
  TriangleParts b = triangleParts(w, 2, 200);
  // The appearances are crossed on purpose: submesh 0 takes indices 101 with appearance 202,
  // submesh 1 takes 201 with 102. Lists that were read in the wrong order or mixed up would show
  // in the ids.
  w.mesh(2, a.vertices, {a.indices, b.indices}, {b.appearance, a.appearance}, 7);
  Loaded loaded = load(fileOf(w, 3, false, false));
  ASSERT_EQ(loaded.roots, 2);  // b's vertex buffer is used by nothing
  // The mesh is written last and so comes after b's vertex buffer among the roots. The position
  // array of b is no root, since that buffer refers to it.
  auto mesh = as<qv::MeshImpl>(loaded.root(1));
  ASSERT_TRUE(mesh);
  EXPECT_EQ(mesh->getO3DType(), qv::O3D_Mesh);
  EXPECT_EQ(mesh->getUserID(), 7);
  EXPECT_EQ(mesh->getVertexBuffer()->getUserID(), 100);
  ASSERT_EQ(mesh->getSubmeshCount(), 2);
  EXPECT_EQ(mesh->getIndexBuffer(0)->getUserID(), 101);
  EXPECT_EQ(mesh->getIndexBuffer(1)->getUserID(), 201);
  EXPECT_EQ(mesh->getExterior(0)->getUserID(), 202);
  EXPECT_EQ(mesh->getExterior(1)->getUserID(), 102);
  EXPECT_EQ(mesh->getMorphTargetCount(), 0);
}

TEST(Meshes, Version1MeshIsBuiltFromItsBuffers) {
  SceneWriter w;
  TriangleParts a = triangleParts(w, 1, 100);
  // Version 1 builds the mesh in one go from its vertex buffer and lists, while the extended
  // version sets each submesh. The visible result has to be the same.
  w.mesh(1, a.vertices, {a.indices}, {a.appearance}, 7);
  Loaded loaded = load(fileOf(w, 1, false, true));
  ASSERT_EQ(loaded.roots, 1);
  auto mesh = as<qv::MeshImpl>(loaded.root(0));
  ASSERT_TRUE(mesh);
  EXPECT_EQ(mesh->getUserID(), 7);
  EXPECT_EQ(mesh->getVertexBuffer()->getUserID(), 100);
  EXPECT_EQ(mesh->getIndexBuffer(0)->getUserID(), 101);
  EXPECT_EQ(mesh->getExterior(0)->getUserID(), 102);
}

TEST(Meshes, ExtendedMeshTakesItsMorphTargetsWeightsAndSubset) {
  SceneWriter w;
  TriangleParts a = triangleParts(w, 2, 100);
  TriangleParts t1 = triangleParts(w, 2, 200);
  TriangleParts t2 = triangleParts(w, 2, 300);
  Body body = meshHead(2, a.vertices, {{a.indices, a.appearance}});
  // Two targets, each a reference followed by its weight.
  body.u32(2).ref(t1.vertices).f32(0.25f).ref(t2.vertices).f32(0.5f);
  // The subset is a list of its own: a count and then 16-bit vertex indices.
  body.u32(2).u16(1).u16(2);
  w.add(fmt::kMesh, 2, body);
  Loaded loaded = load(fileOf(w, 3, false, false));
  // The mesh is the last root and not the first, because the index buffers and appearances of t1
  // and t2 are used by nothing and come before it.
  auto mesh = as<qv::MeshImpl>(loaded.root(loaded.roots - 1));
  ASSERT_TRUE(mesh);
  ASSERT_EQ(mesh->getMorphTargetCount(), 2);
  EXPECT_EQ(mesh->getMorphTarget(0)->getUserID(), 200);
  EXPECT_EQ(mesh->getMorphTarget(1)->getUserID(), 300);
  EXPECT_FLOAT_EQ(mesh->getWeights()[0], 0.25f);
  EXPECT_FLOAT_EQ(mesh->getWeights()[1], 0.5f);
  // What the targets leave over: 1 - (0.25 + 0.5) = 0.25. This value is not stored in the file.
  EXPECT_FLOAT_EQ(mesh->getBaseWeight(), 0.25f);
  ASSERT_EQ(mesh->getMorphSubsetSize(), 2);
  EXPECT_EQ(mesh->getMorphSubset()[1], 2);
}

TEST(Meshes, MorphingMeshLoadsInBothLayouts) {
  for (uint16_t version : {uint16_t(1), uint16_t(2)}) {
    SceneWriter w;
    TriangleParts a = triangleParts(w, version, 100);
    TriangleParts t = triangleParts(w, version, 200);
    Body body = meshHead(version, a.vertices, {{a.indices, a.appearance}});
    body.u32(1).ref(t.vertices).f32(0.75f);
    // The extended layout has a subset after the targets even if it is empty, so its count of 0
    // has to be written. In version 1 the body ends with the target list, and another field would
    // be left over.
    if (version == 2) body.u32(0);
    w.add(fmt::kMorphingMesh, version, body);
    Loaded loaded = load(fileOf(w, 3, false, false));
    auto mesh = as<qv::MorphingMeshImpl>(loaded.root(loaded.roots - 1));
    ASSERT_TRUE(mesh) << version;
    EXPECT_EQ(mesh->getO3DType(), qv::O3D_MorphingMesh);
    EXPECT_EQ(mesh->getVertexBuffer()->getUserID(), 100);
    ASSERT_EQ(mesh->getMorphTargetCount(), 1);
    EXPECT_EQ(mesh->getMorphTarget(0)->getUserID(), 200);
    EXPECT_FLOAT_EQ(mesh->getWeights()[0], 0.75f);
    EXPECT_EQ(mesh->getIndexBuffer(0)->getUserID(), 101);
  }
}

// Names the rows of the mesh table, in the same way as badBodyName does for the other one.
std::string meshName(const testing::TestParamInfo<BadBody>& info) { return info.param.name; }

// Same procedure as BadObjectBody with a table of its own, so that mesh and sprite rows show up
// under their own name.
class BadMeshBody : public testing::TestWithParam<BadBody> {};

TEST_P(BadMeshBody, IsRefused) {
  SceneWriter w;
  GetParam().add(w);
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  EXPECT_QV_THROW(load(fileOf(w, 3, false, false)), GetParam().type, GetParam().text);
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
}

INSTANTIATE_TEST_SUITE_P(Table, BadMeshBody,
                         testing::Values(BadBody{"Version1MeshWithoutVertexBuffer",
                                                 [](SceneWriter& w) {
                                                   TriangleParts a = triangleParts(w, 1, 1);
                                                   // The vertex buffer reference is 0 and the rest is
                                                   // valid. The null is not refused while reading but
                                                   // when the mesh is built, which is what the message
                                                   // belongs to.
                                                   w.mesh(1, 0, {a.indices}, {a.appearance});
                                                 },
                                                 KW_OZM_EXCEPTION_NULL_POINTER, "!vertices"},
                                         BadBody{"Version1MeshWithoutSubmeshes",
                                                 [](SceneWriter& w) {
                                                   TriangleParts a = triangleParts(w, 1, 1);
                                                   // Empty lists for indices and appearances give a
                                                   // submesh count of 0. Both object versions refuse
                                                   // this with the same condition.
                                                   w.mesh(1, a.vertices, {}, {});
                                                 },
                                                 KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "m_numSubmeshes < 1"},
                                         BadBody{"ExtendedMeshWithoutSubmeshes",
                                                 [](SceneWriter& w) {
                                                   TriangleParts a = triangleParts(w, 2, 1);
                                                   w.mesh(2, a.vertices, {}, {});
                                                 },
                                                 KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "m_numSubmeshes < 1"},
                                         BadBody{"Version1MeshWithoutIndexBuffer",
                                                 [](SceneWriter& w) {
                                                   TriangleParts a = triangleParts(w, 1, 1);
                                                   // The one submesh has index reference 0 with a valid
                                                   // appearance. An empty index buffer entry is not
                                                   // treated as a submesh without triangles.
                                                   w.mesh(1, a.vertices, {0}, {a.appearance});
                                                 },
                                                 KW_OZM_EXCEPTION_NULL_POINTER, "!submeshes[i]"},
                                         BadBody{"SubmeshCountBeyondTheBody",
                                                 [](SceneWriter& w) {
                                                   TriangleParts a = triangleParts(w, 1, 1);
                                                   Body c;
                                                   SceneWriter::node(c, 1, 0);
                                                   // A submesh takes two references, eight bytes, so
                                                   // 0x20000000 of them make 2^32 bytes and would count
                                                   // as 0 in 32-bit arithmetic. The body has room for
                                                   // one.
                                                   c.ref(a.vertices).u32(0x20000000u).ref(a.indices).ref(a.appearance);
                                                   w.add(fmt::kMesh, 1, c);
                                                 },
                                                 KW_OZM_EXCEPTION_IO, nullptr},
                                         BadBody{"MorphTargetCountBeyondTheBody",
                                                 [](SceneWriter& w) {
                                                   TriangleParts a = triangleParts(w, 2, 1);
                                                   Body b = meshHead(2, a.vertices, {{a.indices, a.appearance}});
                                                   // Three targets are announced at eight bytes each,
                                                   // which makes 24, but 12 bytes follow: one
                                                   // reference, one weight and the subset count.
                                                   b.u32(3).ref(a.vertices).f32(1.0f).u32(0);
                                                   w.add(fmt::kMesh, 2, b);
                                                 },
                                                 KW_OZM_EXCEPTION_IO, nullptr},
                                         BadBody{"MeshEndingBeforeItsSubset",
                                                 [](SceneWriter& w) {
                                                   TriangleParts a = triangleParts(w, 2, 1);
                                                   Body b = meshHead(2, a.vertices, {{a.indices, a.appearance}});
                                                   // No targets, and a subset of two entries of which
                                                   // one is present. The body ends in the middle of the
                                                   // list.
                                                   b.u32(0).u32(2).u16(1);
                                                   w.add(fmt::kMesh, 2, b);
                                                 },
                                                 KW_OZM_EXCEPTION_IO, nullptr},
                                         BadBody{"MorphingMeshWithoutTargets",
                                                 [](SceneWriter& w) {
                                                   TriangleParts a = triangleParts(w, 1, 1);
                                                   Body b = meshHead(1, a.vertices, {{a.indices, a.appearance}});
                                                   // A target count of 0 reads without trouble; it is
                                                   // the morphing mesh that insists on at least one
                                                   // target. Plain meshes accept an empty list.
                                                   b.u32(0);
                                                   w.add(fmt::kMorphingMesh, 1, b);
                                                 },
                                                 KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "0 == m_numMorphTargets"},
                                         BadBody{"MorphingMeshTargetOfAnotherClass",
                                                 [](SceneWriter& w) {
                                                   TriangleParts a = triangleParts(w, 1, 1);
                                                   Body b = meshHead(1, a.vertices, {{a.indices, a.appearance}});
                                                   // The reference is valid but names an appearance, so
                                                   // the cast to a vertex buffer gives null, and that
                                                   // is what is refused.
                                                   b.u32(1).ref(a.appearance).f32(1.0f);
                                                   w.add(fmt::kMorphingMesh, 1, b);
                                                 },
                                                 KW_OZM_EXCEPTION_NULL_POINTER, "!target"},
                                         BadBody{"SkinnedMeshOfVersion1",
                                                 [](SceneWriter& w) {
                                                   TriangleParts a = triangleParts(w, 1, 1);
                                                   Body b = meshHead(1, a.vertices, {{a.indices, a.appearance}});
                                                   b.ref(0);
                                                   w.add(fmt::kSkinnedMesh, 1, b);
                                                 },
                                                 KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, nullptr},
                                         BadBody{"SkinnedMeshWithFormatByte1",
                                                 [](SceneWriter& w) {
                                                   TriangleParts a = triangleParts(w, 2, 1);
                                                   Body b = meshHead(2, a.vertices, {{a.indices, a.appearance}});
                                                   // In order: no targets, an empty subset, no
                                                   // skeleton, the format byte 1, and no bones. The
                                                   // other skinned mesh bodies have 0 as the format
                                                   // byte.
                                                   b.u32(0).u32(0).ref(0).u8(1).u32(0);
                                                   w.add(fmt::kSkinnedMesh, 2, b);
                                                 },
                                                 KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, nullptr},
                                         BadBody{"SkinnedMeshListingAMorphTarget",
                                                 [](SceneWriter& w) {
                                                   TriangleParts a = triangleParts(w, 2, 1);
                                                   Body b = meshHead(2, a.vertices, {{a.indices, a.appearance}});
                                                   // The target list is part of the layout that skinned
                                                   // meshes share with the others, but they have no
                                                   // places for targets. Setting the first one is
                                                   // therefore out of range.
                                                   b.u32(1).ref(a.vertices).f32(1.0f).u32(0).ref(0).u8(0).u32(0);
                                                   w.add(fmt::kSkinnedMesh, 2, b);
                                                 },
                                                 KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE, "index >= m_numMorphTargets"},
                                         BadBody{"SkinnedMeshBoneCountBeyondTheBody",
                                                 [](SceneWriter& w) {
                                                   TriangleParts a = triangleParts(w, 2, 1);
                                                   Body b = meshHead(2, a.vertices, {{a.indices, a.appearance}});
                                                   // 1000 bones with one reference behind the count.
                                                   b.u32(0).u32(0).ref(0).u8(0).u32(1000).ref(0);
                                                   w.add(fmt::kSkinnedMesh, 2, b);
                                                 },
                                                 KW_OZM_EXCEPTION_IO, nullptr},
                                         BadBody{"SkinnedMeshWithoutBoneData",
                                                 [](SceneWriter& w) {
                                                   // The vertex buffer has no bone indices to skin with.
                                                   TriangleParts a = triangleParts(w, 2, 1);
                                                   uint32_t skeleton = w.group(2, {});
                                                   Body b = meshHead(2, a.vertices, {{a.indices, a.appearance}});
                                                   // The group serves as the skeleton and as its only
                                                   // bone. The body is complete and its references are
                                                   // good, so the refusal comes from the missing bone
                                                   // indices in the vertex buffer.
                                                   b.u32(0).u32(0).ref(skeleton).u8(0).u32(1).ref(skeleton);
                                                   w.add(fmt::kSkinnedMesh, 2, b);
                                                 },
                                                 KW_OZM_EXCEPTION_IO, nullptr},
                                         BadBody{"SpriteWithoutImage",
                                                 [](SceneWriter& w) {
                                                   Body b;
                                                   SceneWriter::node(b, 1, 0);
                                                   // Image and appearance are both 0, followed by the
                                                   // scaling flag and the crop rectangle. The missing
                                                   // image is what the message names.
                                                   b.ref(0).ref(0).boolean(true).i32(0).i32(0).i32(4).i32(4);
                                                   w.add(fmt::kSprite3D, 1, b);
                                                 },
                                                 KW_OZM_EXCEPTION_NULL_POINTER, "!image"}),
                         meshName);

}  // namespace

namespace {

TEST(Storage, TwoUnreferencedMeshesBeforeAWorldGiveThreeRootsAndNoScene) {
  const test_scratch::Folder folder("qv_serializer");
  SceneWriter w;
  TriangleParts a = triangleParts(w, 1, 100);
  TriangleParts b = triangleParts(w, 1, 200);
  // Each mesh refers to its buffers and appearance, so of the nine objects before the world just
  // the two meshes stay unreferenced.
  w.mesh(1, a.vertices, {a.indices}, {a.appearance}, 1);
  w.mesh(1, b.vertices, {b.indices}, {b.appearance}, 2);
  w.world(1, {}, 0, 0, 3);
  Bytes bytes = fileOf(w, 3, false, false);
  Loaded loaded = load(bytes);
  ASSERT_EQ(loaded.roots, 3);
  EXPECT_TRUE(as<qv::MeshImpl>(loaded.root(0)));
  EXPECT_TRUE(as<qv::MeshImpl>(loaded.root(1)));
  EXPECT_TRUE(as<qv::SceneImpl>(loaded.root(2)));
  std::string path = writeTemp(folder, "meshes_first.qv", bytes);
  // The first root is a mesh, so there is no scene, even though the world is one of the roots.
  EXPECT_FALSE(qv::StorageImpl::instance()->getScene(path.c_str()));
}

}  // namespace

namespace {

// A version-2 skinned mesh on a vertex buffer with one bone index per
// vertex (0 or 1), a skeleton group holding two bone groups, and the
// listed bones; `strayBone` adds a third bone naming the appearance.
Bytes skinnedFile(bool strayBone) {
  SceneWriter w;
  SceneWriter::VertexArray positions;
  positions.values = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  uint32_t pos = w.vertexArray(2, positions);
  SceneWriter::VertexArray boneIndices;
  boneIndices.componentSize = 1;
  boneIndices.componentCount = 1;
  // One index for each of the three vertices. Both values are below the bone count of 2, so each
  // of them names an existing bone.
  boneIndices.values = {0, 1, 0};
  uint32_t bonesArray = w.vertexArray(2, boneIndices);
  Body vb;
  SceneWriter::object3D(vb, 2, 100);
  vb.u8(255).u8(255).u8(255).u8(255).ref(pos).f32(0).f32(0).f32(0).f32(1).ref(0).ref(0).u32(0);
  // The extended part of the vertex buffer ends in a list of named arrays. The entry
  // "bone_indices" is what the skinning looks for, and SkinnedMeshWithoutBoneData shows the
  // refusal when it is missing.
  vb.u8(0).ref(0).f32(1.0f).ref(0).ref(0).u32(1).str("bone_indices").ref(bonesArray).u8(0).boolean(false);
  vb.f32(0).f32(0).f32(0).f32(0);
  uint32_t vertices = w.add(fmt::kVertexBuffer, 2, vb);
  uint32_t indices = w.indexBuffer({0, 1, 2}, 101);
  uint32_t appearance = w.appearance(2, SceneWriter::Appearance(), 102);
  uint32_t bone0 = w.group(2, {}, 200);
  uint32_t bone1 = w.group(2, {}, 201);
  // The bones come before the skeleton that holds them, as references may just point backwards.
  // The bones are then named twice, once as children here and once in the mesh's bone list.
  uint32_t skeleton = w.group(2, {bone0, bone1}, 300);
  Body b = meshHead(2, vertices, {{indices, appearance}});
  // No targets, an empty subset, the skeleton, the format byte 0 and the bone count. The count has
  // to match the references that follow, so it grows together with the stray bone.
  b.u32(0).u32(0).ref(skeleton).u8(0).u32(strayBone ? 3 : 2).ref(bone0).ref(bone1);
  if (strayBone) b.ref(appearance);
  w.add(fmt::kSkinnedMesh, 2, b);
  return fileOf(w, 3, false, false);
}

TEST(Meshes, ExtendedSkinnedMeshTakesItsSkeletonAndBones) {
  Loaded loaded = load(skinnedFile(false));
  auto mesh = as<qv::SkinnedMeshImpl>(loaded.root(loaded.roots - 1));
  ASSERT_TRUE(mesh);
  EXPECT_EQ(mesh->getO3DType(), qv::O3D_SkinnedMesh);
  EXPECT_EQ(mesh->getVertexBuffer()->getUserID(), 100);
  EXPECT_EQ(mesh->getIndexBuffer(0)->getUserID(), 101);
  EXPECT_EQ(mesh->getExterior(0)->getUserID(), 102);
  ASSERT_TRUE(mesh->getSkeleton());
  EXPECT_EQ(mesh->getSkeleton()->getUserID(), 300);
  // The two bones keep the order of the list in the file. The order matters, because the vertices
  // name their bones by position in it.
  ASSERT_EQ(mesh->getBones().length(), 2);
  EXPECT_EQ(mesh->getBones()[0]->getUserID(), 200);
  EXPECT_EQ(mesh->getBones()[1]->getUserID(), 201);
}

// A bone naming another class enters as none, which the skinning refuses.
TEST(Meshes, SkinnedMeshBoneOfAnotherClassIsNone) {
  testing::internal::CaptureStderr();
  // The third reference resolves to the appearance, which is not a node. The entry stays in the
  // list as null instead of being left out, since leaving it out would shift the positions of
  // later bones.
  EXPECT_QV_THROW(load(skinnedFile(true)), KW_OZM_EXCEPTION_NULL_POINTER, "!bones[i]");
  testing::internal::GetCapturedStderr();
}

}  // namespace
