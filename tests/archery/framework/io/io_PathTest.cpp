/*
 * Runs io_Path through tables for normalising, joining and classifying paths, then through single
 * tests for taking paths apart and changing them. Operations that change a path work on the object
 * itself, while those that extract a part write it to a second path. Results are compared as
 * UTF-16 text, with separators kept exactly as the path stores them.
 */
#include "io/io_Path.h"

#include <gtest/gtest.h>

#include <string>

#include "FrameworkTest.h"

namespace {

// An empty path may have no characters at all, so a null pointer is swapped for an empty literal
// before the string is built.
std::u16string text(const io_Path& path) {
  return std::u16string(path.chars() != nullptr ? path.chars() : u"", static_cast<std::size_t>(path.length()));
}

struct NormalizeCase {
  const char* in;
  const char* out;
};

class Normalize : public ::testing::TestWithParam<NormalizeCase> {};

TEST_P(Normalize, Table) {
  io_Path path(GetParam().in);
  path.normalize();
  // Built as a path only to widen the text; it is not normalised, so the table states the exact
  // result.
  io_Path expected(GetParam().out);
  EXPECT_EQ(text(path), text(expected)) << GetParam().in;
}

// Two rows come back unchanged: in "a/../b" no separator stands before the first name, and in
// "/a/.." none follows the dots. A trailing separator is kept, and backslashes become slashes.
INSTANTIATE_TEST_SUITE_P(Paths, Normalize,
                         ::testing::Values(NormalizeCase{"C:\\dir\\..\\x", "C:/x"}, NormalizeCase{"/a/b/../c", "/a/c"},
                                           NormalizeCase{"/a/./b", "/a/b"}, NormalizeCase{"a/../b", "a/../b"},
                                           NormalizeCase{"/a/..", "/a/.."},
                                           // Parent segments in a row climb as far as they name.
                                           NormalizeCase{"/a/b/../../c", "/c"}, NormalizeCase{"/a/././b/./c", "/a/b/c"},
                                           NormalizeCase{"", ""}, NormalizeCase{"/app/data/", "/app/data/"}));

struct JoinCase {
  const char* base;
  const char* other;
  const char* out;
};

class Join : public ::testing::TestWithParam<JoinCase> {};

TEST_P(Join, Table) {
  io_Path path(GetParam().base);
  io_Path other(GetParam().other);
  ASSERT_TRUE(path.join(other));
  io_Path expected(GetParam().out);
  EXPECT_EQ(text(path), text(expected));
}

// Exactly one separator ends up between the parts. It follows the style of the base, as in
// "C:\dir\x"; "base" has none, and there the backslash of the other part is used. An empty base
// still gets a leading slash, and an empty second part adds nothing.
INSTANTIATE_TEST_SUITE_P(Paths, Join,
                         ::testing::Values(JoinCase{"/app/data/", "x", "/app/data/x"}, JoinCase{"", "x", "/x"},
                                           JoinCase{"C:\\dir", "x", "C:\\dir\\x"},
                                           JoinCase{"/app/data", "/x", "/app/data/x"},
                                           JoinCase{"base", "a\\b", "base\\a\\b"}, JoinCase{"/a", "", "/a"}));

struct AbsoluteCase {
  const char* path;
  bool absolute;
  bool root;
};

class Absolute : public ::testing::TestWithParam<AbsoluteCase> {};

TEST_P(Absolute, Table) {
  io_Path path(GetParam().path);
  EXPECT_EQ(path.isAbsolute(), GetParam().absolute) << GetParam().path;
  EXPECT_EQ(path.isRoot(), GetParam().root) << GetParam().path;
}

// A colon decides, not a leading slash: "/x" is not absolute, but ":x" and "res:" are. A digit
// before the colon does not count. A root has nothing after the colon except perhaps a separator.
INSTANTIATE_TEST_SUITE_P(Paths, Absolute,
                         ::testing::Values(AbsoluteCase{"C:\\x", true, false}, AbsoluteCase{":x", true, false},
                                           AbsoluteCase{"/x", false, false}, AbsoluteCase{"x", false, false},
                                           AbsoluteCase{"C:/", true, true}, AbsoluteCase{"res:", true, true},
                                           AbsoluteCase{"1:x", false, false}));

TEST(PathParts, DirectoryBaseNameAndExtension) {
  io_Path path("/app/data/level1.bin");
  io_Path part;
  // The directory keeps its trailing separator. The same part object is used for all three calls,
  // so each must replace what the last one left.
  path.directory(part);
  EXPECT_EQ(text(part), u"/app/data/");
  path.baseName(part);
  EXPECT_EQ(text(part), u"level1");
  path.extension(part);
  EXPECT_EQ(text(part), u"bin");

  path.setExtension(u"res", 3);
  EXPECT_EQ(text(path), u"/app/data/level1.res");
  // A null extension of length zero removes the dot as well; the next call has to put one back.
  path.setExtension(nullptr, 0);
  EXPECT_EQ(text(path), u"/app/data/level1");
  path.setExtension(u"x", 1);
  EXPECT_EQ(text(path), u"/app/data/level1.x");
}

TEST(PathParts, DotInADirectoryIsNoExtension) {
  io_Path path("/a.b/name");
  io_Path part;
  // The only dot lies before the last separator, so it belongs to the directory. Setting an
  // extension must therefore append ".rs" and not cut at that dot.
  path.extension(part);
  EXPECT_TRUE(part.isEmpty());
  path.setExtension(u"rs", 2);
  EXPECT_EQ(text(path), u"/a.b/name.rs");
}

TEST(PathParts, SetDirectoryPutsTheDirectoryBeforeTheName) {
  io_Path path("old/dir/store");
  io_Path directory("/save/");
  path.setDirectory(directory);
  EXPECT_EQ(text(path), u"/save/store");
}

// An empty path has no characters to point into: the name after the last
// separator must be found without stepping before them.
TEST(PathParts, SetDirectoryOfAnEmptyPathGivesTheDirectory) {
  io_Path path;
  io_Path directory("/save/");
  EXPECT_TRUE(path.setDirectory(directory));
  EXPECT_EQ(text(path), u"/save/");
}

TEST(PathParts, PrefixOperationsIgnoreAsciiCase) {
  io_Path path("/App/Data/x/y");
  io_Path prefix("/app/data");
  EXPECT_TRUE(path.startsWith(prefix));
  io_Path rest;
  // The separator after the prefix is dropped too, which makes the result relative.
  path.relativeTo(rest, prefix);
  EXPECT_EQ(text(rest), u"x/y");
  io_Path other("/zip");
  path.rebase(rest, prefix, other);
  EXPECT_EQ(text(rest), u"/zip/x/y");
  io_Path unrelated("/other");
  // rest still holds "/zip/x/y" here, so a prefix that does not match must empty it.
  path.relativeTo(rest, unrelated);
  EXPECT_TRUE(rest.isEmpty());
}

TEST(PathParts, SeparatorsAreStrippedAtEitherEnd) {
  io_Path path("//a/b//");
  path.stripTrailingSeparators();
  EXPECT_EQ(text(path), u"//a/b");
  path.stripLeadingSeparators();
  EXPECT_EQ(text(path), u"a/b");
  path.appendSeparator();
  // The path already ends in a separator, so the second call adds nothing.
  path.appendSeparator();
  EXPECT_EQ(text(path), u"a/b/");
}

TEST(PathParts, TerminatedPutsAZeroAfterTheUncountedText) {
  io_Path path("abc");
  const char16_t* chars = path.terminated();
  ASSERT_NE(chars, nullptr);
  EXPECT_EQ(chars[3], 0);
  EXPECT_EQ(path.length(), 3);
}

}  // namespace
