#include "runtime/kernel/game_image.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "image_builder.h"
#include "runtime/kernel/api_table.h"
#include "runtime/kernel/debug_report.h"
#include "runtime/kernel/game_memory.h"
#include "runtime/kernel/host_thunks.h"
#include "runtime/kernel/service_table.h"
#include "runtime/kernel/stack_switch.h"
#include "runtime/kernel/state_blocks.h"
#include "runtime/kernel/subsystems.h"
#include "service_test_support.h"

using namespace k7r;

namespace {

std::vector<std::string> reports;
std::map<std::string, bool> boolSettings;
bool mismatchFilePresent = false;
int mismatchFileLookups = 0;

uint32_t address32(const void* pointer) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer)); }

constexpr const char* kIncorrectData = "Invalid K7R file - incorrect data";
constexpr const char* kReadFailed = "Invalid K7R file - read failed";
constexpr int32_t kWriteDebugLine = 313;
constexpr int32_t kExitWithCode = 326;

class GameImages : public ::testing::Test {
 protected:
  service_test::ScopedServices services_;

  void SetUp() override {
    reports.clear();
    boolSettings.clear();
    mismatchFilePresent = false;
    mismatchFileLookups = 0;
    services_.set(&HostServices::dispatchDebugEvent, [](const char* text) {
      reports.emplace_back(text);
      return 0;
    });
    services_.set(&HostServices::readConfigBool, [](const char* key, bool defaultValue) {
      const auto found = boolSettings.find(key);
      return found != boolSettings.end() ? found->second : defaultValue;
    });
    services_.set(&HostServices::versionMismatchFileExists, [] {
      ++mismatchFileLookups;
      return mismatchFilePresent;
    });
    ASSERT_EQ(initLoaderHeap(), 0);
    setDevice(12, 1);
    configureThunks(false);
  }

  void TearDown() override {
    freeApiTable(&loaderApiTable());
    for (int32_t i = 0; i < kApiEntryCount; ++i) setApiEntryFunction(i, nullptr);
    terminateLoaderHeap();
    resetStateBlocks();
  }

  static void setDevice(int32_t architecture, int32_t floatingPoint) {
    getDeviceState()->architectureOverride = architecture;
    getDeviceState()->floatingPointOverride = floatingPoint;
  }

  // Thunks on or off through DisableThunks (threads are available in the
  // test program, so thunks are on unless disabled); rebuilds the table.
  static void configureThunks(bool on) {
    boolSettings["DisableThunks"] = !on;
    configureStackSwitch();
    freeApiTable(&loaderApiTable());
    buildApiTable(&loaderApiTable());
  }

  GameImage* load(const TestImage& image) { return loadBytes(image.file()); }

  GameImage* loadBytes(const std::vector<uint8_t>& bytes) {
    MemorySource source{bytes.data(), bytes.size()};
    return readGameImage("raw://game.k7r", MemorySource::read, &source);
  }

  static uint32_t codeWord(const GameImage* image, uint32_t offset) {
    uint32_t value;
    std::memcpy(&value, image->codeBlock + offset, 4);
    return value;
  }
  static uint32_t dataWord(const GameImage* image, uint32_t offset) {
    uint32_t value;
    std::memcpy(&value, image->dataBlock + offset, 4);
    return value;
  }
  static uint32_t function(int32_t entry) {
    return address32(reinterpret_cast<const void*>(loaderApiTable().functions[entry]));
  }
};

// A small image: code words, an entry offset, and a bss.
TestImage smallImage() {
  TestImage image;
  for (uint32_t i = 0; i < 16; ++i) image.putWord(i * 4, 0xE1A00000);  // nop
  image.entryOffset = 8;
  image.memorySize = 64 + 32;
  return image;
}

TEST_F(GameImages, LoadsImageAndZeroFillsMemoryPastTheFileBytes) {
  TestImage built = smallImage();
  built.icf = "[k7r]\nMemSize=1\n";
  built.headerPadding = 12;
  built.trailing = std::vector<uint8_t>(100, 7);
  built.additional = std::vector<uint8_t>(40000, 9);
  // Garbage where the bss goes: the reader must clear it, not trust the block.
  GameImage* image = load(built);
  ASSERT_NE(image, nullptr) << (reports.empty() ? "" : reports.back());
  EXPECT_TRUE(reports.empty());
  EXPECT_STREQ(image->hostPath, "raw://game.k7r");
  EXPECT_EQ(getImageEntry(image), image->codeBlock + 8);
  for (uint32_t offset = 0; offset < 64; offset += 4) EXPECT_EQ(codeWord(image, offset), 0xE1A00000u);
  for (uint32_t offset = 64; offset < 96; offset += 4) EXPECT_EQ(codeWord(image, offset), 0u);
  EXPECT_EQ(getImageBeingRead(), nullptr);
  unloadGameImage(image);
}

TEST_F(GameImages, RefusesWrongSignatureWithIncorrectData) {
  std::vector<uint8_t> bytes = smallImage().file();
  bytes[3] = 'X';
  EXPECT_EQ(loadBytes(bytes), nullptr);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], kIncorrectData);
  EXPECT_EQ(getImageBeingRead(), nullptr);
}

TEST_F(GameImages, TruncatedFileFailsWithReadFailedWherever) {
  TestImage built = smallImage();
  built.names = {"writeDebugLine"};
  built.pointers = {{4, 0}};
  built.icf = "x=1\n";
  built.trailing = {1, 2, 3, 4};
  built.additional = {5, 6, 7};
  const std::vector<uint8_t> whole = built.file();
  // Inside the header, the extension, the configuration, the sections, the
  // image bytes, the trailing and the additional block.
  for (size_t cut : {size_t{0}, size_t{10}, size_t{63}, size_t{66}, size_t{73}, size_t{80}, size_t{100}, size_t{150},
                     whole.size() - 80, whole.size() - 5, whole.size() - 1}) {
    reports.clear();
    const std::vector<uint8_t> bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_EQ(loadBytes(bytes), nullptr) << "cut at " << cut;
    ASSERT_EQ(reports.size(), 1u) << "cut at " << cut;
    EXPECT_EQ(reports[0], kReadFailed) << "cut at " << cut;
  }
  reports.clear();
  GameImage* image = loadBytes(whole);
  ASSERT_NE(image, nullptr);
  unloadGameImage(image);
}

struct MalformedCase {
  const char* what;
  void (*damage)(TestImage&);
};

const MalformedCase kMalformed[] = {
    {"memory size below the file size", [](TestImage& image) { image.memorySize = 8; }},
    {"code size past the memory size", [](TestImage& image) { image.codeSize = 0x1000; }},
    {"entry outside the code", [](TestImage& image) { image.entryOffset = 0x1000; }},
    {"relocation outside the image", [](TestImage& image) { image.absolute = {96}; }},
    {"relocation straddling the end", [](TestImage& image) { image.absolute = {94}; }},
    {"relocation count past the section",
     [](TestImage& image) { image.extraSections = {1, 0, 0, 0, 16, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0}; }},
    {"import offset outside the image",
     [](TestImage& image) {
       image.names = {"writeDebugLine"};
       image.pointers = {{0x10000, 0}};
     }},
    {"pointer import straddling the end",
     [](TestImage& image) {
       image.names = {"writeDebugLine"};
       image.pointers = {{94, 0}};
     }},
    {"call import straddling the end",
     [](TestImage& image) {
       image.names = {"writeDebugLine"};
       image.armBranches = {{93, 0}};
     }},
    {"call import index past the names",
     [](TestImage& image) {
       image.names = {"writeDebugLine"};
       image.armBranches = {{4, 1}};
     }},
    {"import index past the names",
     [](TestImage& image) {
       image.names = {"writeDebugLine"};
       image.pointers = {{4, 1}};
     }},
    {"section length past the area", [](TestImage& image) { image.extraSections = {0, 0, 0, 0, 40, 0, 0, 0}; }},
    {"section length below its own header", [](TestImage& image) { image.extraSections = {0, 0, 0, 0, 4, 0, 0, 0}; }},
    {"a stray byte after the sections", [](TestImage& image) { image.extraSections = {1}; }},
    {"a memory size of gigabytes", [](TestImage& image) { image.memorySize = 0xFFFFFFF0u; }},
};

TEST_F(GameImages, RefusesMalformedImagesWithIncorrectData) {
  for (const MalformedCase& malformed : kMalformed) {
    reports.clear();
    TestImage built = smallImage();
    malformed.damage(built);
    EXPECT_EQ(load(built), nullptr) << malformed.what;
    ASSERT_EQ(reports.size(), 1u) << malformed.what;
    EXPECT_EQ(reports[0], kIncorrectData) << malformed.what;
  }
}

TEST_F(GameImages, ReportsSectionAndNameTableErrors) {
  TestImage unknown = smallImage();
  unknown.extraSections = {9, 0, 0, 0, 8, 0, 0, 0};
  EXPECT_EQ(load(unknown), nullptr);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "Unknown section type 9");

  reports.clear();
  TestImage unterminated = smallImage();
  // Two names announced, one present without its terminator.
  unterminated.extraSections = {0, 0, 0, 0, 13, 0, 0, 0, 2, 0, 'a', 'b', 'c'};
  EXPECT_EQ(load(unterminated), nullptr);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "Symbol table error");

  reports.clear();
  TestImage importsFirst = smallImage();
  importsFirst.extraSections = {4, 0, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(load(importsFirst), nullptr);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "Symbol table error");
}

struct VersionCase {
  uint32_t versionWord;
  bool loads;
  const char* report;  // null: silent
};

TEST_F(GameImages, ChecksImageVersions) {
  const VersionCase cases[] = {
      {0x1005, true, nullptr},
      {0x1004, true, nullptr},
      {0x1006, false, "Application built for K7R version 1.6, which is not compatible with current version 1.5"},
      {0x2005, false, "Application built for K7R version 2.5, which is not compatible with current version 1.5"},
      {0x042400, true, nullptr},
      {0x010900, true, nullptr},
      {0x042600, true,
       "Game K7R version 4.38.0 is incompatible with loader K7R version 4.36.0\n(Game minor version number is "
       "greater)\nThere may be unexpected behaviour\n"},
      {0x050102, true,
       "Game K7R version 5.1.2 is incompatible with loader K7R version 4.36.0\n(Major versions are "
       "different)\nThere may be unexpected behaviour\n"},
  };
  for (const VersionCase& version : cases) {
    reports.clear();
    TestImage built = smallImage();
    built.versionWord = version.versionWord;
    GameImage* image = load(built);
    EXPECT_EQ(image != nullptr, version.loads) << std::hex << version.versionWord;
    if (version.report == nullptr) {
      EXPECT_TRUE(reports.empty()) << std::hex << version.versionWord << ": " << reports[0];
    } else {
      ASSERT_EQ(reports.size(), 1u) << std::hex << version.versionWord;
      EXPECT_EQ(reports[0], version.report);
    }
    if (image != nullptr) unloadGameImage(image);
  }
}

TEST_F(GameImages, NewerVersionLoadsSilentlyWhenPermitted) {
  TestImage built = smallImage();
  built.versionWord = 0x042600;
  boolSettings["SysAppVersionPermitNewer"] = true;
  GameImage* image = load(built);
  ASSERT_NE(image, nullptr);
  EXPECT_TRUE(reports.empty());
  unloadGameImage(image);

  boolSettings["SysAppVersionPermitNewer"] = false;
  mismatchFilePresent = true;
  image = load(built);
  ASSERT_NE(image, nullptr);
  EXPECT_TRUE(reports.empty());
  unloadGameImage(image);
}

struct MarkerCase {
  uint32_t versionWord;
  bool permitNewer;
  bool markerPresent;
  int lookups;
  bool warns;
};

// The marker's look-up touches the file system at every load; an image
// that loads without a warning anyway must not pay for it.
TEST_F(GameImages, LooksForTheMismatchMarkerOnlyForAnImageThatWouldWarn) {
  const MarkerCase cases[] = {
      {0x042400, false, false, 0, false},  // the loader's own version
      {0x040100, false, false, 0, false},  // an older minor
      {0x010900, false, false, 0, false},  // major 1
      {0x1005, false, false, 0, false},    // old format: no check at all
      {0x042600, true, false, 0, false},   // newer, permitted by the setting
      {0x042600, false, false, 1, true},   // newer minor, no marker
      {0x042600, false, true, 1, false},   // newer minor, marker present
      {0x050102, false, true, 1, false},   // other major, marker present
      {0x050102, false, false, 1, true},   // other major, no marker
  };
  for (const MarkerCase& test : cases) {
    reports.clear();
    mismatchFileLookups = 0;
    boolSettings["SysAppVersionPermitNewer"] = test.permitNewer;
    mismatchFilePresent = test.markerPresent;
    TestImage built = smallImage();
    built.versionWord = test.versionWord;
    GameImage* image = load(built);
    ASSERT_NE(image, nullptr) << std::hex << test.versionWord;
    EXPECT_EQ(mismatchFileLookups, test.lookups) << std::hex << test.versionWord << " permit " << test.permitNewer;
    EXPECT_EQ(reports.size(), test.warns ? 1u : 0u) << std::hex << test.versionWord << " permit " << test.permitNewer;
    unloadGameImage(image);
  }
}

TEST_F(GameImages, OldFormatBelowMinorFiveLinksAtFixedBase) {
  for (const uint32_t versionWord : {0x1004u, 0x1005u}) {
    TestImage built = smallImage();
    built.versionWord = versionWord;
    built.linkBase = 0x20000;
    // A word pointing 16 bytes into the image as linked.
    const uint32_t base = versionWord == 0x1004 ? 0x8000 : 0x20000;
    built.putWord(0, base + 16);
    built.absolute = {0};
    GameImage* image = load(built);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(codeWord(image, 0), address32(image->codeBlock) + 16) << std::hex << versionWord;
    unloadGameImage(image);
  }
}

TEST_F(GameImages, WarnsAboutArchitectureAndFloatingPoint) {
  setDevice(5, 0);  // an ARM6 device without a floating-point unit
  TestImage built = smallImage();
  built.architecture = 12;
  built.needsFloatingPoint = 1;
  GameImage* image = load(built);
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0],
            "Architecture ARM7 used by this application is not compatible with this device's architecture(ARM6). "
            "This application is likely to crash.");
  EXPECT_EQ(reports[1],
            "This application was build to run on devices with floating point units.  This application is likely to "
            "crash");
  unloadGameImage(image);

  reports.clear();
  built.architecture = 20;
  image = load(built);
  ASSERT_NE(image, nullptr);
  ASSERT_GE(reports.size(), 1u);
  EXPECT_EQ(reports[0], "Unknown processor architecture 20 in game binary");
  unloadGameImage(image);
}

TEST(ArchitectureTable, MatchesTheRunsOnRules) {
  // Rows typed from the rules: which device architectures each image runs on.
  const std::vector<std::vector<int>> runsOn = {{0, 2, 3, 4, 5, 6, 7, 8, 12},
                                                {0, 1, 2, 3, 4, 5, 6, 7, 8, 12},
                                                {2, 3, 4, 5, 6, 7, 8, 12},
                                                {3, 4, 5, 6, 7, 8, 12},
                                                {3, 4, 5, 6, 7, 8, 12},
                                                {5, 6, 7, 8, 12},
                                                {6, 12},
                                                {7, 12},
                                                {8, 12},
                                                {9},
                                                {10},
                                                {11},
                                                {12},
                                                {13}};
  for (int image = 0; image < 14; ++image) {
    for (int device = 0; device < 14; ++device) {
      bool expected = false;
      for (int allowed : runsOn[image]) expected = expected || allowed == device;
      EXPECT_EQ(isArchitectureCompatible(image, device), expected) << image << " on " << device;
    }
  }
  EXPECT_STREQ(architectureName(12), "ARM7");
  EXPECT_STREQ(architectureName(14), "");
}

TEST_F(GameImages, RelocatesAbsoluteWordsInUnsplitImage) {
  TestImage built = smallImage();
  built.putWord(4, built.linkBase);        // start of the image
  built.putWord(40, built.linkBase + 92);  // into the bss
  built.absolute = {4, 40};
  GameImage* image = load(built);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(codeWord(image, 4), address32(image->codeBlock));
  EXPECT_EQ(codeWord(image, 40), address32(image->codeBlock) + 92);
  unloadGameImage(image);
}

// An image of several read chunks whose absolute words lie in every chunk,
// listed in address order, with a bss past the file's bytes.
TestImage multiChunkImage(uint32_t codeSize) {
  TestImage image;
  const uint32_t fileBytes = 3 * kImageReadChunkBytes + 1000;
  image.bytes.resize(fileBytes);
  for (uint32_t offset = 0; offset < fileBytes; offset += 4) image.putWord(offset, image.linkBase + offset);
  for (uint32_t offset = 1000; offset + 4 <= fileBytes; offset += 4096) image.absolute.push_back(offset);
  image.memorySize = fileBytes + 64;
  image.codeSize = codeSize;
  return image;
}

struct LateRecordCase {
  const char* what;
  uint32_t codeSize;
  // The record added after every word of the image was listed.
  uint32_t offset;
};

const LateRecordCase kLateRecords[] = {
    {"past the image", 0, 3 * kImageReadChunkBytes + 1064},
    {"straddling the image's end", 0, 3 * kImageReadChunkBytes + 1062},
    {"far past the image", 0, 0xFFFFFFF0u},
    {"straddling the code part of a split image", 2 * kImageReadChunkBytes, 2 * kImageReadChunkBytes - 2},
    {"past a split image's data", 2 * kImageReadChunkBytes, 3 * kImageReadChunkBytes + 1062},
};

TEST_F(GameImages, RecordOutsideTheImageFailsAfterRecordsBeforeItWereApplied) {
  for (const LateRecordCase& late : kLateRecords) {
    TestImage built = multiChunkImage(late.codeSize);
    built.absolute.push_back(late.offset);
    reports.clear();
    EXPECT_EQ(load(built), nullptr) << late.what;
    ASSERT_EQ(reports.size(), 1u) << late.what;
    EXPECT_EQ(reports[0], kIncorrectData) << late.what;
  }
}

TEST_F(GameImages, ShortFileFailsAsReadFailedEvenWithABadRecordListed) {
  for (const bool badRecord : {false, true}) {
    TestImage built = multiChunkImage(0);
    if (badRecord) built.absolute.push_back(0xFFFFFFF0u);
    const std::vector<uint8_t> whole = built.file();
    const size_t imageStart = whole.size() - built.bytes.size();
    // Inside the first chunk, right after a chunk, inside the last one.
    for (const size_t into : {size_t{100}, size_t{kImageReadChunkBytes}, size_t{3 * kImageReadChunkBytes + 10}}) {
      reports.clear();
      const std::vector<uint8_t> bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(imageStart + into));
      EXPECT_EQ(loadBytes(bytes), nullptr) << into;
      ASSERT_EQ(reports.size(), 1u) << into;
      EXPECT_EQ(reports[0], kReadFailed) << into;
    }
  }
}

TEST_F(GameImages, RelocatesEveryWordOfAManyChunkImageOnce) {
  for (const uint32_t codeSize : {0u, 2 * kImageReadChunkBytes, 2 * kImageReadChunkBytes + 6}) {
    TestImage built = multiChunkImage(codeSize);
    // The same word twice, a word straddling two chunks, a word in the bss,
    // and a record out of address order at the end.
    built.absolute.push_back(9192);
    built.absolute.push_back(kImageReadChunkBytes - 2);
    built.putWord(kImageReadChunkBytes - 2, built.linkBase + 12);
    built.absolute.push_back(static_cast<uint32_t>(built.bytes.size()) + 8);
    built.absolute.push_back(4);
    std::sort(built.absolute.begin(), built.absolute.end() - 1);
    reports.clear();
    GameImage* image = load(built);
    ASSERT_NE(image, nullptr) << codeSize << ": " << (reports.empty() ? "" : reports.back());
    std::map<uint32_t, int> times;
    for (uint32_t offset : built.absolute) ++times[offset];
    for (const auto& [offset, count] : times) {
      if (offset >= built.bytes.size()) continue;  // zeroed with the bss
      const bool inData = codeSize != 0 && offset >= codeSize;
      uint32_t value = built.word(offset);
      for (int k = 0; k < count; ++k) {
        const bool dataValue = codeSize != 0 && value >= built.linkBase + codeSize;
        value = dataValue ? value - (built.linkBase + codeSize) + address32(image->dataBlock)
                          : value - built.linkBase + address32(image->codeBlock);
      }
      EXPECT_EQ(inData ? dataWord(image, offset - codeSize) : codeWord(image, offset), value)
          << "code size " << codeSize << ", offset " << offset;
    }
    for (uint32_t offset = static_cast<uint32_t>(built.bytes.size()); offset < built.memorySize; offset += 4) {
      const bool inData = codeSize != 0 && offset >= codeSize;
      EXPECT_EQ(inData ? dataWord(image, offset - codeSize) : codeWord(image, offset), 0u) << offset;
    }
    unloadGameImage(image);
  }
}

TEST_F(GameImages, RelocatesSplitImageIntoCodeAndDataBlocks) {
  TestImage built = smallImage();
  built.codeSize = 32;
  built.memorySize = 96;
  const uint32_t base = built.linkBase;
  built.putWord(0, base + 4);    // code word to code
  built.putWord(4, base + 40);   // code word to data
  built.putWord(32, base + 32);  // data word equal to base + code size: the data block's start
  built.putWord(36, base + 28);  // data word to code
  built.putWord(40, 0x12345678);
  built.absolute = {0, 4, 32, 36};
  GameImage* image = load(built);
  ASSERT_NE(image, nullptr) << reports.back();
  ASSERT_NE(image->dataBlock, nullptr);
  const uint32_t code = address32(image->codeBlock);
  const uint32_t data = address32(image->dataBlock);
  EXPECT_EQ(codeWord(image, 0), code + 4);
  EXPECT_EQ(codeWord(image, 4), data + 8);
  EXPECT_EQ(dataWord(image, 0), data);
  EXPECT_EQ(dataWord(image, 4), code + 28);
  EXPECT_EQ(dataWord(image, 8), 0x12345678u);
  // The bss of a split image lies in the data block: file 64 bytes, memory 96.
  for (uint32_t offset = 32; offset < 64; offset += 4) EXPECT_EQ(dataWord(image, offset), 0u);
  unloadGameImage(image);
}

// A word that begins in the file's bytes and ends past them is linked with
// the zeros its last bytes become, not with what the block held before: a
// spare code block still holds the image unloaded last.
TEST_F(GameImages, LinksAWordEndingPastTheFileBytesWithZerosWhateverTheBlockHeld) {
  TestImage previous;
  previous.bytes.assign(64, 0xFF);
  GameImage* first = load(previous);
  ASSERT_NE(first, nullptr) << (reports.empty() ? "" : reports.back());
  uint8_t* const block = first->codeBlock;
  unloadGameImage(first);

  // Split image, code part 64 bytes of which the file gives 62: the word at
  // 60 is two bytes of file and two of bss. Read with zeros its value lies
  // below the data part's link address, so the code block's delta moves it.
  TestImage built;
  built.bytes.assign(62, 0);
  built.bytes[60] = 0x40;
  built.codeSize = 64;
  built.memorySize = 96;
  built.absolute = {60};
  GameImage* image = load(built);
  ASSERT_NE(image, nullptr) << (reports.empty() ? "" : reports.back());
  ASSERT_EQ(image->codeBlock, block) << "the spare block was not reused: the test shows nothing";
  const uint32_t moved = 0x40 + address32(image->codeBlock) - built.linkBase;
  EXPECT_EQ(image->codeBlock[60], static_cast<uint8_t>(moved));
  EXPECT_EQ(image->codeBlock[61], static_cast<uint8_t>(moved >> 8));
  EXPECT_EQ(image->codeBlock[62], 0);
  EXPECT_EQ(image->codeBlock[63], 0);
  unloadGameImage(image);
}

TEST_F(GameImages, ReportsEveryMissingNameOnceAfterAllSections) {
  TestImage built = smallImage();
  built.names = {"writeDebugLine", "noSuchCall", "alsoMissing", "noSuch"};
  built.armBranches = {{0, 1}, {4, 1}, {8, 3}};
  built.pointers = {{12, 2}, {16, 0}, {20, 1}};
  EXPECT_EQ(load(built), nullptr);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0],
            "Error loading k7r!\n Functions required by game but not defined in loader:\nnoSuchCall\nnoSuch\n"
            "alsoMissing\n");
}

// Stub layouts for the four combinations of architecture and thunks.
TEST_F(GameImages, WritesStubsForEveryEntry) {
  struct StubCase {
    int32_t architecture;
    bool thunks;
    uint32_t size;
  };
  for (const StubCase& stub :
       {StubCase{12, false, 8}, StubCase{12, true, 16}, StubCase{0, false, 16}, StubCase{1, true, 20}}) {
    setDevice(stub.architecture, 1);
    configureThunks(stub.thunks);
    GameImage* image = load(smallImage());
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->stubEntrySize, stub.size);
    EXPECT_EQ(address32(image->stubTable) % 8, 0u);
    for (int32_t entry : {0, kWriteDebugLine, 515}) {
      const uint8_t* at = image->stubTable + static_cast<uint32_t>(entry) * stub.size;
      uint32_t words[5] = {};
      std::memcpy(words, at, stub.size);
      if (stub.architecture <= 1) {
        EXPECT_EQ(words[0], 0x46C04778u);
        EXPECT_EQ(words[1], 0xE59FC000u);
        EXPECT_EQ(words[2], stub.thunks ? 0xE59FF000u : 0xE12FFF1Cu);
        EXPECT_EQ(words[3], function(entry));
        EXPECT_EQ(stubArmEntry(image, entry), address32(at) + 4);
      } else if (stub.thunks) {
        EXPECT_EQ(words[0], 0xE59FC000u);
        EXPECT_EQ(words[1], 0xE59FF000u);
        EXPECT_EQ(words[2], function(entry));
        EXPECT_NE(words[3], 0u);
      } else {
        EXPECT_EQ(words[0], 0xE51FF004u);
        EXPECT_EQ(words[1], function(entry));
        EXPECT_EQ(stubArmEntry(image, entry), address32(at));
      }
    }
    if (stub.thunks) {
      EXPECT_EQ(getDynamicThunkSpace(), image->stubTable + 516 * stub.size);
    }
    unloadGameImage(image);
  }
}

TEST_F(GameImages, StubsStartAlignedWhateverTheImageSize) {
  TestImage built = smallImage();
  built.memorySize = 97;  // the stubs would begin on an odd address
  GameImage* image = load(built);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(address32(image->stubTable) % 8, 0u);
  EXPECT_GE(image->stubTable, image->codeBlock + 97);
  EXPECT_EQ(image->codeBlock[96], 0) << "the bss byte before the stubs";
  uint32_t first;
  std::memcpy(&first, image->stubTable, 4);
  EXPECT_EQ(first, 0xE51FF004u);
  unloadGameImage(image);
}

TEST_F(GameImages, PointerImportsTakeFunctionOrStub) {
  TestImage built = smallImage();
  built.names = {"writeDebugLine", "exitWithCode"};
  built.pointers = {{0, 0}, {60, 1}};
  // Thunks off on a newer architecture: the function itself.
  GameImage* image = load(built);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(codeWord(image, 0), function(kWriteDebugLine));
  EXPECT_EQ(codeWord(image, 60), function(kExitWithCode));
  unloadGameImage(image);
  // With thunks: the stub's ARM entry.
  configureThunks(true);
  image = load(built);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(codeWord(image, 0), stubArmEntry(image, kWriteDebugLine));
  unloadGameImage(image);
  // On an old architecture without thunks: the stub's ARM entry too.
  configureThunks(false);
  setDevice(0, 1);
  image = load(built);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(codeWord(image, 60), stubArmEntry(image, kExitWithCode));
  unloadGameImage(image);
}

// Where a patched ARM branch goes.
uint32_t armBranchDestination(uint32_t instruction, uint32_t at) {
  int32_t words = static_cast<int32_t>(instruction << 8) >> 8;
  return at + 8 + static_cast<uint32_t>(words) * 4;
}
uint32_t thumbCallDestination(uint16_t first, uint16_t second, uint32_t at) {
  int32_t high = static_cast<int32_t>(static_cast<uint32_t>(first & 0x7FF) << 21) >> 21;
  const uint32_t halfwords = (static_cast<uint32_t>(high) << 11) | (second & 0x7FF);
  uint32_t destination = at + 4 + halfwords * 2;
  if ((second & 0x1000) == 0) destination &= ~3u;  // BLX: to the aligned pc
  return destination;
}

TEST_F(GameImages, CallsWithThunksGoThroughTheStubs) {
  configureThunks(true);
  TestImage built = smallImage();
  built.names = {"writeDebugLine", "exitWithCode"};
  built.putWord(0, 0xEB000000);   // bl
  built.putWord(4, 0x1B000000);   // blne
  built.putWord(8, 0xEA000000);   // b
  built.putWord(12, 0xF800F000);  // Thumb bl pair
  built.putWord(18, 0xE800F000);  // Thumb blx pair, at a halfword offset
  built.armBranches = {{0, 0}, {4, 1}, {8, 0}};
  built.thumbCalls = {{12, 0}, {18, 1}};
  GameImage* image = load(built);
  ASSERT_NE(image, nullptr) << reports.back();
  const uint32_t code = address32(image->codeBlock);
  EXPECT_EQ(codeWord(image, 0) >> 24, 0xEBu);
  EXPECT_EQ(codeWord(image, 4) >> 24, 0x1Bu);
  EXPECT_EQ(codeWord(image, 8) >> 24, 0xEAu);
  EXPECT_EQ(armBranchDestination(codeWord(image, 0), code), stubArmEntry(image, kWriteDebugLine));
  EXPECT_EQ(armBranchDestination(codeWord(image, 4), code + 4), stubArmEntry(image, kExitWithCode));
  EXPECT_EQ(armBranchDestination(codeWord(image, 8), code + 8), stubArmEntry(image, kWriteDebugLine));
  uint16_t halves[2];
  std::memcpy(halves, image->codeBlock + 12, 4);
  EXPECT_EQ(halves[1] & 0xF800, 0xE800) << "a BLX to the ARM stub";
  EXPECT_EQ(thumbCallDestination(halves[0], halves[1], code + 12), stubThumbEntry(image, kWriteDebugLine));
  std::memcpy(halves, image->codeBlock + 18, 4);
  EXPECT_EQ(thumbCallDestination(halves[0], halves[1], code + 18), stubThumbEntry(image, kExitWithCode));
  unloadGameImage(image);
}

// A call whose stub lies beyond its reach (4 MB for Thumb, 32 MB for ARM;
// with thunks every call goes through its stub) fails the load.
// A call goes straight to its function only when the function lies within
// a forward ARM branch's reach and, for a Thumb function, when a BLX can
// reach it: a BL (not a conditional or plain B) on a newer architecture, to
// a word-aligned entry. The functions are placed past the code block a
// first load left as the spare block, which the second load takes again.
struct DirectCallCase {
  const char* what;
  uint32_t instruction;
  int32_t functionOffset;  // from the code block; bit 0: Thumb
  bool old;
  bool direct;
};

const DirectCallCase kDirectCalls[] = {
    {"bl to ARM code", 0xEB000000, 0x3000, false, true},
    {"blne to ARM code", 0x1B000000, 0x3000, false, true},
    {"bl to word-aligned Thumb code becomes blx", 0xEB000000, 0x2001, false, true},
    {"blne to Thumb code takes the stub", 0x1B000000, 0x2001, false, false},
    {"b to Thumb code takes the stub", 0xEA000000, 0x2001, false, false},
    {"bl to halfword-aligned Thumb code takes the stub", 0xEB000000, 0x2003, false, false},
    {"bl to Thumb code on an old architecture takes the stub", 0xEB000000, 0x2001, true, false},
    {"bl to ARM code on an old architecture", 0xEB000000, 0x3000, true, true},
    {"bl to ARM code before the image takes the stub", 0xEB000000, -0x3000, false, false},
};

TEST_F(GameImages, CallsGoStraightToFunctionsInReachThatTheyCanEnter) {
  for (const DirectCallCase& call : kDirectCalls) {
    setDevice(call.old ? 0 : 12, 1);
    for (int32_t entry = 0; entry < kApiEntryCount; ++entry) setApiEntryFunction(entry, nullptr);
    configureThunks(false);
    TestImage built = smallImage();
    built.names = {"writeDebugLine"};
    built.putWord(16, call.instruction);
    built.armBranches = {{16, 0}};
    GameImage* first = load(built);
    ASSERT_NE(first, nullptr) << call.what;
    uint8_t* const block = first->codeBlock;
    unloadGameImage(first);
    const uintptr_t function = reinterpret_cast<uintptr_t>(block) + static_cast<uintptr_t>(call.functionOffset);
    setApiEntryFunction(kWriteDebugLine, reinterpret_cast<ApiFunction>(function));
    configureThunks(false);
    GameImage* image = load(built);
    ASSERT_NE(image, nullptr) << call.what;
    ASSERT_EQ(image->codeBlock, block) << call.what;
    const uint32_t at = address32(block + 16);
    const uint32_t word = codeWord(image, 16);
    const uint32_t destination =
        call.direct ? static_cast<uint32_t>(function) & ~1u : stubArmEntry(image, kWriteDebugLine);
    EXPECT_EQ(armBranchDestination(word, at), destination) << call.what;
    const bool blx = call.direct && (call.functionOffset & 1) != 0;
    EXPECT_EQ(word >> 24, blx ? 0xFAu : call.instruction >> 24) << call.what;
    unloadGameImage(image);
  }
}

TEST_F(GameImages, ReportsACallWhoseStubIsOutOfReach) {
  struct ReachCase {
    bool thumb;
    uint32_t memorySize;
    const char* report;
  };
  configureThunks(true);
  for (const ReachCase& reach : {ReachCase{true, 5u << 20, "Thumb relocation out of range! "},
                                 ReachCase{false, 33u << 20, "ARM relocation out of range! "}}) {
    reports.clear();
    TestImage built = smallImage();
    built.memorySize = reach.memorySize;
    built.names = {"writeDebugLine"};
    built.putWord(8, reach.thumb ? 0xF800F000 : 0xEB000000);
    built.putWord(60, reach.thumb ? 0xF800F000 : 0xEB000000);
    (reach.thumb ? built.thumbCalls : built.armBranches) = {{8, 0}, {60, 0}};
    EXPECT_EQ(load(built), nullptr) << reach.report;
    ASSERT_EQ(reports.size(), 1u) << reach.report;
    EXPECT_EQ(reports[0].rfind(reach.report, 0), 0u) << reports[0];
  }
}

// A 32-bit address space has no 4 GB boundary inside it.
#if UINTPTR_MAX > 0xFFFFFFFFu
// Address space held (inaccessible, no memory behind it) so that the next
// mapping of at most below + above bytes the allocator asks the kernel for
// ends exactly above bytes past a 4 GB boundary of the host's addresses:
// the kernel places a mapping at the top of the highest free gap that
// holds it, and every gap above the window that could is filled. Only the
// holdings are given back; the window stays the allocator's.
class WindowAcross4GBoundary {
 public:
  WindowAcross4GBoundary(size_t below, size_t above) {
    constexpr size_t kSpan = size_t{6} << 30;     // holds a boundary with the window inside
    constexpr size_t kFiller = size_t{16} << 20;  // less than any mapping the window is for
    constexpr int kMaxFillers = 4096;
    const auto hold = [](size_t bytes) {
      void* at = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
      return at == MAP_FAILED ? uintptr_t{0} : reinterpret_cast<uintptr_t>(at);
    };
    const uintptr_t span = hold(kSpan);
    if (span == 0) return;
    int fillers = 0;
    for (uintptr_t filler; fillers < kMaxFillers && (filler = hold(kFiller)) != 0; ++fillers) {
      if (filler < span) {
        munmap(reinterpret_cast<void*>(filler), kFiller);
        break;
      }
      held_.emplace_back(filler, kFiller);
    }
    constexpr uintptr_t k4G = uintptr_t{1} << 32;
    boundary_ = (span + kSpan - above) / k4G * k4G;
    if (fillers == kMaxFillers || boundary_ - below < span) {
      held_.emplace_back(span, kSpan);
      boundary_ = 0;
      return;
    }
    munmap(reinterpret_cast<void*>(boundary_ - below), below + above);
    held_.emplace_back(span, boundary_ - below - span);
    held_.emplace_back(boundary_ + above, span + kSpan - boundary_ - above);
  }
  ~WindowAcross4GBoundary() {
    for (const auto& [at, bytes] : held_) munmap(reinterpret_cast<void*>(at), bytes);
  }
  WindowAcross4GBoundary(const WindowAcross4GBoundary&) = delete;
  WindowAcross4GBoundary& operator=(const WindowAcross4GBoundary&) = delete;

  // 0 when the address space could not be arranged.
  uintptr_t boundary() const { return boundary_; }

 private:
  std::vector<std::pair<uintptr_t, size_t>> held_;
  uintptr_t boundary_ = 0;
};

// On a 64-bit build game addresses are the low halves of host addresses,
// so a code block mapped across a 4 GB boundary of the host's addresses
// wraps in its middle. A call before the boundary reaches its stub past it
// across the wrap, as a pc wraps on the device: the load must link it, not
// refuse it as out of reach. The block is larger than the C library ever
// takes from its heap, so that it is mapped on its own, into the window;
// the stubs lie in the last megabyte of the window, past the boundary.
TEST_F(GameImages, LinksCallsAcrossTheWrapOfACodeBlockStraddlingA4GBoundary) {
  struct WrapCase {
    const char* what;
    bool thumb;
    uint32_t offset;  // of the call, before the boundary and within reach of the stubs
  };
  constexpr uint32_t kMemorySize = 33u << 20;
  const WrapCase cases[] = {
      {"an ARM call in the file's bytes", false, 2u << 20},
      // Within a Thumb call's 4 MB of the stubs lies only bss; the load
      // links it there, and zeroes the bss after.
      {"a Thumb call in the bss", true, 31u << 20},
  };
  configureThunks(true);
  for (const WrapCase& call : cases) {
    TestImage built = smallImage();
    built.memorySize = kMemorySize;
    built.names = {"writeDebugLine"};
    if (call.thumb) {
      built.thumbCalls = {{call.offset, 0}};
    } else {
      built.putWord(call.offset, 0xEB000000);  // bl
      built.armBranches = {{call.offset, 0}};
    }
    // Made before the window: the file's bytes must not be mapped there.
    const std::vector<uint8_t> bytes = built.file();
    reports.clear();
    GameImage* image = nullptr;
    {
      const WindowAcross4GBoundary window(64u << 20, 1u << 20);
      ASSERT_NE(window.boundary(), 0u) << "the address space could not be arranged";
      image = loadBytes(bytes);
    }
    EXPECT_NE(image, nullptr) << call.what << ": " << (reports.empty() ? "" : reports.back());
    if (image == nullptr) continue;
    EXPECT_TRUE(reports.empty()) << call.what << ": " << reports.front();
    const uint32_t at = address32(image->codeBlock + call.offset);
    const uint32_t stub = call.thumb ? stubThumbEntry(image, kWriteDebugLine) : stubArmEntry(image, kWriteDebugLine);
    ASSERT_GT(at, stub) << call.what << ": the block did not straddle the boundary, it lies at "
                        << static_cast<const void*>(image->codeBlock);
    if (!call.thumb) {
      EXPECT_EQ(armBranchDestination(codeWord(image, call.offset), at), stub) << call.what;
    }
    unloadGameImage(image);
  }
}
#endif

TEST_F(GameImages, ThumbCodeCannotRunOnArm4) {
  setDevice(1, 1);
  configureThunks(false);
  TestImage built = smallImage();
  built.architecture = 1;
  built.names = {"writeDebugLine"};
  built.thumbCalls = {{0, 0}};
  EXPECT_EQ(load(built), nullptr);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "This k7r image contains thumb code, it cannot run on a ARM4 processor");
}

// Hand-computed encodings.
TEST(BranchEncoding, ArmBranchesAndBlx) {
  // bl from 0x8000 to 0x9000: (0x9000 - 0x8008) / 4 = 0x3FE.
  EXPECT_EQ(encodeArmBranch(0xEB000000, 0x8000, 0x9000, false), 0xEB0003FEu);
  // A conditional branch keeps its condition.
  EXPECT_EQ(encodeArmBranch(0x0A123456, 0x8000, 0x8008, false), 0x0A000000u);
  // Backwards, 16 bytes behind the pc: -4 words.
  EXPECT_EQ(encodeArmBranch(0xEB000000, 0x8010, 0x8008, false), 0xEBFFFFFCu);
  // BLX to Thumb code at 0x9000 (bit 0 already cleared).
  EXPECT_EQ(encodeArmBranch(0xEB000000, 0x8000, 0x9000, true), 0xFA0003FEu);
}

TEST(BranchEncoding, ThumbBlAndBlx) {
  uint16_t first = 0xF000;
  uint16_t second = 0xF800;
  // bl from 0x8000 to 0x9000: (0x9000 - 0x8004) / 2 = 0x7FE halfwords.
  encodeThumbCall(&first, &second, 0x8000, 0x9000, true);
  EXPECT_EQ(first, 0xF000);
  EXPECT_EQ(second, 0xFFFE);
  // blx from 0x8002 to ARM code at 0x9000: the aligned pc is 0x8004, so
  // 0x7FE halfwords; the raw distance 0x7FD is rounded up to even.
  first = 0xF000;
  second = 0xF800;
  encodeThumbCall(&first, &second, 0x8002, 0x9000, false);
  EXPECT_EQ(first, 0xF000);
  EXPECT_EQ(second, 0xE800 | 0x7FE);
  // The rounding carries into the high half: from 0x8002 to 0x9004 the raw
  // distance is 0x7FF halfwords, rounded to 0x800 (high half 1, low half 0).
  first = 0xF000;
  second = 0xF800;
  encodeThumbCall(&first, &second, 0x8002, 0x9004, false);
  EXPECT_EQ(first, 0xF001);
  EXPECT_EQ(second, 0xE800);
  EXPECT_EQ(thumbCallDestination(first, second, 0x8002), 0x9004u);
  // A BL left by the compiler as BLX becomes BL for a Thumb target.
  first = 0xF000;
  second = 0xE800;
  encodeThumbCall(&first, &second, 0x8000, 0x8010, true);
  EXPECT_EQ(second, 0xF806);
  // Backwards: -0x10 bytes from the pc, -8 halfwords.
  first = 0xF000;
  second = 0xF800;
  encodeThumbCall(&first, &second, 0x8020, 0x8014, true);
  EXPECT_EQ(first, 0xF7FF);
  EXPECT_EQ(second, 0xFFF8);
}

// Random images against a straightforward statement of the linking rules.

// The function-table entries the generated images import.
constexpr int32_t kLinkedEntries[] = {300, kWriteDebugLine, kExitWithCode, 450};

struct SectionRecords {
  uint32_t type;  // 1 absolute, 2 ARM branch, 3 Thumb call, 4 pointer
  std::vector<uint32_t> offsets;
  std::vector<uint16_t> nameIndices;  // imports
};

void appendSection(std::vector<uint8_t>& area, const SectionRecords& section) {
  std::vector<uint8_t> body;
  TestImage::put32(body, static_cast<uint32_t>(section.offsets.size()));
  for (size_t i = 0; i < section.offsets.size(); ++i) {
    const uint32_t offset = section.offsets[i];
    if (section.type == 1) {
      TestImage::put32(body, offset);
    } else {
      TestImage::put16(body, static_cast<uint16_t>(offset >> 16));
      TestImage::put16(body, static_cast<uint16_t>(offset & 0xFFFF));
      TestImage::put16(body, section.nameIndices[i]);
    }
  }
  TestImage::put32(area, section.type);
  TestImage::put32(area, static_cast<uint32_t>(body.size() + 8));
  area.insert(area.end(), body.begin(), body.end());
}

// The loaded memory the linking rules give: the file's bytes placed, every
// record applied in section order to its word, the memory past the file's
// bytes zero.
class ReferenceImage {
 public:
  ReferenceImage(const TestImage& built, const GameImage* image, bool thunks, bool old)
      : built_(built), image_(image), thunks_(thunks), old_(old) {
    const uint32_t memory = built.memorySize;
    const uint32_t fileBytes = static_cast<uint32_t>(built.bytes.size());
    code_.assign(built.codeSize != 0 ? built.codeSize : memory, 0);
    data_.assign(built.codeSize != 0 ? memory - built.codeSize : 0, 0);
    for (uint32_t offset = 0; offset < fileBytes; ++offset) *byteAt(offset) = built.bytes[offset];
  }

  void apply(const SectionRecords& section) {
    for (size_t i = 0; i < section.offsets.size(); ++i) {
      const uint32_t offset = section.offsets[i];
      if (section.type == 1) {
        relocate(offset);
      } else {
        import(section.type, offset, kLinkedEntries[section.nameIndices[i]]);
      }
    }
  }

  // Past the file's bytes the loader zeroes whatever the records did there.
  void zeroPastFileBytes() {
    for (uint32_t offset = static_cast<uint32_t>(built_.bytes.size()); offset < built_.memorySize; ++offset) {
      *byteAt(offset) = 0;
    }
  }

  const std::vector<uint8_t>& code() const { return code_; }
  const std::vector<uint8_t>& data() const { return data_; }

 private:
  bool inData(uint32_t offset) const { return built_.codeSize != 0 && offset >= built_.codeSize; }
  uint8_t* byteAt(uint32_t offset) { return inData(offset) ? &data_[offset - built_.codeSize] : &code_[offset]; }
  uint32_t loadedAddress(uint32_t offset) const {
    return inData(offset) ? address32(image_->dataBlock + (offset - built_.codeSize))
                          : address32(image_->codeBlock + offset);
  }
  uint32_t word(uint32_t offset) {
    uint32_t value;
    std::memcpy(&value, byteAt(offset), 4);
    return value;
  }
  void setWord(uint32_t offset, uint32_t value) { std::memcpy(byteAt(offset), &value, 4); }

  void relocate(uint32_t offset) {
    const uint32_t value = word(offset);
    const uint32_t base = built_.linkBase;
    if (built_.codeSize == 0 || value < base + built_.codeSize) {
      setWord(offset, value - base + address32(image_->codeBlock));
    } else {
      setWord(offset, value - (base + built_.codeSize) + address32(image_->dataBlock));
    }
  }

  void import(uint32_t type, uint32_t offset, int32_t entry) {
    const uint32_t function = address32(reinterpret_cast<const void*>(loaderApiTable().functions[entry]));
    const uint32_t stubArm = stubArmEntry(image_, entry);
    const uint32_t stubThumb = stubThumbEntry(image_, entry);
    const uint32_t at = loadedAddress(offset);
    if (type == 4) {
      setWord(offset, thunks_ || old_ ? stubArm : function);
      return;
    }
    const bool thumbTarget = (function & 1) != 0;
    const uint32_t target = function & ~1u;
    if (type == 3) {
      const int64_t distance = static_cast<int64_t>(target) - (static_cast<int64_t>(at) + 4);
      const bool direct = !thunks_ && distance >= 0 && distance < (int64_t{1} << 22) && (thumbTarget || !old_);
      uint16_t halves[2];
      std::memcpy(halves, byteAt(offset), 4);
      encodeThumbCall(&halves[0], &halves[1], at, direct ? target : stubThumb, (direct && thumbTarget) || old_);
      std::memcpy(byteAt(offset), halves, 4);
      return;
    }
    const uint32_t instruction = word(offset);
    const int64_t distance = static_cast<int64_t>(target) - (static_cast<int64_t>(at) + 8);
    const bool inRange = !thunks_ && distance >= 0 && distance < (int64_t{1} << 25);
    const bool direct = inRange && (!thumbTarget || (!old_ && (instruction >> 24) == 0xEB && (target & 2) == 0));
    setWord(offset, encodeArmBranch(instruction, at, direct ? target : stubArm, direct && thumbTarget));
  }

  const TestImage& built_;
  const GameImage* image_;
  bool thunks_;
  bool old_;
  std::vector<uint8_t> code_;
  std::vector<uint8_t> data_;
};

// Random images of up to four chunks, split or whole, whose sections touch
// the same words (the same offset, or two bytes apart), lie across the chunk
// borders and the end of the file's bytes, lie in the bss, and come in
// rising order or out of it.
struct RandomImage {
  TestImage built;
  std::vector<SectionRecords> sections;
};

RandomImage makeRandomImage(std::mt19937& random) {
  RandomImage made;
  TestImage& built = made.built;
  const auto below = [&random](uint32_t limit) { return static_cast<uint32_t>(random() % limit); };
  const uint32_t fileBytes = 1 + below(3 * kImageReadChunkBytes + 9000);
  built.bytes.resize(fileBytes);
  for (uint8_t& byte : built.bytes) byte = static_cast<uint8_t>(random());
  built.memorySize = fileBytes + (below(3) == 0 ? 0 : below(5000));
  if (below(3) == 0 && built.memorySize > 16) built.codeSize = 8 + below(built.memorySize - 8);
  for (int32_t entry : kLinkedEntries) built.names.emplace_back(kApiEntryNames[entry]);
  // A word must lie in one block. Calls lie in the code block: the data
  // block of a split image may be placed beyond their reach of the stubs.
  // A word may reach past the file's bytes of either block, also where its
  // bytes inside them depend on those past (an ARM call keeps or drops the
  // stub by its top byte, a split image's word picks its block by its whole
  // value): the link reads the bss as zeros.
  const uint32_t codePart = built.codeSize != 0 ? built.codeSize : built.memorySize;
  const auto fits = [&](uint32_t offset, uint32_t type) {
    const bool call = type == 2 || type == 3;
    if (offset + 4 > (call ? codePart : built.memorySize)) return false;
    const auto across = [offset](uint32_t border) { return offset < border && offset + 4 > border; };
    return !across(codePart);
  };
  // False when a few tries found no place (a tiny image may have none).
  const auto someOffset = [&](uint32_t type, uint32_t* found) {
    for (int32_t tries = 0; tries < 100; ++tries) {
      uint32_t offset = 0;
      switch (below(5)) {
        case 0: offset = below(built.memorySize) & ~3u; break;
        case 1: offset = below(built.memorySize) & ~1u; break;
        case 2: offset = below(built.memorySize); break;
        case 3: {
          // Near a chunk border of either block.
          const uint32_t start = below(2) == 0 || built.codeSize == 0 ? 0 : built.codeSize;
          const uint32_t border = start + kImageReadChunkBytes * (1 + below(3));
          offset = border - 6 + below(12);
          break;
        }
        default:
          // Near the end of the file's bytes.
          offset = fileBytes + below(12) - std::min(fileBytes, 6u);
      }
      if (fits(offset, type)) {
        *found = offset;
        return true;
      }
    }
    return false;
  };
  const uint32_t sectionCount = 1 + below(5);
  for (uint32_t s = 0; s < sectionCount; ++s) {
    SectionRecords section;
    section.type = 1 + below(4);
    const uint32_t count = below(400);
    std::vector<uint32_t> offsets;
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t offset;
      if (!someOffset(section.type, &offset)) break;
      offsets.push_back(offset);
      // The same word again, or its neighbour two bytes on, in this section.
      if (below(8) == 0) offsets.push_back(offset);
      if (below(8) == 0 && fits(offset + 2, section.type)) offsets.push_back(offset + 2);
    }
    std::sort(offsets.begin(), offsets.end());
    if (below(5) == 0 && offsets.size() > 2) {
      // Out of order: a few records moved.
      for (uint32_t k = 0; k < 1 + below(3); ++k) {
        std::swap(offsets[below(static_cast<uint32_t>(offsets.size()))],
                  offsets[below(static_cast<uint32_t>(offsets.size()))]);
      }
    }
    section.offsets = offsets;
    for (size_t i = 0; i < offsets.size(); ++i) section.nameIndices.push_back(static_cast<uint16_t>(below(4)));
    made.sections.push_back(section);
  }
  // Words that several sections share, at the same offset and shifted.
  if (made.sections.size() > 1) {
    for (uint32_t k = 0; k < 20; ++k) {
      SectionRecords& from = made.sections[below(static_cast<uint32_t>(made.sections.size()))];
      SectionRecords& to = made.sections[below(static_cast<uint32_t>(made.sections.size()))];
      if (from.offsets.empty()) continue;
      uint32_t offset = from.offsets[below(static_cast<uint32_t>(from.offsets.size()))];
      if (below(2) == 0 && fits(offset + 2, to.type)) offset += 2;
      if (!fits(offset, to.type)) continue;
      const auto place = std::lower_bound(to.offsets.begin(), to.offsets.end(), offset);
      to.nameIndices.insert(to.nameIndices.begin() + (place - to.offsets.begin()), static_cast<uint16_t>(below(4)));
      to.offsets.insert(place, offset);
    }
  }
  for (const SectionRecords& section : made.sections) appendSection(built.extraSections, section);
  return made;
}

TEST_F(GameImages, RandomImagesLinkAsTheRulesSay) {
  std::mt19937 random(7);
  for (int32_t round = 0; round < 240; ++round) {
    const bool thunks = round % 2 == 1;
    const bool old = round % 4 >= 2;
    setDevice(old ? 0 : 12, 1);
    configureThunks(thunks);
    const RandomImage made = makeRandomImage(random);
    reports.clear();
    GameImage* image = load(made.built);
    ASSERT_NE(image, nullptr) << "round " << round << ": " << (reports.empty() ? "" : reports.back());
    ReferenceImage expected(made.built, image, thunks, old);
    for (const SectionRecords& section : made.sections) expected.apply(section);
    expected.zeroPastFileBytes();
    ASSERT_EQ(std::memcmp(image->codeBlock, expected.code().data(), expected.code().size()), 0) << "round " << round;
    if (!expected.data().empty()) {
      ASSERT_EQ(std::memcmp(image->dataBlock, expected.data().data(), expected.data().size()), 0) << "round " << round;
    }
    unloadGameImage(image);
  }
}

// Images whose words are patched as their bytes arrive, each case against
// the rules: sections that patch the same bytes, a word whose earlier
// patch waits for a later chunk, words across chunk borders and the end of
// the file's bytes, in the bss, in a split image's data, a second names
// section in force for later imports, and a section out of address order.
struct ArrivalCase {
  const char* what;
  uint32_t fileBytes;
  uint32_t memorySize;
  uint32_t codeSize;
  // Type 0: a names section listing kLinkedEntries in the order of its
  // nameIndices; the imports after it name entries through it.
  std::vector<SectionRecords> sections;
};

constexpr uint32_t kChunk = kImageReadChunkBytes;

const ArrivalCase kArrivalCases[] = {
    {"import words across chunk borders and in the last chunk",
     3 * kChunk + 1000,
     3 * kChunk + 1000,
     0,
     {{1, {16, kChunk - 2, 3 * kChunk + 996}, {}},
      {2, {kChunk - 2, 2 * kChunk - 1, 3 * kChunk + 500}, {0, 1, 2}},
      {4, {100, 2 * kChunk + 8, 3 * kChunk + 996}, {3, 0, 1}}}},
    {"an earlier section's word across a border patched before the words over it",
     2 * kChunk + 64,
     2 * kChunk + 64,
     0,
     {{1, {kChunk - 2}, {}}, {2, {kChunk - 8}, {1}}, {4, {kChunk - 4, kChunk + 8}, {2, 0}}}},
    {"an import waiting behind another import's word across a border",
     2 * kChunk + 64,
     2 * kChunk + 64,
     0,
     {{2, {8, kChunk - 1}, {0, 1}}, {4, {kChunk - 4, kChunk + 4}, {2, 3}}}},
    {"words across the end of the file's bytes and in the bss",
     2 * kChunk + 10,
     2 * kChunk + 200,
     0,
     {{1, {2 * kChunk + 4, 2 * kChunk + 100}, {}},
      {2, {2 * kChunk + 6, 2 * kChunk + 120}, {0, 1}},
      {4, {2 * kChunk + 8, 2 * kChunk + 40}, {2, 3}}}},
    {"a second names section for the imports after it",
     2 * kChunk,
     2 * kChunk,
     0,
     {{2, {8, kChunk + 8}, {0, 1}},
      {0, {}, {3, 2, 1, 0}},
      {4, {16, kChunk + 16, kChunk + 8}, {0, 1, 3}},
      {2, {24, kChunk + 24}, {2, 0}}}},
    {"a split image, with words in its data",
     2 * kChunk,
     2 * kChunk + 64,
     kChunk + 100,
     {{1, {kChunk - 2, kChunk + 92, kChunk + 200}, {}},
      {2, {kChunk - 2, kChunk + 90}, {0, 1}},
      {4, {kChunk + 92, kChunk + 300}, {2, 3}}}},
    {"a section out of address order ends the sections patched early",
     3 * kChunk,
     3 * kChunk,
     0,
     {{1, {2 * kChunk + 8, 16, 24}, {}}, {2, {16, 2 * kChunk + 8}, {0, 1}}, {4, {24, 40}, {2, 3}}}},
    {"imports before the absolute section that moves the same words",
     3 * kChunk,
     3 * kChunk,
     0,
     {{4, {16, kChunk + 8, 2 * kChunk + 100}, {0, 1, 2}},
      {2, {40, kChunk + 40}, {3, 0}},
      {1, {16, 40, kChunk + 8, kChunk + 40, 2 * kChunk + 100}, {}}}},
    {"an import section out of order between ordered ones",
     3 * kChunk,
     3 * kChunk,
     0,
     {{1, {8, kChunk + 4, 2 * kChunk}, {}},
      {2, {kChunk + 4, 8, 2 * kChunk + 12}, {0, 1, 2}},
      {4, {8, kChunk + 4, 2 * kChunk + 12}, {3, 2, 1}}}},
};

TEST_F(GameImages, WordsPatchedAsTheirBytesArriveLinkAsTheRulesSay) {
  struct Device {
    bool thunks;
    bool old;
  };
  std::mt19937 random(11);
  for (const Device device : {Device{false, false}, Device{true, false}, Device{true, true}}) {
    setDevice(device.old ? 0 : 12, 1);
    configureThunks(device.thunks);
    for (const ArrivalCase& arrival : kArrivalCases) {
      TestImage built;
      built.bytes.resize(arrival.fileBytes);
      for (uint8_t& byte : built.bytes) byte = static_cast<uint8_t>(random());
      built.memorySize = arrival.memorySize;
      built.codeSize = arrival.codeSize;
      // No byte of the relocation's delta is zero: moving a word changes
      // each of its bytes that a patch of another word may share.
      built.linkBase = 0x8D35B;
      for (int32_t entry : kLinkedEntries) built.names.emplace_back(kApiEntryNames[entry]);
      // What each section does in the rules' terms: imports name entries
      // through the names section in force.
      std::vector<SectionRecords> applied;
      std::vector<uint16_t> order = {0, 1, 2, 3};
      for (const SectionRecords& section : arrival.sections) {
        if (section.type == 0) {
          order = section.nameIndices;
          std::vector<uint8_t> body;
          TestImage::put16(body, static_cast<uint16_t>(order.size()));
          for (uint16_t index : order) {
            const std::string name = kApiEntryNames[kLinkedEntries[index]];
            body.insert(body.end(), name.begin(), name.end());
            body.push_back(0);
          }
          TestImage::put32(built.extraSections, 0);
          TestImage::put32(built.extraSections, static_cast<uint32_t>(body.size() + 8));
          built.extraSections.insert(built.extraSections.end(), body.begin(), body.end());
          continue;
        }
        appendSection(built.extraSections, section);
        SectionRecords rule = section;
        for (uint16_t& index : rule.nameIndices) index = order[index];
        applied.push_back(rule);
      }
      reports.clear();
      GameImage* image = load(built);
      ASSERT_NE(image, nullptr) << arrival.what << ": " << (reports.empty() ? "" : reports.back());
      ReferenceImage expected(built, image, device.thunks, device.old);
      for (const SectionRecords& section : applied) expected.apply(section);
      expected.zeroPastFileBytes();
      EXPECT_EQ(std::memcmp(image->codeBlock, expected.code().data(), expected.code().size()), 0)
          << arrival.what << ", thunks " << device.thunks << ", old " << device.old;
      if (!expected.data().empty()) {
        EXPECT_EQ(std::memcmp(image->dataBlock, expected.data().data(), expected.data().size()), 0)
            << arrival.what << ", thunks " << device.thunks << ", old " << device.old;
      }
      unloadGameImage(image);
    }
  }
}

}  // namespace
