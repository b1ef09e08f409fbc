/*
 * Checks the file layer on real files in a scratch folder: whole-file calls, thin wrappers over
 * stdio, and path splitting, whose results the caller must free. Return values differ by group:
 * whole-file calls give a byte count or -1, while remove and chdir give 0 or 1. Paths may use
 * either slash.
 */
#include "pl_FileIOStd.h"

#include <gtest/gtest.h>

#include <string>

#include "ScratchFolder.h"
#include "pl_MemoryStd.h"

namespace {

TEST(WholeFile, WriteAppendReadAndSize) {
  const test_scratch::Folder folder("ozm_file_io");
  std::string path = folder.file("whole.bin");
  EXPECT_EQ(ozm_WriteFile(path.c_str(), "abc", 3), 3);
  EXPECT_EQ(ozm_AppendFile(path.c_str(), "de", 2), 2);
  EXPECT_EQ(ozm_GetFileSize(path.c_str()), 5);
  // Zero-filled, so the five bytes read are followed by a terminator and can be compared as a
  // string.
  char buffer[16] = {};
  EXPECT_EQ(ozm_ReadFile(path.c_str(), buffer, sizeof(buffer)), 5);
  EXPECT_STREQ(buffer, "abcde");
  EXPECT_EQ(ozm_pl_remove(path.c_str()), 0);
  // The second remove finds no file and reports 1, which also proves that the first one deleted
  // it.
  EXPECT_EQ(ozm_pl_remove(path.c_str()), 1);
}

TEST(WholeFile, MissingFileGivesMinusOne) {
  const test_scratch::Folder folder("ozm_file_io");
  std::string path = folder.file("no_such_file");
  char buffer[4];
  EXPECT_EQ(ozm_ReadFile(path.c_str(), buffer, 4), -1);
  EXPECT_EQ(ozm_GetFileSize(path.c_str()), -1);
  EXPECT_EQ(ozm_pl_fopen(path.c_str(), "rb"), nullptr);
}

TEST(FileShims, NullArgumentsFail) {
  EXPECT_EQ(ozm_pl_fopen(nullptr, "rb"), nullptr);
  EXPECT_EQ(ozm_pl_fopen("x", nullptr), nullptr);
  EXPECT_EQ(ozm_pl_chdir(nullptr), 1);
  EXPECT_EQ(ozm_pl_remove(nullptr), 1);
}

TEST(FileShims, SizeKeepsThePosition) {
  const test_scratch::Folder folder("ozm_file_io");
  std::string path = folder.file("fsize.bin");
  ozm_WriteFile(path.c_str(), "0123456789", 10);
  FILE* f = ozm_pl_fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  // Parks the position mid-file. Had the size query left it at the end, ftell would give 10 and
  // the read below nothing.
  ozm_pl_fseek(f, 3, SEEK_SET);
  EXPECT_EQ(ozm_pl_fsize(f), 10);
  EXPECT_EQ(ozm_pl_ftell(f), 3);
  char c[2];
  EXPECT_EQ(ozm_pl_fread(c, 1, 2, f), 2);
  EXPECT_EQ(c[0], '3');
  ozm_pl_fclose(f);
}

TEST(FileShims, BackslashPathsAreOpenedWithSlashes) {
  const test_scratch::Folder folder("ozm_file_io");
  std::string dir = folder.path().string() + "/";
  std::string path = dir + "ozm_bs.txt";
  ozm_WriteFile(path.c_str(), "x", 1);
  std::string backslashed = dir;
  // Where a backslash is an ordinary character in file names, the path finds the file only if it
  // is converted before opening.
  for (char& c : backslashed)
    if (c == '/') c = '\\';
  backslashed += "ozm_bs.txt";
  EXPECT_EQ(ozm_GetFileSize(backslashed.c_str()), 1);
}

struct SplitCase {
  const char* path;
  const char* directory;  // null: none
  const char* name;
};
class SplitFilePath : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitFilePath, SplitsAtTheLastSeparator) {
  // A non-null start value shows that the call writes both outputs, including a null directory.
  char* directory = reinterpret_cast<char*>(1);
  char* name = reinterpret_cast<char*>(1);
  EXPECT_EQ(ozm_SplitFilePath(&directory, &name, GetParam().path), 0);
  if (GetParam().directory == nullptr) {
    EXPECT_EQ(directory, nullptr);
  } else {
    ASSERT_NE(directory, nullptr);
    EXPECT_STREQ(directory, GetParam().directory);
  }
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, GetParam().name);
  // Both strings come from the platform allocator and belong to the caller; directory is null here
  // when the path has no separator.
  ozm_pl_free(directory);
  ozm_pl_free(name);
}

// A leading slash gives an empty directory, distinct from the null of a bare name. Backslashes
// come back as slashes.
INSTANTIATE_TEST_SUITE_P(Table, SplitFilePath,
                         ::testing::Values(SplitCase{"dir\\sub\\file.txt", "dir/sub", "file.txt"},
                                           SplitCase{"data/scene.qv", "data", "scene.qv"},
                                           SplitCase{"file", nullptr, "file"}, SplitCase{"/root", "", "root"}));

TEST(SplitFilePath, NullPathGivesTwoNulls) {
  char* directory = reinterpret_cast<char*>(1);
  char* name = reinterpret_cast<char*>(1);
  EXPECT_EQ(ozm_SplitFilePath(&directory, &name, nullptr), 0);
  EXPECT_EQ(directory, nullptr);
  EXPECT_EQ(name, nullptr);
}

TEST(MemoryInfo, IsAllZero) {
  // Non-zero start values, so a sum of 0 shows that the call overwrote the fields.
  ozm_pl_MemoryInfo info{1, 2, 3, 4};
  ozm_pl_GetSystemMemoryInfo(&info);
  EXPECT_EQ(info.total + info.available + info.used + info.reserved, 0u);
}

}  // namespace
