// The hooks the host installs between the kernel and the layers above it,
// seen working end to end: text printed to a file of the file layer lands
// in the host file, and the device names its architecture.
#include "runtime/host/host_services.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "runtime/host/loader.h"
#include "runtime/kernel/device_services.h"
#include "runtime/kernel/error_state.h"
#include "runtime/kernel/exec_hooks.h"
#include "runtime/kernel/kernel_hooks.h"
#include "runtime/kernel/state_blocks.h"
#include "runtime/kernel/subsystems.h"
#include "runtime/storage/file_api.h"

namespace {

class HostServices : public ::testing::Test {
 protected:
  void SetUp() override {
    installHostServices();
    char pattern[] = "/tmp/k7rhost-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    data_ = pattern;
    chmod(data_.c_str(), 0755);
    overrideExecutablePath((data_ + "/quendary").c_str());
    prepareLoader();
    ASSERT_EQ(initSubsystems(kSubsystemFile | kSubsystemConfig), 0);
    createThreadState();
    resumeErrorRecording();
    ASSERT_EQ(setUpDriveRoots(), 0);
  }

  void TearDown() override {
    stopRuntime();
    shutDownLoader();
    overrideExecutablePath(nullptr);
    kernelHooks() = KernelHooks{};
    execHooks() = ExecHooks{};
    std::system(("rm -rf '" + data_ + "'").c_str());
  }

  std::string hostFile(const std::string& name) {
    std::ifstream in(data_ + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string data_;
};

TEST_F(HostServices, PrintToFileWritesThroughTheFileLayerCutAt126Characters) {
  const FileHandle file = openFile("printed.txt", "wU");
  ASSERT_NE(file, 0);
  const std::string line = "   OS             : Wren (3)\n";
  EXPECT_EQ(printToFile(file, "   OS             : %s (%d)\n", "Wren", 3), static_cast<int32_t>(line.size()));
  const std::string message(200, 'm');
  EXPECT_EQ(printToFile(file, "%s", message.c_str()), 126);
  EXPECT_EQ(printToFile(file, "\n"), 1);
  ASSERT_EQ(closeFile(file), 0);
  EXPECT_EQ(hostFile("printed.txt"), line + std::string(126, 'm') + "\n");
}

TEST_F(HostServices, PrintToFileOnAClosedHandleWritesNothing) {
  const FileHandle file = openFile("closed.txt", "wU");
  ASSERT_NE(file, 0);
  ASSERT_EQ(closeFile(file), 0);
  EXPECT_EQ(printToFile(file, "%s", "late"), 0);
  EXPECT_EQ(hostFile("closed.txt"), "");
}

TEST_F(HostServices, DeviceNamesItsArchitectureFromTheImageTable) {
  execHooks().platformProperty = [](int32_t number) { return number == 8 ? int32_t{12} : int32_t{-1}; };
  EXPECT_STREQ(getDeviceStringProperty(8), "ARM7");
  getDeviceState()->architectureOverride = 9;
  EXPECT_STREQ(getDeviceStringProperty(8), "X86");
  getDeviceState()->architectureOverride = -1;
}

}  // namespace
