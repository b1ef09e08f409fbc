// The saved-state container: its checksum, the layout written, and the
// checks a reader makes, in their order.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ozm_StateFile.h"

namespace {

std::vector<uint8_t> bytesOf(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Reads a 32-bit little-endian word byte by byte, independent of the host's byte order and
// alignment. The caller makes sure that at + 3 is inside the vector.
uint32_t wordAt(const std::vector<uint8_t>& bytes, size_t at) {
  return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
         uint32_t(bytes[at + 3]) << 24;
}

// The inverse of wordAt: the lowest byte goes first, and the four bytes must already exist.
void setWord(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) bytes[at + i] = uint8_t(value >> (8 * i));
}

// Re-seals a hand-edited file so that only the edited field is wrong.
void reseal(std::vector<uint8_t>& file) { setWord(file, 0, ozm_stateFileChecksum(file.data() + 4, file.size() - 4)); }

TEST(StateFileChecksum, KnownValues) {
  const std::vector<uint8_t> abc = bytesOf("abc");
  EXPECT_EQ(ozm_stateFileChecksum(abc.data(), abc.size()), 0xFB515711u);
  EXPECT_EQ(ozm_stateFileChecksum(nullptr, 0), 0u);
  // Bytes count as unsigned: 0xFF is 255, not -1.
  const uint8_t high[] = {0xFF};
  // The sum is 0x9E377AB8; a signed byte would give 0x9E3779B8 instead.
  EXPECT_EQ(ozm_stateFileChecksum(high, 1), 0x9E3779B9u + 255u);
}

TEST(StateFile, WritesChecksumVersionLengthAndBody) {
  const std::string body = "---\nstate: 17\n...\n";
  const std::vector<uint8_t> file = ozm_buildStateFile(body.data(), body.size());
  // The header is three words: checksum at 0, version at 4 and body length at 8, so the body
  // starts at 12. The checksum covers everything after itself, the version and length included.
  ASSERT_EQ(file.size(), 12 + body.size());
  EXPECT_EQ(wordAt(file, 0), ozm_stateFileChecksum(file.data() + 4, file.size() - 4));
  EXPECT_EQ(wordAt(file, 4), 2u);
  EXPECT_EQ(wordAt(file, 8), body.size());
  EXPECT_EQ(std::string(file.begin() + 12, file.end()), body);

  ozm_StateFileView view;
  // Asserted, because the next line reads through view.body, which is null after a failed read.
  ASSERT_EQ(ozm_readStateFile(file.data(), file.size(), &view), OZM_STATE_FILE_OK);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(view.body), view.bodySize), body);
  EXPECT_EQ(view.version, 2u);
}

TEST(StateFile, EmptyBodyIsAWholeFile) {
  const std::vector<uint8_t> file = ozm_buildStateFile(nullptr, 0);
  ASSERT_EQ(file.size(), 12u);
  ozm_StateFileView view;
  EXPECT_EQ(ozm_readStateFile(file.data(), file.size(), &view), OZM_STATE_FILE_OK);
  EXPECT_EQ(view.bodySize, 0u);
}

TEST(StateFile, AnyChangedByteFailsTheChecksumWithBothValuesReported) {
  const std::string body = "---\nballs_rest: True\n...\n";
  const std::vector<uint8_t> good = ozm_buildStateFile(body.data(), body.size());
  for (size_t at = 0; at < good.size(); ++at) {
    std::vector<uint8_t> bad = good;
    // A flip in bytes 0 to 3 changes the stored checksum, a flip from byte 4 on changes the
    // computed one. Damage to the version or length is therefore reported as a checksum mismatch
    // as well.
    bad[at] ^= 0x01;
    ozm_StateFileView view;
    ASSERT_EQ(ozm_readStateFile(bad.data(), bad.size(), &view), OZM_STATE_FILE_CHECKSUM_MISMATCH) << at;
    EXPECT_NE(view.computedChecksum, view.storedChecksum);
    EXPECT_EQ(view.computedChecksum, ozm_stateFileChecksum(bad.data() + 4, bad.size() - 4));
    EXPECT_EQ(view.body, nullptr);
  }
}

TEST(StateFile, VersionIsCheckedAfterTheChecksum) {
  const std::string body = "x";
  // The builder seals the file with version 1 in place, so the checksum passes and the reader gets
  // as far as the version.
  std::vector<uint8_t> v1 = ozm_buildStateFile(body.data(), body.size(), 1);
  ozm_StateFileView view;
  EXPECT_EQ(ozm_readStateFile(v1.data(), v1.size(), &view), OZM_STATE_FILE_WRONG_VERSION);
  // The version is filled in even though the file is refused.
  EXPECT_EQ(view.version, 1u);
  // A damaged file of another version is a checksum failure first.
  v1.back() ^= 1;
  EXPECT_EQ(ozm_readStateFile(v1.data(), v1.size(), &view), OZM_STATE_FILE_CHECKSUM_MISMATCH);
}

struct ShortCase {
  const char* name;
  std::vector<uint8_t> bytes;
  ozm_StateFileResult expected;
};

class StateFileShort : public testing::TestWithParam<ShortCase> {};

TEST_P(StateFileShort, IsRejectedWithoutReadingPastTheEnd) {
  std::vector<uint8_t> bytes = GetParam().bytes;
  // Below four bytes there is no checksum field to write. With it valid, the longer cases get past
  // the checksum and fail on their length.
  if (bytes.size() >= 4) reseal(bytes);
  ozm_StateFileView view;
  // Exactly the bytes, so that a read past the end shows under the
  // sanitizers.
  std::vector<uint8_t> exact(bytes);
  EXPECT_EQ(ozm_readStateFile(exact.empty() ? nullptr : exact.data(), exact.size(), &view), GetParam().expected);
  EXPECT_EQ(view.body, nullptr);
}

// Builds a file whose length field disagrees with its body. The stored checksum is out of date
// afterwards, so callers reseal the result.
std::vector<uint8_t> withLength(uint32_t length, size_t bodyBytes) {
  std::vector<uint8_t> file = ozm_buildStateFile(std::string(bodyBytes, 'a').data(), bodyBytes);
  setWord(file, 8, length);
  return file;
}

// Fewer than 4 bytes is too short; from there on, a missing field or body is truncation. NoLength
// has a version of 2 but only one byte of its length. In the last case 0xFFFFFFF8 + 12 would wrap
// to 4, which is less than the 17 bytes present and would pass a careless bounds check.
INSTANTIATE_TEST_SUITE_P(Table, StateFileShort,
                         testing::Values(ShortCase{"Empty", {}, OZM_STATE_FILE_TOO_SHORT},
                                         ShortCase{"ThreeBytes", {1, 2, 3}, OZM_STATE_FILE_TOO_SHORT},
                                         ShortCase{"ChecksumOnly", {0, 0, 0, 0}, OZM_STATE_FILE_TRUNCATED},
                                         ShortCase{"NoLength", {0, 0, 0, 0, 2, 0, 0, 0, 5}, OZM_STATE_FILE_TRUNCATED},
                                         ShortCase{"LengthPastTheEnd", withLength(6, 5), OZM_STATE_FILE_TRUNCATED},
                                         // 12 + length would wrap a 32-bit size_t.
                                         ShortCase{"LengthNearTwoToThe32", withLength(0xFFFFFFF8u, 5),
                                                   OZM_STATE_FILE_TRUNCATED}),
                         [](const testing::TestParamInfo<ShortCase>& info) { return std::string(info.param.name); });

TEST(StateFile, BytesAfterTheBodyAreNotPartOfIt) {
  // The file has 17 bytes but needs only 12 + 3 = 15. The two extra bytes are accepted, though the
  // checksum covers them too.
  std::vector<uint8_t> file = withLength(3, 5);
  reseal(file);
  ozm_StateFileView view;
  ASSERT_EQ(ozm_readStateFile(file.data(), file.size(), &view), OZM_STATE_FILE_OK);
  EXPECT_EQ(view.bodySize, 3u);
}

}  // namespace
