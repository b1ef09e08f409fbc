// The program-binary cache: blob layout, checksum, key and load rules.
#include "renderer/qv_ShaderCache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qv::ShaderCache;

// Hands save a fresh, empty vector each time, so two results can be compared byte for byte with
// ==.
std::vector<uint8_t> blobOf(const ShaderCache& cache) {
  std::vector<uint8_t> blob;
  cache.save(blob);
  return blob;
}

// The smallest blob is eight bytes: a four-byte entry count and a four-byte checksum. The CRC-32
// of four zero bytes is 0x2144DF1C, stored low byte first as 1C DF 44 21.
TEST(ShaderCacheBlob, EmptyCacheSavesCountAndChecksumOfFourZeroBytes) {
  ShaderCache cache;
  EXPECT_EQ(blobOf(cache), (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x00, 0x1C, 0xDF, 0x44, 0x21}));
}

// After the count, an entry takes twelve bytes for key, second argument and length, followed by
// its data. Here that makes 4 + (12 + 3) + (12 + 1) = 32 bytes, and the checksum brings the blob
// to 36. The key -2 shows that negative keys are written as two's complement, FE FF FF FF.
TEST(ShaderCacheBlob, EntriesAreWrittenLittleEndianInInsertionOrder) {
  ShaderCache cache;
  const uint8_t first[3] = {0xAA, 0xBB, 0xCC};
  const uint8_t second[1] = {0x11};
  ASSERT_TRUE(cache.put(0x01020304, 0x8740, first, 3));
  ASSERT_TRUE(cache.put(-2, 7, second, 1));
  const std::vector<uint8_t> blob = blobOf(cache);
  const std::vector<uint8_t> body = {2,    0,    0,    0,    0x04, 0x03, 0x02, 0x01, 0x40, 0x87, 0, 0, 3, 0, 0, 0,
                                     0xAA, 0xBB, 0xCC, 0xFE, 0xFF, 0xFF, 0xFF, 7,    0,    0,    0, 1, 0, 0, 0, 0x11};
  ASSERT_EQ(blob.size(), body.size() + 4);
  EXPECT_TRUE(std::equal(body.begin(), body.end(), blob.begin()));
  // The checksum covers the count as well as the entries, but not itself. Comparing its lowest and
  // highest byte is enough to pin the byte order.
  const uint32_t crc = ShaderCache::calculateCrc32(body.data(), int32_t(body.size()));
  EXPECT_EQ(blob[body.size()], uint8_t(crc));
  EXPECT_EQ(blob[body.size() + 3], uint8_t(crc >> 24));
}

TEST(ShaderCacheBlob, SaveAfterLoadReproducesTheBytes) {
  ShaderCache source;
  const uint8_t bytes[5] = {1, 2, 3, 4, 5};
  source.put(42, 1, bytes, 5);
  // An entry of length 0 is still an entry: it counts towards the size of 2 below and has to
  // survive the round trip.
  source.put(43, 1, bytes, 0);
  const std::vector<uint8_t> blob = blobOf(source);
  ShaderCache copy;
  copy.load(blob.data(), int32_t(blob.size()));
  EXPECT_EQ(copy.size(), 2);
  EXPECT_EQ(blobOf(copy), blob);
  ShaderCache::ShaderInfo found;
  ASSERT_TRUE(copy.find(42, &found));
  EXPECT_EQ(found.length, 5);
  EXPECT_EQ(found.data[4], 5);
}

TEST(ShaderCacheChecksum, MatchesZlibCrc32CheckValues) {
  const std::string check = "123456789";
  EXPECT_EQ(ShaderCache::calculateCrc32(reinterpret_cast<const uint8_t*>(check.data()), 9), 0xCBF43926u);
  EXPECT_EQ(ShaderCache::calculateCrc32(nullptr, 0), 0u);
}

TEST(ShaderCacheLoad, EmptyBlobLoadsClearsUpdatedAndLogs) {
  ShaderCache cache;
  const uint8_t bytes[1] = {9};
  // The put sets the updated flag and adds an entry, so the checks below can see load drop both.
  cache.put(1, 1, bytes, 1);
  ASSERT_TRUE(cache.isUpdated());
  const std::vector<uint8_t> empty = {0x00, 0x00, 0x00, 0x00, 0x1C, 0xDF, 0x44, 0x21};
  testing::internal::CaptureStdout();
  cache.load(empty.data(), 8);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(cache.size(), 0);
  EXPECT_FALSE(cache.isUpdated());
  EXPECT_NE(out.find("ShaderCache loaded. File size: 8, Num of shaders: 0"), std::string::npos) << out;
}

// Seven bytes cannot hold the count and the checksum. The old entry is dropped all the same, but
// unlike a successful load this path logs nothing and leaves the updated flag set.
TEST(ShaderCacheLoad, BlobOfSevenBytesIsIgnoredSilently) {
  ShaderCache cache;
  const uint8_t bytes[1] = {9};
  cache.put(1, 1, bytes, 1);
  const std::vector<uint8_t> shortBlob(7, 0);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  cache.load(shortBlob.data(), 7);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(cache.size(), 0);
  EXPECT_TRUE(cache.isUpdated());
}

class ShaderCacheFlippedByte : public testing::TestWithParam<int> {};

TEST_P(ShaderCacheFlippedByte, LogsChecksumFailureAndStaysEmpty) {
  ShaderCache source;
  const uint8_t bytes[4] = {1, 2, 3, 4};
  source.put(5, 6, bytes, 4);
  std::vector<uint8_t> blob = blobOf(source);
  // The blob has 4 + 12 + 4 + 4 = 24 bytes. The positions hit the count (0), the key (4), the top
  // byte of the length (15), the data (17) and the last checksum byte (23); 27 wraps round to 3,
  // the top byte of the count. CRC-32 detects any single flipped bit, so each case must fail on
  // the checksum.
  const size_t index = size_t(GetParam()) % blob.size();
  blob[index] ^= 0x01;
  ShaderCache cache;
  testing::internal::CaptureStderr();
  cache.load(blob.data(), int32_t(blob.size()));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Shader cache checksum failed!"), std::string::npos);
  EXPECT_EQ(cache.size(), 0);
  EXPECT_FALSE(cache.isUpdated());
}

INSTANTIATE_TEST_SUITE_P(Positions, ShaderCacheFlippedByte, testing::Values(0, 4, 15, 17, 23, 27));

TEST(ShaderCacheLoad, DropsEverythingWhenAnEntryRunsIntoTheChecksum) {
  // A blob whose checksum is right but whose entry length claims more bytes
  // than there are.
  std::vector<uint8_t> body = {1, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0, 200, 0, 0, 0, 1, 2, 3};
  // The checksum is taken over the bad body, so load gets past that test and has to notice by
  // itself that 200 bytes are claimed where three remain.
  const uint32_t crc = ShaderCache::calculateCrc32(body.data(), int32_t(body.size()));
  for (int shift = 0; shift < 32; shift += 8) body.push_back(uint8_t(crc >> shift));
  ShaderCache cache;
  cache.load(body.data(), int32_t(body.size()));
  EXPECT_EQ(cache.size(), 0);
}

TEST(ShaderCacheKey, FollowsTheShiftXorRule) {
  EXPECT_EQ(ShaderCache::calculateHash("a", ""), 97);
  // Worked through for "ab": 'a' gives 97, then 'b' gives 97 ^ (98 + (97 << 5) + (97 >> 2)) = 97 ^
  // 3226 = 3323.
  EXPECT_EQ(ShaderCache::calculateHash("ab", ""), 3323);
  // The two strings are hashed as one run of characters, so where the first ends and the second
  // begins makes no difference to the key.
  EXPECT_EQ(ShaderCache::calculateHash("a", "b"), ShaderCache::calculateHash("ab", ""));
  // High bytes count as unsigned and the right shift keeps the sign.
  EXPECT_EQ(ShaderCache::calculateHash("\xff", ""), 255);
  const std::string longText(64, 'z');
  const int32_t h = ShaderCache::calculateHash(longText.c_str(), "");
  // Sixty-four characters push the hash past 32 bits. The sum is kept unsigned so that it wraps in
  // a defined way, and it is cast to signed only for the right shift.
  uint32_t expected = 0;
  for (char c : longText) expected ^= uint32_t(uint8_t(c)) + (expected << 5) + uint32_t(int32_t(expected) >> 2);
  EXPECT_EQ(h, int32_t(expected));
}

TEST(ShaderCacheFind, MissLogsTheKeyAndFirstMatchWins) {
  ShaderCache cache;
  const uint8_t a[1] = {1};
  const uint8_t b[1] = {2};
  cache.put(7, 0, a, 1);
  // A second put under the same key does not replace the first; the earlier data is what find
  // returns.
  cache.put(7, 0, b, 1);
  ShaderCache::ShaderInfo found;
  ASSERT_TRUE(cache.find(7, &found));
  EXPECT_EQ(found.data[0], 1);
  testing::internal::CaptureStdout();
  // A miss is reported by the return value and a log line with the key in upper-case hex, without
  // a prefix. The test passes no output struct, as there is nothing to fill.
  EXPECT_FALSE(cache.find(0xABC, nullptr));
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Shader cache: program not found for hash: ABC"),
            std::string::npos);
}

TEST(ShaderCacheClear, KeepsTheUpdatedFlag) {
  ShaderCache cache;
  const uint8_t a[1] = {1};
  cache.put(1, 0, a, 1);
  cache.clear();
  EXPECT_EQ(cache.size(), 0);
  EXPECT_TRUE(cache.isUpdated());
}

}  // namespace
