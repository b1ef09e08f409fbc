/*
 * Checks how paths are mapped to drive slots and from there to folders on the host. The cases give
 * slots a root through setDriveRoot, mountRomAndRam or addExtraDrive, then ask driveIndexOfPath,
 * findDrive or drivePathToHost what becomes of a path. The drive table and the data subfolder are
 * shared state seen through fileSystemState, so roots and settings have to be in place before a
 * lookup. Failures show in the return value, and takeError then gives the recorded code and, on
 * request, its severity.
 */
#include <gtest/gtest.h>

#include <string>

#include "runtime/kernel/error_state.h"
#include "runtime/storage/file_api.h"
#include "runtime/storage/file_system.h"
#include "storage_fixture.h"

using namespace k7r;

namespace {

class Drives : public StorageTest {};

TEST_F(Drives, OnlyRawIsActiveAfterStart) {
  for (int32_t slot = 0; slot < kDriveSlotCount; ++slot) {
    EXPECT_EQ(fileSystemState()->drives[slot].active != 0, slot == kDriveRaw) << slot;
  }
  // raw is usable without any setup; a name whose slot has no root yet gives -1, the same answer
  // as a null path.
  EXPECT_EQ(driveIndexOfPath("raw:///tmp"), kDriveRaw);
  EXPECT_EQ(driveIndexOfPath("rom://a"), -1);
  EXPECT_EQ(driveIndexOfPath(nullptr), -1);
}

TEST_F(Drives, SetDriveRootMatchesTheNameWithoutCaseAndIgnoresOthers) {
  const std::string rom = folder("rom");
  setDriveRoot("ROM://", rom.c_str());
  EXPECT_EQ(driveIndexOfPath("Rom://x"), kDriveRom);
  EXPECT_EQ(fileSystemState()->drives[kDriveRom].readOnly, 1);
  // Neither an unknown name nor "rom:" without its slashes matches a slot. The loop shows that
  // setDriveRoot does not put such a name into an extra slot instead; those are filled by
  // addExtraDrive or the settings.
  setDriveRoot("disk://", rom.c_str());
  setDriveRoot("rom:", rom.c_str());
  for (int32_t slot = kFirstExtraDrive; slot < kDriveSlotCount; ++slot) {
    EXPECT_EQ(fileSystemState()->drives[slot].active, 0);
  }
  const std::string tmp = folder("tmp");
  setDriveRoot("tmp://", tmp.c_str());
  EXPECT_EQ(fileSystemState()->drives[kDriveTmp].readOnly, 0);
}

TEST_F(Drives, ADriveDeactivatedAndGivenARootAgainKeepsItsName) {
  const std::string ram = folder("ram");
  setDriveRoot("ram://", ram.c_str());
  // A null root switches the slot off. Its name has to survive this, because the next setDriveRoot
  // finds the slot by name again.
  setDriveRoot("ram://", nullptr);
  EXPECT_EQ(driveIndexOfPath("ram://x"), -1);
  setDriveRoot("ram://", ram.c_str());
  EXPECT_EQ(driveIndexOfPath("ram://x"), kDriveRam);
}

TEST_F(Drives, WritableDataFolderLeavesRomEmptyAndResolvesPlainPathsOnRam) {
  const std::string data = folder("data");
  writeHostFile(data + "/x", "1");
  setDriveRoot("ram://", data.c_str());
  // Only ram has a root here, so naming rom fails with 4 although "x" exists in the data folder.
  // The same file without a prefix is found on ram.
  EXPECT_EQ(findDrive("rom://x", 0, kErrorIndexFile), nullptr);
  EXPECT_EQ(takeError(), 4);
  DriveRecord* drive = findDrive("x", 0, kErrorIndexFile);
  ASSERT_NE(drive, nullptr);
  EXPECT_EQ(drive->index, kDriveRam);
}

TEST_F(Drives, APlainPathResolvesOnTheHighestSlotHoldingIt) {
  mountRomAndRam();
  const std::string cache = folder("cache");
  setDriveRoot("cache://", cache.c_str());
  writeHostFile(romRoot_ + "/f", "rom");
  writeHostFile(cache + "/f", "cache");
  // Both drives hold "f", and cache wins over rom because its slot is higher. Asking for a folder
  // of that name finds nothing, since both are files, and kFindQuiet keeps that failure from being
  // recorded.
  DriveRecord* drive = findDrive("f", 0, kErrorIndexFile);
  ASSERT_NE(drive, nullptr);
  EXPECT_EQ(drive->index, kDriveCache);
  EXPECT_EQ(findDrive("f", kFindFolder | kFindQuiet, kErrorIndexFile), nullptr);
  EXPECT_EQ(takeError(), 0);
}

TEST_F(Drives, WriteIntentOnRomIsRefusedWith1003) {
  mountRomAndRam();
  writeHostFile(romRoot_ + "/f", "rom");
  // A path that names rom cannot be moved to another drive, so write intent is refused outright.
  // Without the prefix, the same request copies the file to ram.
  EXPECT_EQ(findDrive("rom://f", kFindWriteIntent, kErrorIndexFile), nullptr);
  int32_t severity = 0;
  EXPECT_EQ(takeError(&severity), 1003);
  EXPECT_EQ(severity, 1);
}

TEST_F(Drives, WriteIntentOnAPlainPathCopiesTheRomFileToRamWithItsFolders) {
  mountRomAndRam();
  writeHostFile(romRoot_ + "/saves/save.dat", std::string(700, 's'));
  // The test creates "saves" only under the rom root, so the lookup has to make the folder on ram
  // before it can copy. It returns the ram drive, ready for writing, and the rom original keeps
  // its 700 bytes.
  DriveRecord* drive = findDrive("saves/save.dat", kFindWriteIntent, kErrorIndexFile);
  ASSERT_NE(drive, nullptr);
  EXPECT_EQ(drive->index, kDriveRam);
  EXPECT_EQ(readHostFile(ramRoot_ + "/saves/save.dat"), std::string(700, 's'));
  EXPECT_EQ(readHostFile(romRoot_ + "/saves/save.dat"), std::string(700, 's'));
}

TEST_F(Drives, NoCopyOnWriteFlagLeavesRamAlone) {
  mountRomAndRam();
  writeHostFile(romRoot_ + "/f", "rom");
  // With copying forbidden there is no writable "f" to return, so the lookup fails and must leave
  // no file behind on ram.
  EXPECT_EQ(findDrive("f", kFindWriteIntent | kFindNoCopyOnWrite | kFindQuiet, kErrorIndexFile), nullptr);
  EXPECT_FALSE(std::filesystem::exists(ramRoot_ + "/f"));
}

TEST_F(Drives, ParentFolderOfADrivePathIsTheDriveRoot) {
  mountRomAndRam();
  DriveRecord* drive = findDrive("ram://new.txt", kFindParentExists | kFindWriteIntent, kErrorIndexFile);
  ASSERT_NE(drive, nullptr);
  EXPECT_EQ(drive->index, kDriveRam);
  EXPECT_EQ(findDrive("ram://missing/new.txt", kFindParentExists, kErrorIndexFile), nullptr);
  EXPECT_EQ(takeError(), 4);
}

TEST_F(Drives, RawPathsNeedNoSearch) {
  // A raw path yields its drive even if nothing exists there, so a result does not prove the file
  // is present. With kFindFolder the folder is checked: the missing one gives null, the existing
  // one does not.
  DriveRecord* drive = findDrive(("raw://" + top_ + "/nothing-here").c_str(), 0, kErrorIndexFile);
  ASSERT_NE(drive, nullptr);
  EXPECT_EQ(drive->index, kDriveRaw);
  EXPECT_EQ(findDrive(("raw://" + top_ + "/nothing-here").c_str(), kFindFolder, kErrorIndexFile), nullptr);
  EXPECT_NE(findDrive(("raw://" + top_).c_str(), kFindFolder, kErrorIndexFile), nullptr);
}

struct HostPathCase {
  const char* path;
  int32_t result;
  const char* suffix;  // after the ram root; or the whole text on failure
  int32_t error;
};

class DrivePathToHostTable : public StorageTest, public ::testing::WithParamInterface<HostPathCase> {};

TEST_P(DrivePathToHostTable, MapsUnderTheRootOrRefuses) {
  mountRomAndRam();
  char out[kWorkPathSize];
  const HostPathCase& c = GetParam();
  // The buffer is written on failure too, with a marker text instead of a path, so callers have to
  // go by the result and not by the contents of out.
  EXPECT_EQ(drivePathToHost(out, c.path, kDriveRam, sizeof out, kErrorIndexFile), c.result) << c.path;
  if (c.result == 0) {
    EXPECT_EQ(std::string(out), ramRoot_ + c.suffix) << c.path;
  } else {
    EXPECT_STREQ(out, c.suffix) << c.path;
  }
  EXPECT_EQ(takeError(), c.error) << c.path;
}

// Refusal depends on the depth reached on the way, not on where the path ends. In "a/../../b" the
// depth goes 1, 0, then below the root, so it fails although "b" follows. A lone "." leaves the
// bare root without a trailing slash, backslashes become slashes, and a path without a prefix is
// placed on the slot passed in.
INSTANTIATE_TEST_SUITE_P(Drives, DrivePathToHostTable,
                         ::testing::Values(HostPathCase{"ram://a/b", 0, "/a/b", 0}, HostPathCase{"ram://", 0, "", 0},
                                           HostPathCase{"ram://.", 0, "", 0}, HostPathCase{"a\\b", 0, "/a/b", 0},
                                           HostPathCase{"ram:///a", 0, "/a", 0},
                                           HostPathCase{"ram://a/../../b", 1, " <invalid path>", 11},
                                           HostPathCase{"ram://..", 1, " <invalid path>", 11},
                                           HostPathCase{"ram://a/../..", 1, " <invalid path>", 11},
                                           HostPathCase{"ram://c:/x", 1, " <invalid path>", 11}));

TEST_F(Drives, DrivePathToHostChecksItsArguments) {
  mountRomAndRam();
  char out[kWorkPathSize];
  EXPECT_EQ(drivePathToHost(out, "", kDriveRam, sizeof out, kErrorIndexFile), 1);
  EXPECT_EQ(takeError(), 1);
  // The 6 characters of the prefix and 122 letters make 128, which is too long and gives error 11.
  // The other two refusals have their own codes: 1 for an empty path, 10 for a drive without a
  // root.
  const std::string tooLong = "ram://" + std::string(122, 'a');
  int32_t severity = 0;
  EXPECT_EQ(drivePathToHost(out, tooLong.c_str(), kDriveRam, sizeof out, kErrorIndexFile), 1);
  EXPECT_EQ(takeError(&severity), 11);
  EXPECT_EQ(severity, 2);
  EXPECT_EQ(drivePathToHost(out, "tmp://a", kDriveTmp, sizeof out, kErrorIndexFile), 1);
  EXPECT_EQ(takeError(), 10);
}

TEST_F(Drives, DataSubfolderGoesBetweenRootAndPathOnRomAndRamOnly) {
  mountRomAndRam();
  const std::string tmp = folder("tmp");
  setDriveRoot("tmp://", tmp.c_str());
  EXPECT_EQ(setDataSubfolder("/sub/./dir/"), 0);
  EXPECT_STREQ(fileSystemState()->dataSubfolder, "sub/dir");
  char out[kWorkPathSize];
  ASSERT_EQ(drivePathToHost(out, "ram://f", kDriveRam, sizeof out, kErrorIndexFile), 0);
  EXPECT_EQ(std::string(out), ramRoot_ + "/sub/dir/f");
  ASSERT_EQ(drivePathToHost(out, "tmp://f", kDriveTmp, sizeof out, kErrorIndexFile), 0);
  EXPECT_EQ(std::string(out), tmp + "/f");
  // A refused value must leave the earlier subfolder in force.
  EXPECT_EQ(setDataSubfolder(std::string(128, 'x').c_str()), 1);
  EXPECT_EQ(takeError(), 11);
  EXPECT_STREQ(fileSystemState()->dataSubfolder, "sub/dir");
}

class CaseMatching : public StorageTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CaseMatching, FindsAFileInAnotherLetterCaseOnlyWithoutFileUseCase) {
  setSetting("FileUseCase", GetParam() ? "1" : "0");
  mountRomAndRam();
  // This call carries FileUseCase over into the file system, so it has to come after setSetting
  // and before the open.
  readExtraDriveSettings();
  writeHostFile(ramRoot_ + "/data/level.bin", "L");
  const FileHandle file = openFile("Data/LEVEL.BIN", "rb");
  if (GetParam()) {
    EXPECT_EQ(file, 0);
    EXPECT_EQ(takeError(), 4);
  } else {
    ASSERT_NE(file, 0);
    EXPECT_EQ(readFileChar(file), 'L');
    closeFile(file);
  }
}

INSTANTIATE_TEST_SUITE_P(Drives, CaseMatching, ::testing::Bool());

TEST_F(Drives, MatchPathCaseCorrectsEveryComponentInPlace) {
  writeHostFile(top_ + "/One/two/Three.txt", "x");
  char path[kWorkPathSize];
  std::snprintf(path, sizeof path, "%s/one/TWO/three.TXT", top_.c_str());
  // The path is rewritten in its own buffer, so it must be a writable array. The result is 1 only
  // if every component was found; "none" has no match in any case and gives 0.
  EXPECT_EQ(matchPathCase(path), 1);
  EXPECT_EQ(std::string(path), top_ + "/One/two/Three.txt");
  std::snprintf(path, sizeof path, "%s/one/none", top_.c_str());
  EXPECT_EQ(matchPathCase(path), 0);
}

class ExtraDrives : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    setSetting("FileUseCase", "1");
  }
};

TEST_F(ExtraDrives, AreReadUntilTheFirstMissingIdAndSkipMissingFolders) {
  const std::string a = folder("a");
  setSetting("FileExtraDrive0ID", "dlc://");
  setSetting("FileExtraDrive0Prefix", a);
  setSetting("FileExtraDrive1ID", "gone://");
  setSetting("FileExtraDrive1Prefix", top_ + "/missing");
  // Reading stops at number 2, which has no ID. The drive whose folder is missing still takes the
  // second extra slot and keeps its name there, but stays inactive, so its paths give -1.
  readExtraDriveSettings();
  EXPECT_EQ(driveIndexOfPath("dlc://x"), kFirstExtraDrive);
  EXPECT_EQ(driveIndexOfPath("gone://x"), -1);
  EXPECT_STREQ(fileSystemState()->drives[kFirstExtraDrive + 1].name, "gone://");
  EXPECT_EQ(fileSystemState()->useCase, 1);
}

TEST_F(ExtraDrives, AnIdWithoutPrefixEndsTheReadingAndKeepsFileUseCaseOff) {
  setSetting("FileExtraDrive0ID", "dlc://");
  // The fixture set FileUseCase to 1, yet useCase stays 0: an incomplete drive entry ends the
  // reading before that setting takes effect.
  readExtraDriveSettings();
  EXPECT_EQ(driveIndexOfPath("dlc://x"), -1);
  EXPECT_EQ(fileSystemState()->useCase, 0);
}

TEST_F(ExtraDrives, ASixthIsSkippedAndRemovingOneFreesItsSlot) {
  for (int n = 0; n < 6; ++n) {
    const std::string id = "x" + std::to_string(n) + "://";
    const std::string path = folder("x" + std::to_string(n));
    // There are five extra slots, so n = 5 is refused. Once x2 is removed, x5 gets the freed third
    // slot.
    EXPECT_EQ(addExtraDrive(path.c_str(), id.c_str()), n < 5 ? 0 : 1) << n;
  }
  EXPECT_EQ(driveIndexOfPath("x5://a"), -1);
  EXPECT_EQ(removeExtraDrive("x2://"), 0);
  EXPECT_EQ(driveIndexOfPath("x2://a"), -1);
  EXPECT_EQ(addExtraDrive(folder("x5").c_str(), "x5://"), 0);
  EXPECT_EQ(driveIndexOfPath("x5://a"), kFirstExtraDrive + 2);
}

TEST_F(ExtraDrives, TakeOnlyPathsThatCarryTheirName) {
  const std::string extra = folder("extra");
  writeHostFile(extra + "/f", "x");
  ASSERT_EQ(addExtraDrive(extra.c_str(), "ext://"), 0);
  EXPECT_EQ(findDrive("f", kFindQuiet, kErrorIndexFile), nullptr);
  DriveRecord* drive = findDrive("ext://f", 0, kErrorIndexFile);
  ASSERT_NE(drive, nullptr);
  EXPECT_EQ(drive->index, kFirstExtraDrive);
}

TEST_F(Drives, ToOSPathGivesTheHostPathOfAnExistingFileToRead) {
  mountRomAndRam();
  writeHostFile(romRoot_ + "/game.k7r", "x");
  char out[kWorkPathSize];
  // Reading needs an existing file and gives the place where it was found, here rom. Writing
  // accepts a name that does not exist yet and points to ram.
  ASSERT_EQ(toOSPath(out, "game.k7r", kModeRead, sizeof out, kErrorIndexFile), 0);
  EXPECT_EQ(std::string(out), romRoot_ + "/game.k7r");
  ASSERT_EQ(toOSPath(out, "new.bin", kModeWrite, sizeof out, kErrorIndexFile), 0);
  EXPECT_EQ(std::string(out), ramRoot_ + "/new.bin");
}

TEST_F(Drives, RootFolderIsEmptyForRawAndAbsentForInactiveSlots) {
  // An empty root means raw paths are already host paths. Null stands for both an inactive slot
  // and a number outside the table, so it has to be ruled out before the text is used.
  EXPECT_STREQ(driveRootFolder(kDriveRaw), "");
  EXPECT_EQ(driveRootFolder(kDriveRom), nullptr);
  EXPECT_EQ(driveRootFolder(99), nullptr);
  mountRomAndRam();
  EXPECT_EQ(std::string(driveRootFolder(kDriveRom)), romRoot_);
}

}  // namespace
