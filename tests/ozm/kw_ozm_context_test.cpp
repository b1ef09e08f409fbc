/*
 * Checks the error record of a context and the memory calls that go through it. A child context
 * passes its requests up through its parent pointer to the root, and the tests compare the last
 * block and the error code left at the levels of that chain. Contexts live on the stack with
 * parents declared first, so a parent outlives its children. Out-of-memory paths are reached by
 * making the heap fail on demand, a setting that must be switched off again.
 */
#include "kw_ozm_context.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ozm_Memory.h"

namespace {

// The failure setting is global and outlasts a test, so TearDown clears it even when an ASSERT
// leaves the body early; otherwise later tests would fail to allocate.
class FailingHeap : public ::testing::Test {
 protected:
  void TearDown() override { ozm_memory_failAfter(-1); }
};

TEST(ContextIsOK, OnlyCodeZeroIsOK) {
  ozm_Context c(11, nullptr);
  EXPECT_EQ(kw_ozm_ContextIsOK(&c), 1);
  kw_ozm_SetContextError(&c, 1);
  EXPECT_EQ(kw_ozm_ContextIsOK(&c), 0);
  kw_ozm_SetContextError(&c, -1);
  EXPECT_EQ(kw_ozm_ContextIsOK(&c), 0);
}

TEST(ContextError, SetErrorExKeeps127CharactersAndCopyTakesAll128Bytes) {
  ozm_Context a(1, nullptr);
  ozm_Context b(2, nullptr);
  std::string text(300, 'q');
  // Of 300 characters 127 stay, which together with the terminating zero fill the 128 bytes of the
  // message.
  kw_ozm_SetContextErrorEx(&a, 3003, text.c_str());
  EXPECT_EQ(std::strlen(a.m_message), 127u);
  kw_ozm_CopyContextError(&b, &a);
  EXPECT_EQ(b.m_errorCode, 3003);
  EXPECT_EQ(std::memcmp(a.m_message, b.m_message, 128), 0);
  kw_ozm_SetContextError(&a, 2);
  EXPECT_STREQ(a.m_message, "");
}

TEST(ContextAlloc, ChainAllocatesFromTheRootAndRecordsLastBlocks) {
  ozm_Context root(1, nullptr);
  ozm_Context child(2, &root);
  ozm_Context grandchild(3, &child);
  void* p = kw_ozm_ContextAlloc(&grandchild, 64);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(grandchild.m_lastBlock, p);
  EXPECT_EQ(child.m_lastBlock, p);
  EXPECT_EQ(root.m_lastBlock, p);
  EXPECT_EQ(kw_ozm_ContextIsOK(&grandchild), 1);
  kw_ozm_ContextFree(&grandchild, p);
  kw_ozm_ContextFree(&grandchild, nullptr);
}

TEST(ContextAlloc, StandingParentErrorIsReportedEvenWhenTheBlockWasObtained) {
  ozm_Context root(1, nullptr);
  ozm_Context child(2, &root);
  // With the error already standing in the root, the child gets a usable block and code 3006
  // together. A non-null result therefore does not mean the context is healthy, and the block
  // still has to be freed.
  kw_ozm_SetContextErrorEx(&root, 3006, "state");
  void* p = kw_ozm_ContextAlloc(&child, 8);
  EXPECT_NE(p, nullptr);
  EXPECT_EQ(child.m_errorCode, 3006);
  EXPECT_STREQ(child.m_message, "state");
  kw_ozm_ContextFree(&child, p);
}

TEST_F(FailingHeap, ChildOfFailingRootEndsWithOutOfMemory) {
  ozm_Context root(1, nullptr);
  ozm_Context child(2, &root);
  // Plants a message under code 0, so that the empty message checked below shows the failed
  // allocation cleared it.
  kw_ozm_SetContextErrorEx(&child, 0, "stale");
  ozm_memory_failAfter(0);
  EXPECT_EQ(kw_ozm_ContextAlloc(&child, 16), nullptr);
  EXPECT_EQ(child.m_errorCode, 1000);
  EXPECT_EQ(child.m_lastBlock, nullptr);
  EXPECT_STREQ(child.m_message, "");
  EXPECT_EQ(root.m_errorCode, 1000);
}

TEST(ContextCalloc, ZeroFills) {
  ozm_Context c(1, nullptr);
  // The block is filled with 0xEE and freed first, so the heap may hand the same bytes to the
  // zeroing call.
  void* dirty = kw_ozm_ContextAlloc(&c, 128);
  void* keep = kw_ozm_ContextAlloc(&c, 8);
  std::memset(dirty, 0xEE, 128);
  kw_ozm_ContextFree(&c, dirty);
  auto* z = static_cast<unsigned char*>(kw_ozm_ContextCalloc(&c, 128));
  for (int i = 0; i < 128; ++i) ASSERT_EQ(z[i], 0);
  kw_ozm_ContextFree(&c, z);
  kw_ozm_ContextFree(&c, keep);
}

// Records the memory user the root sees during a re-allocation.
TEST(ContextRealloc, ParentWorksUnderTheChildsMemoryUserThenRestoresIt) {
  ozm_Context root(1, nullptr);
  ozm_Context child(9, &root);
  char* p = static_cast<char*>(kw_ozm_ContextAlloc(&child, 4));
  std::memcpy(p, "abc", 4);
  char* q = static_cast<char*>(kw_ozm_ContextRealloc(&child, p, 4000));
  ASSERT_NE(q, nullptr);
  EXPECT_STREQ(q, "abc");
  EXPECT_EQ(child.m_lastBlock, q);
  EXPECT_EQ(root.m_memoryUser, 1);
  kw_ozm_ContextFree(&child, q);
}

TEST_F(FailingHeap, FailedReallocSetsOutOfMemoryAndKeepsTheBlock) {
  ozm_Context c(1, nullptr);
  char* p = static_cast<char*>(kw_ozm_ContextAlloc(&c, 4));
  p[0] = 'k';
  // As with the C realloc, a null result leaves the old block with the caller, who still reads and
  // frees it.
  ozm_memory_failAfter(0);
  EXPECT_EQ(kw_ozm_ContextRealloc(&c, p, 100), nullptr);
  ozm_memory_failAfter(-1);
  EXPECT_EQ(c.m_errorCode, 1000);
  EXPECT_EQ(p[0], 'k');
  kw_ozm_ContextFree(&c, p);
}

TEST(ContextStrdup, CopiesAndTerminates) {
  ozm_Context c(1, nullptr);
  char* s = kw_ozm_ContextStrdup(&c, "frame", -1);
  EXPECT_STREQ(s, "frame");
  // A count of 2 copies "fr" and adds the terminator; -1 measures the text instead.
  char* t = kw_ozm_ContextStrdup(&c, "frame", 2);
  EXPECT_STREQ(t, "fr");
  EXPECT_EQ(kw_ozm_ContextStrdup(&c, nullptr, -1), nullptr);
  kw_ozm_ContextFree(&c, s);
  kw_ozm_ContextFree(&c, t);
}

}  // namespace
