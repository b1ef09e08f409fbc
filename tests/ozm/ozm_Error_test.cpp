/*
 * Checks the two ways errors travel: a thrown exception with a type and an optional message, and a
 * state object that stores a code, a message and an object name. Exceptions are thrown through the
 * push functions or the require macro, then caught and inspected. States are filled by setError
 * and read back as text, as a translated context code, or as a line written to an output. Live
 * block counts show who owns the message memory.
 */
#include "ozm_Error.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ozm_Log.h"
#include "ozm_Memory.h"
#include "ozm_Output.h"

namespace {

// Collects everything written through it.
class StringOutput : public ozm_Output {
 public:
  // Points the base class at the buffer inside this object: writers advance m_current, and
  // overflow() moves the bytes to the text and rewinds. A copied object would still point into the
  // buffer of the first one.
  StringOutput() {
    m_bufferBegin = m_current = m_buffer;
    m_bufferEnd = m_buffer + sizeof(m_buffer);
    m_flushChar = 0;
  }
  void flush() override { overflow(); }
  void overflow() override {
    text.append(m_bufferBegin, size_t(m_current - m_bufferBegin));
    m_current = m_bufferBegin;
  }
  // Short output may still sit in the 64-byte buffer, so it is collected before the text is
  // returned.
  std::string take() {
    overflow();
    return text;
  }
  std::string text;

 private:
  char m_buffer[64];
};

TEST(Exception, PushExceptionInternalThrowsTypeWithoutMessage) {
  try {
    ozm_PushExceptionInternal(3, 0);
    FAIL() << "no exception";
  } catch (const ozm::Exception& e) {
    EXPECT_EQ(e.type(), 3);
    // No message is a null pointer, not an empty string, so readers must test for it.
    EXPECT_EQ(e.message(), nullptr);
  }
}

TEST(Exception, PushExceptionInternalExCopiesTheMessage) {
  char text[] = "shader log";
  try {
    ozm_PushExceptionInternalEx(11, text);
  } catch (const ozm::Exception& e) {
    // Changing the source after the throw shows that the exception holds its own copy.
    text[0] = 'X';
    EXPECT_EQ(e.type(), 11);
    ASSERT_NE(e.message(), nullptr);
    EXPECT_STREQ(e.message(), "shader log");
  }
}

TEST(Exception, PushExceptionLogsBeforeThrowing) {
  ::testing::internal::CaptureStderr();
  bool caught = false;
  try {
    pushException(5, "near == far");
  } catch (const ozm::Exception& e) {
    caught = true;
    EXPECT_EQ(e.type(), 5);
    EXPECT_STREQ(e.message(), "near == far");
  }
  EXPECT_TRUE(caught);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Throwing. QV operation failed due to: near == far");
}

TEST(Exception, AssertionTextNamesConditionFileAndLine) {
  int* ptr = nullptr;
  ::testing::internal::CaptureStderr();
  try {
    // The macro throws because the pointer is null, and the message holds this line's number. The
    // expected text computes it as __LINE__ - 3, so the distance between the two statements must
    // stay at three lines.
    OZM_REQUIRE(ptr, 1, "!ptr");
    FAIL();
  } catch (const ozm::Exception& e) {
    std::string expected = std::string("!ptr' see: \n     ") + __FILE__ + "(" + std::to_string(__LINE__ - 3) + "): \n";
    EXPECT_EQ(e.type(), 1);
    EXPECT_EQ(std::string(e.message()), expected);
  }
  ::testing::internal::GetCapturedStderr();
}

TEST(Exception, CopiesOwnTheirMessageAndFreeIt) {
  int32_t live = ozm_memory_live_blocks();
  {
    ozm::Exception a(2, "bad size");
    // A message costs exactly one block. The copy gets a block of its own, setMessage(nullptr)
    // drops it, and the assignment makes a new one; the count returns to its start once both
    // objects are gone.
    EXPECT_EQ(ozm_memory_live_blocks(), live + 1);
    ozm::Exception b(a);
    EXPECT_NE(b.message(), a.message());
    EXPECT_STREQ(b.message(), "bad size");
    b.setMessage(nullptr);
    EXPECT_EQ(b.message(), nullptr);
    b = a;
    EXPECT_STREQ(b.message(), "bad size");
  }
  EXPECT_EQ(ozm_memory_live_blocks(), live);
}

TEST(Exception, KeepsItsTypeWhenTheMessageCannotBeCopied) {
  // The failure hits the copy of the message. The constructor still completes and keeps the type,
  // so an error raised when memory is short can be told apart by type alone.
  ozm_memory_failAfter(0);
  ozm::Exception e(8, "file format");
  ozm_memory_failAfter(-1);
  EXPECT_EQ(e.type(), 8);
  EXPECT_EQ(e.message(), nullptr);
}

struct StateText {
  int32_t code;
  const char* text;
};
class ErrorStateText : public ::testing::TestWithParam<StateText> {};

TEST_P(ErrorStateText, GivesTheTextOfItsCode) {
  ozm_ErrorState state;
  state.setError(GetParam().code, nullptr, nullptr);
  EXPECT_STREQ(state.getErrorCodeString(), GetParam().text);
}

// Different codes may share a text, as 12 and 1004 do. 17 has a text of its own, while its
// neighbour 18 falls back to "unknown error".
INSTANTIATE_TEST_SUITE_P(Table, ErrorStateText,
                         ::testing::Values(StateText{0, "success"}, StateText{2, "string size error "},
                                           StateText{12, "syntax error"}, StateText{1004, "syntax error"},
                                           StateText{17, "type mismatch"}, StateText{18, "unknown error"},
                                           StateText{1008, "bad attribute value"}, StateText{2000, "test failed"},
                                           StateText{-1, "bad error code"}));

struct Translation {
  int32_t state;
  int32_t context;
};
class ErrorStateTranslation : public ::testing::TestWithParam<Translation> {};

TEST_P(ErrorStateTranslation, MapsToTheContextCode) {
  EXPECT_EQ(ozm_ErrorState::contextCodeFor(GetParam().state), GetParam().context);
}

// The two numberings overlap without agreeing: state 1000 becomes 1, while state 1001 becomes
// 1000, so a code must not be carried over untranslated. -1 passes through unchanged, and 1, 11
// and the unlisted 12345 all end as 2.
INSTANTIATE_TEST_SUITE_P(Table, ErrorStateTranslation,
                         ::testing::Values(Translation{1000, 1}, Translation{1001, 1000}, Translation{1004, 4000},
                                           Translation{1006, 2000}, Translation{9, 3004}, Translation{12, 4000},
                                           Translation{17, 3010}, Translation{16, 4000}, Translation{2000, 15000},
                                           Translation{-1, -1}, Translation{1, 2}, Translation{11, 2},
                                           Translation{12345, 2}));

TEST(ErrorState, CutsLongObjectNamesTo31Characters) {
  ozm_ErrorState state;
  std::string name(40, 'n');
  state.setError(8, "not found", name.c_str());
  // The object name is cut from 40 characters to 31, without an error.
  EXPECT_EQ(std::strlen(state.getObjectName()), 31u);
  ozm_ErrorState copy;
  copy.copyErrorState(state);
  EXPECT_EQ(copy.getCode(), 8);
  EXPECT_STREQ(copy.getMessage(), "not found");
  copy.reset();
  EXPECT_EQ(copy.getCode(), 0);
  // After a reset the message is null but the name is an empty string, so the two need different
  // checks.
  EXPECT_EQ(copy.getMessage(), nullptr);
  EXPECT_STREQ(copy.getObjectName(), "");
}

// A null message or name stands for a part that is left out of the written line.
struct WriteCase {
  int32_t code;
  const char* message;
  const char* name;
  const char* expected;
};
class ErrorStateWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(ErrorStateWrite, WritesTextCodeMessageAndObject) {
  ozm_ErrorState state;
  state.setError(GetParam().code, GetParam().message, GetParam().name);
  StringOutput out;
  ozm_Write(out, state);
  EXPECT_EQ(out.take(), GetParam().expected);
}

// The comma comes only with a message, and the "on object" part only with a name: code 8 with the
// name "mesh" and no message gives "not found (8) on object 'mesh'".
INSTANTIATE_TEST_SUITE_P(Table, ErrorStateWrite,
                         ::testing::Values(WriteCase{1004, "expected token", "end",
                                                     "syntax error (1004), expected token on object 'end'"},
                                           WriteCase{1005, nullptr, nullptr, "object not found (1005)"},
                                           WriteCase{8, nullptr, "mesh", "not found (8) on object 'mesh'"}));

}  // namespace
