/*
 * Checks how the application directory is cut out of a program path, how the data directory
 * follows from it by appending "/data", and which save directory stands in for a missing one. The
 * application directory is one shared global that every set call overwrites, so each test that
 * reads it sets it first.
 */
#include "kwtvDirectories.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct DirectoryCase {
  const char* program;
  const char* application;
  const char16_t* data;
};

class ApplicationDirectory : public ::testing::TestWithParam<DirectoryCase> {};

TEST_P(ApplicationDirectory, ComesFromTheProgramPath) {
  EXPECT_TRUE(kwtv_setApplicationDirectory(GetParam().program));
  EXPECT_STREQ(kwtv_applicationDirectory, GetParam().application);
  EXPECT_EQ(std::u16string(kwtv_getDataDirectory()), GetParam().data);
}

INSTANTIATE_TEST_SUITE_P(Paths, ApplicationDirectory,
                         ::testing::Values(DirectoryCase{"/mnt/app/bin/game", "/mnt/app/bin", u"/mnt/app/bin/data"},
                                           DirectoryCase{"./Molvane", ".", u"./data"},
                                           DirectoryCase{"game", "", u"/data"}, DirectoryCase{nullptr, "", u"/data"}));

TEST(ApplicationDirectoryBounds, TooLongADirectoryIsRefusedAndLeftEmpty) {
  // The slash and capacity - 7 letters make capacity - 6 characters; "/data" adds 5 and the
  // terminator 1, which fills the capacity exactly. One more letter must be refused.
  const std::string longest = "/" + std::string(kwtvApplicationDirectoryCapacity - 7, 'a');
  EXPECT_TRUE(kwtv_setApplicationDirectory((longest + "/game").c_str()));
  EXPECT_EQ(std::u16string(kwtv_getDataDirectory()).size(), longest.size() + 5);

  const std::string tooLong = longest + "b";
  EXPECT_FALSE(kwtv_setApplicationDirectory((tooLong + "/game").c_str()));
  EXPECT_STREQ(kwtv_applicationDirectory, "");
  EXPECT_EQ(std::u16string(kwtv_getDataDirectory()), u"/data");
}

TEST(SaveDirectory, EmptyOrMissingMeansTheWorkingDirectory) {
  EXPECT_STREQ(kwtv_saveDirectoryOrWorking(""), ".");
  EXPECT_STREQ(kwtv_saveDirectoryOrWorking(nullptr), ".");
  EXPECT_STREQ(kwtv_saveDirectoryOrWorking("/save"), "/save");
}

}  // namespace
