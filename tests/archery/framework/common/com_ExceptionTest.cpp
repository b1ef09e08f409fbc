/*
 * Tests the single pending-exception slot, where raising stores a Java class name and returns it
 * without unwinding the stack. The first name stays until clear(), so callers that need to notice
 * later raises compare against a mark. The parameterised suite covers checkSlice(), which reports
 * bad arguments through the same slot.
 */
#include "common/com_Exception.h"

#include <gtest/gtest.h>

#include "FrameworkTest.h"

namespace {

using PendingException = FrameworkTest;

TEST_F(PendingException, NothingIsPendingAfterClear) {
  com_Exception::raise(com_Exception::IOException);
  com_Exception::clear();
  EXPECT_EQ(com_Exception::getPending(), nullptr);
}

// raise() returns the name it was given even when the slot is taken and keeps the older one.
TEST_F(PendingException, FirstRaisedNameStaysPending) {
  EXPECT_STREQ(com_Exception::raise("java/io/IOException"), "java/io/IOException");
  EXPECT_STREQ(com_Exception::raise("java/lang/NullPointerException"), "java/lang/NullPointerException");
  EXPECT_EQ(pendingName(), "java/io/IOException");
}

TEST_F(PendingException, MarkSeesOnlyRaisesAfterItWasTaken) {
  // Raised before the mark is taken, so a mark that merely looked for a pending name would wrongly
  // report it.
  com_Exception::raise(com_Exception::IOException);
  const com_Exception::Mark mark = com_Exception::mark();
  EXPECT_FALSE(com_Exception::raisedSince(mark));
  // The slot keeps the earlier name, but the mark still sees the new raise.
  com_Exception::raise(com_Exception::NullPointerException);
  EXPECT_TRUE(com_Exception::raisedSince(mark));
  EXPECT_EQ(pendingName(), "java/io/IOException");
}

TEST_F(PendingException, MessageAndFormattedVariantsRaiseTheNameOnly) {
  com_Exception::raiseFormatted(com_Exception::ArrayIndexOutOfBoundsException);
  com_Exception::formatMessage("field = %d", 5);
  com_Exception::raiseWithMessage(com_Exception::IllegalArgumentException, "n must be positive");
  EXPECT_EQ(pendingName(), "java/lang/ArrayIndexOutOfBoundsException");

  // The slot must be emptied here, or the earlier name would hide whether raiseWithMessage()
  // raises at all.
  com_Exception::clear();
  com_Exception::raiseWithMessage(com_Exception::IllegalArgumentException, "n must be positive");
  EXPECT_EQ(pendingName(), "java/lang/IllegalArgumentException");
}

// One call of checkSlice() with its expected result and pending name.
struct SliceCase {
  bool nullData;
  int32_t offset;
  int32_t count;
  bool accepted;
  const char* raised;  // null when nothing is raised
};

class SliceArguments : public FrameworkTest, public ::testing::WithParamInterface<SliceCase> {};

// The null check comes first: null data with offset -1 raises NullPointerException, and null is
// refused even for an empty slice. checkSlice() gets no length, so it can only reject negative
// values, and the caller must keep the end of the slice in range.
TEST_P(SliceArguments, RaisesNullBeforeRangeAndPassesNonNegativeSlices) {
  const SliceCase& c = GetParam();
  const char data[4] = {};
  EXPECT_EQ(com_Exception::checkSlice(c.nullData ? nullptr : data, c.offset, c.count), c.accepted);
  if (c.raised == nullptr)
    EXPECT_EQ(com_Exception::getPending(), nullptr);
  else
    EXPECT_EQ(pendingName(), c.raised);
}

INSTANTIATE_TEST_SUITE_P(Slices, SliceArguments,
                         ::testing::Values(SliceCase{false, 0, 0, true, nullptr}, SliceCase{false, 2, 2, true, nullptr},
                                           SliceCase{true, 0, 0, false, "java/lang/NullPointerException"},
                                           SliceCase{true, -1, 0, false, "java/lang/NullPointerException"},
                                           SliceCase{false, -1, 0, false, "java/lang/IndexOutOfBoundsException"},
                                           SliceCase{false, 0, -1, false, "java/lang/IndexOutOfBoundsException"}));

}  // namespace
