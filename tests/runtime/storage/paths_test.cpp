/*
 * Checks the path functions mostly through tables of inputs and expected text. Normalising,
 * splitting, joining and prefix handling work on text alone and need no drives. preparePath is
 * tested with the storage fixture, since it also records errors that takeError reads back. Its
 * tests cover the length limits, the exception for raw paths and the treatment of leading slashes.
 */
#include <gtest/gtest.h>

#include <string>

#include "runtime/kernel/error_state.h"
#include "runtime/kernel/subsystems.h"
#include "runtime/storage/file_system.h"
#include "storage_fixture.h"

using namespace k7r;

namespace {

struct NormaliseCase {
  const char* input;
  const char* canonical;
};

class NormalisePathTable : public ::testing::TestWithParam<NormaliseCase> {};

TEST_P(NormalisePathTable, GivesTheCanonicalForm) {
  char buffer[256];
  // normalisePath rewrites its argument in place, so the literal is copied to a writable buffer
  // first.
  std::snprintf(buffer, sizeof buffer, "%s", GetParam().input);
  EXPECT_STREQ(normalisePath(buffer), GetParam().canonical) << "input: \"" << GetParam().input << "\"";
}

// Backslashes become slashes, repeated slashes merge, "." disappears and ".." removes the name
// before it: "a\b//c/./d/../e/" loses d and gives "a/b/c/e". With nothing left to remove, ".."
// stays in a relative path ("a/../../b" gives "../b") and behind a drive name, but vanishes at the
// root ("/.." gives "/"). "c:" is not a name that ".." can remove. White space is dropped at the
// end only, so "  a/b  " keeps its leading blanks.
INSTANTIATE_TEST_SUITE_P(
    Paths, NormalisePathTable,
    ::testing::Values(NormaliseCase{"a\\b//c/./d/../e/", "a/b/c/e"}, NormaliseCase{"./a", "a"},
                      NormaliseCase{"././a", "a"}, NormaliseCase{"a/..", "."}, NormaliseCase{"/..", "/"},
                      NormaliseCase{"/../a", "a"}, NormaliseCase{"a/../../b", "../b"},
                      NormaliseCase{"c:/x/../..", "c:/.."}, NormaliseCase{"rom://a/../b", "rom://b"},
                      NormaliseCase{"rom:///a//b/", "rom:///a/b"}, NormaliseCase{"  a/b  ", "  a/b"},
                      NormaliseCase{"rom://", "rom://"}, NormaliseCase{"", ""}, NormaliseCase{".", "."},
                      NormaliseCase{"/", "/"}, NormaliseCase{"a/./", "a"}, NormaliseCase{"a/.", "a"},
                      NormaliseCase{"../a", "../a"}, NormaliseCase{"../../a/../b", "../../b"},
                      NormaliseCase{"ram://a/../../b", "ram://../b"}, NormaliseCase{"x/y/z/../../w", "x/w"},
                      NormaliseCase{"a/b/..", "a"}, NormaliseCase{"rom://a/..", "rom://"},
                      NormaliseCase{"a\t\r\n", "a"}, NormaliseCase{"a/b/ /", "a/b"}));

TEST(NormalisePath, LeavesANullPathNull) { EXPECT_EQ(normalisePath(nullptr), nullptr); }

TEST(NormalisePath, IsStableOnItsOwnOutput) {
  // Each result is normalised a second time and must not change, so callers may pass a path that
  // is already canonical.
  const char* inputs[] = {"a\\b//c/./d/../e/", "rom:///a//b/", "a/../../b", "/../a", "c:/x/../..", "./x/./y/."};
  for (const char* input : inputs) {
    char once[128];
    std::snprintf(once, sizeof once, "%s", input);
    normalisePath(once);
    char twice[128];
    std::snprintf(twice, sizeof twice, "%s", once);
    EXPECT_STREQ(normalisePath(twice), once) << input;
  }
}

struct HelperCase {
  const char* path;
  const char* extension;
  const char* fileName;
  const char* fileNameWithoutExtension;
  const char* directory;
};

class PathHelperTable : public ::testing::TestWithParam<HelperCase> {};

TEST_P(PathHelperTable, SplitsThePath) {
  const HelperCase& c = GetParam();
  char out[kWorkPathSize];
  // The calls share one output buffer, so each result is compared before the next call writes to
  // it.
  EXPECT_STREQ(getPathExtension(c.path, out), c.extension) << c.path;
  EXPECT_STREQ(getPathFileName(c.path, out, true), c.fileName) << c.path;
  EXPECT_STREQ(getPathFileName(c.path, out, false), c.fileNameWithoutExtension) << c.path;
  EXPECT_STREQ(getPathDirectory(c.path, out), c.directory) << c.path;
}

INSTANTIATE_TEST_SUITE_P(
    Paths, PathHelperTable,
    ::testing::Values(HelperCase{"rom://data/level1.bin", "bin", "level1.bin", "level1", "rom://data"},
                      HelperCase{"a.tar.gz", "gz", "a.tar.gz", "a", ""},
                      HelperCase{"dir.d/file", "d/file", "file", "file", "dir.d"},
                      HelperCase{"name.", "", "name.", "name", ""}, HelperCase{".", "", ".", "", ""},
                      HelperCase{".x", "x", ".x", "", ""}, HelperCase{"/a", "", "a", "a", ""},
                      HelperCase{"a//b", "", "b", "b", "a"}, HelperCase{"//a", "", "a", "a", "/"},
                      HelperCase{"x\\y.z", "z", "y.z", "y", "x"}, HelperCase{"rom://a", "", "a", "a", "rom:"}));

struct JoinCase {
  const char* buffer;
  const char* part;
  // The limit handed to joinPath, terminator included. The real buffer has 64 bytes, so a smaller
  // value tests the cut.
  uint32_t size;
  const char* joined;
};

class JoinPathTable : public ::testing::TestWithParam<JoinCase> {};

TEST_P(JoinPathTable, JoinsWithOneSeparator) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%s", GetParam().buffer);
  EXPECT_STREQ(joinPath(buffer, GetParam().part, GetParam().size), GetParam().joined);
}

// At most one slash is dropped at the seam: "/data//" and "//a" bring four and keep three. An
// empty side adds no separator. With size 8 there is room for seven characters, so "/data" and
// "abc" give "/data/a", while "/data/x" is already full and stays as it is.
INSTANTIATE_TEST_SUITE_P(Paths, JoinPathTable,
                         ::testing::Values(JoinCase{"/data", "a", 64, "/data/a"},
                                           JoinCase{"/data/", "/a", 64, "/data/a"},
                                           JoinCase{"/data/", "a", 64, "/data/a"},
                                           JoinCase{"/data", "/a", 64, "/data/a"}, JoinCase{"", "a", 64, "a"},
                                           JoinCase{"/data", "", 64, "/data"}, JoinCase{"/data", "abc", 8, "/data/a"},
                                           JoinCase{"/data/x", "abc", 8, "/data/x"},
                                           JoinCase{"/data//", "//a", 64, "/data///a"}));

TEST(DrivePrefix, IsFoundAndStripped) {
  EXPECT_TRUE(hasDrivePrefix("rom://x"));
  EXPECT_FALSE(hasDrivePrefix("rom:/x"));
  // The first "://" ends the drive name; the later one belongs to the path and stays.
  char path[] = "cache://a/b://c";
  EXPECT_STREQ(stripDrivePrefix(path), "a/b://c");
}

class PreparePath : public StorageTest {};

TEST_F(PreparePath, AcceptsUpTo127CharactersAndRefuses128) {
  char out[kWorkPathSize];
  const std::string longest(127, 'a');
  EXPECT_EQ(preparePath(longest.c_str(), out, kErrorIndexFile), 0);
  EXPECT_EQ(out, longest);
  const std::string tooLong(128, 'a');
  EXPECT_EQ(preparePath(tooLong.c_str(), out, kErrorIndexFile), 1);
  int32_t severity = 0;
  EXPECT_EQ(takeError(&severity), 11);
  EXPECT_EQ(severity, 1);
}

TEST_F(PreparePath, TakesLongRawPathsUnchanged) {
  char out[kWorkPathSize];
  // 4010 characters, far beyond the ordinary 127. The "/./" inside shows that raw paths are not
  // normalised either.
  const std::string raw = "raw://" + std::string(4000, 'b') + "/./x";
  EXPECT_EQ(preparePath(raw.c_str(), out, kErrorIndexFile), 0);
  EXPECT_EQ(out, raw);
  // 6 + 4090 = 4096 characters, which is too long even for a raw path.
  const std::string tooLong = "raw://" + std::string(4090, 'b');
  EXPECT_EQ(preparePath(tooLong.c_str(), out, kErrorIndexFile), 1);
  EXPECT_EQ(takeError(), 11);
  // Only the lower-case name lifts the limit.
  const std::string upper = "RAW://" + std::string(200, 'b');
  EXPECT_EQ(preparePath(upper.c_str(), out, kErrorIndexFile), 1);
}

TEST_F(PreparePath, DropsLeadingSlashesButKeepsALoneOne) {
  char out[kWorkPathSize];
  EXPECT_EQ(preparePath("//a/./b", out, kErrorIndexFile), 0);
  EXPECT_STREQ(out, "a/b");
  EXPECT_EQ(preparePath("/", out, kErrorIndexFile), 0);
  EXPECT_STREQ(out, "/");
  // "/.." normalises to "/", and that slash is kept, since dropping it would leave no path at all.
  EXPECT_EQ(preparePath("/..", out, kErrorIndexFile), 0);
  EXPECT_STREQ(out, "/");
}

TEST_F(PreparePath, RefusesANullPathWithSeverityTwo) {
  char out[kWorkPathSize];
  EXPECT_EQ(preparePath(nullptr, out, kErrorIndexFile), 1);
  int32_t severity = 0;
  EXPECT_EQ(takeError(&severity), 1);
  // A null path is recorded with severity 2, an overlong one with severity 1.
  EXPECT_EQ(severity, 2);
}

}  // namespace
