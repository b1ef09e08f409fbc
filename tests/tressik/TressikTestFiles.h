// Temporary folders and files for the soccer layer's tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "FileContents.h"
#include "ScratchFolder.h"

namespace tressik_test {

// A fresh folder of the running test's own.
class TempFolder : public test_scratch::Folder {
 public:
  TempFolder() : Folder("tressik") {}
};

inline void writeBytes(const std::string& path, const std::string& bytes) {
  ASSERT_TRUE(test_support::writeFile(path, bytes)) << path;
}

inline bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

}  // namespace tressik_test
