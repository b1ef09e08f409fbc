/*
 * Tests a record store that keeps its records in one file and rewrites that file on a change. The
 * fixture gives it a private save folder, and the tests compare what the store reports with the
 * bytes on disk, mostly by closing and opening again. Damaged files are made from short text
 * descriptions. The last tests fork child processes and stop them in the middle of a commit, to
 * check that the file holds either the old image or the new one.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "FrameworkTest.h"
#include "RecordStorePlatform.h"
#include "midp/mid_DataInputStream.h"

namespace {

class RecordStoreTest : public FrameworkTest {
 protected:
  // Passing true lets a store that does not exist yet be opened as an empty one. The name is held
  // just for the call, so the store cannot rely on the caller's string.
  com_Ref<mid_RecordStore> open(const char16_t* name = u"resources.Settings") {
    com_Ref<mid_RecordStore> store;
    mid_RecordStore::openRecordStore(store.slot(), makeString(name).get(), true);
    return store;
  }

  // Shared by the opens within one test, so a store that is closed and opened again finds the file
  // it wrote before.
  RecordStorePlatform platform;
};

TEST_F(RecordStoreTest, ThreeRecordsComeBackEqualAfterCloseAndReopen) {
  const std::vector<std::vector<uint8_t>> records = {{1, 2, 3}, {}, std::vector<uint8_t>(300, 0xA5)};
  {
    com_Ref<mid_RecordStore> store = open();
    // An empty record goes in as a null array, and length -1 takes the whole of the others.
    for (const auto& bytes : records) store->addRecord(bytes.empty() ? nullptr : bytesOf(bytes).get(), 0, -1);
    store->closeRecordStore();
    EXPECT_FALSE(store->isOpen());
  }
  com_Ref<mid_RecordStore> store = open();
  ASSERT_EQ(store->getNumRecords(), 3);
  // A new store starts at version 1 and the three adds bring it to 4. Ids also start at 1, so the
  // next one is 4 as well.
  EXPECT_EQ(store->getVersion(), 4);
  EXPECT_EQ(store->getNextRecordID(), 4);
  for (int32_t id = 1; id <= 3; ++id) {
    com_Ref<com_ByteArray> got;
    store->getRecord(got.slot(), id);
    EXPECT_EQ(vectorOf(got.get()), records[static_cast<std::size_t>(id - 1)]) << "record " << id;
    EXPECT_EQ(store->getRecordSize(id), static_cast<int32_t>(records[static_cast<std::size_t>(id - 1)].size()));
  }
  // Counts record contents alone: 3 + 0 + 300. The file itself is larger.
  EXPECT_EQ(store->getSize(), 303);
  EXPECT_EQ(pendingName(), "");
}

// Pins the file format byte by byte. For 3 bytes of content the file is 43 bytes long, with the
// end word in the last four, from offset 39.
TEST_F(RecordStoreTest, OneRecordOfThreeBytesIsTheFortyThreeByteImage) {
  com_Ref<mid_RecordStore> store = open(u"one");
  EXPECT_EQ(store->addRecord(bytesOf({7, 8, 9}).get(), 0, 3), 1);
  const std::vector<uint8_t> file = platform.read("one");
  ASSERT_EQ(file.size(), 43u);
  rms::StoreImage expected;
  expected.lastId = 1;
  expected.storedWord = 1;
  expected.version = 2;
  // The time depends on the clock, so it is taken from the store to make the two images
  // comparable.
  expected.time = store->getLastModified();
  expected.records.push_back({1, {7, 8, 9}, std::nullopt});
  EXPECT_EQ(file, rms::encode(expected));
  EXPECT_EQ(std::memcmp(file.data(), "STOR", 4), 0);
  EXPECT_EQ(std::memcmp(file.data() + 39, "SEND", 4), 0);
  // Nothing of the commit is left beside the store.
  EXPECT_FALSE(platform.exists("one.new"));
}

// Opening alone leaves no trace on disk, so a store that is never changed has no file to find
// later.
TEST_F(RecordStoreTest, ANewStoreIsNotWrittenUntilItsFirstChange) {
  com_Ref<mid_RecordStore> store = open(u"fresh");
  EXPECT_EQ(store->getNumRecords(), 0);
  EXPECT_FALSE(platform.exists("fresh"));
}

// One file described as text, in which fields such as the count, the last id or a length can be
// set to values that disagree with the records.
struct FileCase {
  const char* name;
  const char* description;
  // -1: the file is found corrupt (deleted, the store starts empty);
  // otherwise the records the store opens with.
  int32_t records;
};

class DamagedFileTest : public RecordStoreTest, public ::testing::WithParamInterface<FileCase> {};

// Damage is not reported to the caller. The file is removed and the store opens empty, with ids
// starting at 1 again, no corrupt mark and no pending exception.
TEST_P(DamagedFileTest, IsDeletedOrReadAsThePartSays) {
  const FileCase& c = GetParam();
  platform.writeText("s", c.description);
  com_Ref<mid_RecordStore> store = open(u"s");
  ASSERT_TRUE(store);
  EXPECT_TRUE(store->isOpen());
  EXPECT_FALSE(store->isCorrupt());
  if (c.records < 0) {
    EXPECT_EQ(store->getNumRecords(), 0);
    EXPECT_EQ(store->getNextRecordID(), 1);
    EXPECT_FALSE(platform.exists("s")) << "a damaged file is deleted";
  } else {
    EXPECT_EQ(store->getNumRecords(), c.records);
    EXPECT_TRUE(platform.exists("s"));
  }
  EXPECT_EQ(pendingName(), "");
}

// The cases sit on both sides of the reader's limits: ids 1 to 16, at most 16 records and at most
// 65000 bytes in a record. The last id may not be below an id in use, nor above 16. A wrong start
// word condemns the file, while a wrong end word is tolerated.
INSTANTIATE_TEST_SUITE_P(
    Files, DamagedFileTest,
    ::testing::Values(
        FileCase{"Good", "record 1 hex=01\nrecord 2 empty\nrecord 3 text=abc\n", 3},
        FileCase{"LastIdBelowARecord", "store last=2\nrecord 1 hex=01\nrecord 3 hex=03\n", -1},
        FileCase{"DuplicateId", "store last=2\nrecord 1 hex=01\nrecord 1 hex=02\n", -1},
        FileCase{"IdZero", "store last=1\nrecord 0 hex=01\n", -1},
        FileCase{"IdSeventeen", "store last=17\nrecord 17 hex=01\n", -1},
        FileCase{"Length65000", "record 1 zeros=65000\n", 1}, FileCase{"Length65001", "record 1 zeros=65001\n", -1},
        FileCase{"LengthPastTheEnd", "record 1 hex=0102 length=9\n", -1},
        FileCase{"Count17", "store count=17\nrecord 1 hex=01\n", -1},
        FileCase{"CountNegative", "store count=0xFFFFFFFF\n", -1},
        FileCase{"BadStartWord", "store start=0x53544F53\nrecord 1 hex=01\n", -1},
        FileCase{"BadEndWordAlone", "store end=0\nrecord 1 hex=01\n", 1},
        FileCase{"Sixteen",
                 "record 1 empty\nrecord 2 empty\nrecord 3 empty\nrecord 4 empty\nrecord 5 empty\nrecord 6 empty\n"
                 "record 7 empty\nrecord 8 empty\nrecord 9 empty\nrecord 10 empty\nrecord 11 empty\n"
                 "record 12 empty\nrecord 13 empty\nrecord 14 empty\nrecord 15 empty\nrecord 16 empty\n",
                 16},
        // Deleted records leave gaps below the last id: legal, kept.
        FileCase{"GapLeftByADelete", "store last=3\nrecord 1 hex=01\nrecord 3 hex=03\n", 2},
        FileCase{"AllDeleted", "store last=5\n", 0}, FileCase{"LastIdPastSixteen", "store last=17\n", -1}),
    [](const ::testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

// Cuts a good image at every length from 0 to one byte short of whole. Even a file missing part of
// its end word is deleted, although the value of that word is not held against it.
TEST_F(RecordStoreTest, ShortFilesAreCorruptAtEveryLength) {
  rms::StoreImage image;
  image.lastId = 2;
  image.records = {{1, {1, 2, 3}, std::nullopt}, {2, {}, std::nullopt}};
  const std::vector<uint8_t> whole = rms::encode(image);
  for (std::size_t n = 0; n < whole.size(); ++n) {
    platform.write("s", std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(n)));
    com_Ref<mid_RecordStore> store = open(u"s");
    EXPECT_EQ(store->getNumRecords(), 0) << n << " bytes";
    EXPECT_FALSE(platform.exists("s")) << n << " bytes";
    // An open store is shared by later opens of the same name, so without this close the next
    // round would get this object and never read the shorter file.
    store->closeRecordStore();
  }
}

TEST_F(RecordStoreTest, DeletingARecordKeepsTheStoreReadable) {
  {
    com_Ref<mid_RecordStore> store = open();
    store->addRecord(bytesOf({1}).get(), 0, 1);
    store->addRecord(bytesOf({2}).get(), 0, 1);
    store->deleteRecord(1);
    store->closeRecordStore();
  }
  com_Ref<mid_RecordStore> store = open();
  ASSERT_EQ(store->getNumRecords(), 1);
  com_Ref<com_ByteArray> got;
  store->getRecord(got.slot(), 2);
  EXPECT_EQ(vectorOf(got.get()), std::vector<uint8_t>{2});
  // Deleting record 1 neither renumbers record 2 nor frees the id, so the next id stays 3.
  EXPECT_EQ(store->getNextRecordID(), 3);
  store->getRecord(got.slot(), 1);
  EXPECT_EQ(pendingName(), com_Exception::InvalidRecordIDException);
}

// Adding one to 0x7FFFFFFF would overflow a signed 32-bit number, so the version goes back to 1.
// The store is then opened again to show that the reader accepts this.
TEST_F(RecordStoreTest, AChangeAtTheLargestVersionStartsTheVersionAgainAndStaysReadable) {
  platform.writeText("s", "store version=0x7FFFFFFF\nrecord 1 hex=01\n");
  {
    com_Ref<mid_RecordStore> store = open(u"s");
    ASSERT_EQ(store->getNumRecords(), 1);
    EXPECT_EQ(store->getVersion(), INT32_MAX);
    EXPECT_EQ(store->addRecord(bytesOf({2}).get(), 0, 1), 2);
    EXPECT_EQ(store->getVersion(), 1);
    store->closeRecordStore();
  }
  com_Ref<mid_RecordStore> store = open(u"s");
  EXPECT_EQ(store->getNumRecords(), 2);
  EXPECT_EQ(store->getVersion(), 1);
  EXPECT_EQ(pendingName(), "");
}

TEST_F(RecordStoreTest, ASeventeenthRecordIsRefusedAndNothingIsWritten) {
  com_Ref<mid_RecordStore> store = open();
  for (int32_t i = 1; i <= 16; ++i) ASSERT_EQ(store->addRecord(bytesOf({static_cast<uint8_t>(i)}).get(), 0, 1), i);
  const std::vector<uint8_t> before = platform.read("resources.Settings");
  const int32_t version = store->getVersion();
  // The limit is checked before anything changes, so the count, the version and the file's bytes
  // are the same after the refusal.
  EXPECT_EQ(store->addRecord(bytesOf({17}).get(), 0, 1), -1);
  EXPECT_EQ(pendingName(), com_Exception::RecordStoreException);
  EXPECT_EQ(store->getNumRecords(), 16);
  EXPECT_EQ(store->getVersion(), version);
  EXPECT_EQ(platform.read("resources.Settings"), before);
}

// With 16 deleted there are 15 records, but the next id would be 17. The reader rejects a file
// with such an id, so saving it would lose the whole store at the next open.
TEST_F(RecordStoreTest, IdsUsedUpByDeletesAreRefusedRatherThanSavedUnreadable) {
  {
    com_Ref<mid_RecordStore> store = open();
    for (int32_t i = 1; i <= 16; ++i) store->addRecord(nullptr, 0, 0);
    store->deleteRecord(16);
    EXPECT_EQ(store->addRecord(nullptr, 0, 0), -1);
    EXPECT_EQ(pendingName(), com_Exception::RecordStoreException);
    store->closeRecordStore();
  }
  com_Exception::clear();
  com_Ref<mid_RecordStore> store = open();
  EXPECT_EQ(store->getNumRecords(), 15);
}

// The writer keeps to the same 65000-byte limit as the reader. A refused setRecord leaves the
// earlier contents in place.
TEST_F(RecordStoreTest, RecordsTooLongForTheFileAreRefused) {
  com_Ref<mid_RecordStore> store = open();
  const int32_t id = store->addRecord(bytesOf(std::vector<uint8_t>(65000, 1)).get(), 0, -1);
  EXPECT_EQ(id, 1);
  EXPECT_EQ(store->addRecord(bytesOf(std::vector<uint8_t>(65001, 1)).get(), 0, -1), -1);
  EXPECT_EQ(pendingName(), com_Exception::RecordStoreException);
  com_Exception::clear();
  store->setRecord(id, bytesOf(std::vector<uint8_t>(65001, 1)).get(), 0, -1);
  EXPECT_EQ(pendingName(), com_Exception::RecordStoreException);
  EXPECT_EQ(store->getRecordSize(id), 65000);
}

// Offset 1 and length 3 pick 2, 3 and 4. The source is changed after the add to show that the
// store made its own copy. Offset 3 and length 3 would end at 6, past the 5 bytes.
TEST_F(RecordStoreTest, RangesAreCheckedAndCopied) {
  com_Ref<mid_RecordStore> store = open();
  com_Ref<com_ByteArray> source = bytesOf({1, 2, 3, 4, 5});
  const int32_t id = store->addRecord(source.get(), 1, 3);
  (*source)[2] = 99;
  com_Ref<com_ByteArray> got;
  store->getRecord(got.slot(), id);
  EXPECT_EQ(vectorOf(got.get()), (std::vector<uint8_t>{2, 3, 4}));
  EXPECT_EQ(store->addRecord(source.get(), 3, 3), -1);
  EXPECT_EQ(pendingName(), com_Exception::IndexOutOfBoundsException);
  com_Exception::clear();
  // A null array empties the record without removing it. Reading it then clears the caller's
  // reference, which still held the earlier bytes, so callers have to expect null for an empty
  // record.
  store->setRecord(id, nullptr, 0, 0);
  store->getRecord(got.slot(), id);
  EXPECT_FALSE(got);
  EXPECT_EQ(store->getRecordSize(id), 0);
  store->setRecord(9, source.get(), 0, -1);
  EXPECT_EQ(pendingName(), com_Exception::InvalidRecordIDException);
}

// Both opens give the same object, which counts them. The first close just lowers the count, the
// second really closes the store, and a third has nothing to close and raises.
TEST_F(RecordStoreTest, OpeningTwiceAndClosingOnceStaysOpen) {
  com_Ref<mid_RecordStore> first = open();
  com_Ref<mid_RecordStore> second = open();
  EXPECT_EQ(first.get(), second.get());
  EXPECT_EQ(mid_RecordStore::openStoreCount(), 2);
  first->closeRecordStore();
  EXPECT_TRUE(second->isOpen());
  EXPECT_EQ(second->getNumRecords(), 0);
  second->closeRecordStore();
  EXPECT_FALSE(second->isOpen());
  EXPECT_EQ(mid_RecordStore::openStoreCount(), 0);
  EXPECT_EQ(pendingName(), "");
  second->closeRecordStore();
  EXPECT_EQ(pendingName(), com_Exception::RecordStoreNotOpenException);
}

// Runs the store's operations from a table so that one loop can check the exception. The ones that
// return a value answer -1, or 0 for the time, and the output references must stay empty.
TEST_F(RecordStoreTest, ClosedStoresRaiseNotOpen) {
  com_Ref<mid_RecordStore> store = open();
  store->addRecord(bytesOf({1}).get(), 0, 1);
  store->closeRecordStore();
  struct Call {
    const char* what;
    std::function<void()> call;
  };
  com_Ref<com_ByteArray> got;
  com_Ref<mid_String> name;
  const std::vector<Call> calls = {
      {"add", [&] { EXPECT_EQ(store->addRecord(nullptr, 0, 0), -1); }},
      {"set", [&] { store->setRecord(1, nullptr, 0, 0); }},
      {"get", [&] { store->getRecord(got.slot(), 1); }},
      {"delete", [&] { store->deleteRecord(1); }},
      {"count", [&] { EXPECT_EQ(store->getNumRecords(), -1); }},
      {"size", [&] { store->getRecordSize(1); }},
      {"modified", [&] { EXPECT_EQ(store->getLastModified(), 0); }},
      {"name", [&] { store->getName(name.slot()); }},
  };
  for (const Call& c : calls) {
    // Removes the exception of the previous call, which would otherwise hide a call that raised
    // nothing.
    com_Exception::clear();
    c.call();
    EXPECT_EQ(pendingName(), com_Exception::RecordStoreNotOpenException) << c.what;
  }
  EXPECT_FALSE(got);
  EXPECT_FALSE(name);
}

// The same delete succeeds once the store is closed, so a caller must balance its opens with
// closes first.
TEST_F(RecordStoreTest, DeletingAnOpenStoreRaisesAndKeepsTheFile) {
  com_Ref<mid_RecordStore> store = open();
  store->addRecord(bytesOf({1}).get(), 0, 1);
  mid_RecordStore::deleteRecordStore(makeString(u"resources.Settings").get());
  EXPECT_EQ(pendingName(), com_Exception::RecordStoreException);
  EXPECT_TRUE(platform.exists("resources.Settings"));
  com_Exception::clear();
  store->closeRecordStore();
  mid_RecordStore::deleteRecordStore(makeString(u"resources.Settings").get());
  EXPECT_EQ(pendingName(), "");
  EXPECT_FALSE(platform.exists("resources.Settings"));
}

// Joined to the save folder as it stands, this name would put the file in the parent folder, which
// is where the test looks for it.
TEST_F(RecordStoreTest, NamesStayInsideTheSaveDirectory) {
  com_Ref<mid_RecordStore> store = open(u"../outside");
  store->addRecord(bytesOf({1}).get(), 0, 1);
  EXPECT_FALSE(std::ifstream(platform.folder.path().parent_path() / "outside").good());
}

// Null and the empty string both become ".", so the directory is never an empty text.
TEST(RecordStoreFiles, AnEmptySaveDirectoryIsTheWorkingDirectory) {
  kwtv_RecordStoreFiles files;
  files.setSaveDirectory("");
  EXPECT_STREQ(files.saveDirectory(), ".");
  files.setSaveDirectory(nullptr);
  EXPECT_STREQ(files.saveDirectory(), ".");
  files.setSaveDirectory("/save");
  EXPECT_STREQ(files.saveDirectory(), "/save");
}

// --- kills during commits -----------------------------------------------------------------

// The record written by commit k: k's low byte, repeated 1 + k % 700 times,
// so a torn image cannot pass for a whole one.
std::vector<uint8_t> recordOfCommit(uint32_t k) { return std::vector<uint8_t>(1 + k % 700, static_cast<uint8_t>(k)); }

// Checks that the bytes are uniform and that their length belongs to a commit with that low byte.
// Six bytes of 5 match commit 5, as 1 + 5 % 700 is 6, while seven bytes of 5 match none. The
// pattern of byte and length repeats well within 256 * 700, so the search covers the later commits
// too.
bool isSomeCommitsRecord(const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return false;
  for (uint8_t b : bytes)
    if (b != bytes[0]) return false;
  for (uint32_t k = bytes[0]; k < 256 * 700; k += 256)
    if (recordOfCommit(k).size() == bytes.size()) return true;
  return false;
}

// Runs in the child: rewrites record 1 for ever, telling the parent after
// each commit.
[[noreturn]] void commitForever(int ready, uint32_t first) {
  com_Ref<mid_RecordStore> store;
  mid_RecordStore::openRecordStore(store.slot(), makeString(u"kills").get(), true);
  // The codes differ so that the parent can tell why a child ended. _exit leaves at once, without
  // running the exit handlers of the test process the child was copied from.
  if (!store || store->getNumRecords() != 1) _exit(3);
  for (uint32_t k = first;; ++k) {
    const std::vector<uint8_t> bytes = recordOfCommit(k);
    store->setRecord(1, bytesOf(bytes).get(), 0, -1);
    const char tick = 1;
    // The tick goes out after setRecord has returned, so a tick the parent receives stands for a
    // finished commit.
    if (write(ready, &tick, 1) != 1) _exit(4);
  }
}

TEST_F(RecordStoreTest, KillsDuringCommitsNeverLeaveAnUnreadableStore) {
  {
    com_Ref<mid_RecordStore> store = open(u"kills");
    // The store needs one record and must be closed before the fork, because the child rewrites
    // record 1 and should load it from the file.
    store->addRecord(bytesOf(recordOfCommit(0)).get(), 0, -1);
    store->closeRecordStore();
  }
  for (int round = 0; round < 200; ++round) {
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(pipeEnds[0]);
      // The factor gives each round its own starting commit, so the lengths and byte values vary
      // between rounds.
      commitForever(pipeEnds[1], static_cast<uint32_t>(round) * 7919u);
    }
    // The parent must drop its own writing end. Otherwise a child that died would never show up as
    // the end of the pipe, and the read below would wait for ever.
    close(pipeEnds[1]);
    // Let the child finish a varying number of commits, then kill it
    // wherever it is in the next one.
    char ticks[8];
    // Runs from 1 to 5, so it fits the 8-byte buffer. Round 7, for example, waits for 3 commits.
    std::size_t want = 1 + static_cast<std::size_t>(round % 5);
    while (want > 0) {
      // A read may deliver fewer ticks than asked for, hence the loop. Zero or less means that the
      // child is gone or the read failed.
      const ssize_t n = read(pipeEnds[0], ticks, want);
      if (n <= 0) break;
      want -= static_cast<std::size_t>(n);
    }
    kill(child, SIGKILL);
    int status = 0;
    // Waits until the child has really ended, so that it cannot still be writing when the file is
    // examined.
    waitpid(child, &status, 0);
    close(pipeEnds[0]);
    ASSERT_EQ(want, 0u) << "round " << round << ": the child stopped by itself, status " << status;

    rms::StoreImage image;
    std::string error;
    // Decodes the raw file before a store opens it. Opening would delete a damaged file and start
    // empty, which would lose the reason for the failure.
    ASSERT_TRUE(rms::decode(platform.read("kills"), &image, &error)) << "round " << round << ": " << error;
    com_Ref<mid_RecordStore> store = open(u"kills");
    ASSERT_EQ(store->getNumRecords(), 1) << "round " << round;
    com_Ref<com_ByteArray> got;
    store->getRecord(got.slot(), 1);
    EXPECT_TRUE(isSomeCommitsRecord(vectorOf(got.get()))) << "round " << round;
    // The next child inherits this process's state, so a store left open here would be handed to
    // it without a look at the file.
    store->closeRecordStore();
  }
}

// The commit step after which the child stops, and whether the file should hold the new record by
// then.
struct StopCase {
  int32_t step;
  bool newImage;
};

class CommitStopTest : public RecordStoreTest, public ::testing::WithParamInterface<StopCase> {};

// A commit stopped right after each of its steps leaves the old image or the
// new one.
TEST_P(CommitStopTest, LeavesOneWholeImage) {
  {
    com_Ref<mid_RecordStore> store = open(u"stop");
    store->addRecord(bytesOf({1, 1, 1}).get(), 0, -1);
    store->closeRecordStore();
  }
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A lambda can use a static variable without capturing it, so the hook needs no state of its
    // own.
    static int32_t stopAt = 0;
    stopAt = GetParam().step;
    // Set in the child alone, so the parent's later commits run through undisturbed.
    kwtv_RecordStoreFiles::setCommitStepHook([](int32_t step) {
      // Exit status 0 reports that the wanted step was reached.
      if (step == stopAt) _exit(0);
    });
    com_Ref<mid_RecordStore> store;
    mid_RecordStore::openRecordStore(store.slot(), makeString(u"stop").get(), true);
    store->setRecord(1, bytesOf({2, 2, 2, 2, 2}).get(), 0, -1);
    // Reached just when the commit ran to its end without meeting the step. The status 5 then
    // fails the parent's check, so a step that no longer occurs cannot pass unnoticed.
    _exit(5);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  // This open also shows that a leftover from the stopped commit does not get in the way of
  // loading the store.
  com_Ref<mid_RecordStore> store = open(u"stop");
  com_Ref<com_ByteArray> got;
  store->getRecord(got.slot(), 1);
  const std::vector<uint8_t> expected =
      GetParam().newImage ? std::vector<uint8_t>{2, 2, 2, 2, 2} : std::vector<uint8_t>{1, 1, 1};
  EXPECT_EQ(vectorOf(got.get()), expected);
  // The next change replaces whatever the stopped commit left beside it.
  store->setRecord(1, bytesOf({3}).get(), 0, -1);
  EXPECT_FALSE(platform.exists("stop.new"));
  // Deleting an open store is refused, so the close has to come first.
  store->closeRecordStore();
  mid_RecordStore::deleteRecordStore(makeString(u"stop").get());
  EXPECT_FALSE(platform.exists("stop"));
}

// After steps 1 and 2 the old record is still in force, and from step 3 on the new one is. A
// change in the order or number of commit steps needs a matching change here.
INSTANTIATE_TEST_SUITE_P(Steps, CommitStopTest,
                         ::testing::Values(StopCase{1, false}, StopCase{2, false}, StopCase{3, true}));

}  // namespace
