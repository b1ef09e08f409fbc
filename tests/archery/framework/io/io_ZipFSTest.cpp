/*
 * Tests io_ZipFS by building archives in memory, mounting them over another source and reading
 * entries back through io_FileSystem. ZipPack serves the archive bytes from a MemorySource at
 * /p/pack.zip; one test uses real files and the native source instead. The cases cover name
 * lookup, finding the end record, read sizes and several entries open at once. Others overwrite
 * chosen header fields and expect either the mount or the later open to be refused.
 */
#include "io/io_ZipFS.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "FrameworkTest.h"
#include "ScratchFolder.h"
#include "common/com_Ref.h"
#include "io/io_FileStream.h"
#include "io/io_FileSystem.h"
#include "support/MemoryFiles.h"
#include "support/ZipWriter.h"

namespace {

namespace fs = std::filesystem;
using archery_test::makeZip;
using archery_test::MemorySource;
using archery_test::ZipEntry;

// The fixed seed gives the same bytes on every run, and random bytes hardly compress.
std::string zipNoise(std::size_t n, uint32_t seed) {
  std::mt19937 generator(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(generator());
  return s;
}

// Repeats one line, so the result compresses well; the last copy is cut to reach exactly n bytes.
std::string zipText(std::size_t n) {
  std::string s;
  while (s.size() < n) s += "level 7: 12 targets, wind 3, arrows 10; ";
  s.resize(n);
  return s;
}

// Reads until a call returns zero or less. An error therefore shows up as missing bytes in the
// result, not as a separate signal.
std::string readEntry(io_FileStream* stream, int32_t chunk = 1000) {
  std::string out;
  std::vector<char> buffer(static_cast<std::size_t>(chunk));
  for (;;) {
    const int32_t n = stream->read(buffer.data(), chunk);
    if (n <= 0) break;
    out.append(buffer.data(), static_cast<std::size_t>(n));
  }
  return out;
}

// Overwrites four bytes in place, lowest first, the byte order of zip fields: 0x12345678 is stored
// as 78 56 34 12. The caller keeps the offset within the string.
void putU32(std::string& b, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
}
void putU16(std::string& b, std::size_t at, uint32_t v) {
  b[at] = static_cast<char>(v);
  b[at + 1] = static_cast<char>(v >> 8);
}

// A pack in memory at /p/pack.zip, the base directory /p.
class ZipPack : public FrameworkTest {
 protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    io_FileSystem::create();
    fileSystem = io_FileSystem::get();
    fileSystem->setBaseDirectory(io_Path("/p"));
    source.reset(new MemorySource());
    fileSystem->mount(source.get());
  }
  void TearDown() override {
    source.reset();
    io_FileSystem::destroy();
    FrameworkTest::TearDown();
  }
  // Stores the bytes under the full name but mounts by the short one, which the base directory /p
  // completes.
  bool mountPack(const std::string& bytes) {
    source->put("/p/pack.zip", bytes);
    return fileSystem->mountZip(io_Path("pack.zip"));
  }
  // Gives an empty reference when no source opens the path.
  com_Ref<io_FileStream> open(const char* path) {
    com_Ref<io_FileStream> stream;
    fileSystem->open(stream.slot(), io_Path(path));
    return stream;
  }

  io_FileSystem* fileSystem = nullptr;
  com_Ref<MemorySource> source;
};

// Works on real files with the native source, so it does without the ZipPack fixture and creates
// and destroys the file system itself.
TEST(ZipPackNative, MountedOverTheNativeSourceReadsByteIdentical) {
  com_Exception::clear();
  const test_scratch::Folder folder("archery_zip");
  const fs::path& dir = folder.path();
  fs::create_directories(dir / "data" / "packs");
  const std::vector<ZipEntry> entries = {
      {"stored.bin", zipNoise(10000, 1), false},
      {"levels/l1.bin", zipText(50000), true},
      // Incompressible: its compressed bytes span many input buffers.
      {"noise.bin", zipNoise(30000, 2), true},
      {"empty.txt", "", false},
      {"empty.def", "", true},
  };
  std::ofstream(dir / "data" / "packs" / "pack.zip", std::ios::binary) << makeZip(entries);
  std::ofstream(dir / "data" / "outside.txt", std::ios::binary) << "native file";

  io_FileSystem::create();
  io_FileSystem* fileSystem = io_FileSystem::get();
  fileSystem->setBaseDirectory(io_Path((dir / "data").string().c_str()));
  fileSystem->mountNative();
  ASSERT_TRUE(fileSystem->mountZip(io_Path("packs/pack.zip")));
  EXPECT_EQ(fileSystem->mountCount(), 2);

  for (const ZipEntry& e : entries) {
    SCOPED_TRACE(e.name);
    com_Ref<io_FileStream> stream;
    // Entry names count from the directory that holds the archive, so they are reached under
    // packs/.
    fileSystem->open(stream.slot(), io_Path(("packs/" + e.name).c_str()));
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->length(), static_cast<int32_t>(e.data.size()));
    // A chunk of 777 does not divide the entry sizes: stored.bin takes 12 full reads and a last
    // one of 676 bytes.
    EXPECT_EQ(readEntry(stream.get(), 777), e.data);
    EXPECT_EQ(stream->tell(), static_cast<int32_t>(e.data.size()));
    // Entry streams refuse to seek, even to their start.
    EXPECT_FALSE(stream->seek(0, 0));
  }
  com_Ref<io_FileStream> stream;
  // This name lies outside packs/, so the pack passes it down to the native source.
  fileSystem->open(stream.slot(), io_Path("outside.txt"));
  ASSERT_TRUE(stream);
  EXPECT_EQ(readEntry(stream.get()), "native file");
  // Inside the pack's directory only the pack answers.
  fileSystem->open(stream.slot(), io_Path("packs/missing.bin"));
  EXPECT_FALSE(stream);

  io_FileSystem::destroy();
}

// One row: the test's name, the archive's entry names in order, the path to open and the entry
// expected.
struct NameCase {
  const char* what;
  std::vector<std::string> names;
  const char* path;
  // Index of the entry that opens, -1 for none.
  int expected;
};

class ZipNames : public ZipPack, public ::testing::WithParamInterface<NameCase> {};

TEST_P(ZipNames, FirstEntryBeginningWithThePathOpens) {
  const NameCase& c = GetParam();
  std::vector<ZipEntry> entries;
  // Each entry's content carries its index, so the bytes read tell which entry was opened.
  for (std::size_t i = 0; i < c.names.size(); ++i) entries.push_back({c.names[i], "entry " + std::to_string(i), false});
  ASSERT_TRUE(mountPack(makeZip(entries)));
  com_Ref<io_FileStream> stream = open(c.path);
  if (c.expected < 0) {
    EXPECT_FALSE(stream);
  } else {
    ASSERT_TRUE(stream);
    EXPECT_EQ(readEntry(stream.get()), "entry " + std::to_string(c.expected));
  }
}

// A path matches an entry name that begins with it, ignoring case, and the first match wins. In
// LongerNameFirst "l1.bin" therefore opens entry 0, "l1.bin.old", although entry 1 has the exact
// name.
INSTANTIATE_TEST_SUITE_P(Table, ZipNames,
                         ::testing::Values(NameCase{"CaseFolded", {"Data/L1.BIN"}, "data/l1.bin", 0},
                                           NameCase{"LongerNameFirst", {"l1.bin.old", "l1.bin"}, "l1.bin", 0},
                                           NameCase{"ShorterNameDoesNotMatch", {"l1.bi"}, "l1.bin", -1},
                                           NameCase{"BackslashesNormalised", {"a/b.txt"}, "a\\b.txt", 0},
                                           NameCase{"SecondEntry", {"x.bin", "y.bin"}, "Y.BIN", 1},
                                           NameCase{"Missing", {"x.bin"}, "z.bin", -1}),
                         [](const ::testing::TestParamInfo<NameCase>& info) { return info.param.what; });

TEST_F(ZipPack, ExistsAnswersForThePackAndAsksTheParentOutsideIt) {
  source->put("/q/other.txt", "x");
  source->put("/p/pack.zip", makeZip({{"in.txt", "1", false}}));
  io_Path in("/p/IN.TXT");
  io_Path missing("/p/out.txt");
  io_Path outside("/q/other.txt");
  io_Path absent("/q/none.txt");
  com_Ref<io_ZipFS> pack(new io_ZipFS());
  ASSERT_TRUE(pack->openPack(fileSystem, io_Path("/p/pack.zip")));
  EXPECT_EQ(pack->entryCount(), 1) << (pack->lastError() ? pack->lastError() : "");
  // The pack is opened directly and not mounted, so its parent is set by hand. Without one it
  // could not answer for /q.
  pack->setParent(fileSystem, source.get());
  EXPECT_TRUE(pack->exists(in));
  EXPECT_FALSE(pack->exists(missing));
  EXPECT_TRUE(pack->exists(outside));
  EXPECT_FALSE(pack->exists(absent));
  pack->clearParent();
}

TEST_F(ZipPack, EndRecordInTheLastBlockIsFoundWithOneSearchRead) {
  const std::vector<ZipEntry> entries = {{"a.bin", "aaaa", false}, {"b.bin", zipText(5000), true}};
  // Reads while opening: the search blocks, the end record, then a header
  // and a name per entry.
  const int fixedReads = 1 + 2 * static_cast<int>(entries.size());
  source->reads = 0;
  ASSERT_TRUE(mountPack(makeZip(entries)));
  EXPECT_EQ(source->reads - fixedReads, 1);

  // The old pack has to go first: it alone answers for names under /p, so the new pack.zip could
  // not be opened through it.
  fileSystem->unmount();
  source->reads = 0;
  // A comment of 3000 bytes puts the record into the second block.
  ASSERT_TRUE(mountPack(makeZip(entries, std::string(3000, 'c'))));
  EXPECT_EQ(source->reads - fixedReads, 2);
  com_Ref<io_FileStream> stream = open("b.bin");
  ASSERT_TRUE(stream);
  EXPECT_EQ(readEntry(stream.get()), zipText(5000));
}

TEST_F(ZipPack, EmptyArchiveOfOnlyTheEndRecordIsRefused) {
  const std::string empty = makeZip({});
  // An end record without a comment is 22 bytes long.
  ASSERT_EQ(empty.size(), 22u);
  EXPECT_FALSE(mountPack(empty));
  // Only the memory source is left mounted; a refused pack must not stay on the stack.
  EXPECT_EQ(fileSystem->mountCount(), 1);

  com_Ref<io_ZipFS> pack(new io_ZipFS());
  EXPECT_FALSE(pack->openPack(fileSystem, io_Path("/p/none.zip")));
  EXPECT_STREQ(pack->lastError(), "io_ZipFS::openZip() : open zip failed");
}

class ZipReadSizes : public ZipPack, public ::testing::WithParamInterface<bool> {};

// Ten bytes read by four give 4, 4 and 2, and the read after the end gives 0, the same for stored
// and deflated data.
TEST_P(ZipReadSizes, TenBytesReadByFourGiveFourFourTwoZero) {
  ASSERT_TRUE(mountPack(makeZip({{"ten.bin", "0123456789", GetParam()}})));
  com_Ref<io_FileStream> stream = open("ten.bin");
  ASSERT_TRUE(stream);
  char buffer[4];
  std::vector<int32_t> counts;
  std::string bytes;
  for (int i = 0; i < 4; ++i) {
    const int32_t n = stream->read(buffer, 4);
    counts.push_back(n);
    // A negative result would become a huge length when cast to an unsigned type, so it is raised
    // to zero.
    bytes.append(buffer, static_cast<std::size_t>(std::max(n, 0)));
  }
  EXPECT_EQ(counts, (std::vector<int32_t>{4, 4, 2, 0}));
  EXPECT_EQ(bytes, "0123456789");
}

INSTANTIATE_TEST_SUITE_P(StoredAndDeflated, ZipReadSizes, ::testing::Bool());

// The three streams read from the same archive in turn, so each has to keep its own position, and
// the deflated one its own decoder state as well.
TEST_F(ZipPack, TwoOpenEntriesInterleave) {
  const std::string first = zipNoise(20000, 3);
  const std::string second = zipText(20000);
  ASSERT_TRUE(mountPack(makeZip({{"one.bin", first, true}, {"two.bin", second, false}, {"three.bin", first, false}})));
  com_Ref<io_FileStream> a = open("one.bin");
  com_Ref<io_FileStream> b = open("two.bin");
  com_Ref<io_FileStream> c = open("three.bin");
  ASSERT_TRUE(a && b && c);
  std::string gotA, gotB, gotC;
  char buffer[333];
  // Goes on until a full round over the three streams delivers nothing.
  for (bool more = true; more;) {
    more = false;
    for (auto [stream, got] : {std::pair{a.get(), &gotA}, std::pair{b.get(), &gotB}, std::pair{c.get(), &gotC}}) {
      const int32_t n = stream->read(buffer, sizeof buffer);
      if (n > 0) {
        got->append(buffer, static_cast<std::size_t>(n));
        more = true;
      }
    }
  }
  EXPECT_EQ(gotA, first);
  EXPECT_EQ(gotB, second);
  EXPECT_EQ(gotC, first);
}

// One stored entry "a.txt" holding "hello": local header at 0, data at 35,
// central header at 40, end record at 91.
struct DamageCase {
  const char* what;
  // Offset in the archive where the value is written: the start of a record plus the field's place
  // in it.
  std::size_t at;
  uint32_t value;
  // True writes four bytes, false two, to match the width of the field.
  bool wide;
};

class ZipDamage : public ZipPack, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(ZipDamage, PackWhoseRecordsRunPastTheArchiveIsNotMounted) {
  std::string bytes = makeZip({{"a.txt", "hello", false}});
  // The fixed offsets in the table hold only for this layout: 30 + 5 bytes of local header and
  // name, 5 of data, 46 + 5 of central header and name, and 22 of end record.
  ASSERT_EQ(bytes.size(), 113u);
  const DamageCase& c = GetParam();
  if (c.wide)
    putU32(bytes, c.at, c.value);
  else
    putU16(bytes, c.at, c.value);
  EXPECT_FALSE(mountPack(bytes));
  EXPECT_EQ(fileSystem->mountCount(), 1);
}

// Each row breaks one field. LocalOffsetWraps covers 32-bit overflow: 0xFFFFFFF0 plus a 30-byte
// local header wraps to 14, which would look like a place inside the archive.
INSTANTIATE_TEST_SUITE_P(Table, ZipDamage,
                         ::testing::Values(DamageCase{"LocalOffsetPastEnd", 40 + 42, 0x7FFFFFF0u, true},
                                           DamageCase{"LocalOffsetWraps", 40 + 42, 0xFFFFFFF0u, true},
                                           DamageCase{"CompressedSizePastEnd", 40 + 20, 0xFFFFFFFFu, true},
                                           DamageCase{"NameLengthPastDirectory", 40 + 28, 0xFFFF, false},
                                           DamageCase{"CommentLengthPastDirectory", 40 + 32, 200, false},
                                           DamageCase{"DirectoryOffsetPastEndRecord", 91 + 16, 0xFFFFFFF0u, true},
                                           DamageCase{"DirectorySizePastEndRecord", 91 + 12, 0x7FFFFFFFu, true},
                                           DamageCase{"WrongDirectorySignature", 40, 0x12345678u, true},
                                           DamageCase{"EntriesOnDiskDiffer", 91 + 8, 2, false},
                                           DamageCase{"TooManyEntries", 91 + 10, 9, false}),
                         [](const ::testing::TestParamInfo<DamageCase>& info) { return info.param.what; });

TEST_F(ZipPack, EntryWhoseLocalNameRunsPastTheArchiveDoesNotOpen) {
  std::string bytes = makeZip({{"a.txt", "hello", false}});
  // Byte 26 is the name length in the local header. The central directory stays intact, so
  // mounting succeeds and the bad length matters only when the entry is opened.
  putU16(bytes, 26, 0xFFFF);
  ASSERT_TRUE(mountPack(bytes));
  EXPECT_FALSE(open("a.txt"));
}

TEST_F(ZipPack, DeflatedReadStopsAtTheEntrysCompressedBytes) {
  const std::string data = zipText(40000);
  std::string bytes = makeZip({{"a.def", data, true}, {"b.bin", zipNoise(8000, 4), false}});
  // Half the compressed size in the central directory: the reader must not
  // take the rest (or the next entry) from the archive.
  const std::size_t central = bytes.size() - 22 - 2 * 46 - 5 - 5;
  // Takes only the low 16 bits of the compressed size, enough because the repeated text shrinks
  // far below 64 KB.
  const uint32_t compressed = static_cast<uint32_t>(static_cast<uint8_t>(bytes[central + 20])) |
                              (static_cast<uint32_t>(static_cast<uint8_t>(bytes[central + 21])) << 8);
  putU32(bytes, central + 20, compressed / 2);
  ASSERT_TRUE(mountPack(bytes));
  com_Ref<io_FileStream> stream = open("a.def");
  ASSERT_TRUE(stream);
  const std::string got = readEntry(stream.get());
  EXPECT_LT(got.size(), data.size());
  // What does arrive must be a correct beginning of the data, not garbage from the entry behind
  // it.
  EXPECT_EQ(got, data.substr(0, got.size()));
}

TEST_F(ZipPack, UnknownMethodDoesNotOpen) {
  std::string bytes = makeZip({{"a.txt", "hello", false}});
  // Byte 8 of the local header is the method, and 12 is neither stored (0) nor deflated (8). The
  // central record is unchanged, so the pack still mounts and only the open is refused.
  putU16(bytes, 8, 12);
  ASSERT_TRUE(mountPack(bytes));
  EXPECT_FALSE(open("a.txt"));
}

}  // namespace
