/*
 * Runs the loader against real files in a scratch folder and checks the image queue, the drive
 * roots, the gathering of configuration texts, the choice of executable, the memory check and the
 * run loop. The fixture points the executable path into that folder, so the files a test writes
 * there are the ones the loader finds. Replaced host services collect the loader's messages in a
 * shared list and supply a free memory figure that a test can change at any time. Tests bring up
 * the file layer themselves, or leave the start to startRuntime or to a child process.
 */
#include "runtime/host/loader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../kernel/service_test_support.h"
#include "FileContents.h"
#include "ScratchFolder.h"
#include "runtime/host/host_services.h"
#include "runtime/kernel/config.h"
#include "runtime/kernel/error_state.h"
#include "runtime/kernel/service_table.h"
#include "runtime/kernel/state_blocks.h"
#include "runtime/kernel/subsystems.h"
#include "runtime/storage/file_api.h"
#include "runtime/storage/file_system.h"

using namespace k7r;

namespace {

// Filled by the dispatchDebugEvent replacement, whose lambda captures nothing. A child process
// fills its own copy, so a death test has to inspect it before the child exits.
std::vector<std::string> reports;
int32_t freeMemoryKb = -1;

using test_support::readFile;
using test_support::writeFile;

// Writes the low byte first on any host: 0x0004000A becomes 0A 00 04 00. The string must already
// reach offset + 4.
void putLittle32(std::string& bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// An image file as far as the embedded configuration goes: the 64-byte
// header, the rest of the header area, the ICF text, and section bytes to
// make the file longer than the 512 bytes read first.
std::string imageWithConfig(const std::string& icf, uint32_t headerArea = 96) {
  // Header fields that are not set below stay zero.
  std::string bytes(headerArea, '\0');
  putLittle32(bytes, 0, 0x55334558);
  putLittle32(bytes, 4, 0x0004000A);
  bytes[10] = 12;  // ARM
  putLittle32(bytes, 44, headerArea);
  putLittle32(bytes, 48, static_cast<uint32_t>(icf.size()));
  bytes += icf;
  bytes += std::string(600, '\x5A');
  return bytes;
}

std::string zlibCompressed(const std::string& bytes) {
  // compressBound gives the worst case. compress2 then replaces length with the size really used,
  // and the resize drops the unused tail.
  uLongf length = compressBound(bytes.size());
  std::string out(length, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(&out[0]), &length, reinterpret_cast<const Bytef*>(bytes.data()),
                      bytes.size(), 9),
            Z_OK);
  out.resize(length);
  return out;
}

class Loader : public ::testing::Test {
 protected:
  service_test::ScopedServices services_;

  void SetUp() override {
    reports.clear();
    freeMemoryKb = -1;
    services_.reset(quendaryServices());
    ASSERT_EQ(startHostServices(services_.table(), stderr), 0);
    // The replacements come after startHostServices, which is handed the same table, so that they
    // have the last word.
    services_.set(&HostServices::dispatchDebugEvent, [](const char* text) {
      reports.emplace_back(text);
      return 0;
    });
    services_.set(&HostServices::getDeviceProperty, [](int32_t index) -> int32_t {
      // Read at call time and given in kilobytes, so a test may set freeMemoryKb after SetUp has
      // run.
      if (index == 30) return freeMemoryKb;
      return index == 2 ? 40 : -1;
    });
    // Child processes that give up root must still be able to pass through this folder to the ones
    // below it.
    chmod(data_.c_str(), 0755);
    // No test creates a file of this name; the folder part is what makes data_ the data folder.
    overrideExecutablePath((data_ + "/quendary").c_str());
    prepareLoader();
  }

  void TearDown() override {
    stopRuntime();
    shutDownLoader();
    // The override would otherwise outlive the test and point the next one at a deleted folder.
    overrideExecutablePath(nullptr);
    chmod(data_.c_str(), 0755);
  }

  // The runtime's first start without the configuration files' part.
  void startFileLayer() {
    // A failing ASSERT leaves only this helper, so the calling test would carry on after it.
    ASSERT_EQ(initSubsystems(kSubsystemFile | kSubsystemConfig | kSubsystemCompression | kSubsystemDebug), 0);
    createThreadState();
    resumeErrorRecording();
    ASSERT_EQ(setUpDriveRoots(), 0);
  }

  void write(const std::string& name, const std::string& bytes) { writeFile(data_ + "/" + name, bytes); }

  std::string value(const char* key) {
    char buffer[256];
    // The marker tells a missing key apart from one with an empty value.
    return readConfig(key, buffer) == 0 ? std::string(buffer) : "<absent>";
  }

  // Members are initialised in the order they are declared, so folder_ has to stay ahead of data_,
  // which takes its path.
  const test_scratch::Folder folder_{"k7rload"};
  const std::string data_ = folder_.path().string();
};

TEST_F(Loader, QueueRunsTheLastQueuedFirstAndHoldsThree) {
  startFileLayer();
  for (const char* name : {"a.k7r", "b.k7r", "c.k7r", "d.k7r"}) write(name, "x");
  EXPECT_EQ(queueGameImage("a", nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(queueGameImage("b.k7r", nullptr, "[k7r]\nX=1\n", nullptr), 0);
  EXPECT_EQ(queueGameImage("c", "sub", nullptr, "[k7r]\nY=2\n"), 0);
  // Clears any error left by the earlier calls, so that the 2 read below comes from the refused
  // fourth image.
  takeDeviceError();
  EXPECT_EQ(queueGameImage("d", nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(takeDeviceError(), 2);
  ASSERT_EQ(getQueuedImageCount(), 3);
  EXPECT_EQ(std::string(getQueuedImage(0)->hostPath), data_ + "/c.k7r");
  // The newest entry has index 0. The third argument of queueGameImage is the text to append and
  // the fourth the text to prepend, which is why c's Y=2 turns up as prependText.
  EXPECT_STREQ(getQueuedImage(0)->subfolder, "sub");
  EXPECT_STREQ(getQueuedImage(0)->prependText, "[k7r]\nY=2\n");
  EXPECT_EQ(getQueuedImage(0)->appendText, nullptr);
  EXPECT_EQ(std::string(getQueuedImage(1)->hostPath), data_ + "/b.k7r");
  EXPECT_STREQ(getQueuedImage(1)->appendText, "[k7r]\nX=1\n");
  EXPECT_EQ(std::string(getQueuedImage(2)->hostPath), data_ + "/a.k7r");
}

TEST_F(Loader, ExtensionIsAddedOnlyToNamesWithoutOne) {
  startFileLayer();
  // The dot in the folder's name must not count as an extension: dir.v2/game still becomes
  // dir.v2/game.k7r.
  ASSERT_EQ(mkdir((data_ + "/dir.v2").c_str(), 0755), 0);
  write("dir.v2/game.k7r", "x");
  write("image.bin", "x");
  EXPECT_EQ(queueGameImage("image.bin", nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(std::string(getQueuedImage(0)->hostPath), data_ + "/image.bin");
  EXPECT_EQ(queueGameImage("dir.v2/game", nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(std::string(getQueuedImage(0)->hostPath), data_ + "/dir.v2/game.k7r");
  EXPECT_STREQ(getQueuedImage(0)->subfolder, "dir.v2") << "a name's folder becomes its data sub-folder";
  EXPECT_EQ(queueGameImage("missing", nullptr, nullptr, nullptr), 1);
}

TEST_F(Loader, WritableDataFolderIsRamAndRomStaysInactive) {
  startFileLayer();
  EXPECT_EQ(std::string(driveRootFolder(kDriveRam)), data_);
  EXPECT_EQ(driveRootFolder(kDriveRom), nullptr);
}

TEST_F(Loader, ConfigurationFilesAreReadInOrder) {
  startFileLayer();
  write("k7r.icf", "[k7r]\nA=k7r\nB=k7r\n");
  write("game.icf", "[k7r]\nA=game\n");
  EXPECT_EQ(discoverConfig(), 0);
  // game.icf is read after k7r.icf and replaces the keys it repeats. B, which only k7r.icf has,
  // keeps its value.
  EXPECT_EQ(value("A"), "game");
  EXPECT_EQ(value("B"), "k7r");
  EXPECT_TRUE(reports.empty());
}

TEST_F(Loader, MissingFilesAreReportedAndGiveOne) {
  startFileLayer();
  EXPECT_EQ(discoverConfig(), 1);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "could not find k7r.icf, either embedded or as an external file");
  // An empty k7r.icf counts as found, so the message is gone, but the result stays 1 until app.icf
  // or game.icf exists too.
  write("k7r.icf", "");
  reports.clear();
  EXPECT_EQ(discoverConfig(), 1) << "neither app.icf nor game.icf";
  EXPECT_TRUE(reports.empty());
}

struct EmbeddedCase {
  const char* name;
  bool compressed;
  uint32_t headerArea;
};

// Adds the parameter to the Loader fixture, whose SetUp and helpers serve these cases unchanged.
class EmbeddedConfig : public Loader, public ::testing::WithParamInterface<EmbeddedCase> {};

TEST_P(EmbeddedConfig, IsReadFromTheImage) {
  startFileLayer();
  // The text is 39 bytes long. After a header area of 96 it ends at byte 135, within the 512 bytes
  // read first; after one of 700 it starts beyond them and has to be fetched separately.
  std::string image = imageWithConfig("[k7r]\nEmbedded=yes\ngameExecutable=Game\n", GetParam().headerArea);
  if (GetParam().compressed) image = zlibCompressed(image);
  // The upper-case extension checks that images are found whatever the case of their names.
  write("Game.K7R", image);
  EXPECT_EQ(discoverConfig(), 0);
  EXPECT_EQ(value("Embedded"), "yes");
  // The message is evaluated only when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(reports.empty()) << reports.front();
}

INSTANTIATE_TEST_SUITE_P(Table, EmbeddedConfig,
                         ::testing::Values(EmbeddedCase{"Stored", false, 96}, EmbeddedCase{"Zlib", true, 96},
                                           EmbeddedCase{"StoredLongHeaderArea", false, 700},
                                           EmbeddedCase{"ZlibLongHeaderArea", true, 700}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Loader, EmbeddedAndFileConfigurationConflict) {
  startFileLayer();
  write("game.k7r", imageWithConfig("[k7r]\nA=1\n"));
  // A section heading without any keys is enough for the conflict: the file's presence counts, not
  // its content.
  write("k7r.icf", "[k7r]\n");
  EXPECT_EQ(discoverConfig(), 2);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0],
            "Multiple config settings found - embedded in k7r file and in ICF file(s)\nDelete ICF files or remove "
            "config settings from k7r file");
}

TEST_F(Loader, TwoImagesWithConfigurationConflict) {
  startFileLayer();
  write("one.k7r", imageWithConfig("[k7r]\nA=1\n"));
  write("two.k7r", imageWithConfig("[k7r]\nA=2\n"));
  EXPECT_EQ(discoverConfig(), 2);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0],
            "Multiple config settings found - embedded in multiple k7r files\nRemove config settings from one or "
            "more k7r files");
}

TEST_F(Loader, ImagesWithoutConfigurationAreNoConflict) {
  startFileLayer();
  write("short.k7r", "too short");
  std::string noConfig = imageWithConfig("");
  write("plain.k7r", noConfig);
  std::string badSignature = imageWithConfig("[k7r]\nA=1\n");
  badSignature[0] = 'Y';
  write("other.k7r", badSignature);
  std::string huge = imageWithConfig("[k7r]\nA=1\n");
  // In 32 bits, 96 + 0xFFFFFFF0 wraps to 80, which would pass for a small end position if the sum
  // alone were compared with the file size.
  putLittle32(huge, 48, 0xFFFFFFF0u);
  write("huge.k7r", huge);
  EXPECT_EQ(findEmbeddedConfig(), 1);
}

TEST_F(Loader, TruncatedEmbeddedConfigurationIsNotRead) {
  startFileLayer();
  std::string image = imageWithConfig("[k7r]\nA=1\n");
  // The file has 96 + 10 + 600 = 706 bytes, while the header now claims that the text ends at
  // 4096.
  putLittle32(image, 48, 4000);  // more text than the file holds
  write("game.k7r", image);
  EXPECT_EQ(readEmbeddedConfig("game.k7r"), 1);
}

TEST_F(Loader, PrependAndAppendTextsFrameTheFiles) {
  startFileLayer();
  write("x.k7r", "x");
  write("k7r.icf", "[k7r]\nA=file\nB=file\n");
  // Empty, but needed: without app.icf or game.icf discoverConfig would return 1.
  write("app.icf", "");
  ASSERT_EQ(queueGameImage("x", nullptr, "[k7r]\nB=append\n", "[k7r]\nA=prepend\nC=prepend\n"), 0);
  EXPECT_EQ(discoverConfig(), 0);
  // The order is prepended text, files, appended text, and the later value wins. A goes from
  // prepend to file, B from file to append, and C is set only by the prepended text.
  EXPECT_EQ(value("A"), "file");
  EXPECT_EQ(value("B"), "append");
  EXPECT_EQ(value("C"), "prepend");
}

TEST_F(Loader, ConfiguredExecutableWinsOverTheListing) {
  startFileLayer();
  write("a.k7r", "1");
  write("b.k7r", "2");
  // Without this key a.k7r would be taken, as the first in the listing. The key is known only once
  // discoverConfig has run.
  write("k7r.icf", "[k7r]\ngameExecutable=b\n");
  write("app.icf", "");
  ASSERT_EQ(discoverConfig(), 0);
  char path[128];
  EXPECT_EQ(findGameExecutable(path), 0);
  EXPECT_STREQ(path, "b.k7r");
  EXPECT_TRUE(reports.empty());
}

TEST_F(Loader, FirstListedExecutableIsTakenWhenSeveral) {
  startFileLayer();
  // Written in reverse order, so that the order of creation cannot give the expected answer by
  // chance.
  write("b.k7r", "2");
  write("a.k7r", "1");
  char path[128];
  EXPECT_EQ(findGameExecutable(path), 0);
  EXPECT_STREQ(path, "a.k7r");
  ASSERT_EQ(reports.size(), 1u);
  // rfind with position 0 matches only at the start, so the rest of the message is left open.
  EXPECT_EQ(reports[0].rfind("Multiple executable files found.", 0), 0u);
}

TEST_F(Loader, MemoryCheckFailsTheStartUnlessSkipped) {
  // 1000 KB are 1024000 bytes, less than the 1048576 required below, so the first start fails. The
  // last start asks for exactly 1024000 and passes.
  freeMemoryKb = 1000;
  write("k7r.icf", "[k7r]\nMemRequiredToRunApp=1048576\n");
  write("app.icf", "");
  EXPECT_EQ(startRuntime(nullptr), 1);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "Insufficient memory to start application. Not enough memory to begin loading k7r file.");
  stopRuntime();
  reports.clear();
  // app.icf is read on top of k7r.icf, so the requirement still stands here and only the check is
  // skipped.
  write("app.icf", "[k7r]\nMemTooSmallSkipCheck=1\n");
  EXPECT_EQ(startRuntime(nullptr), 0);
  EXPECT_TRUE(reports.empty());
  stopRuntime();
  write("app.icf", "[k7r]\nMemRequiredToRunApp=1024000\n");
  EXPECT_EQ(startRuntime(nullptr), 0) << "exactly the free memory is enough";
}

TEST_F(Loader, ReplacementMemoryTextIsAFormatOnlyForIntegers) {
  startFileLayer();
  write("k7r.icf", "[k7r]\nMemTooSmallToRunApp=heaps %dk app %dk free %d%%\n");
  write("app.icf", "");
  freeMemoryKb = 77;
  ASSERT_EQ(discoverConfig(), 0);
  // The size is passed in bytes and shown in kilobytes: 20480 / 1024 = 20. The doubled percent
  // sign comes out as one.
  reportMemoryTooSmall(20480);
  write("app.icf", "[k7r]\nMemTooSmallToRunApp=bad %s %d\n");
  ASSERT_EQ(discoverConfig(), 0);
  reportMemoryTooSmall(20480);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0], "heaps 0k app 20k free 77%");
  EXPECT_EQ(reports[1], "bad %s %d") << "a text pointer conversion is never fed an integer";
}

TEST_F(Loader, NoImageLeavesTheLoopAtOnce) {
  startFileLayer();
  EXPECT_EQ(loadAndRunLoop(), 0);
  // TearDown calls stopRuntime once more, so stopping a stopped runtime has to work.
  EXPECT_FALSE(isSubsystemInitialised(kSubsystemConfig)) << "the runtime was stopped";
}

TEST_F(Loader, UnreadableImageIsReportedAndTheQueueGoesOn) {
  startFileLayer();
  write("a.k7r", "x");
  ASSERT_EQ(queueGameImage("a", nullptr, nullptr, nullptr), 0);
  // Removed only after queueing, because queueGameImage refuses a name whose file does not exist.
  std::remove((data_ + "/a.k7r").c_str());
  EXPECT_EQ(loadAndRunLoop(), 0);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "Can't open k7r file " + data_ + "/a.k7r");
  EXPECT_EQ(getQueuedImageCount(), 0);
}

// Runs body as the unprivileged user in a child process; the test process
// runs as root, for which no folder is read-only.
bool canBecomeNobody() { return geteuid() == 0; }

TEST_F(Loader, ReadOnlyDataFolderCopiesRomFilesToRamBeforeUpdating) {
  if (!canBecomeNobody()) GTEST_SKIP() << "needs root to switch to nobody";
  const std::string home = data_ + "/home";
  const std::string rom = data_ + "/rom";
  ASSERT_EQ(mkdir(home.c_str(), 0777), 0);
  ASSERT_EQ(mkdir(rom.c_str(), 0755), 0);
  // The umask can take bits away from mkdir's mode; chmod sets them exactly, so that the
  // unprivileged child can create its folder here.
  chmod(home.c_str(), 0777);
  writeFile(rom + "/save.dat", "original");
  chmod(rom.c_str(), 0555);
  overrideExecutablePath((rom + "/quendary").c_str());
  setenv("HOME", home.c_str(), 1);
  // The body runs in a child process, so the change of user and the drive roots do not reach the
  // test process. The group has to change first, since after setuid the right to do so is gone.
  // Each exit code names the step that failed.
  EXPECT_EXIT(
      {
        if (setgid(65534) != 0 || setuid(65534) != 0) std::_Exit(10);
        if (initSubsystems(kSubsystemFile | kSubsystemConfig) != 0 || setUpDriveRoots() != 0) std::_Exit(11);
        const FileHandle file = openFile("save.dat", "r+");
        if (file == 0) std::_Exit(12);
        if (writeFileData("changed!", 1, 8, file) != 8) std::_Exit(13);
        closeFile(file);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  struct stat info {};
  ASSERT_EQ(stat((home + "/.quendary").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0770u);
  // Opening with r+ made a copy in the RAM folder, and the write went there. The ROM file must
  // keep its old content.
  EXPECT_EQ(readFile(home + "/.quendary/save.dat"), "changed!");
  EXPECT_EQ(readFile(rom + "/save.dat"), "original");
}

TEST_F(Loader, HomeTooLongForRamIsReported) {
  if (!canBecomeNobody()) GTEST_SKIP() << "needs root to switch to nobody";
  const std::string rom = data_ + "/rom";
  ASSERT_EQ(mkdir(rom.c_str(), 0555), 0);
  chmod(rom.c_str(), 0555);
  // The slash and 120 letters make 121 characters; "/.quendary" adds 10, which gives the 131 in
  // the message, over the limit of 127.
  const std::string home = "/" + std::string(120, 'h');
  setenv("HOME", home.c_str(), 1);
  EXPECT_EXIT(
      {
        if (setgid(65534) != 0 || setuid(65534) != 0) std::_Exit(10);
        if (initSubsystems(kSubsystemFile | kSubsystemConfig) != 0) std::_Exit(11);
        const int result = setUpDriveRootsFor((rom + "/quendary").c_str());
        std::_Exit(result == 1 && reports.size() == 1 &&
                           reports[0].find("is too long (131 characters, at most 127)") != std::string::npos
                       ? 0
                       : 12);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
