/*
 * Tests the storage of one block of data guarded by a checksum. putSecureData writes an Adler-32
 * sum followed by the data to a file on ram, and getSecureData returns the block only if length
 * and sum agree. The tests build the same record independently, compare it with the host file,
 * damage or replace that file, and read the code with takeSecureError after a failure. A copy on
 * rom is read as long as ram has none. The last test kills writer processes at random moments to
 * show that a store replaces the block as a whole.
 */
#include "runtime/storage/secure_storage.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "storage_fixture.h"

using namespace k7r;

namespace {

class SecureStorageTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    mountRomAndRam();
  }
  std::string ramFile() const { return ramRoot_ + "/appdata.q5k"; }
  static int32_t takeSecureError() { return takeSecureStorageError(); }
  static uint32_t adler(const std::string& bytes) {
    // 1 is the standard starting value of an Adler-32 sum.
    return static_cast<uint32_t>(adler32(1, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
  }
  static std::string record(const std::string& data) {
    uint32_t sum = adler(data);
    std::string bytes;
    // The sum is stored low byte first, whatever the byte order of the host: 0x11223344 becomes 44
    // 33 22 11. Ten bytes of data thus make a record of 14.
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>(sum >> (8 * i));
    return bytes + data;
  }
  // Reads length bytes; the result and the recorded code.
  std::pair<int32_t, int32_t> read(uint32_t length, std::string* out = nullptr) {
    // Prefilled with 0x55, so bytes that the read leaves untouched do not pass for zeros or data.
    std::string buffer(length, '\x55');
    int32_t result = getSecureData(buffer.data(), length);
    if (out != nullptr) *out = buffer;
    return {result, takeSecureError()};
  }
  const std::string data_ = "0123456789";
};

TEST_F(SecureStorageTest, StoresChecksumAndDataAndReadsThemBack) {
  ASSERT_EQ(putSecureData(data_.data(), 10), 0);
  std::string file = readHostFile(ramFile());
  ASSERT_EQ(file.size(), 14u);
  EXPECT_EQ(file, record(data_));
  std::string back;
  EXPECT_EQ(read(10, &back), std::make_pair(0, 0));
  EXPECT_EQ(back, data_);
  // No staging file stays behind.
  EXPECT_FALSE(std::filesystem::exists(ramFile() + ".new"));
}

struct ReadCase {
  const char* name;
  uint32_t length;
  int32_t code;
};

TEST_F(SecureStorageTest, ReadsOfTheWrongLengthFail) {
  ASSERT_EQ(putSecureData(data_.data(), 10), 0);
  // Asking for less than is stored has its own code, 1000. Asking for more gives 1001, the same
  // code as a damaged block.
  const ReadCase cases[] = {{"shorter than stored", 8, 1000}, {"longer than stored", 12, 1001}, {"one more", 11, 1001}};
  for (const ReadCase& c : cases) EXPECT_EQ(read(c.length), std::make_pair(1, c.code)) << c.name;
}

TEST_F(SecureStorageTest, AnyChangedByteIsAMismatch) {
  ASSERT_EQ(putSecureData(data_.data(), 10), 0);
  const std::string good = readHostFile(ramFile());
  // Covers the checksum in bytes 0 to 3 as well as the data in bytes 4 to 13. Flipping the lowest
  // bit changes a byte by one, which always shows in the sum.
  for (size_t at = 0; at < good.size(); ++at) {
    std::string bad = good;
    bad[at] = static_cast<char>(bad[at] ^ 0x01);
    writeHostFile(ramFile(), bad);
    EXPECT_EQ(read(10), std::make_pair(1, 1001)) << "byte " << at;
  }
  // Files too short to hold a checksum are mismatches too, not reads of
  // undefined bytes.
  for (const std::string& stub : {std::string("\x01"), std::string("\x0b\x00\x0b", 3)}) {
    // One and three bytes, both less than the four of a checksum.
    writeHostFile(ramFile(), stub);
    EXPECT_EQ(read(10), std::make_pair(1, 1001)) << stub.size() << " bytes";
  }
}

TEST_F(SecureStorageTest, ErasingAndMissingBlocks) {
  EXPECT_EQ(read(10), std::make_pair(1, 4));
  EXPECT_EQ(putSecureData(nullptr, 0), 0);  // nothing to erase
  EXPECT_EQ(takeSecureError(), 0);
  ASSERT_EQ(putSecureData(data_.data(), 10), 0);
  // A null pointer means erase, whatever the length says. Afterwards a read fails with 4, as if
  // nothing had ever been stored.
  EXPECT_EQ(putSecureData(nullptr, 10), 0);
  EXPECT_FALSE(std::filesystem::exists(ramFile()));
  EXPECT_EQ(read(10), std::make_pair(1, 4));
}

TEST_F(SecureStorageTest, BadArguments) {
  // Length 0 with a real pointer is an error and not a request to erase.
  EXPECT_EQ(putSecureData(data_.data(), 0), 1);
  EXPECT_EQ(takeSecureError(), 1);
  EXPECT_EQ(getSecureData(nullptr, 10), 1);
  EXPECT_EQ(takeSecureError(), 1);
  char buffer[4];
  EXPECT_EQ(getSecureData(buffer, 0), 1);
  EXPECT_EQ(takeSecureError(), 1);
}

TEST_F(SecureStorageTest, LongestBlockIsStoredAndALongerOneRefusedKeepingThePrevious) {
  std::string longest(kMaxSecureDataLength, '\0');
  // As 31 is odd, the pattern runs through all 256 byte values before it repeats, so a block
  // shifted by a few bytes would not compare equal.
  for (size_t i = 0; i < longest.size(); ++i) longest[i] = static_cast<char>(i * 31 + 7);
  ASSERT_EQ(putSecureData(longest.data(), kMaxSecureDataLength), 0);
  std::string back;
  EXPECT_EQ(read(kMaxSecureDataLength, &back), std::make_pair(0, 0));
  EXPECT_EQ(back, longest);
  // The record's 16-bit length would hold 65535 + 1 - 4 bytes as 0: refused
  // instead of stored cut short.
  std::string tooLong(kMaxSecureDataLength + 1, 'x');
  EXPECT_EQ(putSecureData(tooLong.data(), static_cast<uint32_t>(tooLong.size())), 1);
  EXPECT_EQ(takeSecureError(), 1);
  EXPECT_EQ(read(kMaxSecureDataLength, &back), std::make_pair(0, 0));
  EXPECT_EQ(back, longest);
}

TEST_F(SecureStorageTest, ReadOnlyCopyOnRomIsReadButCannotBeErased) {
  writeHostFile(romRoot_ + "/appdata.q5k", record(data_));
  std::string back;
  EXPECT_EQ(read(10, &back), std::make_pair(0, 0));
  EXPECT_EQ(back, data_);
  // Erasing succeeds when there is no block at all, but fails with 6 when the only copy lies on
  // rom.
  EXPECT_EQ(putSecureData(nullptr, 0), 1);
  EXPECT_EQ(takeSecureError(), 6);
  // A store goes to ram:// and from then on is the one read.
  ASSERT_EQ(putSecureData("abc", 3), 0);
  EXPECT_EQ(read(3, &back), std::make_pair(0, 0));
  EXPECT_EQ(back, "abc");
}

TEST_F(SecureStorageTest, KilledWritersNeverLeaveABrokenBlock) {
  // A writer process stores blocks of varying length in a loop and is killed
  // at a random moment; whatever it was doing, the file holds one complete
  // block whose checksum matches.
  std::mt19937 random(4321);
  // Stored before the first round, so a complete block exists even if the first writer is killed
  // before it finishes a store.
  ASSERT_EQ(putSecureData(data_.data(), 10), 0);
  for (int round = 0; round < 30; ++round) {
    pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      std::vector<uint8_t> block;
      // The loop has no exit: the child never returns into the test and ends only through the
      // signal.
      for (uint32_t i = 0;; ++i) {
        // Lengths range from 1 to 60000 and jump with each store: 1, 7920, 15839 and so on. The
        // fill byte changes as well, so remains of two stores would not match one checksum.
        block.assign(1 + (i * 7919u) % 60000u, static_cast<uint8_t>(i));
        putSecureData(block.data(), static_cast<uint32_t>(block.size()));
      }
    }
    // Waits between 200 and 20199 microseconds, so the signal meets the writer at different
    // stages.
    usleep(200 + random() % 20000);
    // SIGKILL cannot be caught, so the writer has no chance to finish or tidy up.
    kill(writer, SIGKILL);
    int status = 0;
    // The file is examined only after the writer is gone and can no longer change it.
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    std::string file = readHostFile(ramFile());
    // Four bytes of checksum and at least one of data, as the shortest block written has length 1.
    ASSERT_GE(file.size(), 5u) << "round " << round;
    std::string block = file.substr(4);
    EXPECT_EQ(file, record(block)) << "round " << round;
    std::string back;
    EXPECT_EQ(read(static_cast<uint32_t>(block.size()), &back), std::make_pair(0, 0)) << "round " << round;
  }
}

}  // namespace
