// Whole-file saves: the new content replaces the old one whole, and a save
// that fails leaves the old file and no temporary behind.
#include "ozm_AtomicFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class AtomicFile : public testing::Test {
 protected:
  void SetUp() override {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    save = fs::temp_directory_path() / ("ozm_atomic_" + std::to_string(getpid()) + "_" + info->name());
    fs::remove_all(save);
    fs::create_directories(save);
  }
  void TearDown() override { fs::remove_all(save); }

  fs::path save;
};

TEST_F(AtomicFile, ReplacesWholeOrLeavesTheOldFile) {
  fs::path target = save / "state";
  ASSERT_TRUE(ozm_writeFileAtomically(target.string(), "old", 3));
  ASSERT_TRUE(ozm_writeFileAtomically(target.string(), "newer", 5));
  EXPECT_EQ(readText(target), "newer");
  ASSERT_TRUE(ozm_writeFileAtomically(target.string(), "", 0));
  EXPECT_EQ(readText(target), "");
  ASSERT_TRUE(ozm_writeFileAtomically(target.string(), std::string("kept")));
  EXPECT_EQ(readText(target), "kept");
  EXPECT_FALSE(fs::exists(save / "state.tmp"));

  // The temporary cannot be made: the old content stays.
  fs::create_directories(save / "state.tmp");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(ozm_writeFileAtomically(target.string(), "lost", 4));
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("Save: cannot create '" + (save / "state.tmp").string() + "': "), std::string::npos) << log;
  EXPECT_EQ(readText(target), "kept");
  fs::remove(save / "state.tmp");

  // The rename fails (the target is a directory): no temporary is left.
  fs::create_directories(save / "dir" / "inside");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(ozm_writeFileAtomically((save / "dir").string(), "x", 1));
  log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("Save: cannot replace '" + (save / "dir").string() + "': "), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(save / "dir.tmp"));
  EXPECT_TRUE(fs::is_directory(save / "dir" / "inside"));
}

}  // namespace
