// The checks in front of Bullet's world-file parser, on files written by
// physworld and damaged one field at a time.
#include "qvphys_WorldFileCheck.h"

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qv_PhysWorldWriter.h"
#include "qv_Scene.h"
#include "qvphys_World.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// Two bodies and a static triangle mesh.
Bytes sample() {
  // Built from text on each call, so every test damages its own copy. The check on parsing is an
  // EXPECT because ASSERT cannot be used in a function that returns a value.
  qvtool::PhysWorldDescription d;
  std::string error;
  EXPECT_TRUE(qvtool::parsePhysWorld(
      "body ball sphere 1 1 1 1 0 0 0\nbody wall box 4 1 4 0 0 -1 0\nbody field grid 2 1 0 0 0 0 -2\n", d, error));
  return qvtool::writePhysWorld(d);
}

// Where the fields of a file's chunks are.
struct Layout {
  size_t pointerSize;
  std::vector<size_t> chunks;  // header offsets, the type description last
  // Offset of the type description's contents, just past its chunk header.
  size_t dnaData = 0;
};

int32_t intAt(const Bytes& b, size_t at) {
  // Copied with memcpy because the offset need not be aligned for an int32_t. The caller must
  // leave 4 bytes after it; nothing here checks.
  int32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

void setInt(Bytes& b, size_t at, int32_t v) { std::memcpy(b.data() + at, &v, 4); }

// Walks the chunks from the end of the 12-byte file header until DNA1, trusting each length it
// reads and testing no bounds. It must therefore run on the undamaged file, before a Damage is
// applied.
Layout layoutOf(const Bytes& b) {
  Layout l;
  l.pointerSize = b[7] == '-' ? 8 : 4;
  size_t pos = 12;
  for (;;) {
    l.chunks.push_back(pos);
    // A chunk header is a 4-byte code, a 4-byte length, the old address, a structure index and a
    // count. With 8-byte pointers that is 24 bytes, so the first chunk at 12 has its data at 36,
    // and a length of 80 would put the next chunk at 116.
    const size_t data = pos + 16 + l.pointerSize;
    if (std::memcmp(b.data() + pos, "DNA1", 4) == 0) {
      l.dnaData = data;
      break;
    }
    pos = data + size_t(intAt(b, pos + 4));
  }
  return l;
}

// The first chunk holding raw bytes (the names), by its type index -1.
size_t rawChunk(const Bytes& b, const Layout& l) {
  for (size_t c : l.chunks) {
    // The type description is left out explicitly so that it can never be taken for a name.
    if (intAt(b, c + 8 + l.pointerSize) == -1 && std::memcmp(b.data() + c, "DNA1", 4) != 0) return c;
  }
  // 0 means not found here and in the searches below. It cannot be a real result, since the first
  // chunk starts at 12.
  return 0;
}

// The chunk with that code, the n-th of them.
size_t chunkWithCode(const Bytes& b, const Layout& l, const char* code, int n = 0) {
  for (size_t c : l.chunks) {
    // n is counted down only on a matching code, because && stops at a mismatch; n = 1 thus
    // returns the second such chunk. The code must have at least 4 characters.
    if (std::memcmp(b.data() + c, code, 4) == 0 && n-- == 0) return c;
  }
  return 0;
}

// The triangle indices: the one array of 4-byte structures.
size_t indexChunk(const Bytes& b, const Layout& l) {
  for (size_t c : l.chunks) {
    const int32_t count = intAt(b, c + 12 + l.pointerSize);
    // An index of 0 or more rules out raw bytes, and a count above 1 rules out single structures.
    // The grid's 8 triangles have 24 indices, so the length would be 96.
    if (intAt(b, c + 8 + l.pointerSize) >= 0 && count > 1 && intAt(b, c + 4) == count * 4) return c;
  }
  return 0;
}

// The grid's one mesh part: six pointers, then its triangle count (8 for
// the 2 x 2 grid) and vertex count.
size_t meshPartCounts(const Bytes& b, const Layout& l) {
  for (size_t c : l.chunks) {
    const size_t data = c + 16 + l.pointerSize;
    // The length test keeps the two reads below inside the chunk: six 8-byte pointers and two
    // counts need 56 bytes.
    if (intAt(b, c + 12 + l.pointerSize) != 1 || intAt(b, c + 4) < int32_t(6 * l.pointerSize + 8)) continue;
    // The part is recognised by its triangle count, so a different grid in sample() needs a
    // different number here.
    if (intAt(b, data + 6 * l.pointerSize) == 8 && intAt(b, data + 6 * l.pointerSize + 4) >= 3) {
      return data + 6 * l.pointerSize;
    }
  }
  return 0;
}

// The grid's shape (type 21, a triangle mesh): its mesh interface's part
// count follows the common part (name pointer, type, padding), the parts
// pointer and the scaling vector.
size_t meshPartCountOfShape(const Bytes& b, const Layout& l) {
  for (size_t c : l.chunks) {
    if (std::memcmp(b.data() + c, "SHAP", 4) != 0) continue;
    const size_t data = c + 16 + l.pointerSize;
    // The type follows the name pointer. With 8-byte pointers the part count is at 16 + 8 + 16 =
    // 40 bytes into the shape, with 4-byte pointers at 32.
    if (intAt(b, data + l.pointerSize) == 21) return data + 2 * l.pointerSize + 8 + 16;
  }
  return 0;
}

struct Damage {
  const char* name;
  // Edits the bytes in place and may resize them. The layout was taken beforehand, so its offsets
  // describe the undamaged file.
  std::function<void(Bytes&, const Layout&)> apply;
};

class DamagedWorldFile : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedWorldFile, IsRefusedBeforeBulletReadsIt) {
  Bytes b = sample();
  const Layout l = layoutOf(b);
  // An ASSERT that fails inside a damage only leaves that lambda. The test then goes on with an
  // undamaged file and fails again on the expectations below.
  GetParam().apply(b, l);
  EXPECT_FALSE(qvphys::checkWorldFile(reinterpret_cast<const char*>(b.data()), b.size()));
  qvphys::Manager manager(0);
  boost::intrusive_ptr<qvphys::World> world(new qvphys::World(manager));
  qvphys::DataSource source(b.data(), int(b.size()));
  // Loading has to give the same refusal as the bare check and must leave no half-read objects in
  // the world.
  EXPECT_FALSE(world->load(new qv::SceneImpl(), source));
  EXPECT_TRUE(world->objects().empty());
}

// Each row changes as little as it can, so the refusal points at one rule. The three marker rows
// that write at chunks[0] + 24 + 8 land 8 bytes into the first chunk's data when pointers have 8
// bytes, inside contents that the chunk walk steps over.
INSTANTIATE_TEST_SUITE_P(
    Table, DamagedWorldFile,
    ::testing::Values(
        Damage{"HeaderOnly", [](Bytes& b, const Layout&) { b.resize(12); }},
        Damage{"ShortHeader", [](Bytes& b, const Layout&) { b.resize(11); }},
        Damage{"ForeignMagic", [](Bytes& b, const Layout&) { b[5] = 'X'; }},
        Damage{"BigEndian", [](Bytes& b, const Layout&) { b[8] = 'V'; }},
        Damage{"UnknownPointerSize", [](Bytes& b, const Layout&) { b[7] = '*'; }},
        Damage{"CutInsideTypeDescription", [](Bytes& b, const Layout& l) { b.resize(l.dnaData + 100); }},
        Damage{"CutInsideFirstChunk", [](Bytes& b, const Layout& l) { b.resize(l.chunks[0] + 30); }},
        Damage{"ChunkLongerThanFile", [](Bytes& b, const Layout& l) { setInt(b, l.chunks[0] + 4, 0x7FFFFFF0); }},
        Damage{"NegativeChunkLength", [](Bytes& b, const Layout& l) { setInt(b, l.chunks[0] + 4, -8); }},
        Damage{"StructureIndexPastTable",
               [](Bytes& b, const Layout& l) { setInt(b, l.chunks[0] + 8 + l.pointerSize, 99999); }},
        Damage{"CountPastChunk", [](Bytes& b, const Layout& l) { setInt(b, l.chunks[0] + 12 + l.pointerSize, 1000); }},
        Damage{"NegativeCount", [](Bytes& b, const Layout& l) { setInt(b, l.chunks[0] + 12 + l.pointerSize, -1); }},
        Damage{"SecondDescriptionMarker",
               [](Bytes& b, const Layout& l) { std::memcpy(b.data() + l.chunks[0] + 24 + 8, "SDNANAME", 8); }},
        Damage{"StrayChunkMarker",
               [](Bytes& b, const Layout& l) { std::memcpy(b.data() + l.chunks[0] + 24 + 8, "DNA1", 4); }},
        Damage{"StrayEndMarker",
               [](Bytes& b, const Layout& l) { std::memcpy(b.data() + l.chunks[0] + 24 + 8, "REND", 4); }},
        // Past the type description, where the chunk walk stops, Bullet's
        // byte scans still look.
        Damage{"ChunkMarkerInTheLastBytes",
               [](Bytes& b, const Layout&) {
                 b.resize(b.size() + 64, 0);
                 // The marker fills the last 4 bytes, so a scan that stops one start position
                 // early would miss it. Zeros alone after the description are accepted, as
                 // WrittenFileAndPaddingAfterItPass shows, so the marker is what gets refused.
                 std::memcpy(b.data() + b.size() - 4, "DNA1", 4);
               }},
        Damage{"DescriptionMarkerInTheLastBytes",
               [](Bytes& b, const Layout&) {
                 b.resize(b.size() + 64, 0);
                 std::memcpy(b.data() + b.size() - 8, "SDNANAME", 8);
               }},
        Damage{"EndMarkerInTheLastBytes",
               [](Bytes& b, const Layout&) {
                 b.resize(b.size() + 64, 0);
                 std::memcpy(b.data() + b.size() - 4, "REND", 4);
               }},
        Damage{"ChunkMarkerInsideTheDescription",
               [](Bytes& b, const Layout& l) {
                 b.resize(b.size() + 64, 0);
                 // Offset 4 is the second half of the description's own 8-byte marker, so this
                 // places a chunk marker where none may be and breaks that marker as well.
                 std::memcpy(b.data() + l.dnaData + 4, "DNA1", 4);
               }},
        Damage{"HugeNameCount", [](Bytes& b, const Layout& l) { setInt(b, l.dnaData + 8, 0x7FFFFFFF); }},
        Damage{"NamesWithoutEnd",
               [](Bytes& b, const Layout& l) {
                 // Every byte after the name count made non-zero.
                 for (size_t i = l.dnaData + 12; i < b.size(); ++i) b[i] = 'a';
               }},
        Damage{"TriangleIndexPastVertices",
               [](Bytes& b, const Layout& l) {
                 size_t c = indexChunk(b, l);
                 ASSERT_NE(c, 0u);
                 // The third index of the first triangle, far beyond the grid's vertices.
                 setInt(b, c + 16 + l.pointerSize + 8, 9999);
               }},
        // A tree over no triangles is built on nothing: Bullet's tree build
        // reads through a null node.
        Damage{"MeshWithoutTriangles",
               [](Bytes& b, const Layout& l) {
                 size_t at = meshPartCounts(b, l);
                 ASSERT_NE(at, 0u);
                 // Only the triangle count is cleared. The vertex count stays valid, so this row
                 // tests the triangle rule alone; the next row clears both.
                 setInt(b, at, 0);
               }},
        Damage{"MeshWithoutTrianglesOrVertices",
               [](Bytes& b, const Layout& l) {
                 size_t at = meshPartCounts(b, l);
                 ASSERT_NE(at, 0u);
                 setInt(b, at, 0);
                 setInt(b, at + 4, 0);
               }},
        Damage{"MeshWithoutParts",
               [](Bytes& b, const Layout& l) {
                 size_t at = meshPartCountOfShape(b, l);
                 ASSERT_NE(at, 0u);
                 // Finding exactly 1 here confirms that the computed offset really is the part
                 // count before it is overwritten.
                 ASSERT_EQ(intAt(b, at), 1);
                 setInt(b, at, 0);
               }},
        Damage{"ShapeTypeOfAnotherStructure",
               [](Bytes& b, const Layout& l) {
                 size_t c = chunkWithCode(b, l, "SHAP");
                 ASSERT_NE(c, 0u);
                 setInt(b, c + 16 + l.pointerSize + l.pointerSize, 31);  // a compound
               }},
        Damage{"SerialisedTree",
               [](Bytes& b, const Layout& l) {
                 size_t c = chunkWithCode(b, l, "SHAP");
                 ASSERT_NE(c, 0u);
                 // Only the 4-byte code changes. Length, structure index and contents stay as
                 // written, so the chunk walk still succeeds and the refusal has to come from the
                 // code.
                 std::memcpy(b.data() + c, "QBVH", 4);
               }},
        Damage{"RigidBodyChunkOfAnotherStructure",
               [](Bytes& b, const Layout& l) {
                 size_t c = chunkWithCode(b, l, "RBDY");
                 ASSERT_NE(c, 0u);
                 // The chunk now claims to be one kind of object while its structure index still
                 // names the rigid body's structure.
                 std::memcpy(b.data() + c, "DWLD", 4);
               }},
        Damage{"NamePointerNamingNoChunk",
               [](Bytes& b, const Layout& l) {
                 // Pointers in the file are old addresses, resolved by finding the chunk whose
                 // header holds the same address. The new value must match none; with 8-byte
                 // pointers only the lower half is replaced.
                 size_t c = chunkWithCode(b, l, "RBDY");
                 ASSERT_NE(c, 0u);
                 // The body's name pointer follows three other pointers.
                 setInt(b, c + 16 + l.pointerSize + 3 * l.pointerSize, 0x12345);
               }},
        Damage{"ForeignTypeDescription",
               [](Bytes& b, const Layout& l) {
                 // One field renamed: Bullet would leave that field unset.
                 const uint8_t* at = static_cast<const uint8_t*>(
                     memmem(b.data() + l.dnaData, b.size() - l.dnaData, "m_name", 6));
                 ASSERT_NE(at, nullptr);
                 // Turns m_name into m_xame. The length stays the same, so every offset in the
                 // file is still right and only the comparison of the type description can notice.
                 b[size_t(at - b.data()) + 2] = 'x';
               }},
        Damage{"UnterminatedRawName",
               [](Bytes& b, const Layout& l) {
                 size_t c = rawChunk(b, l);
                 ASSERT_NE(c, 0u);
                 const size_t data = c + 16 + l.pointerSize;
                 // Fills the whole chunk, terminator included, so that reading the name as a C
                 // string would run on into the next chunk.
                 for (int32_t i = 0; i < intAt(b, c + 4); ++i) b[data + size_t(i)] = 'n';
               }}),
    [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

// The markers' one scan against memmem, one search per marker and place,
// on random bytes of a small alphabet in which the markers and their parts
// occur often, overlapping and at both ends.
bool markersOnlyAtByMemmem(const Bytes& b, size_t chunkMarkerAt, size_t descriptionMarkerAt) {
  struct Marker {
    const char* text;
    // The one offset where the marker may be. REND gets the largest size_t, which no hit can
    // equal, so any REND is refused. An allowed offset without a marker is no failure, since only
    // hits are judged.
    size_t allowed;
  };
  for (const Marker& m :
       {Marker{"DNA1", chunkMarkerAt}, Marker{"SDNANAME", descriptionMarkerAt}, Marker{"REND", size_t(-1)}}) {
    const size_t n = std::strlen(m.text);
    for (size_t from = 0; from < b.size();) {
      const void* hit = memmem(b.data() + from, b.size() - from, m.text, n);
      if (hit == nullptr) break;
      const size_t at = size_t(static_cast<const uint8_t*>(hit) - b.data());
      if (at != m.allowed) return false;
      // Moves on by one byte and not by the marker's length, so no possible start is skipped.
      from = at + 1;
    }
  }
  return true;
}

TEST(WorldFileCheck, MarkerScanAgreesWithASearchPerMarker) {
  // A fixed seed, and mt19937's sequence is set by the standard, so a failing round can be
  // repeated.
  std::mt19937 random(7);
  // Besides whole markers there are parts that form one when joined: DN + A1, SDNA + NAME, or RE +
  // N + DN, which contains REND.
  const char* pieces[] = {"DNA1", "SDNANAME", "REND", "N", "DN", "SDNA", "NAME", "RE", "A1", "x", "S"};
  int refused = 0, passed = 0;
  for (int round = 0; round < 20000; ++round) {
    Bytes b;
    const int count = int(random() % 8);
    for (int i = 0; i < count; ++i) {
      const char* piece = pieces[random() % (sizeof pieces / sizeof pieces[0])];
      b.insert(b.end(), piece, piece + std::strlen(piece));
    }
    // Allowed places: often where a marker is, sometimes anywhere.
    size_t chunkAt = b.empty() ? 0 : random() % b.size(), descriptionAt = b.empty() ? 0 : random() % b.size();
    // Written as at + 4 <= size because size - 4 would wrap around for buffers shorter than 4
    // bytes.
    for (size_t at = 0; at + 4 <= b.size(); ++at) {
      if (std::memcmp(b.data() + at, "DNA1", 4) == 0 && random() % 2 == 0) chunkAt = at;
      if (at + 8 <= b.size() && std::memcmp(b.data() + at, "SDNANAME", 8) == 0 && random() % 2 == 0) {
        descriptionAt = at;
      }
    }
    const bool expected = markersOnlyAtByMemmem(b, chunkAt, descriptionAt);
    ASSERT_EQ(qvphys::markersOnlyAt(reinterpret_cast<const char*>(b.data()), b.size(), chunkAt, descriptionAt),
              expected)
        << "round " << round << ": " << std::string(b.begin(), b.end()) << " at " << chunkAt << ", " << descriptionAt;
    ++(expected ? passed : refused);
  }
  // Both answers must come up often; otherwise a markersOnlyAt() that returned a constant could
  // nearly pass. Changing the pieces or the odds above may shift these counts.
  EXPECT_GT(passed, 2000);
  EXPECT_GT(refused, 2000);
}

TEST(WorldFileCheck, WrittenFileAndPaddingAfterItPass) {
  Bytes b = sample();
  EXPECT_TRUE(qvphys::checkWorldFile(reinterpret_cast<const char*>(b.data()), b.size()));
  // The chunk walk ends at the type description, so zeros after it do no harm.
  b.resize(b.size() + 5000, 0);
  EXPECT_TRUE(qvphys::checkWorldFile(reinterpret_cast<const char*>(b.data()), b.size()));
}

TEST(WorldFileCheck, MemorySourceIsLeftAsTheCallerGaveIt) {
  Bytes b = sample();
  const Bytes before = b;
  qvphys::Manager manager(0);
  boost::intrusive_ptr<qvphys::World> world(new qvphys::World(manager));
  qvphys::DataSource source(b.data(), int(b.size()));
  // An ASSERT, because a refused load could leave the bytes untouched without having read much of
  // them, and the comparison would then prove little.
  ASSERT_TRUE(world->load(new qv::SceneImpl(), source));
  EXPECT_EQ(b, before);
}

}  // namespace
