/*
 * Exercises cooperative fibres, which run on stacks of their own and give up control only by an
 * explicit switch, a return or an exit. The fixture makes a fresh table, the test plays the main
 * fibre, and the bodies append to the shared `steps` list, so its contents show how far a body has
 * run at a given switch. joinFibre drives a fibre to its end, hands out its result and releases
 * it. Tests with a guarded stack observe that release through the guarded region lookup.
 */
#include "runtime/kernel/fibres.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "runtime/kernel/game_memory.h"

using namespace k7r;

namespace {

constexpr int32_t kStackBytes = 0x8000;

// What the fibre bodies below did, in order.
std::vector<std::string> steps;

class Fibres : public ::testing::Test {
 protected:
  // `steps` is global and outlives a test, so it is cleared here. The table must exist before a
  // test reads `getFibreTable()->mainFibre`.
  void SetUp() override {
    steps.clear();
    createFibreTable();
    ASSERT_NE(getFibreTable(), nullptr);
  }
  void TearDown() override { destroyFibreTable(); }
};

// Suspends halfway by switching to the main fibre; the next switch or join continues after that
// call. The argument is read after the resume, so the int it points to must live until the fibre
// ends.
int32_t yieldOnceThenReturn(void* argument) {
  steps.push_back("first run");
  switchToFibre(getFibreTable()->mainFibre);
  steps.push_back("resumed");
  return *static_cast<int32_t*>(argument);
}

TEST_F(Fibres, RunsOnlyWhenSwitchedToAndJoinYieldsTheResult) {
  int32_t value = 7;
  Fibre* fibre = createFibre(yieldOnceThenReturn, kStackBytes, &value, nullptr, false);
  ASSERT_NE(fibre, nullptr);
  EXPECT_TRUE(steps.empty());
  EXPECT_EQ(fibre->parent, getFibreTable()->mainFibre);

  switchToFibre(fibre);
  EXPECT_EQ(steps, (std::vector<std::string>{"first run"}));
  EXPECT_EQ(getCurrentFibre(), getFibreTable()->mainFibre);
  EXPECT_EQ(fibre->finished, 0);

  // The join resumes the suspended body and passes on its 7. It also gives up the fibre, so
  // `fibre` is a stale handle from here on.
  EXPECT_EQ(joinFibre(fibre), 7);
  EXPECT_EQ(steps, (std::vector<std::string>{"first run", "resumed"}));
  EXPECT_FALSE(isValidFibre(fibre));
}

int32_t reportCurrent(void* argument) {
  *static_cast<Fibre**>(argument) = getCurrentFibre();
  return 0;
}

TEST_F(Fibres, CurrentFibreInsideIsTheCreatedOne) {
  Fibre* seen = nullptr;
  Fibre* fibre = createFibre(reportCurrent, kStackBytes, &seen, nullptr, false);
  ASSERT_NE(fibre, nullptr);
  joinFibre(fibre);
  EXPECT_EQ(seen, fibre);
  EXPECT_EQ(getCurrentFibre(), getFibreTable()->mainFibre);
}

int32_t returnZero(void*) { return 0; }

TEST_F(Fibres, FirstFrameLiesSeventyTwoBytesBelowTheTopOnAZeroedStack) {
  // Uneven stack sizes show the rounding down to 8.
  for (const int32_t size : {kStackBytes, kStackBytes - 4}) {
    // The 0xAB fill makes any byte that createFibre fails to clear show up in the count below.
    std::vector<uint8_t> stack(static_cast<size_t>(size), 0xAB);
    Fibre* fibre = createFibre(returnZero, size, nullptr, stack.data(), false);
    ASSERT_NE(fibre, nullptr);
    const uintptr_t top = reinterpret_cast<uintptr_t>(stack.data()) + static_cast<uint32_t>(size);
    // The mask matters for the second size: with an 8-aligned buffer, 32764 - 72 = 32692 is
    // rounded down to offset 32688, while 32768 - 72 = 32696 is already a multiple of 8.
    EXPECT_EQ(fibre->savedStackPointer, (top - 72) & ~uintptr_t{7}) << size;
    EXPECT_EQ(fibre->ownsStack, 0);

    // Everything is zero but the first frame's return address, its last word.
#if defined(__arm__)
    const size_t returnSlot = 9 * sizeof(uint32_t);
#else
    const size_t returnSlot = 6 * sizeof(uint64_t);
#endif
    // With 8-byte words and the full size, the frame starts at offset 32696 and the return address
    // sits 48 bytes higher, at 32744.
    const size_t returnOffset = fibre->savedStackPointer - reinterpret_cast<uintptr_t>(stack.data()) + returnSlot;
    uintptr_t returnAddress = 0;
    std::memcpy(&returnAddress, stack.data() + returnOffset, sizeof(void*));
    EXPECT_EQ(returnAddress, reinterpret_cast<uintptr_t>(&qvFibreStart));
    size_t nonZero = 0;
    for (size_t i = 0; i < stack.size(); ++i) {
      if (i >= returnOffset && i < returnOffset + sizeof(void*)) continue;
      if (stack[i] != 0) ++nonZero;
    }
    EXPECT_EQ(nonZero, 0u) << size;
    // The fibre runs on `stack`, so it has to end before the vector goes out of scope. The
    // inspection above must come first, as running would overwrite the frame.
    EXPECT_EQ(joinFibre(fibre), 0);
  }
}

// A table has room for two fibres next to the main one. Joining the first gives its slot back,
// which is why the fourth attempt succeeds while `second` still exists.
TEST_F(Fibres, ThirdFibreBesidesTheMainOneIsRefused) {
  Fibre* first = createFibre(returnZero, kStackBytes, nullptr, nullptr, false);
  Fibre* second = createFibre(returnZero, kStackBytes, nullptr, nullptr, false);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(createFibre(returnZero, kStackBytes, nullptr, nullptr, false), nullptr);

  joinFibre(first);
  Fibre* again = createFibre(returnZero, kStackBytes, nullptr, nullptr, false);
  EXPECT_NE(again, nullptr);
  joinFibre(again);
  joinFibre(second);
}

// This thread fills its two slots first, so a table shared between threads would refuse the other
// thread's fibre and yield -2. The other thread creates a fibre without calling createFibreTable,
// and destroying its own table leaves `first` and `second` joinable here.
TEST_F(Fibres, ThreadsHaveTablesOfTheirOwn) {
  Fibre* first = createFibre(returnZero, kStackBytes, nullptr, nullptr, false);
  Fibre* second = createFibre(returnZero, kStackBytes, nullptr, nullptr, false);
  ASSERT_NE(second, nullptr);
  int32_t otherResult = -1;
  std::thread other([&] {
    int32_t value = 5;
    Fibre* fibre = createFibre(yieldOnceThenReturn, kStackBytes, &value, nullptr, false);
    otherResult = fibre != nullptr ? joinFibre(fibre) : -2;
    destroyFibreTable();
  });
  other.join();
  EXPECT_EQ(otherResult, 5);
  joinFibre(first);
  joinFibre(second);
}

// If exitFibre came back to its caller, the extra step and the result 1 would give it away.
int32_t exitWithValue(void*) {
  exitFibre(nullptr, 42);
  steps.push_back("after exit");
  return 1;
}

TEST_F(Fibres, ExitFibreEndsTheFibreWithItsValue) {
  Fibre* fibre = createFibre(exitWithValue, kStackBytes, nullptr, nullptr, false);
  ASSERT_NE(fibre, nullptr);
  EXPECT_EQ(joinFibre(fibre), 42);
  EXPECT_TRUE(steps.empty());
}

TEST_F(Fibres, ExitFibreOnTheMainFibreDoesNothing) {
  exitFibre(nullptr, 3);
  EXPECT_EQ(getCurrentFibre(), getFibreTable()->mainFibre);
  exitFibre(getFibreTable()->mainFibre, 3);
  EXPECT_EQ(getCurrentFibre(), getFibreTable()->mainFibre);
}

// The inner fibre ends by resuming the main fibre directly, past its parent.
int32_t exitToMain(void*) {
  steps.push_back("inner");
  exitFibre(getFibreTable()->mainFibre, 5);
  return 0;
}

// Runs as the outer fibre: its switch to the inner one does not come back until the main fibre
// joins the outer. By then the inner has finished, so its join delivers 5 and the sum is 105.
int32_t startInnerThenJoinIt(void*) {
  Fibre* inner = createFibre(exitToMain, kStackBytes, nullptr, nullptr, false);
  if (inner == nullptr) return -1;
  switchToFibre(inner);
  steps.push_back("outer resumed");
  return joinFibre(inner) + 100;
}

TEST_F(Fibres, ExitFibreResumesTheGivenTarget) {
  Fibre* outer = createFibre(startInnerThenJoinIt, kStackBytes, nullptr, nullptr, false);
  ASSERT_NE(outer, nullptr);
  switchToFibre(outer);
  // The inner fibre came straight back here.
  EXPECT_EQ(steps, (std::vector<std::string>{"inner"}));
  EXPECT_EQ(joinFibre(outer), 105);
  EXPECT_EQ(steps, (std::vector<std::string>{"inner", "outer resumed"}));
}

TEST_F(Fibres, ExitToAFinishedOrInvalidTargetDoesNothing) {
  Fibre bogus{};
  exitFibre(&bogus, 1);
  EXPECT_EQ(getCurrentFibre(), getFibreTable()->mainFibre);
}

TEST_F(Fibres, JoiningTheCurrentOrMainFibreReturnsAtOnce) {
  EXPECT_EQ(joinFibre(getCurrentFibre()), 0);
  EXPECT_EQ(joinFibre(getFibreTable()->mainFibre), 0);
  EXPECT_TRUE(isValidFibre(getFibreTable()->mainFibre));
}

TEST_F(Fibres, GuardedStackIsRegisteredAndFreedOnJoin) {
  int32_t value = 9;
  Fibre* fibre = createFibre(yieldOnceThenReturn, kStackBytes, &value, nullptr, true);
  ASSERT_NE(fibre, nullptr);
  EXPECT_EQ(fibre->guarded, 1);
  EXPECT_EQ(fibre->ownsStack, 1);
  // The address is saved before the join because `fibre` may not be read afterwards; it then
  // serves purely as a lookup key.
  const uint8_t* stack = fibre->stackMemory;
  EXPECT_STREQ(findGuardedRegionName(stack), "Stack");
  EXPECT_EQ(joinFibre(fibre), 9);
  EXPECT_EQ(findGuardedRegion(stack), nullptr);
}

// The body is left suspended at its switch, so the table is destroyed while a fibre is unfinished.
// The guarded stack makes the release visible.
TEST_F(Fibres, DestroyingTheTableFreesSuspendedStacks) {
  int32_t value = 1;
  Fibre* fibre = createFibre(yieldOnceThenReturn, kStackBytes, &value, nullptr, true);
  ASSERT_NE(fibre, nullptr);
  switchToFibre(fibre);
  const uint8_t* stack = fibre->stackMemory;
  destroyFibreTable();
  EXPECT_EQ(findGuardedRegion(stack), nullptr);
  // Gives TearDown a table to destroy again.
  createFibreTable();
}

// 64 bytes cannot hold a first frame that starts 72 bytes below the top.
TEST_F(Fibres, RefusesAStackTooSmallForTheFirstFrame) {
  uint8_t stack[64];
  EXPECT_EQ(createFibre(returnZero, sizeof stack, nullptr, stack, false), nullptr);
}

}  // namespace
