// Folders of a test's own under the temporary folder. Each is made fresh by
// mkdtemp, so the native and the ARM run of one test binary side by side,
// or two folders of one test, never share one; its name holds the running
// test's, so a folder kept after a failure says whose it is.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

namespace test_scratch {

// The running test as one path component: "<suite>_<test>", or the suite
// alone in its SetUpTestSuite and TearDownTestSuite. A parameterised test's
// names hold a slash ("Case/3", "Values/Suite"): left in, it would make the
// folder one level down, and removing that folder would leave the level
// above behind.
inline std::string currentTestName() {
  const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
  std::string name = "outside_tests";
  if (const ::testing::TestInfo* test = unit.current_test_info())
    name = std::string(test->test_suite_name()) + "_" + test->name();
  else if (const ::testing::TestSuite* suite = unit.current_test_suite())
    name = suite->name();
  std::replace(name.begin(), name.end(), '/', '_');
  return name;
}

// Whether the running test has failed so far; in a suite's set-up or
// tear-down, whether any test of the suite has.
inline bool currentTestFailed() {
  const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
  if (unit.current_test_info() != nullptr) return ::testing::Test::HasFailure();
  if (const ::testing::TestSuite* suite = unit.current_test_suite()) return suite->Failed();
  return unit.Failed();
}

// Owns a fresh, empty folder "<prefix>_<running test>_XXXXXX" under the
// temporary folder and removes it with all it holds when it ends, also when
// an assertion ended the test early, unless the test failed: what the test
// or the program it ran left there (journal, output, screenshots) then
// tells why, and the folder's path is printed. A folder made in a suite's
// set-up is kept when a test of the suite failed.
class Folder {
 public:
  explicit Folder(const std::string& prefix) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (prefix + "_" + currentTestName() + "_XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr)
      throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    path_ = pattern;
  }
  ~Folder() {
    if (path_.empty()) return;
    if (currentTestFailed()) {
      std::fprintf(stderr, "scratch folder kept after the failure: %s\n", path_.c_str());
      return;
    }
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // A moved-from folder owns nothing.
  Folder(Folder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  Folder& operator=(Folder&&) = delete;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path of `name` in the folder, as a string.
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace test_scratch
