// The host's services table: complete, refused at start-up with the name of
// an entry it lacks, and working end to end: text printed to a file of the
// file layer lands in the host file, the device names its architecture, a
// yield's pump delivers socket events, and the built-in extensions are
// registered.
#include "runtime/host/host_services.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../kernel/exec_test_support.h"
#include "../kernel/service_test_support.h"
#include "FileContents.h"
#include "ScratchFolder.h"
#include "runtime/host/loader.h"
#include "runtime/kernel/config.h"
#include "runtime/kernel/device_services.h"
#include "runtime/kernel/error_state.h"
#include "runtime/kernel/service_table.h"
#include "runtime/kernel/stack_switch.h"
#include "runtime/kernel/state_blocks.h"
#include "runtime/kernel/subsystems.h"
#include "runtime/platform/platform_info.h"
#include "runtime/storage/file_api.h"
#include "runtime/storage/sockets.h"

using namespace k7r;

namespace {

// What startHostServices wrote to its error stream.
class ErrorStream {
 public:
  ErrorStream() : stream_(open_memstream(&text_, &size_)) {}
  ~ErrorStream() {
    if (stream_ != nullptr) std::fclose(stream_);
    std::free(text_);
  }
  std::FILE* stream() const { return stream_; }
  std::string text() {
    std::fflush(stream_);
    return std::string(text_, size_);
  }

 private:
  char* text_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* stream_;
};

TEST(HostStart, TheHostsTableNamesEveryEntry) {
  EXPECT_EQ(missingHostService(quendaryServices()), nullptr);
  service_test::ScopedServices services(defaultHostServices());
  ErrorStream errors;
  EXPECT_EQ(startHostServices(quendaryServices(), errors.stream()), 0);
  EXPECT_EQ(errors.text(), "");
  EXPECT_EQ(hostServices().platformPump, &platformPump);
}

class HostStartWithoutEntry : public ::testing::TestWithParam<std::string> {};

TEST_P(HostStartWithoutEntry, FailsNamingTheEntryAndInstallsNothing) {
  service_test::ScopedServices services(defaultHostServices());
  HostServices table = quendaryServices();
  ASSERT_TRUE(service_test::clearEntry(table, GetParam()));
  ErrorStream errors;
  EXPECT_EQ(startHostServices(table, errors.stream()), 1);
  EXPECT_EQ(errors.text(), "quendary: host service " + GetParam() + " is missing\n");
  EXPECT_EQ(hostServices().platformPump, defaultHostServices().platformPump);
}

INSTANTIATE_TEST_SUITE_P(EveryEntry, HostStartWithoutEntry, ::testing::ValuesIn(service_test::entryNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

class HostServicesInstalled : public ::testing::Test {
 protected:
  service_test::ScopedServices services_{quendaryServices()};

  void SetUp() override {
    ASSERT_EQ(startHostServices(services_.table(), stderr), 0);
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
  }

  std::string hostFile(const std::string& name) { return test_support::readFile(data_ + "/" + name); }

  const test_scratch::Folder folder_{"k7rhost"};
  const std::string data_ = folder_.path().string();
};

TEST_F(HostServicesInstalled, PrintToFileWritesThroughTheFileLayerCutAt126Characters) {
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

TEST_F(HostServicesInstalled, PrintToFileOnAClosedHandleWritesNothing) {
  const FileHandle file = openFile("closed.txt", "wU");
  ASSERT_NE(file, 0);
  ASSERT_EQ(closeFile(file), 0);
  EXPECT_EQ(printToFile(file, "%s", "late"), 0);
  EXPECT_EQ(hostFile("closed.txt"), "");
}

TEST_F(HostServicesInstalled, DeviceNamesItsArchitectureFromTheImageTable) {
  services_.set(&HostServices::platformProperty,
                [](int32_t number) { return number == 8 ? int32_t{12} : int32_t{-1}; });
  EXPECT_STREQ(getDeviceStringProperty(8), "ARM7");
  getDeviceState()->architectureOverride = 9;
  EXPECT_STREQ(getDeviceStringProperty(8), "X86");
  getDeviceState()->architectureOverride = -1;
}

// The host's wiring with a game running: the socket, callback, timer and
// extension subsystems started on the calling thread.
class HostWiring : public ::testing::Test {
 protected:
  static constexpr uint32_t kSubsystems = kSubsystemTimer | kSubsystemCallbacks | kSubsystemExt | kSubsystemConfig |
                                          kSubsystemSocket | kSubsystemFibre | kSubsystemThreadCore;

  service_test::ScopedServices services_{quendaryServices()};

  void SetUp() override {
    ASSERT_EQ(startHostServices(services_.table(), stderr), 0);
    // The thread core makes the calling thread's record when it starts, as
    // for the host's application thread.
    ASSERT_EQ(initLoaderHeap(), 0);
    ASSERT_EQ(initSubsystems(0), 0);
    ASSERT_EQ(initSubsystems(kSubsystems), 0);
    ASSERT_NE(getThreadState(), nullptr);
    getDeviceState()->gameRunning = 1;
    // The test's own code stands for the game: host and game share this
    // stack, as with the stack switch off.
    setConfigValue("k7r", "SysStackSwitch", "0", 1);
    configureStackSwitch();
    getDeviceState()->imageMajor = 4;
    resumeErrorRecording();
  }
  // Extension tables looked up while no game runs hold the functions
  // themselves; game code gets dynamic thunks of them, which the game
  // images show.
  static void lookUpFromHostCode() { getDeviceState()->gameRunning = 0; }

  void TearDown() override { exec_test::stopRunningGame(kSubsystems); }
};

int32_t readableEvents = 0;
uint64_t onReadable(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  ++readableEvents;
  return 0;
}

TEST_F(HostWiring, YieldPumpDeliversSocketEvents) {
  readableEvents = 0;
  const int32_t receiver = createSocket(1, 0);
  const int32_t sender = createSocket(1, 0);
  ASSERT_NE(receiver, 0);
  ASSERT_NE(sender, 0);
  SocketAddress address{};
  address.address = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bindSocket(receiver, &address, 0), 0);
  ASSERT_EQ(getSocketLocalAddress(receiver, &address), 0);
  ASSERT_EQ(setSocketCallbackId3(receiver, reinterpret_cast<void*>(&onReadable), nullptr), 0);
  ASSERT_EQ(sendSocketTo(sender, "ping", 4, 0, &address), 4);
  // Nothing but yields runs here: without the pump's poll no event comes.
  // Full yields (10 ms and more) pump every time; a yield returns early
  // once its event was delivered.
  for (int round = 0; round < 500 && readableEvents == 0; ++round) yieldToRuntime(10);
  EXPECT_GT(readableEvents, 0);
  char buffer[8] = {};
  EXPECT_EQ(receiveSocket(receiver, buffer, sizeof buffer, 0), 4);
  EXPECT_EQ(std::string(buffer), "ping");
  EXPECT_EQ(closeSocket(sender), 0);
  EXPECT_EQ(closeSocket(receiver), 0);
}

using SetOption = int32_t (*)(int32_t, int32_t, const void*, uint32_t);
using GetOption = int32_t (*)(int32_t, int32_t, void*, uint32_t*);

TEST_F(HostWiring, SocketOptionExtensionAnswersUnderBothNames) {
  lookUpFromHostCode();
  for (const char* name : {"k7rSocketOpt", "k7rExtSocketOpt", "K7RSOCKETOPT"}) {
    void* table[2] = {};
    ASSERT_EQ(getExtension(name, table, sizeof table), 0) << name;
    const int32_t handle = createSocket(0, 0);
    ASSERT_NE(handle, 0);
    const int32_t on = 1;
    EXPECT_EQ(reinterpret_cast<SetOption>(table[0])(handle, 1, &on, sizeof on), 0) << name;
    int32_t value = 0;
    uint32_t length = sizeof value;
    EXPECT_EQ(reinterpret_cast<GetOption>(table[1])(handle, 1, &value, &length), 0) << name;
    EXPECT_NE(value, 0) << name << ": TCP_NODELAY set through slot 0 reads back through slot 1";
    EXPECT_EQ(reinterpret_cast<SetOption>(table[0])(handle, 9, &on, sizeof on), 1) << name;
    EXPECT_EQ(takeSocketError(), 1) << name;
    EXPECT_EQ(closeSocket(handle), 0);
  }
}

TEST_F(HostWiring, BuiltInExtensionsAreRegisteredAndOthersAreNot) {
  lookUpFromHostCode();
  EXPECT_EQ(getExtension("K7RTHREAD", nullptr, 0), 0);
  EXPECT_EQ(getExtension("k7rSocketOpt", nullptr, 0), 0);
  EXPECT_EQ(getExtension("k7rNoSuchExtension", nullptr, 0), 1);
  EXPECT_EQ(takeExtError(), 4);
}

}  // namespace
