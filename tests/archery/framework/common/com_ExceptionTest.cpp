#include "common/com_Exception.h"

#include <gtest/gtest.h>

#include "FrameworkTest.h"

namespace {

using PendingException = FrameworkTest;

TEST_F(PendingException, NothingIsPendingAfterClear)
{
    com_Exception::raise(com_Exception::IOException);
    com_Exception::clear();
    EXPECT_EQ(com_Exception::getPending(), nullptr);
}

TEST_F(PendingException, FirstRaisedNameStaysPending)
{
    EXPECT_STREQ(com_Exception::raise("java/io/IOException"), "java/io/IOException");
    EXPECT_STREQ(com_Exception::raise("java/lang/NullPointerException"), "java/lang/NullPointerException");
    EXPECT_EQ(pendingName(), "java/io/IOException");
}

TEST_F(PendingException, MessageAndFormattedVariantsRaiseTheNameOnly)
{
    com_Exception::raiseFormatted(com_Exception::ArrayIndexOutOfBoundsException);
    com_Exception::formatMessage("field = %d", 5);
    com_Exception::raiseWithMessage(com_Exception::IllegalArgumentException, "n must be positive");
    EXPECT_EQ(pendingName(), "java/lang/ArrayIndexOutOfBoundsException");

    com_Exception::clear();
    com_Exception::raiseWithMessage(com_Exception::IllegalArgumentException, "n must be positive");
    EXPECT_EQ(pendingName(), "java/lang/IllegalArgumentException");
}

} // namespace
