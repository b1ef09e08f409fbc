/*
 * Checks a string record made of a data pointer, a length and flags, which holds either UTF-8 or
 * UTF-16 text. The tests build records by converting, copying or borrowing text, then look at the
 * length, the ownership flag and the terminator. Freeing a record releases its data only if the
 * record owns it, so borrowed and empty records can go through the same calls. Live block counts
 * and forced allocation failures cover the memory side.
 */
#include "kw_ozm_cstring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ozm_Memory.h"

namespace {

// Suits UTF-8 records only: their length counts bytes, while a UTF-16 record counts 16-bit units.
std::vector<unsigned char> bytesOf(const kw_ozm_cstring& s) {
  auto* p = static_cast<const unsigned char*>(s.data);
  return std::vector<unsigned char>(p, p + s.length);
}

struct Utf16Case {
  std::vector<uint16_t> units;
  std::vector<unsigned char> utf8;
};
class CStringUtf8FromUtf16 : public ::testing::TestWithParam<Utf16Case> {};

TEST_P(CStringUtf8FromUtf16, EncodesEveryRangeCorrectly) {
  kw_ozm_cstring s;
  const auto& units = GetParam().units;
  ASSERT_EQ(kw_ozm_cstring_utf8_from_utf16(&s, units.data(), int32_t(units.size())), 1);
  EXPECT_EQ(bytesOf(s), GetParam().utf8);
  EXPECT_EQ(static_cast<const char*>(s.data)[s.length], '\0');
  EXPECT_EQ(s.flags, KW_OZM_CSTRING_OWNED);
  kw_ozm_cstring_free(&s);
}

// The rows cover encodings of one to four bytes. The pair 0xD83D, 0xDE00 joins to 0x10000 + (0x3D
// << 10) + 0x200 = 0x1F600 and takes four bytes. A lone 0xD800 is not refused: it is encoded by
// itself in three bytes, and the 0x41 after it is kept.
INSTANTIATE_TEST_SUITE_P(Table, CStringUtf8FromUtf16,
                         ::testing::Values(Utf16Case{{0x41, 0xE9, 0x416}, {0x41, 0xC3, 0xA9, 0xD0, 0x96}},
                                           Utf16Case{{0x20AC}, {0xE2, 0x82, 0xAC}},
                                           Utf16Case{{0xD83D, 0xDE00}, {0xF0, 0x9F, 0x98, 0x80}},
                                           Utf16Case{{0xD800, 0x41}, {0xED, 0xA0, 0x80, 0x41}}));

TEST(CString, FromUtf16MeasuresUpToZeroUnit) {
  const uint16_t units[] = {0x20AC, 0x31, 0};
  kw_ozm_cstring s;
  // The last argument picks the encoding of the result. As UTF-8 the length is 3 bytes for 0x20AC
  // plus 1 for 0x31; as UTF-16 it is 2 units.
  ASSERT_EQ(kw_ozm_cstring_from_utf16(&s, units, -1, 0), 1);
  EXPECT_EQ(s.length, 4u);
  kw_ozm_cstring_free(&s);
  ASSERT_EQ(kw_ozm_cstring_from_utf16(&s, units, -1, 1), 1);
  EXPECT_EQ(s.length, 2u);
  // 17 is the 1 of an owned copy plus 16, which marks UTF-16 data. The 8-bit accessor then answers
  // null instead of converting.
  EXPECT_EQ(s.flags, 17u);
  EXPECT_EQ(kw_ozm_cstring_c_str(&s), nullptr);
  EXPECT_EQ(kw_ozm_cstring_c_str16(&s)[1], 0x31);
  EXPECT_EQ(kw_ozm_cstring_c_str16(&s)[2], 0);
  kw_ozm_cstring_free(&s);
}

TEST(CString, FromUtf8WithLengthZeroGivesTheEmptyRecord) {
  kw_ozm_cstring s;
  // Zero is a real length here, not a request to measure. The record points at the shared empty
  // string and carries no ownership flag, so nothing needs freeing.
  ASSERT_EQ(kw_ozm_cstring_from_utf8(&s, "abc", 0), 1);
  EXPECT_EQ(s.data, OZM_EMPTY_STRING.data);
  EXPECT_EQ(s.flags, 0u);
  EXPECT_EQ(kw_ozm_cstring_len(&s), 0u);
}

TEST(CString, FromUtf8CopiesAndOwns) {
  char text[] = "engine";
  kw_ozm_cstring s;
  ASSERT_EQ(kw_ozm_cstring_from_utf8(&s, text, -1), 1);
  text[0] = 'X';
  EXPECT_STREQ(kw_ozm_cstring_c_str(&s), "engine");
  EXPECT_EQ(s.flags, 1u);
  EXPECT_EQ(kw_ozm_cstring_c_str16(&s), nullptr);
  kw_ozm_cstring_free(&s);
}

TEST(CString, AllocationFailureGivesNullRecord) {
  kw_ozm_cstring s;
  ozm_memory_failAfter(0);
  EXPECT_EQ(kw_ozm_cstring_from_utf8(&s, "abc", -1), 0);
  // Switched off before the checks, since no fixture does it here.
  ozm_memory_failAfter(-1);
  EXPECT_EQ(kw_ozm_cstring_is_null(&s), 1);
  EXPECT_EQ(s.length, 0u);
  EXPECT_EQ(s.flags, 0u);
}

TEST(CString, NocopyBorrowsTheText) {
  const char* text = "borrowed";
  kw_ozm_cstring s;
  kw_ozm_cstring_from_utf8_nocopy(&s, text, -1);
  // The pointers are equal, so the text must live as long as the record.
  EXPECT_EQ(kw_ozm_cstring_c_str(&s), text);
  EXPECT_EQ(s.length, 8u);
  EXPECT_EQ(s.flags, 0u);
  kw_ozm_cstring_free(&s);  // not owned: nothing freed
}

TEST(CString, CStrOfEmptyUtf16RecordReturnsItsData) {
  static const uint16_t empty[1] = {0};
  // An empty UTF-16 record is the exception to the null answer of the 8-bit accessor: with length
  // 0 it returns the data pointer.
  kw_ozm_cstring s{const_cast<uint16_t*>(empty), 0, KW_OZM_CSTRING_UTF16};
  EXPECT_EQ(static_cast<const void*>(kw_ozm_cstring_c_str(&s)), static_cast<const void*>(empty));
}

TEST(CString, NullAndEmptyStates) {
  kw_ozm_cstring s;
  kw_ozm_cstring_set_null(&s);
  EXPECT_EQ(kw_ozm_cstring_is_null(&s), 1);
  kw_ozm_cstring_set_empty(&s);
  EXPECT_EQ(kw_ozm_cstring_is_null(&s), 0);
  EXPECT_STREQ(kw_ozm_cstring_c_str(&s), "");
}

TEST(CStringArray, CreatesZeroedRecordsAndFreesOwnedData) {
  int32_t live = ozm_memory_live_blocks();
  kw_ozm_cstring_array* array = kw_ozm_cstring_array_create(3);
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(array->count, 3u);
  // The loop includes index 3 on purpose: behind the three counted records lies one more zeroed
  // record.
  for (uint32_t i = 0; i <= 3; ++i) EXPECT_EQ(array->items[i].data, nullptr);
  kw_ozm_cstring_from_utf8(&array->items[0], "one", -1);
  kw_ozm_cstring_from_utf8_nocopy(&array->items[1], "two", -1);
  // Releases the owned copy of "one" and leaves the borrowed literal "two" alone; a null array is
  // accepted.
  kw_ozm_cstring_array_free(array);
  kw_ozm_cstring_array_free(nullptr);
  EXPECT_EQ(ozm_memory_live_blocks(), live);
}

}  // namespace
