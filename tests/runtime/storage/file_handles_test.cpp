/*
 * Exercises open files from mode parsing to closing: reads, writes, seeks, sharing, running out of
 * handles and files held in memory. The fixture mounts rom and ram first, so plain paths are
 * searched there; a typical case puts a file on the host, works on it through a handle and
 * compares the bytes on either side. Handles come from a table of 32 plus one internal record.
 * Small writes wait in a shared buffer, so the host file is complete only after a flush or a
 * close.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/kernel/error_state.h"
#include "runtime/kernel/subsystems.h"
#include "runtime/storage/file_api.h"
#include "runtime/storage/file_system.h"
#include "storage_fixture.h"

using namespace k7r;

namespace {

class FileHandles : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    mountRomAndRam();
  }
};

struct ModeCase {
  const char* mode;
  int32_t code;  // 0: refused
  bool binary;
};

class ParseOpenModeTable : public FileHandles, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ParseOpenModeTable, GivesTheModeCodeOrRefuses) {
  // The flag is compared only for accepted modes; after a refusal only the code 0 and the recorded
  // error count.
  bool binary = false;
  EXPECT_EQ(parseOpenMode(GetParam().mode, &binary, nullptr), GetParam().code) << GetParam().mode;
  if (GetParam().code != 0) {
    EXPECT_EQ(binary, GetParam().binary) << GetParam().mode;
  } else {
    int32_t severity = 0;
    EXPECT_EQ(takeError(&severity), 1000);
    EXPECT_EQ(severity, 2);
  }
}

// In these codes 8 is set for every mode that can read and 16 for every mode that can write: "r"
// is 9, and "r+" adds 16 to make 25; "w" is 20, and "w+" adds 8 to make 28. Only the first letter
// may be upper case, so "Rb" passes and "RB" does not. "b" and "+" may come in either order, and
// without "b" the file is text.
INSTANTIATE_TEST_SUITE_P(Modes, ParseOpenModeTable,
                         ::testing::Values(ModeCase{"rb", 9, true}, ModeCase{"rb+", 25, true},
                                           ModeCase{"r+b", 25, true}, ModeCase{"Rb", 9, true},
                                           ModeCase{"W+b", 28, true}, ModeCase{"rt", 9, false},
                                           ModeCase{"rU", 9, false}, ModeCase{"r", 9, false}, ModeCase{"w", 20, false},
                                           ModeCase{"a", 50, false}, ModeCase{"a+", 58, false},
                                           ModeCase{"ab+", 58, true}, ModeCase{"wbU", 20, true},
                                           ModeCase{"x", 0, false}, ModeCase{"rbx", 0, false}, ModeCase{"RB", 0, false},
                                           ModeCase{"", 0, false}, ModeCase{"+r", 0, false}));

TEST_F(FileHandles, WrittenBytesReadBackThroughANewHandle) {
  const FileHandle out = openFile("ram://f.bin", "wb");
  ASSERT_NE(out, 0);
  EXPECT_GE(out, kFirstFileHandle);
  EXPECT_LT(out, kFirstFileHandle + 32);
  std::string data;
  // Multiples of 7 cut to one byte run through all 256 values, since 7 and 256 share no factor.
  // CR, LF and zero bytes are therefore included, and binary mode must leave them unchanged.
  for (int i = 0; i < 3000; ++i) data.push_back(static_cast<char>(i * 7));
  EXPECT_EQ(writeFileData(data.data(), 1, 1000, out), 1000);
  for (int i = 1000; i < 3000; ++i)
    EXPECT_EQ(writeFileChar(static_cast<uint8_t>(data[i]), out), static_cast<uint8_t>(data[i]));
  EXPECT_EQ(closeFile(out), 0);
  EXPECT_EQ(readHostFile(ramRoot_ + "/f.bin"), data);

  const FileHandle in = openFile("f.bin", "rb");
  ASSERT_NE(in, 0);
  EXPECT_EQ(getFileSize(in), 3000);
  std::string back(3000, '\0');
  // The result counts whole items, not bytes: 100 items of 3 bytes move the position to 300. The
  // 400 single characters and the last 2300 bytes then end exactly at 3000, which checks that
  // block and character reads share one position.
  EXPECT_EQ(readFileData(back.data(), 3, 100, in), 100);
  EXPECT_EQ(tellFile(in), 300);
  for (int i = 300; i < 700; ++i) back[i] = static_cast<char>(readFileChar(in));
  EXPECT_EQ(readFileData(&back[700], 1, 2300, in), 2300);
  EXPECT_EQ(back, data);
  EXPECT_EQ(closeFile(in), 0);
}

TEST_F(FileHandles, TextModeTurnsCrLfIntoLfAndDropsAFinalCr) {
  // The eight bytes cover the three cases for CR. Before LF it is dropped, before another CR it
  // stays, and as the last byte of the file it is dropped, which leaves five. Block reads and
  // character reads must agree on this.
  writeHostFile(ramRoot_ + "/t.txt", std::string("a\r\nb\r\r\n\r", 8));
  const FileHandle file = openFile("t.txt", "r");
  ASSERT_NE(file, 0);
  char buffer[16] = {};
  EXPECT_EQ(readFileData(buffer, 1, sizeof buffer, file), 5);
  EXPECT_EQ(std::string(buffer, 5), "a\nb\r\n");
  closeFile(file);

  const FileHandle chars = openFile("t.txt", "rt");
  std::string got;
  for (int c; (c = readFileChar(chars)) >= 0;) got.push_back(static_cast<char>(c));
  EXPECT_EQ(got, "a\nb\r\n");
  closeFile(chars);

  const FileHandle binary = openFile("t.txt", "rb");
  EXPECT_EQ(readFileData(buffer, 1, sizeof buffer, binary), 8);
  closeFile(binary);
}

TEST_F(FileHandles, ReadingPastTheEndSetsTheEndFlagAndRecords1005) {
  writeHostFile(ramRoot_ + "/four", "abcd");
  const FileHandle file = openFile("four", "rb");
  char buffer[10];
  EXPECT_EQ(readFileData(buffer, 1, 10, file), 4);
  // Starts at -1 because the expected severity is 0; a call that left the variable alone would
  // otherwise pass.
  int32_t severity = -1;
  EXPECT_EQ(takeError(&severity), 1005);
  EXPECT_EQ(severity, 0);
  EXPECT_EQ(isFileAtEnd(file), 1);
  // A seek clears the end flag, even though the file was read to its end before. Reading exactly
  // the four bytes then succeeds as one item, and the next read has no whole item left and gives
  // 0.
  EXPECT_EQ(seekFile(file, 0, 0), 0);
  EXPECT_EQ(isFileAtEnd(file), 0);
  EXPECT_EQ(readFileData(buffer, 4, 1, file), 1);
  EXPECT_EQ(readFileData(buffer, 2, 1, file), 0);
  closeFile(file);
}

TEST_F(FileHandles, ReadFileLineStopsAfterLfOrWhenTheBufferIsFull) {
  writeHostFile(ramRoot_ + "/lines", "one\ntwo three\n");
  const FileHandle file = openFile("lines", "rb");
  char line[8];
  // Room for one character holds only the terminator, so the line is empty and nothing is
  // consumed: the next call still gets "one".
  EXPECT_STREQ(readFileLine(line, 1, file), "");
  EXPECT_STREQ(readFileLine(line, sizeof line, file), "one\n");
  // Eight bytes hold seven characters and the terminator. The line is cut after "two thr", and the
  // next call carries on with the rest.
  EXPECT_STREQ(readFileLine(line, sizeof line, file), "two thr");
  EXPECT_STREQ(readFileLine(line, sizeof line, file), "ee\n");
  EXPECT_EQ(readFileLine(line, sizeof line, file), nullptr);
  EXPECT_EQ(readFileLine(line, 0, file), nullptr);
  EXPECT_EQ(takeError(), 1);
  closeFile(file);
}

TEST_F(FileHandles, SeekRefusesTargetsBeforeTheStart) {
  writeHostFile(ramRoot_ + "/ten", "0123456789");
  const FileHandle file = openFile("ten", "rb");
  EXPECT_EQ(seekFile(file, -1, 0), 1);
  EXPECT_EQ(takeError(), 1);
  // Eleven back from the end of ten bytes is position -1, so it is refused, while -10 lands on 0.
  // An unknown origin such as 3 is refused with the same error.
  EXPECT_EQ(seekFile(file, -11, 2), 1);
  EXPECT_EQ(takeError(), 1);
  EXPECT_EQ(seekFile(file, 0, 3), 1);
  EXPECT_EQ(takeError(), 1);
  EXPECT_EQ(seekFile(file, -10, 2), 0);
  EXPECT_EQ(readFileChar(file), '0');
  // Relative seeks count from the position the caller sees. After one character that is 1, and 1 +
  // 4 gives '5'; the position is then 6, and 6 - 2 gives '4'.
  EXPECT_EQ(seekFile(file, 4, 1), 0);
  EXPECT_EQ(readFileChar(file), '5');
  EXPECT_EQ(seekFile(file, -2, 1), 0);
  EXPECT_EQ(readFileChar(file), '4');
  closeFile(file);
}

TEST_F(FileHandles, SmallWritesReachTheDriveOnlyWhenTheSharedBufferFills) {
  const FileHandle file = openFile("ram://w", "wb");
  const std::string hundred(100, 'w');
  const std::string host = ramRoot_ + "/w";
  for (int i = 0; i < 5; ++i) EXPECT_EQ(writeFileData(hundred.data(), 1, 100, file), 100);
  EXPECT_EQ(std::filesystem::file_size(host), 0u);
  // The sixth block no longer fits beside the 500 waiting bytes, so those go to the host and the
  // new 100 wait in their place. The flush brings the host file to 600. The later 600-byte write
  // reaches the host at once.
  EXPECT_EQ(writeFileData(hundred.data(), 1, 100, file), 100);
  EXPECT_EQ(std::filesystem::file_size(host), 500u);
  EXPECT_EQ(flushFile(file), 0);
  EXPECT_EQ(std::filesystem::file_size(host), 600u);
  const std::string big(600, 'b');
  EXPECT_EQ(writeFileData(big.data(), 1, 600, file), 600);
  EXPECT_EQ(std::filesystem::file_size(host), 1200u);
  closeFile(file);
}

TEST_F(FileHandles, ReadThenWriteOnOneHandleLandsAtTheLogicalPosition) {
  writeHostFile(ramRoot_ + "/rw", "0123456789");
  const FileHandle file = openFile("rw", "r+b");
  ASSERT_NE(file, 0);
  EXPECT_EQ(readFileChar(file), '0');
  EXPECT_EQ(readFileChar(file), '1');
  // The write must land at 2, right after the two characters taken, no matter how far the host
  // file has been read ahead.
  EXPECT_EQ(writeFileData("AB", 1, 2, file), 2);
  closeFile(file);
  EXPECT_EQ(readHostFile(ramRoot_ + "/rw"), "01AB456789");
}

struct SharingCase {
  const char* first;
  const char* second;
  bool secondOpens;
};

class SharingTable : public FileHandles, public ::testing::WithParamInterface<SharingCase> {};

TEST_P(SharingTable, WritersExcludeEveryOtherOpenOfTheSamePath) {
  writeHostFile(ramRoot_ + "/shared.dat", "x");
  const FileHandle first = openFile("shared.dat", GetParam().first);
  ASSERT_NE(first, 0);
  // Letter case does not make another file.
  const FileHandle second = openFile("ram://../ram/../SHARED.dat", GetParam().second);
  EXPECT_EQ(second, 0) << "path that climbs out is not the same file";
  // Takes the error of the climbing path, so that the check below sees the one from the third
  // open.
  takeError();
  // This is the open the table decides. It names the same file in other letters while the first
  // handle is still open, so a conflict must be found without regard to case.
  const FileHandle third = openFile("SHARED.DAT", GetParam().second);
  EXPECT_EQ(third != 0, GetParam().secondOpens);
  if (third == 0) {
    int32_t severity = 0;
    EXPECT_EQ(takeError(&severity), 1003);
    EXPECT_EQ(severity, 1);
  } else {
    closeFile(third);
  }
  closeFile(first);
}

// Only two readers may share a file. A writer is refused while a reader has it open, and a reader
// while a writer has it, whichever came first.
INSTANTIATE_TEST_SUITE_P(Sharing, SharingTable,
                         ::testing::Values(SharingCase{"rb", "rb", true}, SharingCase{"rb", "wb", false},
                                           SharingCase{"rb", "r+b", false}, SharingCase{"wb", "rb", false},
                                           SharingCase{"ab", "rb", false}, SharingCase{"r+b", "ab", false}));

TEST_F(FileHandles, The33rdOpenFailsWithError2UnlessInsideInternalUse) {
  writeHostFile(ramRoot_ + "/many", "m");
  std::vector<FileHandle> handles;
  // Opening one file 32 times is possible because all the handles only read. That fills the table,
  // so the next open fails for lack of a handle, not because of sharing.
  for (int i = 0; i < 32; ++i) {
    handles.push_back(openFile("many", "rb"));
    ASSERT_NE(handles.back(), 0) << i;
  }
  EXPECT_EQ(openFile("many", "rb"), 0);
  int32_t severity = 0;
  EXPECT_EQ(takeError(&severity), 2);
  EXPECT_EQ(severity, 2);

  // Internal use has a record outside the table, so this open works while all 32 handles are
  // taken. There is just one such record, always under the same handle, and closing it makes it
  // available again.
  enterInternalUse();
  const FileHandle internal = openFile("many", "rb");
  EXPECT_EQ(internal, kInternalFileHandle);
  EXPECT_EQ(readFileChar(internal), 'm');
  EXPECT_EQ(openFile("many", "rb"), 0);  // the internal record is taken
  EXPECT_EQ(closeFile(internal), 0);
  const FileHandle again = openFile("many", "rb");
  EXPECT_EQ(again, internal);
  closeFile(again);
  leaveInternalUse();

  EXPECT_EQ(closeFile(handles[5]), 0);
  // The only free place is the one just closed, so the old handle value comes back and is valid
  // again. The loop below therefore closes all 32.
  const FileHandle reopened = openFile("many", "rb");
  EXPECT_EQ(reopened, handles[5]);
  for (FileHandle handle : handles) closeFile(handle);
}

TEST_F(FileHandles, BadHandlesAreRefusedWithError1) {
  EXPECT_EQ(closeFile(1000), 1);
  EXPECT_EQ(takeError(), 1);
  EXPECT_EQ(closeFile(999), 1);
  EXPECT_EQ(readFileChar(1032), -1);
  // A bad handle counts as being at the end, so a loop that waits for the end flag stops instead
  // of running on.
  EXPECT_EQ(isFileAtEnd(5), 1);
  EXPECT_EQ(tellFile(0), -1);
  // The internal handle names nothing while the internal record is free.
  EXPECT_EQ(writeFileData("x", 1, 1, kInternalFileHandle), 0);
  EXPECT_EQ(takeError(), 1);
  EXPECT_EQ(closeFile(kInternalFileHandle), 1);
}

TEST_F(FileHandles, OpenFailsWhenTheSubsystemIsStopped) {
  terminateSubsystems(kSubsystemFile);
  // The stopped subsystem is reported as 5, not as the 4 that a missing "x" would give.
  EXPECT_EQ(openFile("x", "rb"), 0);
  int32_t severity = 0;
  EXPECT_EQ(takeError(&severity), 5);
  EXPECT_EQ(severity, 1);
}

TEST_F(FileHandles, OpeningAnEmptyPathEndsWithNotFound) {
  EXPECT_EQ(openFile("", "rb"), 0);
  EXPECT_EQ(takeError(), 4);
}

TEST_F(FileHandles, UpdatingARomOnlyFileCopiesItToRamFirst) {
  writeHostFile(romRoot_ + "/save.dat", "original");
  const FileHandle file = openFile("save.dat", "r+");
  ASSERT_NE(file, 0);
  // Eight bytes replace all eight of "original", so the ram copy shows only new text. The rom file
  // has to stay as it was.
  EXPECT_EQ(writeFileData("CHANGED!", 1, 8, file), 8);
  closeFile(file);
  EXPECT_EQ(readHostFile(romRoot_ + "/save.dat"), "original");
  EXPECT_EQ(readHostFile(ramRoot_ + "/save.dat"), "CHANGED!");
}

TEST_F(FileHandles, AnInternalUpdateOfARomOnlyFileKeepsItsOwnRecord) {
  // The copy to ram:// opens files of its own while the internal record is
  // already claimed for the outer open.
  writeHostFile(romRoot_ + "/cfg.txt", "a\r\nb");
  enterInternalUse();
  const FileHandle file = openFile("cfg.txt", "r+");
  ASSERT_NE(file, 0);
  char buffer[8] = {};
  // Text mode turns the four stored bytes into three. The check at the end of the case shows that
  // the copy on ram still has its CR, so copying must not convert line ends.
  EXPECT_EQ(readFileData(buffer, 1, sizeof buffer, file), 3);
  EXPECT_STREQ(buffer, "a\nb");
  EXPECT_EQ(closeFile(file), 0);
  leaveInternalUse();
  EXPECT_EQ(readHostFile(ramRoot_ + "/cfg.txt"), "a\r\nb");
}

TEST_F(FileHandles, RomFilesCannotBeOpenedForWritingByName) {
  writeHostFile(romRoot_ + "/ro", "r");
  // Naming rom rules out the copy to ram that "save.dat" gets above, so the open itself is
  // refused.
  EXPECT_EQ(openFile("rom://ro", "r+b"), 0);
  EXPECT_EQ(takeError(), 1003);
}

TEST_F(FileHandles, MemoryFilesClampSeeksAndRefuseWritesPastTheEnd) {
  char buffer[10] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
  const FileHandle file = openFileFromMemory(buffer, sizeof buffer);
  ASSERT_NE(file, 0);
  // Seeking past the end stops at the end here: 20 becomes 10.
  EXPECT_EQ(seekFile(file, 20, 0), 0);
  EXPECT_EQ(tellFile(file), 10);
  EXPECT_EQ(seekFile(file, 9, 0), 0);
  // Three bytes at position 9 would need 12 of the 10 available. The write is refused as a whole,
  // so even the one byte that would fit is not stored.
  EXPECT_EQ(writeFileData("abc", 1, 3, file), 0);
  int32_t severity = 0;
  EXPECT_EQ(takeError(&severity), 12);
  EXPECT_EQ(severity, 2);
  EXPECT_EQ(buffer[9], '9');
  EXPECT_EQ(seekFile(file, 2, 0), 0);
  EXPECT_EQ(writeFileData("ab", 1, 2, file), 2);
  // The change shows in the caller's array before the handle is closed. The handle works on that
  // memory directly, so the array has to outlive it.
  EXPECT_EQ(std::string(buffer, 10), "01ab456789");
  char back[4];
  EXPECT_EQ(readFileData(back, 1, 4, file), 4);
  EXPECT_EQ(std::string(back, 4), "4567");
  EXPECT_EQ(getFileSize(file), 10);
  closeFile(file);
  EXPECT_EQ(openFileFromMemory(nullptr, 4), 0);
  EXPECT_EQ(takeError(), 1);
}

TEST_F(FileHandles, AFailedDirectReadCountsAsNoBytes) {
  // A folder opens for reading on the host, but every read of it fails.
  const FileHandle folder = openFileEx(top_.c_str(), "rb", true);
  ASSERT_NE(folder, 0);
  std::vector<char> buffer(600);
  // A large block, a small block and a single character must all report the failure as no data, so
  // that a failing host read is not mistaken for a byte count.
  EXPECT_EQ(readFileData(buffer.data(), 1, 600, folder), 0);
  EXPECT_EQ(readFileData(buffer.data(), 1, 10, folder), 0);
  EXPECT_EQ(readFileChar(folder), -1);
  closeFile(folder);
}

TEST_F(FileHandles, OpenFileExTakesTheHostPathUnchanged) {
  writeHostFile(top_ + "/as given/x.k7r", "K");
  const std::string path = top_ + "/as given/./x.k7r";
  // The path needs no drive prefix, and its space and "./" go to the host as they are.
  const FileHandle file = openFileEx(path.c_str(), "rb", true);
  ASSERT_NE(file, 0);
  EXPECT_EQ(readFileChar(file), 'K');
  closeFile(file);
}

TEST_F(FileHandles, ClosingTheDriveClosesItsFiles) {
  writeHostFile(ramRoot_ + "/x", "x");
  const FileHandle file = openFile("ram://x", "rb");
  ASSERT_NE(file, 0);
  // Taking the root away closes the files open on that drive. Handles kept from before are then
  // refused like ones that were never opened.
  setDriveRoot("ram://", nullptr);
  EXPECT_EQ(closeFile(file), 1);
}

}  // namespace
