/*
 * Exercises folder listings, file creation, renaming, deletion and path queries against real
 * folders on the host. The tests lay out files under romRoot_ and ramRoot_, call the storage
 * functions with plain or drive-qualified paths, and compare the return value with the host's own
 * view of the result. Failures are checked in two steps: the call returns its failure value, and
 * takeError or takeFileError then yields the code, so the code is read before the next storage
 * call. The last test drops privileges in a child process, because root ignores folder
 * permissions.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "runtime/kernel/error_state.h"
#include "runtime/storage/file_api.h"
#include "runtime/storage/file_system.h"
#include "storage_fixture.h"

using namespace k7r;

namespace {

// Both drives are mounted before each test, so a path without a drive name can resolve to rom or
// ram.
class FileQueries : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    mountRomAndRam();
  }
  std::vector<std::string> list(const char* path) {
    std::vector<std::string> names;
    FileList* listing = openFileList(path);
    if (listing == nullptr) return {"<none>"};
    char name[kListingNameSize];
    while (nextFileListEntry(listing, name, sizeof name) == 0) names.push_back(name);
    EXPECT_EQ(closeFileList(listing), 0);
    return names;
  }
};

using Names = std::vector<std::string>;

TEST_F(FileQueries, ListingMergesRomAndRamInByteOrderWithoutDuplicates) {
  writeHostFile(romRoot_ + "/a.txt", "");
  writeHostFile(ramRoot_ + "/a.txt", "");
  writeHostFile(ramRoot_ + "/b.txt", "");
  writeHostFile(romRoot_ + "/A.txt", "");
  // a.txt exists in both roots but appears once. A.txt comes first because 'A' is byte 65 and 'a'
  // is byte 97.
  EXPECT_EQ(list("."), (Names{"A.txt", "a.txt", "b.txt"}));
  EXPECT_EQ(list("rom://"), (Names{"A.txt", "a.txt"}));
  EXPECT_EQ(list("ram://"), (Names{"a.txt", "b.txt"}));
}

TEST_F(FileQueries, ListingManyNamesGrowsTheBufferAndKeepsOrder) {
  Names expected;
  // Files are created in descending order and alternate between the roots: i = 0 writes file-299
  // to rom, i = 1 writes file-298 to ram. Neither the creation order nor one root alone can
  // therefore produce the expected list.
  for (int i = 0; i < 300; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "file-%03d-with-a-longer-name", 299 - i);
    writeHostFile((i % 2 == 0 ? romRoot_ : ramRoot_) + "/many/" + name, "");
  }
  // The number is padded to three digits, so counting up gives byte order as well.
  for (int i = 0; i < 300; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "file-%03d-with-a-longer-name", i);
    expected.push_back(name);
  }
  EXPECT_EQ(list("many"), expected);
}

TEST_F(FileQueries, ListingSkipsNamesThatDoNotFitTheEntryBuffer) {
  // A name of 127 characters fills 128 bytes with its terminator and is the longest one listed.
  // Names of 128 and 200 characters are left out whole, not cut short, and the rest of the folder
  // is still listed.
  writeHostFile(ramRoot_ + "/long/" + std::string(127, 'k'), "");
  writeHostFile(ramRoot_ + "/long/" + std::string(128, 'x'), "");
  writeHostFile(ramRoot_ + "/long/" + std::string(200, 'y'), "");
  writeHostFile(ramRoot_ + "/long/short", "");
  EXPECT_EQ(list("long"), (Names{std::string(127, 'k'), "short"}));
}

TEST_F(FileQueries, ListingWithoutPathNamesTheActiveDrivesButNotRaw) {
  const std::string extra = folder("extra");
  ASSERT_EQ(addExtraDrive(extra.c_str(), "dlc://"), 0);
  // A null path asks for drive names instead of files. The drive added last comes first, as these
  // names are sorted too.
  EXPECT_EQ(list(nullptr), (Names{"dlc://", "ram://", "rom://"}));
}

TEST_F(FileQueries, ListingErrors) {
  EXPECT_EQ(openFileList(""), nullptr);
  EXPECT_EQ(takeError(), 11);
  EXPECT_EQ(openFileList("nowhere"), nullptr);
  EXPECT_EQ(takeError(), 4);
  EXPECT_EQ(openFileList("tmp://x"), nullptr);
  EXPECT_EQ(takeError(), 4);
  folder("ram/empty");
  EXPECT_EQ(list("empty"), Names{});
}

TEST_F(FileQueries, AFifthListingFailsUntilOneIsClosed) {
  // Four listings may be open at once; the fifth open returns null with code 2.
  FileList* listings[4];
  for (auto& listing : listings) {
    listing = openFileList(".");
    ASSERT_NE(listing, nullptr);
  }
  EXPECT_EQ(openFileList("."), nullptr);
  int32_t severity = 0;
  EXPECT_EQ(takeError(&severity), 2);
  EXPECT_EQ(severity, 2);
  EXPECT_EQ(closeFileList(listings[2]), 0);
  FileList* again = openFileList(".");
  // Closing the third listing frees its slot, and the next open hands back the same pointer.
  EXPECT_EQ(again, listings[2]);
  // The reopened listing is listings[2] as well, so this loop closes it too and again needs no
  // close of its own.
  for (auto* listing : listings) closeFileList(listing);
  EXPECT_EQ(closeFileList(listings[0]), 1);
  EXPECT_EQ(takeError(), 1);
}

TEST_F(FileQueries, TheEndOfAListingRecords1004EveryTime) {
  writeHostFile(ramRoot_ + "/one", "");
  FileList* listing = openFileList("ram://");
  char name[8];
  EXPECT_EQ(nextFileListEntry(listing, name, sizeof name), 0);
  EXPECT_STREQ(name, "one");
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(nextFileListEntry(listing, name, sizeof name), 1);
    // Starting from -1 proves that takeError really stored the 0.
    int32_t severity = -1;
    EXPECT_EQ(takeError(&severity), 1004);
    EXPECT_EQ(severity, 0);
  }
  // A null buffer is an argument error with code 1, even on a listing that has already reached its
  // end, so callers can tell the two failures apart by the code.
  EXPECT_EQ(nextFileListEntry(listing, nullptr, 8), 1);
  EXPECT_EQ(takeError(), 1);
  closeFileList(listing);
}

TEST_F(FileQueries, CreateDirectoryRefusesExistingFoldersAndFiles) {
  EXPECT_EQ(createDirectory("d"), 0);
  EXPECT_TRUE(std::filesystem::is_directory(ramRoot_ + "/d"));
  EXPECT_EQ(createDirectory("d"), 1);
  EXPECT_EQ(takeError(), 1001);
  writeHostFile(ramRoot_ + "/f", "");
  EXPECT_EQ(createDirectory("f"), 1);
  EXPECT_EQ(takeError(), 1001);
  // The folder is created with mode 0770 less the process mask: a mask of 022 gives 0750.
  EXPECT_EQ((std::filesystem::status(ramRoot_ + "/d").permissions() & std::filesystem::perms::all),
            std::filesystem::perms(0770) & ~std::filesystem::perms(umask(0) & 0777));
}

TEST_F(FileQueries, FilesCreatedOnRstAreSharedAndElsewherePrivate) {
  const std::string rst = folder("rst");
  setDriveRoot("rst://", rst.c_str());
  // The mask can only be read by setting it, so it is set to 0 and put back at once, before the
  // files are created.
  const mode_t mask = umask(0);
  umask(mask);
  for (const char* path : {"rst://shared", "ram://private"}) {
    const FileHandle file = openFile(path, "wb");
    ASSERT_NE(file, 0) << path;
    closeFile(file);
  }
  struct stat info;
  ASSERT_EQ(stat((rst + "/shared").c_str(), &info), 0);
  // With a mask of 022 the shared file ends up as 0644 and the private one as 0600.
  EXPECT_EQ(info.st_mode & 0777, 0666u & ~mask);
  ASSERT_EQ(stat((ramRoot_ + "/private").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u & ~mask);
}

TEST_F(FileQueries, RenameOnlyMovesFilesWithinOneDrive) {
  writeHostFile(romRoot_ + "/r", "");
  writeHostFile(ramRoot_ + "/x", "x");
  folder("ram/dir");
  // Renaming a file to its own name succeeds and must leave it in place, as the later steps still
  // use x.
  EXPECT_EQ(renameFile("x", "x"), 0);
  // A folder as the source counts as not found.
  EXPECT_EQ(renameFile("dir", "y"), 1);
  EXPECT_EQ(takeError(), 4);
  EXPECT_EQ(renameFile("rom://r", "ram://b"), 1);
  EXPECT_EQ(takeError(), 1003);
  // An existing folder as the target is refused, and x keeps its name for the rename below.
  EXPECT_EQ(renameFile("x", "dir"), 1);
  EXPECT_EQ(takeError(), 1001);
  EXPECT_EQ(renameFile("x", "y"), 0);
  EXPECT_EQ(readHostFile(ramRoot_ + "/y"), "x");
}

TEST_F(FileQueries, DeleteAndTruncateWorkOnRamOnly) {
  writeHostFile(romRoot_ + "/r", "rom");
  writeHostFile(ramRoot_ + "/t", "0123456789");
  EXPECT_EQ(truncateFile("t", 4), 0);
  EXPECT_EQ(readHostFile(ramRoot_ + "/t"), "0123");
  // r exists only on rom, so the plain path resolves there and the delete fails with the host file
  // untouched.
  EXPECT_EQ(deleteFile("r"), 1);
  EXPECT_TRUE(std::filesystem::exists(romRoot_ + "/r"));
  EXPECT_EQ(deleteFile("t"), 0);
  EXPECT_FALSE(std::filesystem::exists(ramRoot_ + "/t"));
  EXPECT_EQ(deleteFile("t"), 1);
  EXPECT_EQ(takeError(), 4);
  folder("ram/full");
  writeHostFile(ramRoot_ + "/full/f", "");
  // A folder must be emptied first: 1002 while it holds f, success once f is gone.
  EXPECT_EQ(deleteDirectory("full"), 1);
  EXPECT_EQ(takeError(), 1002);
  EXPECT_EQ(deleteFile("full/f"), 0);
  EXPECT_EQ(deleteDirectory("full"), 0);
}

TEST_F(FileQueries, SizesTimesAndKinds) {
  writeHostFile(ramRoot_ + "/s", std::string(1234, 's'));
  folder("ram/dir");
  EXPECT_EQ(getFileSizeByPath("s"), 1234);
  EXPECT_EQ(queryPathDrive("s", 4), 1234);
  EXPECT_EQ(getFileSizeByPath("ram://dir"), -1);
  EXPECT_EQ(takeError(), 4);
  EXPECT_EQ(getFileSizeByPath(("raw://" + ramRoot_ + "/dir").c_str()), -1);
  EXPECT_EQ(takeError(), 6);
  EXPECT_EQ(queryPathDrive("s", 0), 1);
  EXPECT_EQ(queryPathDrive("s", 1), 0);
  EXPECT_EQ(queryPathDrive("dir", 1), 1);
  EXPECT_EQ(queryPathDrive("s", 2), 0);
  struct stat info;
  ASSERT_EQ(stat((ramRoot_ + "/s").c_str(), &info), 0);
  // Times are in milliseconds, made from the host's whole seconds, hence the factor of 1000.
  EXPECT_EQ(getFileModifiedTime("s"), static_cast<int64_t>(info.st_mtime) * 1000);
  EXPECT_EQ(queryPathDrive("s", 5), static_cast<int64_t>(info.st_mtime) * 1000);
  EXPECT_EQ(getFileModifiedTime("missing"), -1);
  EXPECT_GT(queryPathDrive("dir", 8), 0);
  EXPECT_GE(queryPathDrive("dir", 6), 0);
  EXPECT_EQ(queryPathDrive("s", 7), -1);
  EXPECT_EQ(queryPathDrive(nullptr, 0), -1);
  EXPECT_EQ(getFileSystemProperty(1), 1);
  struct statvfs ramSpace;
  ASSERT_EQ(statvfs(ramRoot_.c_str(), &ramSpace), 0);
  // Widened to 64 bits before multiplying, so that a large disk does not overflow the product.
  const uint64_t total = static_cast<uint64_t>(ramSpace.f_blocks) * ramSpace.f_frsize;
  // The property is a signed 32-bit number, so a drive of 2 GiB or more reports 2147483647.
  EXPECT_EQ(getFileSystemProperty(2), static_cast<int32_t>(std::min<uint64_t>(total, 0x7fffffff)));
  EXPECT_EQ(getFileSystemProperty(9), -1);
  EXPECT_GE(getDriveFreeSpace(kDriveRam), 0);
  EXPECT_EQ(getDriveFreeSpace(kDriveTmp), 0);
  EXPECT_EQ(apiStub374(), 1);
  EXPECT_EQ(takeError(), 1);
}

TEST_F(FileQueries, WritableKindCopiesARomOnlyFileToRam) {
  writeHostFile(romRoot_ + "/only-rom", "r");
  EXPECT_EQ(queryPathDrive("only-rom", 3), 1);
  EXPECT_EQ(readHostFile(ramRoot_ + "/only-rom"), "r");
  EXPECT_EQ(queryPathDrive("rom://only-rom", 3), 0);
  EXPECT_EQ(queryPathDrive("missing", 3), -1);
  EXPECT_EQ(takeError(), 4);
}

TEST_F(FileQueries, QueriesSeeDataStillInTheSharedBuffer) {
  const FileHandle file = openFile("ram://pending", "wb");
  ASSERT_EQ(writeFileData("abc", 1, 3, file), 3);
  // The file is still open, so the three written bytes must be counted before any close: 3, not 0.
  EXPECT_EQ(queryPathDrive("pending", 4), 3);
  closeFile(file);
}

TEST_F(FileQueries, StringPropertiesNameTheDriveAndTheHostPath) {
  writeHostFile(romRoot_ + "/r", "");
  char out[kWorkPathSize];
  EXPECT_STREQ(getFileStringProperty("r", 7, out, sizeof out), "rom://");
  ASSERT_NE(getFileStringProperty("r", 9, out, sizeof out), nullptr);
  EXPECT_EQ(std::string(out), romRoot_ + "/r");
  EXPECT_EQ(getFileStringProperty("missing", 9, out, sizeof out), nullptr);
  EXPECT_EQ(takeError(), 4);
  EXPECT_EQ(getFileStringProperty("r", 8, out, sizeof out), nullptr);
  EXPECT_EQ(takeError(), 1);
  char small[4];
  // A short buffer cuts the text instead of failing: four bytes hold "rom" and the terminator.
  EXPECT_STREQ(getFileStringProperty("r", 7, small, sizeof small), "rom");
}

TEST_F(FileQueries, HostErrnoMapsToFileCodes) {
  const std::pair<int, int32_t> cases[] = {{ENOENT, 4},    {ENOTDIR, 4},      {EACCES, 1003},
                                           {EEXIST, 1001}, {ENOTEMPTY, 1002}, {EBUSY, 9}};
  for (const auto& [hostErrno, code] : cases) {
    recordHostError(hostErrno);
    EXPECT_EQ(takeFileError(), code) << hostErrno;
  }
}

// Runs the check as the unprivileged user "nobody" in a child process, as
// permission refusals never reach root. The child's exit status is the
// number of failed expectations.
int runAsNobody(const std::function<int()>& check) {
  struct passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) return -1;
  pid_t child = fork();
  if (child == 0) {
    // The group goes first, because a process that has given up root may no longer change its
    // group. Status 100 marks a failed switch, and _exit keeps the child from running the parent's
    // exit handlers.
    if (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) _exit(100);
    _exit(check());
  }
  int status = 0;
  waitpid(child, &status, 0);
  // The exit status is meaningful only after a normal exit, so a child ended by a signal is
  // reported as 101.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

TEST_F(FileQueries, ARefusedRemovalRecords1003) {
  writeHostFile(ramRoot_ + "/locked/f", "x");
  if (geteuid() != 0) {
    // Removing a file needs write permission on its folder, not on the file, so 0555 on the folder
    // is enough for the refusal. The mode is restored so that the contents can be removed again.
    chmod((ramRoot_ + "/locked").c_str(), 0555);
    EXPECT_EQ(deleteFile("locked/f"), 1);
    EXPECT_EQ(takeError(), 1003);
    chmod((ramRoot_ + "/locked").c_str(), 0755);
    return;
  }
  // The child needs to reach the folder: open the path to it for others.
  chmod(top_.c_str(), 0755);
  chmod(ramRoot_.c_str(), 0755);
  chmod((ramRoot_ + "/locked").c_str(), 0555);
  const int failures = runAsNobody([] {
    // Expectations that fail in the child would be lost with its memory, so failures are counted
    // and leave through the exit status. The mounted drives are there because fork copies the
    // parent's state.
    int failed = 0;
    if (deleteFile("locked/f") != 1) ++failed;
    if (takeFileError() != 1003) ++failed;
    if (openFile("locked/new", "wb") != 0) ++failed;
    if (takeFileError() != 1003) ++failed;
    return failed;
  });
  if (failures == -1) GTEST_SKIP() << "no user \"nobody\" to run the permission case as";
  EXPECT_EQ(failures, 0);
  EXPECT_TRUE(std::filesystem::exists(ramRoot_ + "/locked/f"));
}

}  // namespace
