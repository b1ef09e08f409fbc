/*
 * Checks the context's own methods: taking over an error from a parser state, formatting messages,
 * copying strings, and the guard that limits nesting depth. State codes are translated to context
 * codes on the way in, so the numbers set on a state differ from those read back. Some tests mix
 * in the C-style functions, which work on the same fields.
 */
#include "ozm_Context.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kw_ozm_context.h"
#include "ozm_Error.h"
#include "ozm_Input.h"
#include "ozm_Memory.h"

namespace {

TEST(Context, ConstructionStartsClean) {
  ozm_Context parent(1, nullptr);
  ozm_Context c(11, &parent);
  EXPECT_EQ(c.m_errorCode, 0);
  EXPECT_EQ(c.m_message[0], '\0');
  EXPECT_EQ(c.m_memoryUser, 11);
  EXPECT_EQ(c.m_parent, &parent);
  EXPECT_EQ(c.m_lastBlock, nullptr);
  EXPECT_EQ(c.m_depth, 0);
  EXPECT_EQ(c.m_depthLimit, 4096);
}

TEST(Context, ForwardStateTranslatesCodeAndJoinsMessageAndName) {
  ozm_Context c(11, nullptr);
  ozm_ErrorState state;
  state.setError(12, "expected token", "end");
  c.forwardState(state);
  EXPECT_EQ(c.m_errorCode, 4000);
  EXPECT_STREQ(c.m_message, "expected token : end");

  state.setError(1006, "no such file", nullptr);
  c.forwardState(state);
  EXPECT_EQ(c.m_errorCode, 2000);
  EXPECT_STREQ(c.m_message, "no such file");

  // Without a message the object name is dropped too, and the text left by the previous call is
  // cleared.
  state.setError(1005, nullptr, "node");
  c.forwardState(state);
  EXPECT_EQ(c.m_errorCode, 3003);
  EXPECT_STREQ(c.m_message, "");
}

TEST(Context, ForwardStateOfHealthyStateChangesNothing) {
  ozm_Context c(11, nullptr);
  // A state with code 0 is ignored rather than copied, so an earlier error survives.
  kw_ozm_SetContextErrorEx(&c, 2001, "disk");
  ozm_ErrorState healthy;
  c.forwardState(healthy);
  EXPECT_EQ(c.m_errorCode, 2001);
  EXPECT_STREQ(c.m_message, "disk");
}

TEST(Context, ForwardStateReadsAnInputsError) {
  ozm_Context c(11, nullptr);
  ozm_CharBufferInput input("enx", -1);
  // "enx" differs from "end" in its third character; the input keeps that error itself and can be
  // passed on as an error state.
  input.skipToken("end");
  c.forwardState(input);
  EXPECT_EQ(c.m_errorCode, 4000);
  EXPECT_STREQ(c.m_message, "expected token : end");
}

TEST(Context, SetErrorExCutsMessageAt126Characters) {
  ozm_Context c(11, nullptr);
  std::string longText(200, 'x');
  c.setErrorEx(6000, "%s", longText.c_str());
  EXPECT_EQ(c.m_errorCode, 6000);
  EXPECT_EQ(std::strlen(c.m_message), 126u);
  c.reset();
  EXPECT_EQ(c.m_errorCode, 0);
  // Looks at the whole array, since reset clears the bytes behind the terminator as well.
  for (char b : c.m_message) ASSERT_EQ(b, '\0');
}

TEST(Context, StrdupCopiesMeasuredOrCountedText) {
  ozm_Context c(11, nullptr);
  char* whole = c.contextStrdup("texture", -1);
  ASSERT_NE(whole, nullptr);
  EXPECT_STREQ(whole, "texture");
  EXPECT_EQ(c.m_lastBlock, whole);
  char* part = c.contextStrdup("texture", 3);
  EXPECT_STREQ(part, "tex");
  // A count beyond the end is harmless: the copy stops at the terminator of "ab".
  char* past = c.contextStrdup("ab", 5);
  EXPECT_STREQ(past, "ab");
  EXPECT_EQ(c.contextStrdup(nullptr, 4), nullptr);
  ozm_free_impl(whole);
  ozm_free_impl(part);
  ozm_free_impl(past);
}

TEST(Context, StrdupRefusesWhileAnErrorStandsAndKeepsNoBlock) {
  ozm_Context root(1, nullptr);
  ozm_Context child(2, &root);
  kw_ozm_SetContextError(&root, 3006);
  // An allocation can yield a block and still report the parent's error. The copy must then give
  // the block back before returning null, which the unchanged count shows.
  int32_t live = ozm_memory_live_blocks();
  EXPECT_EQ(child.contextStrdup("abc", -1), nullptr);
  EXPECT_EQ(child.m_errorCode, 3006);
  EXPECT_EQ(ozm_memory_live_blocks(), live);
}

TEST(ContextGuard, DepthReachingTheLimitSetsStackOverflowAndSkipsWork) {
  ozm_Context c(11, nullptr);
  // The outer guard raises the depth to 4095, still below the limit of 4096. The inner one reaches
  // 4096, so it sets error 1002 and its ok() tells the caller to skip the work.
  c.m_depth = 4094;
  {
    ozm_ContextGuard outer(c);
    EXPECT_TRUE(outer.ok());
    ::testing::internal::CaptureStdout();
    {
      ozm_ContextGuard inner(c);
      EXPECT_EQ(c.m_depth, 4096);
      EXPECT_FALSE(inner.ok());
      EXPECT_EQ(c.m_errorCode, 1002);
    }
    std::string log = ::testing::internal::GetCapturedStdout();
    // Leaving the inner scope prints the error and clears it, so the outer level goes on with code
    // 0.
    EXPECT_EQ(log, "FAILED: \n    err: stack overflow\n    msg: \n");
    EXPECT_EQ(c.m_errorCode, 0);
  }
  // Both guards took back their step, including the one that failed.
  EXPECT_EQ(c.m_depth, 4094);
}

}  // namespace
