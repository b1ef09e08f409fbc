// Folders of a test's own under the temporary folder. A name holds the
// process id, so the native and the ARM run of one test binary, side by
// side, never share a folder, and the running test's name, so a folder kept
// after a failure says whose it is.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

namespace test_scratch {

// The running test's name as one path component. A parameterised test's
// name holds a slash ("Case/3", and "Values/Suite" for its suite): left in,
// it would make the folder one level down, and removing that folder would
// leave the level above behind.
inline std::string currentTestName(bool withSuite = false) {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = withSuite ? std::string(info->test_suite_name()) + "_" + info->name() : info->name();
  std::replace(name.begin(), name.end(), '/', '_');
  return name;
}

// "<prefix>_<pid>_<name>" under the temporary folder.
inline std::filesystem::path pathFor(const std::string& prefix, const std::string& name) {
  return std::filesystem::temp_directory_path() / (prefix + "_" + std::to_string(getpid()) + "_" + name);
}

// Owns a fresh, empty folder and removes it with all it holds when it ends,
// also when an assertion ended the test early.
class Folder {
 public:
  enum class Keep {
    Never,
    // Kept when the running test has failed: what the program left there
    // (journal, output, screenshots) tells why.
    OnFailure,
  };

  explicit Folder(std::filesystem::path path, Keep keep = Keep::Never) : path_(std::move(path)), keep_(keep) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~Folder() {
    if (path_.empty() || (keep_ == Keep::OnFailure && ::testing::Test::HasFailure())) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // A moved-from folder owns nothing.
  Folder(Folder&& other) noexcept : path_(std::exchange(other.path_, {})), keep_(other.keep_) {}
  Folder& operator=(Folder&&) = delete;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  Keep keep_;
};

}  // namespace test_scratch
