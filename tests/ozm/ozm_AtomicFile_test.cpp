// Whole-file saves: the new content replaces the old one whole, and a save
// that fails leaves the old file and no temporary behind.
#include "ozm_AtomicFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "FileContents.h"
#include "ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

using test_support::readFile;

class AtomicFile : public testing::Test {
 protected:
  const test_scratch::Folder folder{"ozm_atomic"};
  const fs::path save = folder.path();
};

TEST_F(AtomicFile, ReplacesWholeOrLeavesTheOldFile) {
  fs::path target = save / "state";
  ASSERT_TRUE(ozm_writeFileAtomically(target.string(), "old", 3));
  ASSERT_TRUE(ozm_writeFileAtomically(target.string(), "newer", 5));
  EXPECT_EQ(readFile(target), "newer");
  ASSERT_TRUE(ozm_writeFileAtomically(target.string(), "", 0));
  EXPECT_EQ(readFile(target), "");
  ASSERT_TRUE(ozm_writeFileAtomically(target.string(), std::string("kept")));
  EXPECT_EQ(readFile(target), "kept");
  EXPECT_FALSE(fs::exists(save / "state.tmp"));

  // The temporary cannot be made: the old content stays.
  fs::create_directories(save / "state.tmp");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(ozm_writeFileAtomically(target.string(), "lost", 4));
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("Save: cannot create '" + (save / "state.tmp").string() + "': "), std::string::npos) << log;
  EXPECT_EQ(readFile(target), "kept");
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
