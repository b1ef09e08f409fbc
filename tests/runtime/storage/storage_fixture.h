// A started File subsystem over a fresh temporary folder, with the calling
// thread recording errors as a game thread does.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "../kernel/service_test_support.h"
#include "FileContents.h"
#include "ScratchFolder.h"
#include "runtime/kernel/config.h"
#include "runtime/kernel/error_state.h"
#include "runtime/kernel/service_table.h"
#include "runtime/kernel/state_blocks.h"
#include "runtime/kernel/subsystems.h"
#include "runtime/storage/file_system.h"

using namespace k7r;

class StorageTest : public ::testing::Test {
 protected:
  service_test::ScopedServices services_;

  void SetUp() override {
    registerStorageSubsystems();
    setSubsystemOperations(kSubsystemConfig, {initConfig, terminateConfig});
    ASSERT_EQ(initSubsystems(kSubsystemFile | kSubsystemConfig), 0);
    ASSERT_TRUE(isSubsystemInitialised(kSubsystemFile));
    createThreadState();
    ASSERT_NE(getThreadState(), nullptr);
    resumeErrorRecording();
  }
  void TearDown() override {
    destroyThreadState();
    terminateSubsystems(kAllSubsystems);
    resetStateBlocks();
    // A test may have taken the folder's permissions away.
    std::error_code ignored;
    std::filesystem::permissions(top_, std::filesystem::perms::owner_all, ignored);
  }

  // A folder below the temporary one, created.
  std::string folder(const std::string& name) {
    std::string path = top_ + "/" + name;
    std::filesystem::create_directories(path);
    return path;
  }
  void writeHostFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string readHostFile(const std::string& path) { return test_support::readFile(path); }
  // A setting of section [k7r], as an ICF file would give it.
  static void setSetting(const char* key, const std::string& value) { setConfigValue("k7r", key, value.c_str(), 1); }
  // rom:// read-only at rom/, ram:// at ram/.
  void mountRomAndRam() {
    romRoot_ = folder("rom");
    ramRoot_ = folder("ram");
    setDriveRoot("rom://", romRoot_.c_str());
    setDriveRoot("ram://", ramRoot_.c_str());
  }
  // The code recorded for the File subsystem, and its severity; clears it.
  int32_t takeError(int32_t* severity = nullptr) {
    if (severity != nullptr) *severity = getThreadState()->errorSlots[kErrorIndexFile].severity;
    return takeFileError();
  }

  const test_scratch::Folder folder_{"kwtv_storage"};
  const std::string top_ = folder_.path().string();
  std::string romRoot_;
  std::string ramRoot_;
};
